// The PostgreSQL engine on the test server, driven directly with a budget per command:
// reads and writes with their checks, the session's settings, the deadline and the
// cancel, a session that the server ended, a server that cannot be reached, and what a
// read and a save send over the wire (through a relay that reads the protocol).

#include "CommandBudget.h"
#include "Engine.h"
#include "PgWireProxy.h"
#include "PostgresEngine.h"
#include "SilentPort.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "WriteOutcome.h"

#include <QElapsedTimer>
#include <QTest>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

// Declared so that RowWrite and the relay's Fault can sit in QTest data columns and be read back
// with QFETCH in the data-driven tests below.
Q_DECLARE_METATYPE(RowWrite)
Q_DECLARE_METATYPE(PgWireProxy::Fault)

namespace
{

// The password given in unreachableServer, where the test checks that no failure message repeats
// it.
const QString secretPassword = QStringLiteral("Segredo-Forte-4417");

// The column shapes that load() hands the engine by default, in the same order as the VALUES lists
// of addRows, so a read fills id, codigo, cidadeSede, aeroportoSede and quantidadeDeAvioes in that
// order.
const std::vector<ColumnDef> registerColumns = {
    {QStringLiteral("id"), TFieldType::Integer},
    {QStringLiteral("codigo"), TFieldType::Integer},
    {QStringLiteral("cidadeSede"), TFieldType::String},
    {QStringLiteral("aeroportoSede"), TFieldType::String},
    {QStringLiteral("quantidadeDeAvioes"), TFieldType::Integer},
};

// Every RowWrite built here targets this table; on the wire it is sent as written, while the
// column names are sent quoted and lower case.
const QString registerTable = QStringLiteral("CadastroCompanhiaAerea2");

// A write of the register's row; the names as the server spells them (folded to lower case).
RowWrite rowWrite(RowWrite::Kind kind, std::vector<ColumnValue> assigned,
                  std::vector<ColumnValue> asRead = {})
{
    // asRead stays empty for an insert, which locates no existing row; an update or delete passes
    // the column and value that must match exactly one row, and rowCheck shows that zero or two
    // matches end in ERowNotLocated.
    return {kind, registerTable, std::move(assigned), std::move(asRead)};
}

RowWrite insertOf(std::vector<ColumnValue> values)
{
    return rowWrite(RowWrite::Kind::Insert, std::move(values));
}

// The city of the row whose `column` holds `asRead`.
RowWrite cityUpdate(const QVariant &city, const QString &column, const QVariant &asRead)
{
    // For example, cityUpdate("Z", "id", 1) reaches the server as UPDATE CadastroCompanhiaAerea2
    // SET "cidadesede" = $1 WHERE "id" = $2 (see wireTraffic): one column assigned, one column
    // matched.
    return rowWrite(RowWrite::Kind::Update, {{QStringLiteral("cidadesede"), city}}, {{column, asRead}});
}

QVariant nullInteger()
{
    // A QVariant typed as qint32 that holds no value, so an insert carries a typed null integer;
    // writesAndReadsBack reads it back as <null>.
    return QVariant(QMetaType::fromType<qint32>());
}

QVariant nullText()
{
    // The text counterpart of nullInteger, stored and read back as <null>.
    return QVariant(QMetaType::fromType<QString>());
}

// The budget of one command, handed to the engine while it lives.
class Command
{
public:
    // The engine reads its deadlines from the budget installed here; CommandBudget takes the login
    // time-out first and the command time-out second, the reverse of this constructor's order.
    explicit Command(Engine &engine, std::chrono::milliseconds commandTimeout = 30s,
                     std::chrono::milliseconds loginTimeout = 15s)
        : m_engine(engine), m_budget(loginTimeout, commandTimeout)
    {
        engine.setBudget(&m_budget);
    }
    // Removes the budget before m_budget is destroyed, so the engine never keeps a pointer to it;
    // copying is deleted because two copies would install and clear the same budget twice.
    ~Command() { m_engine.setBudget(nullptr); }
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    CommandBudget &budget() { return m_budget; }
    // Cancels the command from another thread after `delay`, as Escape does.
    std::jthread cancelAfter(std::chrono::milliseconds delay)
    {
        // The budget is marked cancelled before the engine is interrupted, so whatever the
        // interrupt wakes already finds the budget cancelled. The jthread joins when it is
        // destroyed, so the scope that holds it waits until the cancel has fired.
        return std::jthread([this, delay] {
            std::this_thread::sleep_for(delay);
            m_budget.cancel();
            m_engine.interrupt();
        });
    }

private:
    // A reference: the engine must outlive every Command built on it.
    Engine &m_engine;
    CommandBudget m_budget;
};

// How a piece of work failed: the exception's kind and message.
struct Failure {
    QString kind;
    QString message;
};

// Catch clauses are tried in order, so each specific kind is listed before EDatabaseError. Work
// that throws nothing yields kind "none" with an empty message, and any other exception type
// leaves this function and fails the test.
Failure failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ELinkLostBeforeSend &e) {
        return {QStringLiteral("ELinkLostBeforeSend"), e.Message()};
    } catch (const EUnconfirmedWrite &e) {
        return {QStringLiteral("EUnconfirmedWrite"), e.Message()};
    } catch (const ERowNotLocated &e) {
        return {QStringLiteral("ERowNotLocated"), e.Message()};
    } catch (const ELoadRefused &e) {
        return {QStringLiteral("ELoadRefused"), e.Message()};
    } catch (const EDatabaseError &e) {
        return {QStringLiteral("EDatabaseError"), e.Message()};
    }
    return {QStringLiteral("none"), QString()};
}

