/*
 * Maps four keys to a navigator's First, Prior, Next and Last buttons, and presses the button when
 * one of them is typed in any focusable control of a form. keyOf is the one table of keys:
 * buttonFor matches events against it, and the navigator shows it in its tool tips.
 */
#include "NavigatorKeys.h"

#include <QKeyEvent>
#include <QWidget>

NavigatorKeys::NavigatorKeys(TDBNavigator *navigator, QWidget *form) : QObject(form), m_navigator(navigator)
{
    // Only the controls present now are watched; one added to the form later is not. The filter is
    // the form's child, so it goes with the form.
    for (QWidget *control : form->findChildren<QWidget *>())
        if (control->focusPolicy() != Qt::NoFocus)
            control->installEventFilter(this);
    m_navigator->showKeysInToolTips(&NavigatorKeys::keyOf);
}

QKeySequence NavigatorKeys::keyOf(TNavigateBtn which)
{
    switch (which) {
    case nbFirst:
        return QKeySequence(Qt::ControlModifier | Qt::Key_Home);
    case nbPrior:
        return QKeySequence(Qt::Key_PageUp);
    case nbNext:
        return QKeySequence(Qt::Key_PageDown);
    case nbLast:
        return QKeySequence(Qt::ControlModifier | Qt::Key_End);
    }
    return {};
}

std::optional<TNavigateBtn> NavigatorKeys::buttonFor(const QKeyEvent *event)
{
    // The keypad flag is dropped so that PgUp or PgDn from the number pad matches too.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QKeySequence pressed(QKeyCombination(modifiers, Qt::Key(event->key())));
    for (const TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast})
        if (pressed == keyOf(which))
            return which;
    return std::nullopt;
}

// The key is taken before the box sees it (a box would move its cursor on Ctrl+Home).
bool NavigatorKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto which = buttonFor(static_cast<QKeyEvent *>(event));
        // Accepting the override tells Qt the control wants the key, so it comes back as a
        // KeyPress, which presses the button below.
        if (which && event->type() == QEvent::ShortcutOverride) {
            event->accept(); // no shortcut of the window takes the key either
            return true;
        }
        if (which) {
            m_navigator->pressButton(*which);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
