#pragma once
// Keeping the focus in a box whose value was refused when the focus tried to leave it:
// the box takes the focus back, the mouse press (and its release) that tried to move the
// focus away is swallowed so that the control clicked does not act, and the error box
// shows once the failed focus change has finished.

#include <QObject>
#include <exception>

class QWidget;

// Gives the focus back to `keeper` and reports `failure` in the application error box.
void holdFocusAfterRefusal(QWidget *keeper, std::exception_ptr failure);

// Swallows every mouse press, release and double click meant for another widget while it
// lives; owned by the widget that keeps the focus.
class StrayClickEater : public QObject
{
public:
    explicit StrayClickEater(QWidget *keeper);

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    QWidget *m_keeper;
};
