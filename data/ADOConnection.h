#pragma once
// The database connection (`Conexao`). Stands in for the ADO connection: it takes the
// ODBC connection string and, by the backend setting, reaches the register through
// Qt's QODBC, QSQLITE or QPSQL driver.

#include "Settings.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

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

    bool Connected() const;
    // On: opens the connection (throws EDatabaseError with the driver's message or the
    // settings problem). Off: closes it.
    void setConnected(bool on);
    void Open() { setConnected(true); }
    void Close() { setConnected(false); }

    // Opens the connection when it is not open, or when the server dropped it since the
    // last statement; throws as setConnected(true) does.
    void ensureOpen();
    // Called after a statement failed: checks whether the connection is still usable and,
    // if not, marks it so that the next ensureOpen() reconnects. Never throws.
    void noteStatementFailure();

    const ConnectionSettings &settings() const { return m_settings; }
    Backend backend() const { return m_settings.backend; }
    // The Qt connection; valid only while Connected().
    QSqlDatabase database() const;
    // The name of the Qt connection (unique per TADOConnection).
    const QString &qtConnectionName() const { return m_qtName; }

private:
    void openDatabase();
    void closeDatabase();
    void prepareSqliteFile(const QString &path);

    ConnectionSettings m_settings;
    QString m_connectionString;
    QString m_qtName;
    bool m_broken = false;
};