// Each load gets a Command of its own (30 s per command, 15 s for a login), and beginStatements is
// called on its budget before the engine sees the query; the budget is removed again when the call
// returns.
RowSnapshot load(Engine &engine, const QString &sql, const QVariantList &values = {},
                 const std::vector<ColumnDef> &columns = registerColumns)
{
    Command command(engine);
    command.budget().beginStatements();
    return engine.load({sql, values, columns});
}

// Like load, but the command time-out can be shortened; deadlineDuringLockWait and
// commitWithoutAnswer pass 1 s and 2 s.
void write(Engine &engine, const RowWrite &rowWrite, std::chrono::milliseconds timeout = 30s)
{
    Command command(engine, timeout);
    command.budget().beginStatements();
    engine.write(rowWrite);
}

// Reads column "v", so every query passed here names its result AS v. An empty result gives an
// invalid QVariant, whose toInt() is 0.
QVariant firstValue(Engine &engine, const QString &sql, const QVariantList &values = {},
                    TFieldType type = TFieldType::Integer)
{
    const RowSnapshot rows = load(engine, sql, values, {{QStringLiteral("v"), type}});
    return rows.rowCount() > 0 ? rows.value(0, 0) : QVariant();
}

int backendPid(Engine &engine)
{
    // The server process behind the engine's current session; tests look it up in pg_stat_activity
    // or end it with pg_terminate_backend.
    return firstValue(engine, QStringLiteral("SELECT pg_backend_pid() AS v")).toInt();
}

// The relay's record of the statements and syncs, one line each: "<round trip> <type> <text>".
QStringList wireLog(const PgWireProxy &proxy)
{
    // Only message types P, Q, C and S make a line; every other type is left out of the log.
    QStringList lines;
    for (const PgWireProxy::Message &message : proxy.messages()) {
        // A named Parse gives "1 Parse <name> <sql>" and an unnamed one "1 Parse <sql>", so
        // wireTraffic's expectations show that no statement was named.
        if (message.type == 'P')
            lines << QStringLiteral("%1 Parse%2 %3")
                         .arg(message.roundTrip)
                         .arg(message.name.isEmpty() ? QString() : QStringLiteral(" ") + message.name,
                              QString::fromUtf8(message.sql));
        else if (message.type == 'Q' || message.type == 'C')
            lines << QStringLiteral("%1 %2 %3")
                         .arg(message.roundTrip)
                         .arg(QChar::fromLatin1(message.type), QString::fromUtf8(message.sql));
        else if (message.type == 'S')
            lines << QStringLiteral("%1 Sync").arg(message.roundTrip);
    }
    return lines;
}

} // namespace

// Each test function gets a fresh TestDatabase from init, which cleanup drops again.
class TestPostgresEngine : public QObject
{
    Q_OBJECT

private:
    // Only commandTimeoutSeconds changes. 0 stands for waiting without limit, for which
    // writeCarriesTheServerLimits expects "0" on the server.
    ConnectionSettings settings(int commandTimeoutSeconds = 30) const
    {
        ConnectionSettings s = m_db->settings();
        s.commandTimeoutSeconds = commandTimeoutSeconds;
        return s;
    }
    // The engine through the relay, which reads only what is not encrypted.
    ConnectionSettings relayed(const PgWireProxy &proxy, int commandTimeoutSeconds = 30) const
    {
        // Points the engine at the relay's port and turns TLS off, since the relay can only read
        // unencrypted traffic.
        ConnectionSettings s = settings(commandTimeoutSeconds);
        s.port = proxy.port();
        s.sslMode = QStringLiteral("disable");
        return s;
    }
    std::unique_ptr<Engine> connected(const ConnectionSettings &s) const
    {
        // The engine needs a budget while it connects; the Command ends before the caller gets the
        // engine, so the engine leaves here with no budget installed.
        std::unique_ptr<Engine> engine = makePostgresEngine(s, m_db->databaseName());
        Command command(*engine);
        engine->connect();
        return engine;
    }
    // Each string is a complete VALUES list in column order, spliced directly into the INSERT.
    void addRows(const QStringList &values) const
    {
        for (const QString &row : values)
            m_db->exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (%1)").arg(row));
    }

