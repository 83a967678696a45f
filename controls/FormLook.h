#pragma once
// The look the forms share: Tahoma at the designed pixel sizes, raised panels in the
// classic "gradient active caption" colour, buttons that are never default buttons, and
// bold captions.

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>

namespace FormLook
{

constexpr int formFontPixels = 11;  // 8 points at 96 dpi
constexpr int largeFontPixels = 13; // 10 points at 96 dpi

QFont tahoma(int pixels, bool bold = false);

// A raised panel that takes no focus.
QFrame *makePanel(QWidget *parent, const QString &name);

// A push button that Enter never presses unless it has the focus.
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QRect &geometry);

// A bold caption at its designed place; it widens to its text when the font needs more room
// than designed, so that no letter is cut.
QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry);

} // namespace FormLook
