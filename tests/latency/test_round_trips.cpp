// What each command of the register costs in round trips over a slow link. The dataset
// layer reaches the test server through a relay that holds every chunk for D in each
// direction (DelayProxy); a command's time at D = 50 ms less its time at D = 0 over the
// same relay, divided by one round trip (2·D), is the number of round trips it waited for.
// Each command runs a few times at each delay, in turn, and the fastest run of each counts,
// so that a busy moment elsewhere on the machine does not weigh.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "DelayProxy.h"
#include "Field.h"
#include "TestDatabase.h"

#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace
{

using std::chrono::milliseconds;

constexpr milliseconds slowDelay{50};
constexpr int runsPerDelay = 3;

const QString registerText = QStringLiteral("select * from CadastroCompanhiaAerea2 order by id");

// One user's register, reaching the server through the relay.
struct RelayDesk {
    RelayDesk(const TestDatabase &db, int relayPort) : settings(db.settings())
    {
        settings.server = QStringLiteral("127.0.0.1");
        settings.port = relayPort;
        connectionString = buildConnectionString(settings, db.databaseName());
        connection = std::make_unique<TADOConnection>(settings);
        connection->LoginPrompt = false;
        connection->setConnectionString(connectionString);
        connection->Open();
        query.setConnection(connection.get());
        id = query.addIntegerField(QStringLiteral("id"));
        codigo = query.addIntegerField(QStringLiteral("codigo"));
        cidade = query.addStringField(QStringLiteral("cidadeSede"), 100);
        aeroporto = query.addStringField(QStringLiteral("aeroportoSede"), 100);
        quantidade = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        showRegister();
    }

    // The register's own text, open (untimed preparation of most commands).
    void showRegister()
    {
        if (query.SQL().Text() != registerText) {
            query.SQL().setText(registerText);
            query.Parameters().Clear();
        }
        if (!query.Active())
            query.Open();
    }

    // A new row in editing, with an id no other row has.
    void appendNewRow()
    {
        showRegister();
        query.Append();
        id->setAsInteger(nextId++);
        codigo->setAsInteger(4321);
        cidade->setAsString(QStringLiteral("FLORIANÓPOLIS"));
        aeroporto->setAsString(QStringLiteral("HERCÍLIO LUZ"));
        quantidade->setAsInteger(12);
    }

    // What the search form does on "Pesquisar": the search's text, its parameter, Open.
    void searchByCode(std::int32_t code)
    {
        query.Close();
        query.Parameters().Clear();
        query.SQL().Clear();
        query.SQL().Add(QStringLiteral("select *from CadastroCompanhiaAerea2"));
        query.SQL().Add(QStringLiteral("WHERE codigo = :cod"));
        query.Parameters().ParamByName(QStringLiteral("cod")).setValue(QVariant::fromValue<qint32>(code));
        query.Open();
    }

    ConnectionSettings settings;
    QString connectionString;
    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TIntegerField *id = nullptr;
    TIntegerField *codigo = nullptr;
    TStringField *cidade = nullptr;
    TStringField *aeroporto = nullptr;
    TIntegerField *quantidade = nullptr;
    std::int32_t nextId = 1000;
    int edits = 0;
};

using Step = std::function<void(RelayDesk &)>;

// A user's command: `prepare` (not timed) brings the desk to where the command starts;
// `run` is what the command sends and waits for.
struct Command {
    const char *name;
    double limit; // round trips it must stay below
    Step prepare;
    Step run;
};

// Connecting: TCP's handshake, libpq's TLS request (sslmode "prefer": the test server has
// no TLS and says so), and the three exchanges of the test server's SCRAM-SHA-256 login
// (start-up packet, client-first message, client proof; scripts/pg-test-server.sh).
constexpr double connectRoundTrips = 1 + 1 + 3;

// The limits: a save or a delete is the write with BEGIN, then COMMIT (two round trips);
// a read is one; connecting is what the login needs. Each has half a round trip (a whole
// one for connecting) for what the machine adds.
const std::vector<Command> &commands()
{
    static const std::vector<Command> table{
        {"connect", connectRoundTrips + 1, [](RelayDesk &d) { d.connection->Close(); },
         [](RelayDesk &d) { d.connection->Open(); }},
        {"Open", 1.5,
         [](RelayDesk &d) {
             d.showRegister();
             d.query.Close();
         },
         [](RelayDesk &d) { d.query.Open(); }},
        {"Refresh", 1.5, [](RelayDesk &d) { d.showRegister(); }, [](RelayDesk &d) { d.query.Refresh(); }},
        {"search", 1.5, [](RelayDesk &d) { d.showRegister(); }, [](RelayDesk &d) { d.searchByCode(957); }},
        {"save new", 2.5, [](RelayDesk &d) { d.appendNewRow(); }, [](RelayDesk &d) { d.query.Post(); }},
        {"save edit", 2.5,
         [](RelayDesk &d) {
             d.showRegister();
             d.query.First();
             d.query.Edit();
             d.cidade->setAsString(++d.edits % 2 ? QStringLiteral("CAMPINAS") : QStringLiteral("SÃO PAULO"));
         },
         [](RelayDesk &d) { d.query.Post(); }},
        {"delete", 2.5,
         [](RelayDesk &d) {
             d.appendNewRow();
             d.query.Post(); // the command deletes the row just saved
         },
         [](RelayDesk &d) { d.query.Delete(); }},
    };
    return table;
}

struct Measured {
    double atZero = 0;  // seconds, fastest run at D = 0
    double atDelay = 0; // seconds, fastest run at D = slowDelay
    double roundTrips() const
    {
        return (atDelay - atZero) / (2 * std::chrono::duration<double>(slowDelay).count());
    }
};

double secondsOf(const std::function<void()> &body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Measured measure(const Command &command, RelayDesk &desk, DelayProxy &relay)
{
    Measured result{1e9, 1e9};
    for (int run = 0; run < runsPerDelay; ++run) {
        for (const milliseconds delay : {milliseconds(0), slowDelay}) {
            relay.setDelay(delay);
            command.prepare(desk);
            double &fastest = delay == slowDelay ? result.atDelay : result.atZero;
            fastest = std::min(fastest, secondsOf([&] { command.run(desk); }));
        }
    }
    relay.setDelay(milliseconds(0));
    return result;
}

} // namespace

class TestRoundTrips : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandStaysWithinItsRoundTrips_data();
    void commandStaysWithinItsRoundTrips();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<DelayProxy> m_relay;
    std::unique_ptr<RelayDesk> m_desk;
    QStringList m_summary;
};

