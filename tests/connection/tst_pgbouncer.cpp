// PgBouncer in transaction pooling, with the settings Debian ships plus the register's
// database line and SCRAM logins (scripts/pg-test-server.sh starts it), is a server like
// any other: the desk logs in, reads, saves new and changed rows, refreshes and deletes
// with no message; and a save the desk gave up on frees its row on the server at once,
// because the desk's cancel arrives before it closes its connection.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "DataSource.h"
#include "Exceptions.h"
#include "SqlScript.h"
#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <libpq-fe.h>
#include <memory>
#include <thread>

namespace
{

const QString registerDatabase = QStringLiteral("bd_tavrelo_v2.0.0.9");
const QString citySearch =
    QStringLiteral("select *from CadastroCompanhiaAerea2\nWHERE cidadeSede = :pcidadeSede");

// The server itself, past the pooler: the role that owns the pooled database, over the
// server's socket (trusted there), to look at what the desk left on the server.
class ServerSession
{
public:
    ServerSession()
    {
        const QByteArray conninfo = QStringLiteral("host=%1 port=%2 user=postgres dbname=cadastro_pooled")
                                        .arg(qEnvironmentVariable("CADASTRO_TEST_PG_SOCKET"),
                                             qEnvironmentVariable("CADASTRO_TEST_PG_PORT"))
                                        .toUtf8();
        m_connection.reset(PQconnectdb(conninfo.constData()));
        if (PQstatus(m_connection.get()) != CONNECTION_OK)
            throw EDatabaseError(QString::fromUtf8(PQerrorMessage(m_connection.get())));
    }
    // The first value of the first row ("" when there is none).
    QString value(const QString &sql)
    {
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(m_connection.get(), sql.toUtf8()),
                                                                   &PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw EDatabaseError(QString::fromUtf8(PQresultErrorMessage(result.get())) + sql);
        return PQntuples(result.get()) > 0 ? QString::fromUtf8(PQgetvalue(result.get(), 0, 0)) : QString();
    }

private:
    std::unique_ptr<PGconn, decltype(&PQfinish)> m_connection{nullptr, &PQfinish};
};

// A desk that reaches the register through the pooler.
struct Desk {
    explicit Desk(int commandTimeoutSeconds = 30)
    {
        settings.backend = Backend::Postgres;
        settings.server = QStringLiteral("127.0.0.1");
        settings.port = qEnvironmentVariableIntValue("CADASTRO_TEST_PGBOUNCER_PORT");
        settings.user = QStringLiteral("cadastro_pooled");
        settings.password = QStringLiteral("pooled");
        settings.sslMode = QStringLiteral("disable"); // the pooler as Debian ships it has no TLS
        settings.commandTimeoutSeconds = commandTimeoutSeconds;
        connection = std::make_unique<TADOConnection>(settings);
        connection->LoginPrompt = false;
        connection->setConnectionString(buildConnectionString(settings, registerDatabase));
        connection->Open();
        query.setConnection(connection.get());
        id = query.addIntegerField(QStringLiteral("id"));
        query.addIntegerField(QStringLiteral("codigo"));
        city = query.addStringField(QStringLiteral("cidadeSede"), 100);
        query.addStringField(QStringLiteral("aeroportoSede"), 100);
        planes = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        query.SQL().setText(citySearch);
        source.setDataSet(&query);
    }
    void search(const QString &text)
    {
        query.Close();
        query.Parameters().ParamByName(QStringLiteral("pcidadeSede")).setValue(text);
        query.Open();
    }

    ConnectionSettings settings;
    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TDataSource source;
    TField *id = nullptr;
    TField *city = nullptr;
    TField *planes = nullptr;
};

} // namespace

class PgBouncerTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (qEnvironmentVariableIsEmpty("CADASTRO_TEST_PGBOUNCER_PORT"))
            QSKIP("CADASTRO_TEST_PGBOUNCER_PORT is not set: no PgBouncer runs for this test (scripts/pg-test-"
                  "server.sh starts one in front of its server when the pgbouncer package is installed)");
        Desk desk;
        execOn(*desk.connection, QStringLiteral("DROP TABLE IF EXISTS CadastroCompanhiaAerea2"));
        for (const QString &statement :
             sqlStatements(sqlScript(QStringLiteral("postgres/schema.sql")), SqlDialect::Postgres))
            execOn(*desk.connection, statement);
        execOn(*desk.connection,
               QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 11, 'SÃO PAULO', "
                              "'CONGONHAS', 3), (2, 12, 'SAO PAULO', 'GRU', 4)"));
    }

    // Log in, read, save new, save edit, refresh, delete: each a command of its own, on
    // whichever server connection the pooler lends it.
    void commandsThroughThePooler()
    {
        Desk desk;
        ServerSession server;
        desk.search(QStringLiteral("são paulo"));
        QCOMPARE(desk.query.RecordCount(), 1);
        QCOMPARE(desk.id->AsInteger(), 1);

        desk.query.Append();
        desk.id->setAsInteger(3);
        desk.city->setAsString(QStringLiteral("São Paulo"));
        desk.query.Post();
        QCOMPARE(server.value(QStringLiteral("SELECT cidadeSede FROM CadastroCompanhiaAerea2 WHERE id = 3")),
                 QStringLiteral("São Paulo"));

        desk.query.First();
        desk.query.Edit();
        desk.planes->setAsInteger(30);
        desk.query.Post();
        QCOMPARE(server.value(
                     QStringLiteral("SELECT quantidadeDeAvioes FROM CadastroCompanhiaAerea2 WHERE id = 1")),
                 QStringLiteral("30"));

        server.value(
            QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET quantidadeDeAvioes = 31 WHERE id = 1"));
        desk.query.Refresh();
        desk.query.First();
        QCOMPARE(desk.planes->AsInteger(), 31);

        desk.query.Delete();
        QCOMPARE(server.value(QStringLiteral("SELECT count(*) FROM CadastroCompanhiaAerea2")),
                 QStringLiteral("2"));
        desk.search(QStringLiteral("SÃO PAULO"));
        QCOMPARE(desk.query.RecordCount(), 1);
        QCOMPARE(desk.id->AsInteger(), 3);
    }

    // A save that waits on a row another session holds outlasts the command time-out: the
    // desk gives up, its cancel reaches the server through the pooler before the desk
    // closes its connection, and the server stops the save: nothing of it waits on the
    // row any more, nothing of it is stored once the row is free.
    void abandonedSaveFreesItsRow()
    {
        constexpr int commandTimeout = 2;
        Desk desk(commandTimeout);
        desk.search(QStringLiteral("são paulo"));
        ServerSession blocker;
        ServerSession watcher;
        blocker.value(QStringLiteral("BEGIN"));
        blocker.value(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 99 WHERE id = 1"));

        // The server's log says what stopped the save: the desk's cancel, not the server's
        // own statement_timeout, which a cancel the pooler dropped would leave to act.
        QFile serverLog(qEnvironmentVariable("CADASTRO_TEST_PG_DIR") + QStringLiteral("/server.log"));
        QVERIFY2(serverLog.open(QIODevice::ReadOnly), qPrintable(serverLog.fileName()));
        serverLog.seek(serverLog.size());

        desk.query.Edit();
        desk.planes->setAsInteger(50);
        QString message;
        try {
            desk.query.Post();
        } catch (const EDatabaseError &error) {
            message = error.Message();
        }
        QVERIFY2(!message.isEmpty(), "the save did not wait for the row");
        QElapsedTimer heldFor;
        heldFor.start();
        const QString waiting = QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                               "'cadastro_pooled' AND wait_event_type = 'Lock'");
        while (watcher.value(waiting) != QLatin1String("0") &&
               heldFor.elapsed() < (commandTimeout + 10) * 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qInfo("the abandoned save waited on the server %.1f s after the desk gave up",
              static_cast<double>(heldFor.elapsed()) / 1000.0);
        QCOMPARE(watcher.value(waiting), QStringLiteral("0"));
        const QByteArray logged = serverLog.readAll();
        QVERIFY2(logged.contains("canceling statement due to user request"), logged.constData());

        blocker.value(QStringLiteral("ROLLBACK"));
        watcher.value(QStringLiteral("SET lock_timeout = '1s'"));
        watcher.value(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 11 WHERE id = 1"));
        QCOMPARE(watcher.value(
                     QStringLiteral("SELECT quantidadeDeAvioes FROM CadastroCompanhiaAerea2 WHERE id = 1")),
                 QStringLiteral("3"));

        // The desk goes on: its next command reconnects through the pooler.
        desk.query.Post();
        QCOMPARE(watcher.value(
                     QStringLiteral("SELECT quantidadeDeAvioes FROM CadastroCompanhiaAerea2 WHERE id = 1")),
                 QStringLiteral("50"));
    }

    // Two desks through the pooler: unrelated changes both stand; a real conflict and a
    // row deleted elsewhere are re-read and settled on whichever server connection the
    // pooler lends, each in the one save.
    void twoDesksSettleThroughThePooler()
    {
        Desk first;
        Desk second;
        ServerSession server;
        QStringList asked;
        QList<PostConflictChoice> answers{PostConflictChoice::StoreMine, PostConflictChoice::StoreAsNew};
        second.query.setOnPostConflict([&](const PostConflict &conflict) {
            asked << (conflict.rowGone ? QStringLiteral("row gone") : conflict.fields.front().fieldName);
            return answers.takeFirst();
        });
        const QString row1 = QStringLiteral("SELECT concat_ws('|', codigo, quantidadeDeAvioes) FROM "
                                            "CadastroCompanhiaAerea2 WHERE id = 1");
        first.search(QStringLiteral("são paulo"));
        second.search(QStringLiteral("são paulo"));

        second.query.Edit();
        second.planes->setAsInteger(40);
        first.query.Edit();
        first.query.FieldByName(QStringLiteral("codigo"))->setAsInteger(21);
        first.query.Post();
        second.query.Post();
        QCOMPARE(server.value(row1), QStringLiteral("21|40"));
        QCOMPARE(asked, QStringList());

        second.query.Edit();
        second.query.FieldByName(QStringLiteral("codigo"))->setAsInteger(22);
        second.query.Post();
        QCOMPARE(server.value(row1), QStringLiteral("22|40"));

        server.value(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 1"));
        second.query.Edit();
        second.planes->setAsInteger(41);
        second.query.Post();
        QCOMPARE(server.value(row1), QStringLiteral("22|41"));
        QCOMPARE(asked, (QStringList{"codigo", "row gone"}));
    }
};

QTEST_GUILESS_MAIN(PgBouncerTest)
#include "tst_pgbouncer.moc"
