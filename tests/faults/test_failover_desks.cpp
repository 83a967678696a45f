// Several desks save a burst of new and edited rows on a PostgreSQL primary with a
// synchronous streaming standby; the primary is stopped in the middle (immediate mode,
// as in a crash) and the standby promoted, and the desks keep going with the settings
// they started with. Afterwards the new primary holds every save a desk was told was
// done, none that it was told had failed (unless it was told the outcome is unknown),
// and no row twice. Each desk is the dataset layer as the record form uses it, on a
// thread of its own with its own connection.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "FaultSupport.h"
#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTest>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace
{

constexpr int deskCount = 4;
constexpr int idsPerDesk = 100000;
constexpr int savesBeforeStop = 120;       // all desks together
constexpr int doneSavesAfterFailover = 15; // by each desk
constexpr qint64 deadlineMs = 90000;

enum class Outcome { Done, Failed, Unknown };

struct Save {
    int id = 0;
    bool insert = false;
    QString city; // unique per save: which save the row holds last
    Outcome outcome = Outcome::Failed;
    QString message;
    qint64 startedMs = 0;
    qint64 endedMs = 0;
};

// A failure whose message says that the server may have done the write after all: the
// link died after COMMIT was sent and before its answer. Any other failed save must have
// changed nothing.
bool outcomeUnknown(const QString &message)
{
    return message.contains(QStringLiteral("did not confirm"));
}

// One desk: its connection, the register query over its own range of ids, and the
// record of every save it attempted.
class Desk
{
public:
    Desk(int number, const ConnectionSettings &settings, const QString &databaseName)
        : m_number(number), m_settings(settings), m_databaseName(databaseName)
    {
    }

    // Saves until `stop` is set; runs on its own thread.
    void run(const std::atomic<bool> &stop, const QElapsedTimer &clock)
    {
        TADOConnection connection(m_settings);
        connection.LoginPrompt = false;
        connection.setConnectionString(buildConnectionString(m_settings, m_databaseName));
        TADOQuery query(QStringLiteral("Q_Cadastro"));
        query.setConnection(&connection);
        m_id = query.addIntegerField(QStringLiteral("id"));
        m_code = query.addIntegerField(QStringLiteral("codigo"));
        m_city = query.addStringField(QStringLiteral("cidadeSede"), 100);
        query.addStringField(QStringLiteral("aeroportoSede"), 100);
        m_planes = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        query.SQL().setText(QStringLiteral("select * from CadastroCompanhiaAerea2 where id >= %1 and id < %2 "
                                           "order by id")
                                .arg(firstId())
                                .arg(firstId() + idsPerDesk));
        for (int step = 0; !stop.load(); ++step) {
            if (!query.Active() && !tryOpen(query))
                continue;
            saveOnce(query, step, clock);
        }
        query.setConnection(nullptr);
    }

    const QList<Save> &saves() const { return m_saves; }
    int firstId() const { return (m_number + 1) * idsPerDesk; }
    int doneSince(qint64 ms) const
    {
        std::lock_guard lock(m_mutex);
        int done = 0;
        for (const Save &save : m_saves)
            done += save.outcome == Outcome::Done && save.startedMs >= ms;
        return done;
    }
    int saveCount() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_saves.size());
    }

private:
    static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    bool tryOpen(TADOQuery &query)
    {
        try {
            query.Open();
            return true;
        } catch (const Exception &) {
            pause(); // a user reading the error box; the next command tries again
            return false;
        }
    }

    // Two new rows for each edit: "&Novo" and "&Gravar", or "&Editar" of one of its own
    // rows (one more plane, a new city) and "&Gravar".
    void saveOnce(TADOQuery &query, int step, const QElapsedTimer &clock)
    {
        Save save;
        save.insert = step % 3 != 2 || query.IsEmpty();
        save.city = QStringLiteral("DESK %1 SAVE %2").arg(m_number).arg(step);
        if (save.insert) {
            save.id = m_nextId++;
            query.Append();
            m_id->setAsInteger(save.id);
            m_code->setAsInteger(step);
            m_planes->setAsInteger(0);
        } else {
            query.First();
            query.MoveBy(step % query.RecordCount());
            save.id = m_id->AsInteger();
            query.Edit();
            m_planes->setAsInteger(m_planes->AsInteger() + 1);
        }
        m_city->setAsString(save.city);
        save.startedMs = clock.elapsed();
        try {
            query.Post();
            save.outcome = Outcome::Done;
        } catch (const Exception &e) {
            save.message = e.Message();
            save.outcome = outcomeUnknown(save.message) ? Outcome::Unknown : Outcome::Failed;
            query.Close(); // leaves the change; the next command reads the register afresh
            pause();
        }
        save.endedMs = clock.elapsed();
        std::lock_guard lock(m_mutex);
        m_saves << save;
    }

    int m_number;
    ConnectionSettings m_settings;
    QString m_databaseName;
    int m_nextId = firstId();
    TField *m_id = nullptr;
    TField *m_code = nullptr;
    TField *m_city = nullptr;
    TField *m_planes = nullptr;
    mutable std::mutex m_mutex;
    QList<Save> m_saves;
};

