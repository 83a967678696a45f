/*
 * Keeps the focus in a widget whose value was refused. holdFocusAfterRefusal takes the focus back,
 * installs an application-wide StrayClickEater and queues the error report on the keeper. Until
 * that queued call deletes the eater, mouse clicks aimed at other widgets are dropped; the eater
 * is the keeper's child, so it also goes with the keeper.
 */
#include "StrayClickEater.h"

#include "Application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

void holdFocusAfterRefusal(QWidget *keeper, std::exception_ptr failure)
{
    keeper->setFocus(Qt::OtherFocusReason);
    auto *eater = new StrayClickEater(keeper);
    // The box appears once the focus change that failed has finished.
    QMetaObject::invokeMethod(
        keeper,
        [eater, failure] {
            guarded([&] {
                delete eater;
                HandleException(failure);
            });
        },
        Qt::QueuedConnection);
}

StrayClickEater::StrayClickEater(QWidget *keeper) : QObject(keeper), m_keeper(keeper)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool StrayClickEater::eventFilter(QObject *receiver, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Receivers that are not widgets are never filtered.
        return receiver->isWidgetType() && receiver != m_keeper;
    default:
        return false;
    }
}
