#include "RecordWatch.h"

#include "ADOConnection.h"
#include "CommandBudget.h"
#include "EngineChoice.h"

#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The watch's own limits for one round: logging in, then its few statements.
constexpr milliseconds watchLoginTimeout{15000};
constexpr milliseconds watchStatementTimeout{10000};

bool sameValue(const QVariant &stored, const QVariant &held)
{
    const bool storedNull = !stored.isValid() || stored.isNull();
    const bool heldNull = !held.isValid() || held.isNull();
    if (storedNull || heldNull)
        return storedNull == heldNull;
    return stored.toString() == held.toString();
}

// The shown row as the register holds it now.
LoadRequest rowRead(const WatchedRow &row)
{
    QStringList names;
    for (const ColumnDef &column : row.columns)
        names << column.name;
    LoadRequest request;
    request.sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                      .arg(names.join(QStringLiteral(", ")), row.table, row.keyColumn);
    request.values << row.key;
    request.columns = row.columns;
    return request;
}

RecordWatch::Finding compare(const RowSnapshot &stored, const WatchedRow &row)
{
    if (stored.rowCount() == 0)
        return RecordWatch::Finding::Deleted;
    for (int c = 0; c < stored.columnCount() && c < static_cast<int>(row.values.size()); ++c)
        if (!sameValue(stored.value(0, c), row.values[std::size_t(c)]))
            return RecordWatch::Finding::Changed;
    return RecordWatch::Finding::Unchanged;
}

// How the watch learns of changes on one backend.
struct WatchPolicy {
    // SQLite: `PRAGMA data_version` at every look, the shown row read again when it moved.
    bool looksAtDataVersion;
    // The shown row read again every poll interval while the window is active.
    bool pollsShownRow;
    // LISTEN on changeChannel (the engine still says whether its session hears).
    bool listens;
};

WatchPolicy watchPolicyFor(Backend backend)
{
    switch (backend) {
    case Backend::Sqlite:
        return {true, false, false};
    case Backend::Postgres:
        return {false, true, true};
    case Backend::Odbc:
        return {false, true, false};
    }
    return {false, true, false};
}

// Two rows alike: the same record with the same values.
bool sameWatchedRow(const std::optional<WatchedRow> &a, const std::optional<WatchedRow> &b);

} // namespace

// The watch's thread and what it shares with the GUI thread.
class RecordWatch::Runner
{
public:
    using Report = std::function<void(quint64 generation, Finding finding)>;

    Runner(ConnectionSettings settings, QString connectionString, Report report)
        : m_settings(std::move(settings)), m_policy(watchPolicyFor(m_settings.backend)),
          m_connectionString(std::move(connectionString)), m_report(std::move(report))
    {
    }

    void start() { m_thread = std::thread(&Runner::run, this); }

    // Ends the thread: wakes it from any wait (its engine's too) and joins it.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_woken.notify_all();
        {
            const std::lock_guard lock(m_engineMutex);
            if (m_budget)
                m_budget->cancel();
            if (m_engine)
                m_engine->interrupt();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    void watch(std::optional<WatchedRow> row, quint64 generation)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_row = std::move(row);
            m_generation = generation;
            m_news = true;
        }
        m_woken.notify_all();
    }

    void setActive(bool active)
    {
        const std::lock_guard lock(m_mutex);
        m_active = active;
    }

    void setPollInterval(milliseconds interval)
    {
        const std::lock_guard lock(m_mutex);
        m_pollInterval = std::max(interval, milliseconds(50));
    }

    bool listening() const { return m_listening.load(); }