// A row as read back: "city|planes".
using ServerRows = QHash<int, QString>;

ServerRows rowsById(const TestDatabase &db, int port)
{
    qputenv("CADASTRO_TEST_PG_PORT", QByteArray::number(port));
    ServerRows rows;
    for (const QString &line : freshRows(db)) {
        const QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() != 5)
            qFatal("cannot read the register: %s", qPrintable(line));
        rows.insert(cells[0].toInt(), cells[2] + QLatin1Char('|') + cells[4]);
    }
    return rows;
}

// What the desk's saves allow the server to hold for one row, given every save of it.
struct RowTruth {
    bool mustExist = false;
    bool mayExist = false;
    QStringList cities; // the values it may hold last
    int minPlanes = 0;
    int maxPlanes = 0;
};

QHash<int, RowTruth> truthOf(const QList<Save> &saves)
{
    QHash<int, RowTruth> truth;
    for (const Save &save : saves) {
        RowTruth &row = truth[save.id];
        const bool done = save.outcome == Outcome::Done;
        const bool maybe = save.outcome == Outcome::Unknown;
        if (save.insert) {
            row.mustExist = done;
            row.mayExist = done || maybe;
        } else {
            row.maxPlanes += done || maybe ? 1 : 0;
            row.minPlanes += done ? 1 : 0;
        }
        if (done)
            row.cities = QStringList{save.city};
        else if (maybe)
            row.cities << save.city;
        if (done && !save.insert) // an edit that took effect proves the row is there
            row.mustExist = row.mayExist = true;
    }
    return truth;
}

} // namespace

class FailoverDesks : public QObject
{
    Q_OBJECT

private:
    std::optional<PrivatePostgres> m_pair;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void desksKeepSavingAcrossAFailover();
};

void FailoverDesks::initTestCase()
{
    const QString problem = startPostgresPair(m_pair);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
}

void FailoverDesks::cleanupTestCase()
{
    m_pair.reset(); // stops both servers whatever happened
}

