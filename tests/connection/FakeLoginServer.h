#pragma once
// A server on the loopback address that takes one login and records what the client sent,
// for tests that check what a driver really receives: PostgreSQL's start-up (TLS and GSS
// encryption refused, then the password asked for in clear, as a man in the middle would)
// or SQL Server's TDS 7.0 login (FreeTDS with TDSVER=7.0 sends it at once, unencrypted).
// The login is then refused and the link closed. Nothing here is a real server.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

class FakeLoginServer
{
public:
    enum class Protocol { Postgres, Tds70 };

    explicit FakeLoginServer(Protocol protocol);
    ~FakeLoginServer();
    FakeLoginServer(const FakeLoginServer &) = delete;
    FakeLoginServer &operator=(const FakeLoginServer &) = delete;

    int port() const { return m_port; }

    // What the one client sent; nothing before it connected.
    bool connected() const { return m_connected; }
    std::optional<QString> user() const;
    std::optional<QString> password() const; // only when the client sent one
    std::optional<QString> database() const;

private:
    void serve();
    void servePostgres(int client);
    void serveTds(int client);

    Protocol m_protocol;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::optional<QString> m_user;
    std::optional<QString> m_password;
    std::optional<QString> m_database;
    std::thread m_thread;
};
