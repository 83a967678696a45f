/*
 * Holds back the user's input while a data-layer command runs, and shows a wait cursor while the
 * command waits. commandBegins and commandEnds keep a nesting depth, so the outermost command
 * installs the application-wide event filter and only its end removes it. waitBegins and waitEnds
 * bracket the wait itself, holding the cancel function and the override cursor. While the filter
 * is in place, Escape on a window calls the cancel function if there is one. Other input, widget
 * timers and close requests are swallowed, and other events, painting among them, pass through.
 */
#include "CommandWaitIndicator.h"

#include "CommandWait.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace
{

// Events that carry the user's input, or act for it, and so must wait with the command.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

class CommandWaitIndicator : public QObject, public CommandWaitObserver
{
public:
    void commandBegins() override
    {
        // The post-increment means only the first of nested commands installs the filter: depth
        // 0→1 installs it, 1→2 does not.
        if (qGuiApp && m_depth++ == 0)
            qGuiApp->installEventFilter(this);
    }

    void waitBegins(std::function<void()> cancel) override
    {
        m_cancel = std::move(cancel);
        if (qGuiApp)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_cursorSet = qGuiApp != nullptr;
    }

    void waitEnds() override
    {
        m_cancel = nullptr;
        if (m_cursorSet && qGuiApp)
            QGuiApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }

    void commandEnds() override
    {
        // The depth check keeps an unmatched commandEnds from driving the depth below zero; the
        // filter goes only when the depth returns to 0.
        if (qGuiApp && m_depth > 0 && --m_depth == 0)
            qGuiApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress && m_cancel &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && isWindowObject(watched)) {
            // A copy is called, not the member, so the function stays alive even if calling it
            // reaches waitEnds and clears m_cancel.
            const std::function<void()> cancel = m_cancel;
            cancel();
            return true;
        }
        if (isInput(type))
            return true;
        // Timers of widgets act for the user too (a held button's auto-repeat, a view's
        // delayed edit); a window closed now would pull the forms from under the command.
        if (type == QEvent::Timer && watched->isWidgetType())
            return true;
        if (type == QEvent::Close && (watched->isWidgetType() || watched->isWindowType())) {
            // The ignored close event keeps the window open, and returning true stops the event
            // from reaching it.
            event->ignore();
            return true;
        }
        return false;
    }

private:
    static bool isWindowObject(QObject *watched)
    {
        return watched->isWidgetType() || watched->isWindowType();
    }

    int m_depth = 0;
    bool m_cursorSet = false;
    std::function<void()> m_cancel;
};

} // namespace

void installCommandWaitIndicator()
{
    // A function-local static lives until the program exits, so the pointer handed to
    // setCommandWaitObserver stays valid; later calls hand over the same object.
    static CommandWaitIndicator indicator;
    setCommandWaitObserver(&indicator);
}
