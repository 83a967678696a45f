// Stop-gap until the libpq engine lands: PostgreSQL through Qt's QPSQL driver.
#include "PostgresEngine.h"
#include "QtSqlEngine.h"
#include "ServerList.h"

namespace
{

QString libpqValue(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

class QpsqlEngine : public QtSqlEngine
{
public:
    QpsqlEngine(const ConnectionSettings &settings, const QString &databaseName)
        : QtSqlEngine(settings, databaseName, QStringLiteral("QPSQL"))
    {
    }
    ~QpsqlEngine() override { close(); }
    void interrupt() noexcept override {}

protected:
    void configure(QSqlDatabase &db) override
    {
        db.setHostName(serverHosts(settings().server).join(QLatin1Char(',')));
        db.setPort(settings().ports.isEmpty() ? settings().port.value_or(-1) : -1);
        db.setDatabaseName(databaseName());
        db.setUserName(settings().user);
        db.setPassword(settings().password);
        QStringList options{QStringLiteral("connect_timeout=15"), postgresServerOptions(settings())};
        if (!settings().sslMode.isEmpty())
            options << QStringLiteral("sslmode=") + libpqValue(settings().sslMode);
        if (!settings().sslRootCert.isEmpty())
            options << QStringLiteral("sslrootcert=") + libpqValue(settings().sslRootCert);
        db.setConnectOptions(options.join(QLatin1Char(';')));
    }
};

} // namespace

std::unique_ptr<Engine> makePostgresEngine(const ConnectionSettings &settings, const QString &databaseName)
{
    return std::make_unique<QpsqlEngine>(settings, databaseName);
}
