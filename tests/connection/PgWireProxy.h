#pragma once
// A TCP relay between PostgreSQL clients and the test server that reads what the clients
// send: each protocol message's type and, for Parse and Query, the statement's name and
// text. It counts round trips (a client's burst of messages after the server last spoke)
// and can play a failing network: once a client sends a given statement, the server's
// answers stop arriving, nothing arrives either way (a partition), or the link is cut.
//
// Clients must not ask for TLS (sslmode=disable) so that their messages can be read.

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class PgWireProxy
{
public:
    struct Message {
        char type;       // the protocol's message type ('P' Parse, 'Q' Query, 'S' Sync...)
        QByteArray name; // Parse: the prepared statement's name (empty: unnamed)
        QByteArray sql;  // Parse, Query: the statement's text
        int roundTrip;   // which round trip since forget() carried it (from 1)
    };
    enum class Fault {
        None,
        SilenceAnswers, // the server's answers are lost; the clients' messages still arrive
        Partition,      // nothing arrives either way, and no link closes
        CutLink,        // every link is closed
    };

    explicit PgWireProxy(int serverPort);
    ~PgWireProxy();
    PgWireProxy(const PgWireProxy &) = delete;
    PgWireProxy &operator=(const PgWireProxy &) = delete;

    int port() const { return m_port; }
    // Forgets the messages seen so far; round trips count from here.
    void forget();
    QList<Message> messages() const;
    // Once a client's Parse or Query carries exactly `sql`, that message still reaches the
    // server, and then `fault` happens to every link.
    void failAfter(const QByteArray &sql, Fault fault);

private:
    struct Link;
    void run();
    void accept();
    bool relay(Link &link, bool fromClient);
    void readClientMessages(Link &link);
    bool cutNow() const;
    bool partitioned() const;
    static void closeSocket(int &socket);

    int m_listener = -1;
    int m_port = 0;
    int m_serverPort;
    int m_stop[2] = {-1, -1};
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    int m_roundTrips = 0;
    bool m_serverSpoke = true;
    QByteArray m_faultSql;
    Fault m_fault = Fault::None;
    bool m_faultStruck = false;
    std::vector<Link *> m_links;
    std::thread m_thread;
};
