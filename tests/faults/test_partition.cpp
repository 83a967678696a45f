// A true network partition: the program reaches its PostgreSQL server over a virtual
// Ethernet link between a network namespace of the test's own making and the host, and
// the link is then set down, so that every packet is lost. A save fails within the
// command time-out with the values kept; with the link up again, the same save writes
// the row once. Needs root and iproute2 (skipped otherwise).
//
// The program's connection is made by the connection's own statement thread, which is
// started while the test's main thread is inside the namespace (a new thread inherits it);
// the main thread then goes back, so the test's own checks reach the server directly.

#include "ADOConnection.h"
#include "ConnectionString.h"
#include "DBEdit.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sched.h>
#include <unistd.h>

namespace
{

constexpr int timeoutSeconds = 2;
const QString timedOut = QStringLiteral("error: The server did not answer within 2 seconds.");
const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");

// Names of this process's own namespace and link, and the link's addresses.
const QString nameSpace = QStringLiteral("cadastro-part-%1").arg(::getpid());
const QString hostEnd = QStringLiteral("cdp%1h").arg(::getpid() % 100000);
const QString spaceEnd = QStringLiteral("cdp%1n").arg(::getpid() % 100000);
// A subnet of the process's own, so that two runs at once (say, a sanitized build's) never meet.
const int subnet = ::getpid() % 250;
const QString serverAddress = QStringLiteral("10.231.%1.1").arg(subnet);
const QString clientAddress = QStringLiteral("10.231.%1.2").arg(subnet);
const QString network = QStringLiteral("10.231.%1.0/30").arg(subnet);

bool ip(const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ip"), arguments);
    const bool finished = process.waitForFinished(30000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Moves the calling thread into a network namespace (a file under /proc or /run/netns).
bool enterNamespace(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

} // namespace

class Partition : public QObject
{
    Q_OBJECT

private:
    bool buildLink(QString &problem);
    void removeLink();
    // The record form over `db`, its connection (and the connection's thread) made inside
    // the namespace, so that it reaches the server over the link.
    std::unique_ptr<TFrm_cadastro> formAcrossTheLink(const TestDatabase &db);
    bool setLink(const char *state);

    std::optional<PrivatePostgres> m_server;
    bool m_linkBuilt = false;
    int m_hostNamespace = -1;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void saveAcrossADeadLink();
    void rowOfAnAbandonedUpdateIsReleased();
};

bool Partition::buildLink(QString &problem)
{
    m_linkBuilt = true;
    const QList<QStringList> steps{
        {"netns", "add", nameSpace},
        {"link", "add", hostEnd, "type", "veth", "peer", "name", spaceEnd},
        {"link", "set", spaceEnd, "netns", nameSpace},
        {"addr", "add", serverAddress + "/30", "dev", hostEnd},
        {"link", "set", hostEnd, "up"},
        {"-n", nameSpace, "addr", "add", clientAddress + "/30", "dev", spaceEnd},
        {"-n", nameSpace, "link", "set", spaceEnd, "up"},
        {"-n", nameSpace, "link", "set", "lo", "up"},
    };
    for (const QStringList &step : steps)
        if (!ip(step, &problem)) {
            problem = QStringLiteral("ip %1: %2").arg(step.join(QLatin1Char(' ')), problem);
            return false;
        }
    return true;
}

void Partition::removeLink()
{
    if (!m_linkBuilt)
        return;
    ip({QStringLiteral("link"), QStringLiteral("del"), hostEnd});
    ip({QStringLiteral("netns"), QStringLiteral("del"), nameSpace});
    m_linkBuilt = false;
}

void Partition::initTestCase()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        QSKIP("a network namespace needs root and iproute2");
    qputenv("CADASTRO_TEST_BACKEND", "postgres");
    qputenv("CADASTRO_COMMAND_TIMEOUT", QByteArray::number(timeoutSeconds));
    QString problem;
    if (!buildLink(problem)) {
        removeLink();
        QSKIP(qPrintable(QStringLiteral("no network namespace here: ") + problem));
    }
    m_server.emplace();
    if (!m_server->started())
        QSKIP(qPrintable(QStringLiteral("no private PostgreSQL server: ") + m_server->lastOutput()));
    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));
    QVERIFY(m_server->allowHosts(network));
    QVERIFY2(m_server->start(QStringLiteral("127.0.0.1,") + serverAddress),
             qPrintable(m_server->lastOutput()));
    m_server->exportForTestDatabase();
}

void Partition::cleanupTestCase()
{
    m_server.reset();
    removeLink();
}

std::unique_ptr<TFrm_cadastro> Partition::formAcrossTheLink(const TestDatabase &db)
{
    fillRegister(db);
    db.exportToEnvironment();
    qputenv("CADASTRO_SERVER", serverAddress.toUtf8());
    const QString hostPath = QStringLiteral("/proc/self/task/%1/ns/net").arg(::gettid());
    const int host = ::open(QFile::encodeName(hostPath).constData(), O_RDONLY | O_CLOEXEC);
    if (host < 0 || !enterNamespace(QStringLiteral("/run/netns/") + nameSpace))
        return nullptr;
    auto form = std::make_unique<TFrm_cadastro>();
    const bool back = ::setns(host, CLONE_NEWNET) == 0;
    ::close(host);
    if (!back)
        qFatal("the test's thread could not go back to its own network namespace");
    qunsetenv("CADASTRO_SERVER");
    return form;
}

