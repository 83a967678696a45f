/*
 * Shows the wait cursor during a command wait: one static observer, handed to
 * setCommandWaitObserver, sets the override cursor when the wait begins and restores it when the
 * wait ends.
 */
#include "BusyCursor.h"

#include "CommandWait.h"

#include <QCursor>
#include <QGuiApplication>

namespace
{

class BusyCursor : public CommandWaitObserver
{
public:
    void waitBegins() override
    {
        if (qGuiApp)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_set = qGuiApp != nullptr;
    }
    void waitEnds() override
    {
        if (m_set && qGuiApp)
            QGuiApplication::restoreOverrideCursor();
        m_set = false;
    }

private:
    // Whether waitBegins pushed a cursor, so waitEnds restores only that one, and a second
    // waitEnds restores nothing.
    bool m_set = false;
};

} // namespace

void showBusyCursorWhileCommandsWait()
{
    static BusyCursor observer;
    setCommandWaitObserver(&observer);
}