private:
    // What a round works on, taken under the lock.
    struct Round {
        std::optional<WatchedRow> row;
        quint64 generation = 0;
        bool active = false;
        milliseconds pollInterval{0};
        QStringList notified; // payloads heard since the last round
    };

    void run();
    // How long the next wait lasts: a tick, and no longer than until the next poll is due.
    milliseconds nextWait();
    milliseconds nextWait(const std::unique_lock<std::mutex> &held) const;
    // Waits one tick (or for notifications, while listening); nullopt when stopping.
    std::optional<Round> nextRound(Engine &engine);
    // One round's statements; throws what the engine throws.
    void look(Engine &engine, const Round &round);
    bool connectIfNeeded(Engine &engine);
    bool dataVersionMoved(Engine &engine);
    bool pollDue(const Round &round) const;

    const ConnectionSettings m_settings;
    const WatchPolicy m_policy;
    const QString m_connectionString;
    const Report m_report;

    std::mutex m_mutex;
    std::condition_variable m_woken;
    std::optional<WatchedRow> m_row;
    quint64 m_generation = 0;
    bool m_news = false; // another row (or generation) to look at
    bool m_active = false;
    bool m_stopping = false;
    milliseconds m_pollInterval = defaultPollInterval;

    std::mutex m_engineMutex; // guards the two below against stop()
    Engine *m_engine = nullptr;
    std::shared_ptr<CommandBudget> m_budget;

    std::atomic<bool> m_listening{false};
    // The watch's thread only.
    quint64 m_checkedGeneration = 0; // the shown row last compared
    bool m_recheck = true;           // compare the shown row at the next chance
    qint64 m_dataVersion = -1;
    Clock::time_point m_lastPoll;
    Clock::time_point m_retryAfter; // after a failure, nothing is sent before this
    std::thread m_thread;
};

void RecordWatch::Runner::run()
{
    std::unique_ptr<Engine> engine;
    try {
        engine = makeEngine(m_settings, m_connectionString);
    } catch (...) {
        return; // the user's connection reports the settings' problem
    }
    {
        const std::lock_guard lock(m_engineMutex);
        m_engine = engine.get();
    }
    while (const std::optional<Round> round = nextRound(*engine)) {
        if (!round->row || Clock::now() < m_retryAfter)
            continue;
        if (TADOConnection::commandRunning()) {
            // Nothing is sent meanwhile; a notification about the shown row is kept for later
            // (a due poll, SQLite's moved data version and another shown row stay due anyway).
            if (round->notified.contains(round->row->key.toString()))
                m_recheck = true;
            continue;
        }
        auto budget = std::make_shared<CommandBudget>(watchLoginTimeout, watchStatementTimeout);
        {
            const std::lock_guard lock(m_engineMutex);
            m_budget = budget;
        }
        engine->setBudget(budget.get());
        try {
            look(*engine, *round);
        } catch (...) {
            // Silent: a later round (SQLite's next look, else the next poll) connects again.
            engine->close();
            m_listening.store(false);
            m_recheck = true;
            m_retryAfter =
                Clock::now() + (m_policy.looksAtDataVersion ? dataVersionInterval : round->pollInterval);
        }
        engine->setBudget(nullptr);
        const std::lock_guard lock(m_engineMutex);
        m_budget.reset();
    }
    {
        const std::lock_guard lock(m_engineMutex);
        m_engine = nullptr;
    }
    engine->close();
}

milliseconds RecordWatch::Runner::nextWait()
{
    std::unique_lock lock(m_mutex);
    return nextWait(lock);
}

milliseconds RecordWatch::Runner::nextWait(const std::unique_lock<std::mutex> & /*held*/) const
{
    const milliseconds tick = std::min(dataVersionInterval, m_pollInterval);
    if (!m_policy.pollsShownRow || !m_active)
        return tick;
    const auto untilPoll =
        std::chrono::duration_cast<milliseconds>(m_lastPoll + m_pollInterval - Clock::now());
    return std::clamp(untilPoll, milliseconds(1), tick);
}

std::optional<RecordWatch::Runner::Round> RecordWatch::Runner::nextRound(Engine &engine)
{
    QStringList notified;
    if (m_listening.load()) {
        try {
            notified = engine.awaitNotifications(nextWait());
        } catch (...) {
            engine.close();
            m_listening.store(false);
            m_recheck = true;
        }
    }
    std::unique_lock lock(m_mutex);
    if (notified.isEmpty() && !m_stopping && !m_listening.load())
        m_woken.wait_for(lock, nextWait(lock), [this] { return m_stopping || m_news; });
    m_news = false;
    if (m_stopping)
        return std::nullopt;
    return Round{m_row, m_generation, m_active, m_pollInterval, notified};
}

