#pragma once
// Helpers shared by the fault tests: a private PostgreSQL server that a test may stop and
// start, fresh reads of what a register database holds, and input the way a user gives
// it (pasting, typing characters outside ASCII one key at a time).

#include "ADOQuery.h"
#include "TestDatabase.h"

#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <atomic>
#include <optional>

class QWidget;

// A PostgreSQL server of this test program's own on a free loopback port, made with
// scripts/pg-test-server.sh (role "sa" as the register's login). The test stops and
// starts it at will; it is removed when the object goes. As a pair, the server is a
// primary with a streaming standby in synchronous replication (start-pair); stop() and
// start() then act on the primary, and both servers go with the object.
class PrivatePostgres
{
public:
    enum class Servers { One, PrimaryAndStandby };
    explicit PrivatePostgres(Servers servers = Servers::One);
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres &) = delete;
    PrivatePostgres &operator=(const PrivatePostgres &) = delete;

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    int standbyPort() const { return m_standbyPort; }
    // Points CADASTRO_TEST_PG_PORT/SOCKET (read by TestDatabase) at this server.
    void exportForTestDatabase() const;
    // Stops the server at once (clients are cut off, as in a crash); starts it again.
    [[nodiscard]] bool stop();
    [[nodiscard]] bool start(const QString &listenAddresses = QStringLiteral("127.0.0.1"));
    // Server options ("-c name=value ...") added to those of every later start().
    void setExtraOptions(const QString &options) { m_extraOptions = options; }
    // Copies `source` into the server's folder as `name`, readable by the server's owner
    // only (as the server wants its key file); returns its path there, empty on failure.
    QString installPrivateFile(const QString &source, const QString &name);
    // Stops the standby at once: the primary's commits then wait for it (synchronous
    // replication) and are never answered.
    [[nodiscard]] bool stopStandby();
    // Makes the standby the primary (pg_ctl promote), waiting until it accepts writes.
    [[nodiscard]] bool promoteStandby();
    // Settings of `db` that list both servers, primary first (libpq's multi-host form).
    ConnectionSettings pairSettings(const TestDatabase &db) const;
    // Lets logins come from `network` (e.g. "10.1.2.0/30"); takes effect on the next start.
    [[nodiscard]] bool allowHosts(const QString &network);
    // Stops every process of the server with SIGSTOP (postmaster first, so that it starts
    // none meanwhile): to a client the server is hung, or the network drops every packet.
    // thaw() sends SIGCONT; it does nothing when not frozen, and the destructor thaws.
    // Both may be called from any thread.
    [[nodiscard]] bool freeze();
    void thaw();
    QString lastOutput() const { return m_output; }

private:
    bool runAsOwner(const QStringList &command);

    QString m_envFile;
    QString m_dir;
    QString m_bin;
    QString m_output;
    QString m_extraOptions;
    int m_port = 0;
    int m_standbyPort = 0;
    std::atomic<bool> m_frozen{false};
};

// Starts a private primary with its standby for TestDatabase (as the PostgreSQL backend);
// returns why it could not, empty when it did.
QString startPostgresPair(std::optional<PrivatePostgres> &pair);

// The register's rows ordered by id ("id|codigo|cidadeSede|aeroportoSede|quantidadeDeAvioes",
// null as "<null>"), read over a new connection each time, so that a server restart in
// between does not matter.
QStringList freshRows(const TestDatabase &db);

// Runs one statement as it is (no splitting at ";") over a new connection; returns the
// server's message on failure, an empty text on success.
QString execFresh(const TestDatabase &db, const QString &sql);

// Puts `text` on the clipboard and presses Ctrl+V (or Shift+Insert) in `target`.
enum class PasteKey { CtrlV, ShiftInsert };
void paste(QWidget *target, const QString &text, PasteKey key = PasteKey::CtrlV);
// Sends each character of `text` to `target` as one key press and release carrying it.
void typeEach(QWidget *target, const QString &text);
// Selects everything in `target` (Ctrl+A).
void selectAllIn(QWidget *target);

// The contents of every regular file below `folder`.
QList<QByteArray> filesBelow(const QString &folder);