void FailoverDesks::desksKeepSavingAcrossAFailover()
{
    TestDatabase db;
    const ConnectionSettings settings = m_pair->pairSettings(db);
    db.connect(); // libpq is loaded before the desks' threads start

    std::vector<std::unique_ptr<Desk>> desks;
    for (int d = 0; d < deskCount; ++d)
        desks.push_back(std::make_unique<Desk>(d, settings, db.databaseName()));
    std::atomic<bool> stop{false};
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    std::mutex escapedMutex;
    QStringList escaped; // failures outside a save, which a desk does not expect
    for (auto &desk : desks)
        threads.emplace_back([&desk, &stop, &clock, &escaped, &escapedMutex] {
            try {
                desk->run(stop, clock);
            } catch (const std::exception &e) { // never past the thread: the test reports it
                const std::lock_guard lock(escapedMutex);
                escaped << QString::fromUtf8(e.what());
            }
        });
    const auto totalSaves = [&] {
        int total = 0;
        for (const auto &desk : desks)
            total += desk->saveCount();
        return total;
    };
    const auto finish = [&] {
        stop = true;
        for (std::thread &thread : threads)
            thread.join();
    };

    while (totalSaves() < savesBeforeStop && clock.elapsed() < deadlineMs)
        QTest::qWait(10);
    const qint64 stoppedAtMs = clock.elapsed();
    const bool stopped = m_pair->stop();
    const qint64 primaryDownMs = clock.elapsed();
    const bool promoted = stopped && m_pair->promoteStandby();
    const qint64 promotedMs = clock.elapsed();
    const auto everyDeskWentOn = [&] {
        for (const auto &desk : desks)
            if (desk->doneSince(primaryDownMs) < doneSavesAfterFailover)
                return false;
        return true;
    };
    while (promoted && !everyDeskWentOn() && clock.elapsed() < deadlineMs)
        QTest::qWait(20);
    finish();
    QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(QLatin1Char('\n'))));
    QVERIFY2(stopped && promoted, qPrintable(m_pair->lastOutput()));
    QVERIFY2(everyDeskWentOn(), "a desk did not get going again on the promoted standby in time");

    const ServerRows rows = rowsById(db, m_pair->standbyPort());
    int saves = 0;
    int done = 0;
    int unknown = 0;
    int ownRows = 0;
    int readOnly = 0;      // refused by the standby before its promotion
    int unknownStored = 0; // new rows whose outcome was unknown, found stored
    std::optional<qint64> firstDoneAfterStop;
    for (const auto &desk : desks) {
        const QList<Save> &list = desk->saves();
        saves += static_cast<int>(list.size());
        for (const Save &save : list) {
            done += save.outcome == Outcome::Done;
            unknown += save.outcome == Outcome::Unknown;
            if (save.outcome == Outcome::Done && save.startedMs >= primaryDownMs &&
                (!firstDoneAfterStop || save.endedMs < *firstDoneAfterStop))
                firstDoneAfterStop = save.endedMs;
            readOnly += save.message.contains(QStringLiteral("read-only"));
            unknownStored += save.outcome == Outcome::Unknown && save.insert && rows.contains(save.id);
        }
        const QHash<int, RowTruth> truth = truthOf(list);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (it.key() < desk->firstId() || it.key() >= desk->firstId() + idsPerDesk)
                continue;
            ++ownRows;
            QVERIFY2(truth.contains(it.key()) && truth[it.key()].mayExist,
                     qPrintable(
                         QStringLiteral("row %1 is there, but its save was reported failed").arg(it.key())));
        }
        for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
            const RowTruth &row = it.value();
            const QString where = QStringLiteral("row %1").arg(it.key());
            if (row.mustExist)
                QVERIFY2(rows.contains(it.key()),
                         qPrintable(where + QStringLiteral(" reported saved, not there")));
            if (!rows.contains(it.key()))
                continue;
            const QStringList cells = rows[it.key()].split(QLatin1Char('|'));
            QVERIFY2(row.cities.contains(cells[0]), qPrintable(where + QStringLiteral(" holds ") + cells[0] +
                                                               QStringLiteral(", expected one of ") +
                                                               row.cities.join(QStringLiteral(", "))));
            const int planes = cells[1].toInt();
            QVERIFY2(planes >= row.minPlanes && planes <= row.maxPlanes,
                     qPrintable(where + QStringLiteral(" counts %1 edits, expected %2 to %3")
                                            .arg(planes)
                                            .arg(row.minPlanes)
                                            .arg(row.maxPlanes)));
        }
    }
    // Ids are the table's key; one key twice would show as fewer rows than keys read.
    QCOMPARE(db.settings().port, std::optional<int>(m_pair->standbyPort()));
    QCOMPARE(freshRows(db).size(), rows.size());

    qInfo("desks: %d; saves during the run: %d; reported done: %d; reported failed: %d (outcome "
          "unknown: %d, of them new rows found stored: %d; refused as read-only: %d); rows found on the "
          "new primary: %d",
          deskCount, saves, done, saves - done, unknown, unknownStored, readOnly, ownRows);
    qInfo("primary stopped at %lld ms (down after %lld ms), standby promoted after %lld ms; first "
          "successful save %lld ms after the stop",
          stoppedAtMs, primaryDownMs - stoppedAtMs, promotedMs - stoppedAtMs,
          firstDoneAfterStop ? *firstDoneAfterStop - stoppedAtMs : -1);
}

QTEST_GUILESS_MAIN(FailoverDesks)
#include "test_failover_desks.moc"
