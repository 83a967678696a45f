// The ODBC engine driven directly through psqlODBC on the test server: a write's
// transaction ends as the server says, and autocommit comes back after it; a cancel
// request that never gets an answer, as with a frozen server (a relay in front of the
// server holds every new connection open and silent), holds the engine back not at all,
// and no second one goes out while it waits.

#include "CommandBudget.h"
#include "ConnectionString.h"
#include "Engine.h"
#include "OdbcEngine.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "WriteOutcome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

const QString psqlOdbc = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so");

int loopbackSocket(int port, bool listening)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const auto *where = reinterpret_cast<const sockaddr *>(&address);
    if (listening ? ::bind(fd, where, sizeof address) != 0 || ::listen(fd, 8) != 0
                  : ::connect(fd, where, sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A TCP relay on the loopback address to the test server. Connections are relayed while
// holding is off; while it is on, new ones are taken and left without a word.
class HoldingRelay
{
public:
    explicit HoldingRelay(int serverPort) : m_serverPort(serverPort), m_listener(loopbackSocket(0, true))
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~HoldingRelay()
    {
        m_stop = true;
        m_thread.join();
        for (const auto &[client, server] : m_sessions) {
            ::close(client);
            ::close(server);
        }
        for (const int held : m_held)
            ::close(held);
        ::close(m_listener);
    }
    HoldingRelay(const HoldingRelay &) = delete;
    HoldingRelay &operator=(const HoldingRelay &) = delete;

    int port() const { return m_port; }
    void hold(bool on) { m_holding = on; }
    int accepted() const { return m_accepted; }
    int held() const { return m_heldCount; }
    int openSessions() const { return m_sessionCount; }
    // Closes the held connections: their clients see the end of the stream.
    void releaseHeld() { m_release = true; }

private:
    void run()
    {
        while (!m_stop) {
            std::vector<pollfd> waits{{m_listener, POLLIN, 0}};
            for (const auto &[client, server] : m_sessions) {
                waits.push_back({client, POLLIN, 0});
                waits.push_back({server, POLLIN, 0});
            }
            ::poll(waits.data(), waits.size(), 20);
            const std::size_t polled = m_sessions.size(); // a session accepted now waits for the next poll
            if (waits[0].revents & POLLIN)
                accept();
            for (std::size_t i = 0; i < polled; ++i) {
                auto &[client, server] = m_sessions[i];
                if (!pass(waits[1 + 2 * i].revents, client, server) ||
                    !pass(waits[2 + 2 * i].revents, server, client)) {
                    ::close(client);
                    ::close(server);
                    m_sessions.erase(m_sessions.begin() + std::ptrdiff_t(i));
                    break; // the poll list no longer matches: wait again
                }
            }
            if (m_release.exchange(false)) {
                for (const int held : m_held)
                    ::close(held);
                m_held.clear();
            }
            m_sessionCount = int(m_sessions.size());
            m_heldCount = int(m_held.size());
        }
    }

    void accept()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        ++m_accepted;
        if (m_holding) {
            m_held.push_back(client);
            return;
        }
        const int server = loopbackSocket(m_serverPort, false);
        if (server < 0) {
            ::close(client);
            return;
        }
        m_sessions.emplace_back(client, server);
    }

    // Passes what `from` sent on to `to`; false when the link ended.
    static bool pass(short events, int from, int to)
    {
        if (!events)
            return true;
        char buffer[16384];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t written = ::write(to, buffer + sent, std::size_t(got - sent));
            if (written <= 0)
                return false;
            sent += written;
        }
        return true;
    }

    int m_serverPort;
    int m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_release{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_heldCount{0};
    std::atomic<int> m_sessionCount{0};
    std::vector<std::pair<int, int>> m_sessions; // the relay's thread only
    std::vector<int> m_held;
    std::thread m_thread;
};

// Calls interrupt() on `engine` from a thread of its own, again and again, until the
// object goes, as a waiting thread does for a command it gave up on.
class Interrupter
{
public:
    explicit Interrupter(Engine &engine)
        : m_thread([this, &engine] {
              while (!m_stop) {
                  engine.interrupt();
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~Interrupter()
    {
        m_stop = true;
        m_thread.join();
    }
    Interrupter(const Interrupter &) = delete;
    Interrupter &operator=(const Interrupter &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Settings that reach the test server's database through psqlODBC.
ConnectionSettings psqlOdbcSettings(const TestDatabase &database)
{
    ConnectionSettings settings = database.settings();
    settings.backend = Backend::Odbc;
    settings.odbcDriver = QStringLiteral("Cadastro psqlODBC");
    settings.server = QStringLiteral("127.0.0.1");
    return settings;
}

// How a write ended: "stored", or the kind of failure and its message.
QString outcomeOf(Engine &engine, const RowWrite &write)
{
    try {
        engine.write(write);
        return QStringLiteral("stored");
    } catch (const ERowNotLocated &error) {
        return QStringLiteral("not located: ") + error.Message();
    } catch (const EUnconfirmedWrite &error) {
        return QStringLiteral("unconfirmed: ") + error.Message();
    } catch (const EDatabaseError &error) {
        return QStringLiteral("refused: ") + error.Message();
    }
}

} // namespace

class TestOdbcEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesEndAsTheServerSays_data();
    void writesEndAsTheServerSays();
    void theEngineGoesOnWhileItsCancelHangs();

private:
    QTemporaryDir m_odbcConfig;
};

// A private driver list, set before the first ODBC call of the process.
void TestOdbcEngine::initTestCase()
{
    if (TestDatabase::backend() != Backend::Postgres)
        QSKIP("needs the PostgreSQL test server");
    if (!QFile::exists(psqlOdbc))
        QSKIP("psqlODBC is not installed (odbc-postgresql)");
    QFile ini(m_odbcConfig.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    ini.write(("[Cadastro psqlODBC]\nDriver=" + psqlOdbc + "\n").toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(m_odbcConfig.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(m_odbcConfig.filePath(QStringLiteral("odbc.ini"))));
}

void TestOdbcEngine::writesEndAsTheServerSays_data()
{
    QTest::addColumn<QString>("column");      // the one that finds the row, as the server spells it
    QTest::addColumn<QVariantList>("values"); // the new city first
    QTest::addColumn<QString>("outcome");     // how it starts
    QTest::addColumn<QString>("words");       // the server's own words in a refusal
    QTest::addColumn<int>("rowsOfTheCity");   // afterwards

    // Cities are unique, checked at COMMIT.
    QTest::newRow("its row") << "id" << QVariantList{"NATAL", 1} << "stored"
                             << "" << 1;
    QTest::newRow("no row") << "id" << QVariantList{"NATAL", 9} << "not located: " + rowNotFoundMessage()
                            << "" << 0;
    QTest::newRow("two rows") << "codigo" << QVariantList{"NATAL", 10}
                              << "not located: " + rowNotUniqueMessage(false) << "" << 0;
    QTest::newRow("COMMIT refused") << "id" << QVariantList{"SAO PAULO", 1} << "refused: "
                                    << "one_city" << 1;
    // psqlODBC quotes names: a name in another case than the server's is another name.
    QTest::newRow("name in another case") << "Codigo" << QVariantList{"NATAL", 10} << "refused: "
                                          << "\"Codigo\" does not exist" << 0;
}

void TestOdbcEngine::writesEndAsTheServerSays()
{
    using namespace std::chrono_literals;
    QFETCH(QString, column);
    QFETCH(QVariantList, values);
    QFETCH(QString, outcome);
    QFETCH(QString, words);
    QFETCH(int, rowsOfTheCity);

    TestDatabase database;
    database.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede) VALUES "
                                 "(1, 10, 'RIO'), (2, 10, 'SAO PAULO')"));
    database.exec(QStringLiteral("ALTER TABLE CadastroCompanhiaAerea2 ADD CONSTRAINT one_city UNIQUE "
                                 "(cidadeSede) DEFERRABLE INITIALLY DEFERRED"));
    const ConnectionSettings settings = psqlOdbcSettings(database);
    const auto engine = makeOdbcEngine(settings, buildConnectionString(settings, database.databaseName()));
    CommandBudget budget(10s, 10s);
    engine->setBudget(&budget);
    engine->connect();
    budget.beginStatements();

    const RowWrite update{RowWrite::Kind::Update,
                          QStringLiteral("CadastroCompanhiaAerea2"),
                          {{QStringLiteral("cidadesede"), values[0]}},
                          {{column, values[1]}}};
    const QString ended = outcomeOf(*engine, update);
    QVERIFY2(ended.startsWith(outcome), qPrintable(ended));
    QVERIFY2(ended.contains(words), qPrintable(ended));
    const QString city = values.constFirst().toString();
    QCOMPARE(database.count(QStringLiteral("cidadeSede = '%1'").arg(city)), rowsOfTheCity);
    QCOMPARE(database.count(), 2);

    // Back in autocommit: what the engine runs next is there for everyone at once.
    QCOMPARE(engine->execute(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo) VALUES (7, ?)"),
                             {70}),
             1);
    QCOMPARE(database.count(QStringLiteral("id = 7")), 1);
}

void TestOdbcEngine::theEngineGoesOnWhileItsCancelHangs()
{
    using namespace std::chrono_literals;
    TestDatabase database;
    HoldingRelay relay(database.settings().port.value_or(5432));
    ConnectionSettings settings = psqlOdbcSettings(database);
    settings.port = relay.port();
    auto engine = makeOdbcEngine(settings, buildConnectionString(settings, database.databaseName()));

    // The command's time runs out during a long statement; the waiting thread interrupts it
    // over and over, and the one cancel request that goes out is taken and never answered.
    CommandBudget shortOne(10s, 1s);
    engine->setBudget(&shortOne);
    engine->connect();
    shortOne.beginStatements();
    relay.hold(true);
    try {
        const Interrupter waitingThread(*engine);
        engine->execute(QStringLiteral("SELECT pg_sleep(3)"));
        QFAIL("a statement past the command time-out succeeded");
    } catch (const EDatabaseError &error) {
        QCOMPARE(error.Message(), CommandBudget::timeoutMessage(1));
    }
    QVERIFY(!engine->isOpen());
    QCOMPARE(relay.held(), 1); // the engine went on with its cancel still waiting

    // The next command logs in again and runs, however often it is interrupted meanwhile:
    // no second cancel request goes out while the first waits.
    relay.hold(false);
    CommandBudget next(10s, 30s);
    engine->setBudget(&next);
    engine->connect();
    next.beginStatements();
    {
        const Interrupter impatient(*engine);
        QCOMPARE(engine->execute(QStringLiteral("SELECT pg_sleep(1)")), 1);
    }
    QCOMPARE(relay.accepted(), 3); // two sessions and one cancel request
    engine->setBudget(nullptr);

    // Once the cancel's link ends, its thread lets the first session go.
    relay.releaseHeld();
    TRY_COMPARE(relay.openSessions(), 1);
    engine.reset();
    TRY_COMPARE(relay.openSessions(), 0);
}

QTEST_GUILESS_MAIN(TestOdbcEngine)
#include "tst_odbc_engine.moc"