    // Created in init and reset in cleanup, so no state carries over between test functions.
    std::unique_ptr<TestDatabase> m_db;

private slots:
    void init() { m_db = std::make_unique<TestDatabase>(); }
    void cleanup() { m_db.reset(); }

    void writesAndReadsBack()
    {
        const auto engine = connected(settings());
        // The quote and the question mark in the city are stored unchanged, which holds only if
        // values travel as parameters and are not spliced into the text; the two typed nulls are
        // stored as <null>.
        write(*engine, insertOf({{"id", 1},
                                 {"codigo", 77},
                                 {"cidadesede", QStringLiteral("São Paulo 'centro'?")},
                                 {"aeroportosede", nullText()},
                                 {"quantidadedeavioes", nullInteger()}}));
        // -2147483647 - 1 is the smallest 32-bit integer, written this way so the literal stays an
        // int; the expected rows list it first.
        write(*engine, insertOf({{"id", -2147483647 - 1}, {"cidadesede", QStringLiteral("Goiânia")}}));
        QCOMPARE(m_db->rows(), QStringList({QStringLiteral("-2147483648|<null>|Goiânia|<null>|<null>"),
                                            QStringLiteral("1|77|São Paulo 'centro'?|<null>|<null>")}));

        engine->interrupt(); // between commands: the next command's budget decides, not this
        // Only the ? in "id <= ?" is a parameter; those in the comment and in the quoted literal
        // are left alone. With 1 bound, both rows qualify, because -2147483648 <= 1 and 1 <= 1.
        const RowSnapshot rows = load(*engine,
                                      QStringLiteral("SELECT * FROM CadastroCompanhiaAerea2 -- which '?'\n"
                                                     "WHERE id <= ? AND cidadeSede <> '?' ORDER BY id"),
                                      {1});
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.row(1),
                 (RecordValues{1, 77, QStringLiteral("São Paulo 'centro'?"), QVariant(), QVariant()}));
        // The smallest 32-bit integer survives the round trip through the server exactly.
        QCOMPARE(rows.intValue(0, 0), -2147483647 - 1);
        QVERIFY(rows.isNull(0, 1));
        QCOMPARE(rows.textValue(0, 2), QStringLiteral("Goiânia"));
    }

    // Each row is a result that the engine must refuse to load into an Integer column named "v":
    // 3000000000 is above 2147483647, 2.5 has a fraction, ' 12' is text, and "other" leaves "v"
    // missing.
    void loadRefusesValues_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("too large") << "SELECT 3000000000::bigint AS v"
                                   << "does not fit a 32-bit integer";
        QTest::newRow("fraction") << "SELECT 2.5::numeric AS v"
                                  << "which is not a 32-bit integer";
        QTest::newRow("text") << "SELECT ' 12'::text AS v"
                              << "which is not an integer";
        QTest::newRow("missing column") << "SELECT 1 AS other"
                                        << "Field 'v' not found";
        // The bad value comes at g = 10 of 200000 rows, so the refusal happens with most of the
        // result still unread; the connection must still be usable afterwards.
        QTest::newRow("late in a long result")
            << "SELECT CASE WHEN g = 10 THEN 3000000000 ELSE g END AS v FROM generate_series(1, 200000) g"
            << "does not fit a 32-bit integer";
    }
    void loadRefusesValues()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        const auto engine = connected(settings());
        const Failure failure = failureOf([&] { firstValue(*engine, sql); });
        QCOMPARE(failure.kind, QStringLiteral("ELoadRefused"));
        QVERIFY2(failure.message.contains(message), qPrintable(failure.message));
        // The refused result was read to its end: the connection serves the next command.
        QVERIFY(engine->isOpen());
        // 41 bound to ?::int + 1 comes back as 42 on the same engine.
        QCOMPARE(firstValue(*engine, QStringLiteral("SELECT ?::int + 1 AS v"), {41}).toInt(), 42);
    }

    // Rows 2 and 3 share codigo 20, so matching on codigo finds two rows and matching on id 9
    // finds none. The bool given to rowNotUniqueMessage is false for the update row and true for
    // the delete row.
    void rowCheck_data()
    {
        QTest::addColumn<RowWrite>("rowWrite");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("stored");
        const QStringList before = {"1|10|A|<null>|<null>", "2|20|B|<null>|<null>", "3|20|B|<null>|<null>"};
        const auto remove = [](const QString &column, const QVariant &asRead) {
            return rowWrite(RowWrite::Kind::Delete, {}, {{column, asRead}});
        };
        QTest::newRow("update one") << cityUpdate("Z", "id", 1) << QString()
                                    << QStringList{"1|10|Z|<null>|<null>", before[1], before[2]};
        QTest::newRow("update none") << cityUpdate("Z", "id", 9) << rowNotFoundMessage() << before;
        QTest::newRow("update two") << cityUpdate("Z", "codigo", 20) << rowNotUniqueMessage(false) << before;
        QTest::newRow("delete one") << remove("id", 2) << QString() << QStringList{before[0], before[2]};
        QTest::newRow("delete none") << remove("id", 9) << rowNotFoundMessage() << before;
        QTest::newRow("delete two") << remove("codigo", 20) << rowNotUniqueMessage(true) << before;
        QTest::newRow("insert") << insertOf({{"id", 4}}) << QString()
                                << before + QStringList{"4|<null>|<null>|<null>|<null>"};
    }
    void rowCheck()
    {
        QFETCH(RowWrite, rowWrite);
        QFETCH(QString, failure);
        QFETCH(QStringList, stored);
        addRows({"1, 10, 'A', NULL, NULL", "2, 20, 'B', NULL, NULL", "3, 20, 'B', NULL, NULL"});
        const auto engine = connected(settings());
        const Failure outcome = failureOf([&] { write(*engine, rowWrite); });
        // An empty expected message means no exception, and failureOf then reports kind "none".
        QCOMPARE(outcome.message, failure);
        QCOMPARE(outcome.kind, failure.isEmpty() ? QStringLiteral("none") : QStringLiteral("ERowNotLocated"));
        QCOMPARE(m_db->rows(), stored);
        // Rolled back and out of the pipeline: the next write goes through.
        write(*engine, insertOf({{"id", 100}}));
        // Exactly one row with id 100 shows that the write after the failure was stored once.
        QCOMPARE(m_db->count(QStringLiteral("id = 100")), 1);
    }

    // Every row is a write that the server rejects: id 1 already exists, "sete" is not an integer,
    // 101 characters are expected to be refused as too long, and the quoted mixed-case
    // "cidadeSede" names no column, because the table's unquoted names are folded to lower case.
    void refusedWriteStoresNothing_data()
    {
        QTest::addColumn<RowWrite>("rowWrite");
        QTest::addColumn<QString>("message");
        QTest::newRow("clashing id") << insertOf({{"id", 1}, {"codigo", 5}}) << "duplicate key";
        QTest::newRow("not a number") << insertOf({{"id", 7}, {"codigo", "sete"}}) << "invalid input syntax";
        QTest::newRow("too long") << cityUpdate(QString(101, QLatin1Char('x')), "id", 1) << "too long";
        QTest::newRow("no such column")
            << insertOf({{"id", 7}, {"cidadeSede", "Natal"}}) << "column \"cidadeSede\" of relation";
    }
    void refusedWriteStoresNothing()
    {
        QFETCH(RowWrite, rowWrite);
        QFETCH(QString, message);
        addRows({"1, 10, 'A', NULL, NULL"});
        const auto engine = connected(settings());
        const Failure failure = failureOf([&] { write(*engine, rowWrite); });
        QCOMPARE(failure.kind, QStringLiteral("EDatabaseError"));
        QVERIFY2(failure.message.contains(message), qPrintable(failure.message));
        // Only the row that addRows inserted remains, and the open engine then stores id 2,
        // bringing the count to 2.
        QCOMPARE(m_db->rows(), QStringList{"1|10|A|<null>|<null>"});
        QVERIFY(engine->isOpen());
        write(*engine, insertOf({{"id", 2}}));
        QCOMPARE(m_db->count(), 2);
    }

    // The server's limits travel inside each write's transaction (SET LOCAL), never as
    // start-up options that a transaction pooler refuses: the write sees them, the session
    // keeps its own afterwards.
    void writeCarriesTheServerLimits_data()
    {
        QTest::addColumn<int>("commandTimeout");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("inTheWrite");
        QTest::newRow("statement_timeout") << 30 << "statement_timeout"
                                           << "35s";
        QTest::newRow("idle_in_transaction_session_timeout") << 30 << "idle_in_transaction_session_timeout"
                                                             << "35s";
        QTest::newRow("no statement_timeout when waiting forever") << 0 << "statement_timeout"
                                                                   << "0";
        QTest::newRow("no idle time-out when waiting forever") << 0 << "idle_in_transaction_session_timeout"
                                                               << "0";
        QTest::newRow("tcp_user_timeout") << 30 << "tcp_user_timeout"
                                          << "10000";
    }
    // The column default calls current_setting when the row is inserted, inside the write's
    // transaction, so aeroportoSede records what the write saw: 35s for a 30 s command time-out,
    // "0" for 0. The same setting read through a plain load before and after must match, which
    // shows the session kept its own value.
    void writeCarriesTheServerLimits()
    {
        QFETCH(int, commandTimeout);
        QFETCH(QString, setting);
        QFETCH(QString, inTheWrite);
        // The row written takes the setting as the write's transaction sees it.
        m_db->exec(QStringLiteral("ALTER TABLE CadastroCompanhiaAerea2 ALTER COLUMN aeroportoSede "
                                  "SET DEFAULT current_setting('%1')")
                       .arg(setting));
        const auto engine = connected(settings(commandTimeout));
        const QString show = QStringLiteral("SELECT current_setting('%1') AS v").arg(setting);
        const QString before = firstValue(*engine, show).toString();
        write(*engine, insertOf({{"id", 1}, {"codigo", 10}, {"cidadesede", "A"}}));
        // With commandTimeout 30 and statement_timeout this expects "1|10|A|35s|<null>".
        QCOMPARE(m_db->rows(), QStringList{"1|10|A|" + inTheWrite + "|<null>"});
        QCOMPARE(firstValue(*engine, show).toString(), before);
    }

    void sessionSettings_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("client_encoding") << "SHOW client_encoding"
                                         << "UTF8";
        QTest::newRow("application_name in pg_stat_activity")
            << "SELECT application_name FROM pg_stat_activity WHERE pid = pg_backend_pid()"
            << "cadastro";
    }
    void sessionSettings()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        const auto engine = connected(settings());
        // A SHOW result's column is named after the setting: "SHOW client_encoding".mid(5) gives
        // "client_encoding".
        const QString column =
            sql.startsWith(QStringLiteral("SHOW")) ? sql.mid(5) : QStringLiteral("application_name");
        const RowSnapshot rows = load(*engine, sql, {}, {{column, TFieldType::String}});
        QCOMPARE(rows.textValue(0, 0), expected);
    }

    void interruptEndsSleepingLoad()
    {
        const auto engine = connected(settings());
        const auto checker = connected(settings());
        // The pid is taken before the cancel, so the checker can still look up that backend once
        // the engine has closed.
        const int pid = backendPid(*engine);
        Failure failure;
        QElapsedTimer clock;
        {
            // 60 s is longer than the 30 s sleep, so only the cancel at 300 ms can end it. The
            // inner block joins the canceller and removes the budget before any checks run.
            Command command(*engine, 60s);
            command.budget().beginStatements();
            clock.start();
            std::jthread canceller = command.cancelAfter(300ms);
            const QString sleep = QStringLiteral("SELECT pg_sleep(30)::text AS v");
            // The column list is empty because only the failure matters here.
            failure = failureOf([&] { engine->load({sleep, {}, {}}); });
        }
        QCOMPARE(failure.message, CommandBudget::cancelledMessage());
        // 1300 ms allows 1 s beyond the 300 ms at which the cancel fires.
        QVERIFY2(clock.elapsed() < 1300, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!engine->isOpen());
        // The cancel request stopped the statement: the backend ends long before its 30 s.
        const QString alive = QStringLiteral("SELECT count(*) AS v FROM pg_stat_activity WHERE pid = ?");
        // Polls the checker for up to 5 s until no session with that pid remains.
        TRY_COMPARE_WITH_TIMEOUT(firstValue(*checker, alive, {pid}).toInt(), 0, 5000);
    }

    void deadlineDuringLockWait()
    {
        // m_db's own session updates row 1 inside an open transaction and keeps its lock, so the
        // engine's update has to wait for that lock.
        addRows({"1, 10, 'A', NULL, NULL"});
        m_db->exec(QStringLiteral("BEGIN"));
        m_db->exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 11 WHERE id = 1"));
        const auto engine = connected(settings(1));
        QElapsedTimer clock;
        clock.start();
        const Failure failure = failureOf([&] { write(*engine, cityUpdate("Z", "id", 1), 1s); });
        m_db->exec(QStringLiteral("ROLLBACK"));
        QCOMPARE(failure.kind, QStringLiteral("EDatabaseError"));
        QCOMPARE(failure.message, CommandBudget::timeoutMessage(1));
        QVERIFY(!engine->isOpen());
        // codigo is back to 10 and the city is still A: m_db's update was rolled back and the
        // engine's change never committed.
        QCOMPARE(m_db->rows(), QStringList{"1|10|A|<null>|<null>"});
    }

    // Both rows log in to silent.port(): one is stopped by a 1 s login deadline, the other by a
    // cancel after 200 ms with a 30 s login budget; timeoutMessage(1) matches the 1 s deadline.
    void loginStops_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::newRow("deadline") << false << CommandBudget::timeoutMessage(1);
        QTest::newRow("cancelled") << true << CommandBudget::cancelledMessage();
    }
    void loginStops()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        const SilentPort silent(true);
        ConnectionSettings s = settings();
        s.port = silent.port();
        const auto engine = makePostgresEngine(s, m_db->databaseName());
        // The third argument is the login time-out, which is 1 s only in the deadline row.
        Command command(*engine, 30s, cancel ? 30s : 1s);
        std::jthread canceller;
        if (cancel)
            canceller = command.cancelAfter(200ms);
        QElapsedTimer clock;
        clock.start();
        const Failure failure = failureOf([&] { engine->connect(); });
        QCOMPARE(failure.message, message);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!engine->isOpen());
    }

    void sessionEndedByServer()
    {
        const auto engine = connected(settings());
        const auto checker = connected(settings());
        const QString terminate = QStringLiteral("SELECT pg_terminate_backend(?)::int AS v");
        const QString alive = QStringLiteral("SELECT count(*) AS v FROM pg_stat_activity WHERE pid = ?");

        // pg_terminate_backend returns true, cast to int 1.
        QCOMPARE(firstValue(*checker, terminate, {backendPid(*engine)}).toInt(), 1);
        // stillAlive has to notice that the server ended the session, without the engine running a
        // command.
        TRY_VERIFY_WITH_TIMEOUT(!engine->stillAlive(), 5000);
        QVERIFY(!engine->isOpen());
        {
            Command command(*engine);
            // Reconnecting needs a budget, so this runs inside a Command of its own.
            engine->connect();
        }
        QVERIFY(engine->stillAlive());
        const int pid = backendPid(*engine);

        // Found dead before anything was sent: the command may run once more.
        QCOMPARE(firstValue(*checker, terminate, {pid}).toInt(), 1);
        // Waits until the second backend has gone from pg_stat_activity before the engine is used
        // again.
        TRY_COMPARE_WITH_TIMEOUT(firstValue(*checker, alive, {pid}).toInt(), 0, 5000);
        QTest::qWait(100);
        // The engine finds its session dead before sending, and the kind ELinkLostBeforeSend tells
        // the caller that the query never left.
        const Failure failure = failureOf([&] { backendPid(*engine); });
        QCOMPARE(failure.kind, QStringLiteral("ELinkLostBeforeSend"));
        QVERIFY(!engine->isOpen());
    }

    void unreachableServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("wrongPort");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hint");
        // The .invalid top-level domain is reserved and never resolves, so the host lookup fails.
        QTest::newRow("unknown host")
            << "no-such-host.invalid" << false << "could not translate host name" << false;
        QTest::newRow("refused port") << "127.0.0.1" << true << "Connection refused" << false;
        QTest::newRow("wrong password") << "127.0.0.1" << false << "password authentication failed" << false;
    }
    void unreachableServer()
    {
        QFETCH(QString, server);
        QFETCH(bool, wrongPort);
        QFETCH(QString, message);
        QFETCH(bool, hint);
        // A port taken from SilentPort(false), used only when wrongPort is set.
        const SilentPort closed(false);
        ConnectionSettings s = settings();
        s.server = server;
        // The wrong password is set in every row, but only the third row reaches authentication;
        // the check that the message never contains it applies to all three.
        s.password = secretPassword;
        if (wrongPort)
            s.port = closed.port();
        const auto engine = makePostgresEngine(s, m_db->databaseName());
        Command command(*engine);
        const Failure failure = failureOf([&] { engine->connect(); });
        QCOMPARE(failure.kind, QStringLiteral("EDatabaseError"));
        QVERIFY2(failure.message.contains(message), qPrintable(failure.message));
        QVERIFY2(!failure.message.contains(secretPassword), qPrintable(failure.message));
        // hint is false in every row: none of these failures may carry "backend=sqlite".
        QCOMPARE(failure.message.contains(QStringLiteral("backend=sqlite")), hint);
        QVERIFY(!engine->isOpen());
    }

    // Every host is looked up, a name with each of its addresses (localhost: ::1, where the
    // test server does not listen, and 127.0.0.1), each with its own port; the first that
    // takes the login is kept.
    void severalHosts_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("portPerHost");
        // The space after the comma shows that host names are trimmed before they are looked up.
        QTest::newRow("unknown name, then a name") << "no-such-host.invalid, localhost" << false;
        QTest::newRow("refused port, then a name") << "127.0.0.1,localhost" << true;
    }
    void severalHosts()
    {
        QFETCH(QString, server);
        QFETCH(bool, portPerHost);
        const SilentPort closed(false);
        ConnectionSettings s = settings();
        s.server = server;
        if (portPerHost) {
            s.ports = {closed.port(), *s.port};
            s.port.reset();
        }
        const auto engine = connected(s);
        QCOMPARE(firstValue(*engine, QStringLiteral("SELECT 7 AS v")).toInt(), 7);
    }

    void wireTraffic_data()
    {
        QTest::addColumn<QString>("sql"); // a read; empty: the save
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<RowWrite>("save");
        QTest::addColumn<QStringList>("expected");
        // Column names are sent quoted and lower case, and values as numbered parameters $1 and
        // $2.
        const QString sent =
            QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET \"cidadesede\" = $1 WHERE \"id\" = $2");
        // The server's limits, set for the write's transaction only, in its first round trip.
        const QString limits = QStringLiteral(
            "1 Parse SELECT set_config('statement_timeout', '35000', true), "
            "set_config('idle_in_transaction_session_timeout', '35000', true), "
            "set_config('tcp_keepalives_idle', '5', true), set_config('tcp_keepalives_interval', '2', true), "
            "set_config('tcp_keepalives_count', '3', true), set_config('tcp_user_timeout', '10000', true)");
        // Round trip 1 carries BEGIN, the limits, the update and one Sync; COMMIT waits for round
        // trip 2, after the update's row count is known. 35000 ms is the 30 s command time-out
        // plus 5 s.
        QTest::newRow("save") << QString() << QVariantList{} << cityUpdate("Z", "id", 1)
                              << QStringList{"1 Parse BEGIN", limits,           "1 Parse " + sent,
                                             "1 Sync",        "2 Parse COMMIT", "2 Sync"};
        // The update matches no row, so round trip 2 carries ROLLBACK instead of COMMIT.
        QTest::newRow("save that finds no row")
            << QString() << QVariantList{} << cityUpdate("Z", "id", 9)
            << QStringList{"1 Parse BEGIN",    limits,  "1 Parse " + sent, "1 Sync",
                           "2 Parse ROLLBACK", "2 Sync"};
        // An equality on cidadeSede is rewritten to compare byte lengths and lower-cased,
        // translated text. In UTF-8, 'SAO PAULO' is 9 bytes and 'são paulo' is 10, so the length
        // test keeps the unaccented spelling from matching the accented one.
        QTest::newRow("search by city")
            << QStringLiteral("SELECT * FROM CadastroCompanhiaAerea2 WHERE cidadeSede = ?")
            << QVariantList{"a"} << RowWrite{}
            << QStringList{"1 Parse SELECT * FROM CadastroCompanhiaAerea2 WHERE (octet_length(cidadeSede) = "
                           "octet_length($1) AND lower(translate(cidadeSede, "
                           "'ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŠŒŽŸ', 'àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþšœžÿ')) = "
                           "lower(translate($1, 'ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŠŒŽŸ', "
                           "'àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþšœžÿ')))",
                           "1 Sync"};
        // A plain read sends one unnamed Parse with ? rewritten to $1, then one Sync, and no
        // BEGIN.
        QTest::newRow("read") << QStringLiteral("SELECT * FROM CadastroCompanhiaAerea2 WHERE id = ?")
                              << QVariantList{1} << RowWrite{}
                              << QStringList{"1 Parse SELECT * FROM CadastroCompanhiaAerea2 WHERE id = $1",
                                             "1 Sync"};
    }
    // Nothing is sent that the command does not need: no named statement, no set-up.
    void wireTraffic()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(RowWrite, save);
        QFETCH(QStringList, expected);
        addRows({"1, 10, 'A', NULL, NULL"});
        // The relay forwards to the test server's real port and logs what passes through it.
        PgWireProxy proxy(settings().port.value());
        const auto engine = connected(relayed(proxy));
        QVERIFY(wireLog(proxy).isEmpty()); // the login sent no statement
        // Clears what the login sent, so the log holds only the command under test.
        proxy.forget();
        // Errors are swallowed because "save that finds no row" throws; only the wire log is
        // compared.
        failureOf([&] {
            if (sql.isEmpty())
                write(*engine, save);
            else
                load(*engine, sql, values);
        });
        QCOMPARE(wireLog(proxy), expected);
    }

    void commitWithoutAnswer_data()
    {
        QTest::addColumn<PgWireProxy::Fault>("fault");
        QTest::newRow("answers lost") << PgWireProxy::Fault::SilenceAnswers;
        QTest::newRow("link cut") << PgWireProxy::Fault::CutLink;
    }
    void commitWithoutAnswer()
    {
        QFETCH(PgWireProxy::Fault, fault);
        addRows({"5, 50, 'E', NULL, NULL"});
        PgWireProxy proxy(settings().port.value());
        const auto engine = connected(relayed(proxy, 2));
        // The relay lets COMMIT through and then withholds or cuts everything after it, so the
        // client cannot know whether the delete was stored; that uncertainty is what
        // EUnconfirmedWrite reports.
        proxy.failAfter("COMMIT", fault);
        const RowWrite deleteFive = rowWrite(RowWrite::Kind::Delete, {}, {{QStringLiteral("id"), 5}});
        const Failure failure = failureOf([&] { write(*engine, deleteFive, 2s); });
        QCOMPARE(failure.kind, QStringLiteral("EUnconfirmedWrite"));
        QCOMPARE(failure.message, unconfirmedWriteMessage(true));
        QVERIFY(!engine->isOpen());
    }

    // A desk cut off by a partition after its statement: the server holds the row's lock
    // until the session's idle-in-transaction time-out (command time-out + 5 s) ends it.
    void partitionedTransactionReleasesLocks()
    {
        addRows({"1, 10, 'A', NULL, NULL"});
        PgWireProxy proxy(settings().port.value());
        const auto engine = connected(relayed(proxy, 1));
        // The relay partitions the link right after the update, so the server holds row 1's lock
        // inside a transaction that nothing will finish.
        proxy.failAfter("UPDATE CadastroCompanhiaAerea2 SET \"cidadesede\" = $1 WHERE \"id\" = $2",
                        PgWireProxy::Fault::Partition);
        const Failure failure = failureOf([&] { write(*engine, cityUpdate("Z", "id", 1), 1s); });
        QCOMPARE(failure.message, CommandBudget::timeoutMessage(1));
        QVERIFY(!engine->isOpen());
        // m_db waits up to 10 s for the lock. With a 1 s command time-out, the idle-in-transaction
        // limit is 1 + 5 = 6 s, which falls between the 3 s lower bound and the 10 s lock_timeout.
        m_db->exec(QStringLiteral("SET lock_timeout = '10s'"));
        QElapsedTimer clock;
        clock.start();
        const Failure blocked = failureOf([&] {
            m_db->exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 11 WHERE id = 1"));
        });
        QVERIFY2(blocked.kind == QStringLiteral("none"), qPrintable(blocked.message)); // within 10 s
        QVERIFY2(clock.elapsed() > 3000, "the partition let the session's end through");
        // codigo 11 from m_db with city A shows that the engine's Z was never committed.
        QCOMPARE(m_db->rows(), QStringList{"1|11|A|<null>|<null>"});
    }

    void linkCutDuringLoad()
    {
        PgWireProxy proxy(settings().port.value());
        const auto engine = connected(relayed(proxy));
        const QString sql = QStringLiteral("SELECT pg_sleep(5)::text AS v");
        // The link is cut after the sleep is sent, while the server is still inside the 5 s
        // pg_sleep.
        proxy.failAfter(sql.toUtf8(), PgWireProxy::Fault::CutLink);
        const Failure failure = failureOf([&] { load(*engine, sql, {}, {}); });
        QCOMPARE(failure.kind, QStringLiteral("EDatabaseError"));
        QVERIFY2(failure.message.contains(QStringLiteral("server closed the connection")),
                 qPrintable(failure.message));
        QVERIFY(!engine->isOpen());
    }
};

// Runs the tests with a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(TestPostgresEngine)
#include "tst_postgres_engine.moc"