void TestRoundTrips::initTestCase()
{
    if (TestDatabase::backend() != Backend::Postgres)
        QSKIP("round trips are measured on the PostgreSQL server");
    m_db = std::make_unique<TestDatabase>(true);
    m_relay =
        std::make_unique<DelayProxy>("127.0.0.1", m_db->settings().port.value_or(5432), milliseconds(0));
    m_desk = std::make_unique<RelayDesk>(*m_db, m_relay->port());
}

void TestRoundTrips::cleanupTestCase()
{
    m_desk.reset();
    m_relay.reset();
    m_db.reset();
    if (!m_summary.isEmpty())
        qInfo().noquote() << "Round trips over a link of" << 2 * slowDelay.count() << "ms per round trip:\n"
                          << m_summary.join(QLatin1Char('\n'));
}

void TestRoundTrips::commandStaysWithinItsRoundTrips_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < commands().size(); ++i)
        QTest::newRow(commands()[i].name) << static_cast<int>(i);
}

void TestRoundTrips::commandStaysWithinItsRoundTrips()
{
    QFETCH(int, index);
    const Command &command = commands()[static_cast<std::size_t>(index)];
    const Measured measured = measure(command, *m_desk, *m_relay);
    const QString line = QStringLiteral("  %1: %2 round trips (below %3); %4 ms at D = 0, %5 ms at D = %6 ms")
                             .arg(QLatin1String(command.name))
                             .arg(measured.roundTrips(), 0, 'f', 1)
                             .arg(command.limit, 0, 'f', 1)
                             .arg(measured.atZero * 1000, 0, 'f', 1)
                             .arg(measured.atDelay * 1000, 0, 'f', 1)
                             .arg(slowDelay.count());
    m_summary << line;
    qInfo().noquote() << line;
    QVERIFY2(measured.roundTrips() < command.limit, qPrintable(line));
}

QTEST_MAIN(TestRoundTrips)
#include "test_round_trips.moc"
