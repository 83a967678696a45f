// The database connection: one engine on a worker thread of its own, one budget per command.

#include "ADOConnection.h"

#include "CommandWait.h"
#include "ConnectionHint.h"
#include "ConnectionString.h"
#include "ConnectionWorker.h"
#include "EngineChoice.h"
#include "Exceptions.h"
#include "UserAction.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QScopeGuard>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// Carries the engine's news that a writable server answers (told on a helper thread) to
// the connection's own thread, for as long as the connection exists.
class TADOConnection::WritableServerRelay
{
public:
    explicit WritableServerRelay(TADOConnection *connection) : m_connection(connection) {}

    void tell()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_connection)
            return;
        QMetaObject::invokeMethod(
            m_connection, [connection = m_connection] { connection->setReadOnlyServer(std::nullopt); },
            Qt::QueuedConnection);
    }
    void forget()
    {
        const std::lock_guard lock(m_mutex);
        m_connection = nullptr;
    }

private:
    std::mutex m_mutex;
    TADOConnection *m_connection;
};

namespace
{

// The user commands of every connection: how many run now, how many began so far.
std::atomic<int> commandsRunning{0};
std::atomic<quint64> commandsBegun{0};

} // namespace

bool TADOConnection::commandRunning()
{
    return commandsRunning.load() > 0;
}

quint64 TADOConnection::commandsStarted()
{
    return commandsBegun.load();
}

TADOConnection::TADOConnection(QObject *owner) : TADOConnection(ConnectionSettings::load(), owner) {}

TADOConnection::TADOConnection(const ConnectionSettings &settings, QObject *owner)
    : QObject(owner), m_settings(settings), m_relay(std::make_shared<WritableServerRelay>(this))
{
}

TADOConnection::~TADOConnection()
{
    m_relay->forget();
    if (m_worker)
        std::exchange(m_worker, nullptr)->stop();
}

void TADOConnection::setConnectionString(const QString &text)
{
    stopWorker();
    m_connectionString = text;
}

SqlDialect TADOConnection::sqlDialect() const
{
    return sqlDialectOf(backend());
}

bool TADOConnection::Connected() const
{
    return m_worker && m_worker->connectionOpen();
}

void TADOConnection::setConnected(bool on)
{
    if (!on) {
        stopWorker();
        return;
    }
    runCommand({}); // connects, or finds the open connection alive
}

// The worker puts the result in a slot shared with the command, so that a command the
// GUI thread gave up on still has somewhere to put it; the slot is read only once the
// command has ended without a failure.
template <class Result> Result TADOConnection::run(std::function<Result(Engine &)> command)
{
    const auto slot = std::make_shared<std::optional<Result>>();
    runCommand([slot, command = std::move(command)](Engine &engine) { slot->emplace(command(engine)); });
    return std::move(slot->value());
}

RowSnapshot TADOConnection::Load(const LoadRequest &request)
{
    return run<RowSnapshot>([request](Engine &engine) { return engine.load(request); });
}

void TADOConnection::Write(const RowWrite &write)
{
    runCommand([write](Engine &engine) { engine.write(write); });
}

RefreshRead TADOConnection::Refresh(RefreshPlan plan)
{
    return run<RefreshRead>(
        [plan = std::move(plan)](Engine &engine) { return readForRefresh(engine, plan); });
}

qint64 TADOConnection::Execute(const std::vector<SqlStatement> &statements)
{
    return run<qint64>([statements](Engine &engine) {
        qint64 touched = -1;
        for (const SqlStatement &statement : statements)
            touched = engine.execute(statement.sql, statement.values);
        return touched;
    });
}

qint64 TADOConnection::Execute(const QString &sql, const QVariantList &values)
{
    return Execute(std::vector<SqlStatement>{{sql, values}});
}

int TADOConnection::StatementsSent()
{
    return run<int>([](Engine &engine) { return engine.statementsSent(); });
}

std::chrono::milliseconds TADOConnection::commandTimeout() const
{
    return std::chrono::seconds(m_settings.commandTimeoutSeconds);
}

std::chrono::milliseconds TADOConnection::loginTimeout()
{
    return std::chrono::seconds(15);
}

QString TADOConnection::timeoutMessage(int seconds)
{
    return CommandBudget::timeoutMessage(seconds);
}

ConnectionWorker &TADOConnection::worker()
{
    if (!m_worker) {
        // The engine is made on the worker's thread, from copies of the settings.
        m_worker = ConnectionWorker::start(
            [settings = m_settings, connectionString = m_connectionString, relay = m_relay] {
                std::unique_ptr<Engine> engine = makeEngine(settings, connectionString);
                engine->setOnWritableServerBack([relay] { relay->tell(); });
                return engine;
            });
    }
    return *m_worker;
}

void TADOConnection::stopWorker()
{
    if (m_worker)
        std::exchange(m_worker, nullptr)->stop();
    setReadOnlyServer(std::nullopt);
}

void TADOConnection::setReadOnlyServer(const std::optional<ReadOnlyServer> &state)
{
    if (state == m_readOnly)
        return;
    m_readOnly = state;
    emit readOnlyChanged();
}

void TADOConnection::runCommand(std::function<void(Engine &)> command)
{
    if (m_running)
        throw EDatabaseError(QCoreApplication::translate(
            "TADOConnection", "The connection is still busy with another command."));
    if (m_settings.problem)
        throw EDatabaseError(withSettingsHint(m_settings.backend, *m_settings.problem));
    m_running = true;
    commandsBegun.fetch_add(1);
    commandsRunning.fetch_add(1);
    struct Done {
        bool &running;
        ~Done()
        {
            running = false;
            commandsRunning.fetch_sub(1);
        }
    } done{m_running};
    // Whatever the command's end, the engine's standby state as it left it.
    const auto readState = qScopeGuard([this] {
        if (m_worker)
            setReadOnlyServer(m_worker->readOnlyServer());
    });

    ConnectionWorker &runner = worker();
    const std::shared_ptr<CommandBudget> budget =
        UserAction::budgetForCommand(loginTimeout(), commandTimeout());
    if (budget->cancelled()) // Escape already ended this user action: nothing more is sent
        throw EDatabaseError(budget->stopMessage());
    const std::shared_ptr<PendingCommand> pending = runner.submit(std::move(command), budget);
    if (!waitForCommand(*pending, runner)) {
        // The worker did not answer even after its interruption: it keeps its connection
        // and ends by itself; the next command gets a new one.
        std::exchange(m_worker, nullptr)->abandon();
        // A write whose COMMIT was sent reports it unconfirmed (WriteTransaction.h).
        std::rethrow_exception(budget->givenUpFailure());
    }
    pending->rethrowFailure();
}
