#pragma once
// How a form says that its connection reads from a standby because the main server does
// not answer: a one-line notice of its own on the form (TReadOnlyNotice), or the window's
// title (ReadOnlyTitle). Both follow the connection: they show its state when told to
// follow it and each time it changes (each read refreshes the standby's lag), and the
// notice is hidden while the connection can write.

#include "ReadOnlyServer.h"

#include <QLabel>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class TADOConnection;

// "Read-only: the main server has not answered since HH:MM.", with the standby's lag
// when known.
QString readOnlyNoticeText(const ReadOnlyServer &state);

class TReadOnlyNotice : public QLabel
{
    Q_OBJECT
public:
    explicit TReadOnlyNotice(QWidget *parent);

    // Follows `connection` (nullptr: none); replaces the one followed before.
    void follow(TADOConnection *connection);

private:
    void showState();

    QPointer<TADOConnection> m_connection;
    QMetaObject::Connection m_link;
};

// Adds the notice to `window`'s title while `connection` is read-only.
class ReadOnlyTitle : public QObject
{
    Q_OBJECT
public:
    ReadOnlyTitle(QWidget *window, TADOConnection *connection);

private:
    void showState();

    QWidget *m_window;
    QString m_plainTitle;
    QPointer<TADOConnection> m_connection;
};
