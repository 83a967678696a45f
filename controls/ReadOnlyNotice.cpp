/*
 * Formats a connection's read-only state as one sentence and shows it either in a bold label or
 * after a window's title. Both classes hold the connection in a QPointer and redraw on its
 * readOnlyChanged signal. They show no notice once the connection is gone or can write again.
 */
#include "ReadOnlyNotice.h"

#include "ADOConnection.h"

#include <QCoreApplication>
#include <QWidget>

QString readOnlyNoticeText(const ReadOnlyServer &state)
{
    const QString since = state.since.toString(QStringLiteral("HH:mm"));
    // Without a known lag the shorter sentence is used; with a lag of 42 the text ends "(data from
    // 42 s ago)".
    if (!state.lagSeconds)
        return QCoreApplication::translate("TReadOnlyNotice",
                                           "Read-only: the main server has not answered since %1.")
            .arg(since);
    return QCoreApplication::translate(
               "TReadOnlyNotice",
               "Read-only: the main server has not answered since %1 (data from %2 s ago).")
        .arg(since)
        .arg(*state.lagSeconds);
}

TReadOnlyNotice::TReadOnlyNotice(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("lb_somenteLeitura"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // Plain text, so nothing in the state is read as markup; the label stays hidden until follow
    // finds the connection read-only.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void TReadOnlyNotice::follow(TADOConnection *connection)
{
    // Drops the signal of the connection followed before, so it can no longer redraw this notice;
    // when nothing was followed yet, the disconnect does nothing.
    disconnect(m_link);
    m_connection = connection;
    if (connection)
        m_link = connect(connection, &TADOConnection::readOnlyChanged, this, &TReadOnlyNotice::showState);
    showState();
}

// The label's text is its accessible name: a screen reader hears each change.
void TReadOnlyNotice::showState()
{
    // A connection destroyed since reads as null through the QPointer and hides the notice.
    if (!m_connection || !m_connection->readOnlyServer()) {
        hide();
        clear();
        return;
    }
    setText(readOnlyNoticeText(*m_connection->readOnlyServer()));
    show();
}

ReadOnlyTitle::ReadOnlyTitle(QWidget *window, TADOConnection *connection)
    : QObject(window), m_window(window), m_plainTitle(window->windowTitle()), m_connection(connection)
{
    if (connection)
        connect(connection, &TADOConnection::readOnlyChanged, this, &ReadOnlyTitle::showState);
    showState();
}

void ReadOnlyTitle::showState()
{
    if (!m_connection || !m_connection->readOnlyServer()) {
        m_window->setWindowTitle(m_plainTitle);
        return;
    }
    m_window->setWindowTitle(m_plainTitle + QStringLiteral(" — ") +
                             readOnlyNoticeText(*m_connection->readOnlyServer()));
}
