// One desk of the load run: the register dataset driven as the record form drives it.

#include "LoadDesk.h"

#include "Exceptions.h"
#include "ProgramDesk.h"
#include "RecordWatch.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace load
{
namespace
{

using Clock = std::chrono::steady_clock;

// Only errors whose message starts with this text count as a conflict and are retried; every other
// error goes to the failures.
const QString notLocatedForUpdate = QStringLiteral("Row cannot be located for updating. Some values may");
constexpr int ownRowsKept = 5;   // the desk's own rows at a time, at most
constexpr int refreshEvery = 25; // operations between two refreshes
// The share of draws that increment; step splits the rest evenly between append and delete.
constexpr double incrementShare = 0.8;

// Line breaks become spaces, so each failure stays on the single report line that starts with
// "failed".
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

class Desk
{
public:
    explicit Desk(const DeskOptions &options)
        : m_options(options), m_desk(ConnectionSettings::load(), options.databaseName),
          m_watch(m_desk.connection.settings(), m_desk.connection.ConnectionString()), m_random(options.seed),
          m_nextOwnId(options.firstOwnId)
    {
        m_watch.setWindowActive(true); // its polls too, where the engine polls
    }

    void run()
    {
        m_desk.query.Open();
        // The end time is fixed before the loop; an operation still under way when time runs out
        // is allowed to finish.
        const auto end = Clock::now() + std::chrono::duration<double>(m_options.seconds);
        for (int operation = 1; Clock::now() < end; ++operation) {
            step();
            // Operations count from 1, so the refreshes come after operations 25, 50, 75, and so
            // on.
            if (operation % refreshEvery == 0)
                guarded(QStringLiteral("refresh"), 0, [&] { m_desk.query.Refresh(); });
            // The watch is given the shown row after every operation, including failed ones.
            m_watch.watch(m_desk.query.shownRow());
            pause();
        }
    }

    void report() const
    {
        // The counters are long long, which matches %lld.
        std::printf("increments %lld\nconflicts %lld\n", m_increments, m_conflicts);
        for (std::int32_t id : m_appended)
            std::printf("appended %d\n", id);
        for (std::int32_t id : m_deleted)
            std::printf("deleted %d\n", id);
        for (const QString &line : m_failures)
            std::printf("failed %s\n", line.toUtf8().constData());
        std::printf("post-us");
        for (long long us : m_postMicroseconds)
            std::printf(" %lld", us);
        std::printf("\n");
        std::fflush(stdout);
    }

private:
    void step()
    {
        const bool mayAppend = m_own.size() < ownRowsKept;
        const bool mayDelete = !m_own.empty();
        const double draw = std::uniform_real_distribution<double>(0, 1)(m_random);
        // With a share of 0.8, a draw below 0.8 increments, 0.8 to 0.9 appends and 0.9 or more
        // deletes. When only one of append and delete is allowed, it takes the whole upper 0.2:
        // with no own rows, 0.95 appends; with five rows kept, 0.85 deletes.
        if (draw < incrementShare || (!mayAppend && !mayDelete))
            increment();
        else if (mayAppend && (!mayDelete || draw < (1 + incrementShare) / 2))
            append();
        else
            remove();
    }

    // Edit, +1, Post on a random row of the hot set; refreshes and tries again while
    // another desk changed the row first.
    void increment()
    {
        // Ids 1..hotRows are drawn by every desk, so increments from different desks collide on
        // them.
        const std::int32_t id = std::uniform_int_distribution<std::int32_t>(1, m_options.hotRows)(m_random);
        for (;;) {
            // moveTo scans the open dataset; a row that is absent ends this increment with a
            // failure and no retry.
            if (!moveTo(id)) {
                m_failures << QStringLiteral("increment %1 the row is not in the register").arg(id);
                return;
            }
            m_desk.query.Edit();
            m_desk.quantidade->setAsInteger(m_desk.quantidade->AsInteger() + 1);
            try {
                timedPost();
                ++m_increments;
                return;
            } catch (const EDatabaseError &error) {
                // The pending edit is cancelled before the error is looked at, whatever the error
                // is.
                m_desk.query.Cancel();
                if (!error.Message().startsWith(notLocatedForUpdate)) {
                    m_failures << QStringLiteral("increment %1 %2").arg(id).arg(oneLine(error.Message()));
                    return;
                }
                // After a conflict, the refresh below rereads the rows and the loop moves to the
                // row again and adds 1 to the new value. There is no limit on retries: only a
                // successful Post or another error ends the loop.
                ++m_conflicts;
            }
            if (!guarded(QStringLiteral("refresh"), id, [&] { m_desk.query.Refresh(); }))
                return;
        }
    }

    void append()
    {
        // The id is used up even when the Post fails, so a later append never reuses it.
        const std::int32_t id = m_nextOwnId++;
        m_desk.query.Append();
        m_desk.id->setAsInteger(id);
        // codigo and the city name carry the desk number, e.g. desk 3 appends rows with codigo 3
        // and city "DESK 3".
        m_desk.codigo->setAsInteger(m_options.desk);
        m_desk.cidade->setAsString(QStringLiteral("DESK %1").arg(m_options.desk));
        m_desk.aeroporto->setAsString(QStringLiteral("LOAD"));
        m_desk.quantidade->setAsInteger(0);
        try {
            timedPost();
            m_appended.push_back(id);
            m_own.push_back(id);
        } catch (const EDatabaseError &error) {
            m_desk.query.Cancel();
            m_failures << QStringLiteral("append %1 %2").arg(id).arg(oneLine(error.Message()));
        }
    }

    void remove()
    {
        // m_own is not empty here, because step only chooses remove when mayDelete holds.
        const std::size_t which = std::uniform_int_distribution<std::size_t>(0, m_own.size() - 1)(m_random);
        const std::int32_t id = m_own[which];
        if (!moveTo(id)) {
            m_failures << QStringLiteral("delete %1 the row is not in the register").arg(id);
            return;
        }
        if (guarded(QStringLiteral("delete"), id, [&] { m_desk.query.Delete(); })) {
            m_deleted.push_back(id);
            // Only a delete that succeeds removes the id from m_own; after a failed delete the id
            // stays and can be drawn again.
            m_own.erase(m_own.begin() + static_cast<std::ptrdiff_t>(which));
        }
    }

    // Post is timed whether it succeeds or throws, so conflicting and failed Posts are also in
    // post-us; the exception still goes on to the caller.
    void timedPost()
    {
        const auto start = Clock::now();
        try {
            m_desk.query.Post();
        } catch (...) {
            notePost(start);
            throw;
        }
        notePost(start);
    }

    void notePost(Clock::time_point start)
    {
        m_postMicroseconds.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    }

    // Moves to the row with `id`, as a user scrolls to it.
    bool moveTo(std::int32_t id)
    {
        TADOQuery &query = m_desk.query;
        // Scans from the first row on every call, so the cost grows with the register; when the id
        // is not found, the cursor is left at Eof.
        for (query.First(); !query.Eof(); query.Next())
            if (m_desk.id->AsInteger() == id)
                return true;
        return false;
    }

    // Runs a command; a failure is noted and the desk goes on.
    template <class Command> bool guarded(const QString &what, std::int32_t id, Command &&command)
    {
        try {
            command();
            return true;
        } catch (const EDatabaseError &error) {
            // Recorded as "what id message"; the periodic refresh uses id 0.
            m_failures << QStringLiteral("%1 %2 %3").arg(what).arg(id).arg(oneLine(error.Message()));
            return false;
        }
    }

    void pause()
    {
        if (m_options.pauseMicroseconds <= 0)
            return;
        // A uniform draw between 0 and twice the option, so the mean is the option: 500 gives
        // pauses of 0 to 1000 µs.
        const int pause = std::uniform_int_distribution<int>(0, 2 * m_options.pauseMicroseconds)(m_random);
        std::this_thread::sleep_for(std::chrono::microseconds(pause));
    }

    DeskOptions m_options;
    ProgramDesk m_desk;
    RecordWatch m_watch; // as on the record form: the desk's shown row watched all along
    std::mt19937 m_random;
    std::int32_t m_nextOwnId;
    std::vector<std::int32_t> m_own;
    std::vector<std::int32_t> m_appended;
    std::vector<std::int32_t> m_deleted;
    QStringList m_failures;
    std::vector<long long> m_postMicroseconds;
    long long m_increments = 0;
    long long m_conflicts = 0;
};

} // namespace

int runDesk(const DeskOptions &options)
{
    std::unique_ptr<Desk> desk;
    try {
        // The constructor connects; if it throws, the desk ends with status 1 and writes no
        // report.
        desk = std::make_unique<Desk>(options);
    } catch (const Exception &error) {
        std::fprintf(stderr, "desk %d cannot connect: %s\n", options.desk, error.what());
        return 1;
    }
    // What was saved before a failure that ends the desk is still reported.
    int status = 0;
    try {
        desk->run();
    } catch (const Exception &error) {
        std::fprintf(stderr, "desk %d stopped: %s\n", options.desk, error.what());
        status = 1;
    }
    // The report is written after a stopped run as well as after a completed one.
    desk->report();
    return status;
}

} // namespace load
