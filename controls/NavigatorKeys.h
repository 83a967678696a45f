#pragma once
// Keys that press a navigator's buttons from the boxes and buttons of a form: PgDn and
// PgUp its Next and Prior, Ctrl+End and Ctrl+Home its Last and First. A key presses the
// button itself, so the navigator's own rules hold (a disabled button does nothing; a
// record being edited or inserted is saved first, as a click does).

#include "DBNavigator.h"

#include <QKeySequence>
#include <QObject>
#include <optional>

class QKeyEvent;

class NavigatorKeys : public QObject
{
    Q_OBJECT
public:
    // Watches every control of `form` that takes the keyboard focus.
    NavigatorKeys(TDBNavigator *navigator, QWidget *form);

    static QKeySequence keyOf(TNavigateBtn which);
    static std::optional<TNavigateBtn> buttonFor(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TDBNavigator *m_navigator;
};
