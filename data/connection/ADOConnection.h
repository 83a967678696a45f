#pragma once
// The database connection (`Conexao`). Stands in for the ADO connection: it takes the
// ODBC connection string and, by the backend setting, reaches the register through one
// engine (SQLite, PostgreSQL or ODBC; Engine.h).
//
// The engine and its connection live on a worker thread of their own (ConnectionWorker);
// this object belongs to the thread that made it (the GUI thread) and hands the worker
// whole commands, each within one budget: reconnecting within the login time-out, then
// every statement of the command within the command time-out. While a command waits,
// the GUI thread's event loop keeps running (CommandWait.h).

#include "ConnectionWorker.h"
#include "Settings.h"

#include <QObject>
#include <QString>
#include <any>
#include <chrono>
#include <memory>
#include <type_traits>

class TADOConnection : public QObject
{
    Q_OBJECT
public:
    // Settings default to ConnectionSettings::load().
    explicit TADOConnection(QObject *owner = nullptr);
    TADOConnection(const ConnectionSettings &settings, QObject *owner = nullptr);
    ~TADOConnection() override;

    bool LoginPrompt = true; // never prompts here; kept for the form's set-up

    QString ConnectionString() const { return m_connectionString; }
    void setConnectionString(const QString &text); // closes the connection first

    // Whether the connection was open when its last command ended.
    bool Connected() const;
    // On: opens the connection (throws EDatabaseError with the driver's message or the
    // settings problem). Off: closes it.
    void setConnected(bool on);
    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

    // What a command is, for the message of one given up: a write whose outcome is unknown
    // says that the server did not confirm it.
    enum class CommandKind { Read, Write, Delete };

    // Runs one command on the worker and returns its result: `command(Engine &)` runs there
    // after the connection was (re)opened. It must take its inputs by value and return its
    // result, never write through a reference (ConnectionWorker.h). Throws what the command
    // threw, or EDatabaseError when the budget ran out or the user cancelled.
    template <class Function> auto run(Function command, CommandKind kind = CommandKind::Read)
    {
        using Result = std::invoke_result_t<Function &, Engine &>;
        if constexpr (std::is_void_v<Result>) {
            runCommand(
                [command = std::move(command)](Engine &engine) mutable -> std::any {
                    command(engine);
                    return {};
                },
                kind);
        } else {
            auto returning = [command = std::move(command)](Engine &engine) mutable -> std::any {
                return command(engine);
            };
            return std::any_cast<Result>(runCommand(std::move(returning), kind));
        }
    }

    const ConnectionSettings &settings() const { return m_settings; }
    Backend backend() const { return m_settings.backend; }

    // The command time-out; zero waits forever.
    std::chrono::milliseconds commandTimeout() const;
    static std::chrono::milliseconds loginTimeout();
    // "The server did not answer within N seconds."
    static QString timeoutMessage(int seconds);

private:
    std::any runCommand(EngineCommand command, CommandKind kind);
    ConnectionWorker &worker();
    void stopWorker();

    ConnectionSettings m_settings;
    QString m_connectionString;
    std::shared_ptr<ConnectionWorker> m_worker;
    bool m_running = false;
};