bool Partition::setLink(const char *state)
{
    return ip({QStringLiteral("link"), QStringLiteral("set"), hostEnd, QString::fromLatin1(state)});
}

void Partition::saveAcrossADeadLink()
{
    TestDatabase db;
    DialogAnswerer dialogs;
    auto form = formAcrossTheLink(db);
    QVERIFY(form);
    QVERIFY(form->Conexao->Connected());
    Frm_cadastro = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    click(form->bt_novo);
    typeInto(form->db_cod, QStringLiteral("77"));
    QCOMPARE(dialogs.takeSeen(), QStringList());

    QVERIFY(setLink("down"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE_WITH_TIMEOUT(dialogs.seen().size(), 1, 30000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    qInfo("save across a dead link: the error box came %.2f s after the link went down", seconds);
    QCOMPARE(dialogs.takeSeen(), QStringList{timedOut});
    QVERIFY(seconds < timeoutSeconds + 3.0);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
    QCOMPARE(form->db_cod->text(), QStringLiteral("77"));
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));

    // The link back up, and the failed address lookups of the dead time forgotten.
    QVERIFY(setLink("up"));
    QVERIFY(QTest::qWaitFor(
        [] {
            QString state;
            return ip({QStringLiteral("-n"), nameSpace, QStringLiteral("-o"), QStringLiteral("link"),
                       QStringLiteral("show"), spaceEnd},
                      &state) &&
                   state.contains(QStringLiteral("state UP"));
        },
        10000));
    QVERIFY(ip({QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("dev"), hostEnd}));
    QVERIFY(ip({QStringLiteral("-n"), nameSpace, QStringLiteral("neigh"), QStringLiteral("flush"),
                QStringLiteral("dev"), spaceEnd}));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE_WITH_TIMEOUT(dialogs.seen(), QStringList{saved}, 30000);
    QCOMPARE(freshRows(db), (QStringList{row1, row2, "3|77|<null>|<null>|<null>", row5}));
    Frm_cadastro = nullptr;
}

// The link goes down while the server carries out a desk's UPDATE of row 1 (a trigger
// makes it take a second): the desk gives up after its time-out, and its close never
// reaches the server, whose session then sits in its transaction holding the row. The
// session's own time-outs end it: with the link still down, a second desk, on the host,
// saves row 1 within the command time-out and 15 s.
void Partition::rowOfAnAbandonedUpdateIsReleased()
{
    TestDatabase db;
    DialogAnswerer dialogs;
    QCOMPARE(execFresh(db, QStringLiteral("CREATE FUNCTION slow_update() RETURNS trigger LANGUAGE plpgsql "
                                          "AS $$ BEGIN PERFORM pg_sleep(1); RETURN NULL; END $$")),
             QString());
    QCOMPARE(
        execFresh(db, QStringLiteral("CREATE TRIGGER slow_update AFTER UPDATE ON CadastroCompanhiaAerea2 "
                                     "FOR EACH ROW EXECUTE FUNCTION slow_update()")),
        QString());
    auto form = formAcrossTheLink(db);
    QVERIFY(form);
    Frm_cadastro = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    click(form->bt_novo);
    click(form->bt_cancelar);
    form->Q_Cadastro->First();
    QVERIFY(pressAccelerator(form->bt_editar));
    typeInto(form->DBEdit2, QStringLiteral("x"));
    dialogs.takeSeen();

    QTimer::singleShot(500, [this] { QVERIFY(setLink("down")); });
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE_WITH_TIMEOUT(dialogs.seen().size(), 1, 30000);
    QCOMPARE(dialogs.takeSeen(), QStringList{timedOut});
    QElapsedTimer clock;
    clock.start();

    ConnectionSettings settings = db.settings(); // on the host, through the loopback address
    TADOConnection other(settings);
    other.setConnectionString(buildConnectionString(settings, db.databaseName()));
    QString lastFailure;
    bool savedThere = false;
    while (!savedThere && clock.elapsed() < (timeoutSeconds + 15) * 1000) {
        try {
            savedThere =
                execOn(other, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET quantidadeDeAvioes = 99 "
                                             "WHERE id = 1")) == 1;
        } catch (const EDatabaseError &failure) {
            lastFailure = failure.Message();
            QTest::qWait(500);
        }
    }
    qInfo("row held by a desk cut off mid-save: another desk saved it %.2f s after the first desk gave up",
          double(clock.elapsed()) / 1000.0);
    QVERIFY2(savedThere, qPrintable(lastFailure));
    QVERIFY(setLink("up"));
    QCOMPARE(freshRows(db).first(), QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|99"));
    form.reset();
    Frm_cadastro = nullptr;
}

QTEST_MAIN(Partition)
#include "test_partition.moc"