void RecordWatch::Runner::look(Engine &engine, const Round &round)
{
    const WatchedRow &row = *round.row;
    if (connectIfNeeded(engine))
        m_recheck = true;
    bool due = m_recheck || round.notified.contains(row.key.toString()) || pollDue(round);
    if (m_policy.looksAtDataVersion)
        due = dataVersionMoved(engine) || due || round.generation != m_checkedGeneration;
    if (!due)
        return;
    const quint64 commandsBefore = TADOConnection::commandsStarted();
    m_lastPoll = Clock::now();
    const Finding finding = compare(engine.load(rowRead(row)), row);
    if (TADOConnection::commandRunning() || TADOConnection::commandsStarted() != commandsBefore) {
        m_recheck = true; // a save of this desk may have come between: look again
        return;
    }
    m_recheck = false;
    m_checkedGeneration = round.generation;
    m_report(round.generation, finding);
}

// Connects when the engine is closed or its link died; true when it did, having started to
// listen again where the engine can.
bool RecordWatch::Runner::connectIfNeeded(Engine &engine)
{
    if (engine.isOpen() && engine.stillAlive()) {
        m_budget->beginStatements();
        return false;
    }
    m_listening.store(false);
    engine.connect();
    m_budget->beginStatements();
    m_dataVersion = -1;
    m_listening.store(m_policy.listens && engine.listen(QString::fromLatin1(changeChannel)));
    return true;
}

// SQLite's count of the commits made by other connections to the file; true when it moved
// since the last look.
bool RecordWatch::Runner::dataVersionMoved(Engine &engine)
{
    const RowSnapshot version = engine.load(
        LoadRequest{QStringLiteral("PRAGMA data_version"), {}, {{QString(), TFieldType::Integer}}});
    const qint64 now = version.rowCount() == 1 ? version.intValue(0, 0) : -1;
    return std::exchange(m_dataVersion, now) != now;
}

// The shown row is read again every poll interval while the window is active, where
// notifications do not cover everything (every engine but SQLite).
bool RecordWatch::Runner::pollDue(const Round &round) const
{
    return m_policy.pollsShownRow && round.active && Clock::now() - m_lastPoll >= round.pollInterval;
}

// ---------------------------------------------------------------------------------------

RecordWatch::RecordWatch(const ConnectionSettings &settings, const QString &connectionString, QObject *owner)
    : QObject(owner)
{
    m_runner =
        std::make_shared<Runner>(settings, connectionString, [this](quint64 generation, Finding finding) {
            QMetaObject::invokeMethod(
                this, [this, generation, finding] { take(generation, finding); }, Qt::QueuedConnection);
        });
    m_runner->start();
}

RecordWatch::~RecordWatch()
{
    m_runner->stop(); // before this object goes: the thread reports to it
}

namespace
{

bool sameWatchedRow(const std::optional<WatchedRow> &a, const std::optional<WatchedRow> &b)
{
    if (!a || !b)
        return !a && !b;
    if (a->table != b->table || a->keyColumn != b->keyColumn || !sameValue(a->key, b->key) ||
        a->values.size() != b->values.size())
        return false;
    for (std::size_t c = 0; c < a->values.size(); ++c)
        if (!sameValue(a->values[c], b->values[c]))
            return false;
    return true;
}

} // namespace

void RecordWatch::watch(std::optional<WatchedRow> row)
{
    if (sameWatchedRow(row, m_shown))
        return;
    m_shown = row;
    forget();
}

void RecordWatch::forget()
{
    ++m_generation;
    m_runner->watch(m_shown, m_generation);
    take(m_generation, Finding::Unchanged);
}

void RecordWatch::setWindowActive(bool active)
{
    m_runner->setActive(active);
}

bool RecordWatch::listening() const
{
    return m_runner->listening();
}

void RecordWatch::setPollInterval(std::chrono::milliseconds interval)
{
    m_runner->setPollInterval(interval);
}

void RecordWatch::take(quint64 generation, Finding finding)
{
    if (generation != m_generation || finding == m_finding)
        return;
    m_finding = finding;
    emit findingChanged(finding);
}
