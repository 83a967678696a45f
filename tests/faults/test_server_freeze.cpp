// The PostgreSQL server stops answering while the user works: its processes are frozen
// with SIGSTOP, which to a client is a hung server or a network that drops every packet.
// Every command fails within the command time-out with the error box, keeps what the user
// typed, and once the server answers again the same command succeeds, having written
// nothing twice. The server is this test's own, so freezing it disturbs nobody.

#include "Application.h"
#include "CommandWaitIndicator.h"
#include "DBEdit.h"
#include "DBGrid.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace
{

constexpr int timeoutSeconds = 2;
// The time a failure may take beyond the time-out (the box's own round trip included).
constexpr double graceSeconds = 3.0;
const QString timedOut = QStringLiteral("error: The server did not answer within 2 seconds.");
const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString refreshed = QStringLiteral("notice: Registro atualizado com sucesso!");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");
const QString askDelete = QStringLiteral("question: Deseja excluir este registro?");
const QString odbcFolder = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/");

const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");

QStringList boxTexts(const TFrm_cadastro &form)
{
    return {form.id->text(), form.db_cod->text(), form.DBEdit2->text(), form.DBEdit3->text(),
            form.DBEdit4->text()};
}

// Runs `work` on a thread of its own after `delay` (the GUI thread is then blocked in the
// command); joined when the object goes.
class Later
{
public:
    Later(std::chrono::milliseconds delay, std::function<void()> work)
        : m_thread([delay, work = std::move(work)] {
              std::this_thread::sleep_for(delay);
              work();
          })
    {
    }

private:
    std::jthread m_thread;
};

// Watches the application's override cursor from another thread while the GUI thread is
// blocked in a command; remembers the first shape it sees.
class CursorWatch
{
public:
    CursorWatch()
        : m_thread([this](std::stop_token stop) {
              while (!stop.stop_requested() && m_seen.load() < 0) {
                  if (const QCursor *cursor = QGuiApplication::overrideCursor())
                      m_seen = cursor->shape();
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    // The shape seen, or -1 when no override cursor was seen.
    int seen()
    {
        m_thread.request_stop();
        m_thread.join();
        return m_seen;
    }

private:
    std::atomic<int> m_seen{-1};
    std::jthread m_thread;
};

} // namespace

class ServerFreeze : public QObject
{
    Q_OBJECT

private:
    // The record form on a register with the fixture rows, browsing row 1, reaching the
    // server through QPSQL or (backend "odbc") psqlODBC.
    std::unique_ptr<TFrm_cadastro> openForm(const TestDatabase &db, const QString &backend = "postgres");
    // Freezes the server, presses `button` and expects the `questions` then the time-out's
    // error box, within the time-out and its grace; reports the seconds it took.
    void failWhileFrozen(QAbstractButton *button, const QStringList &questions, const QString &what);

    std::optional<PrivatePostgres> m_server;
    DialogAnswerer *m_dialogs = nullptr;
    QTemporaryDir m_odbcConfig;
    bool m_haveOdbc = false;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void saveWhileFrozen_data();
    void saveWhileFrozen();
    void insertSentToFrozenServer();
    void unansweredCommit();
    void deleteWhileFrozen();
    void refreshWhileFrozen();
    void searchWhileFrozen();
    void openLargeRegisterWhileFrozen();
    void quitWhileAWorkerIsGivenUp();
};

void ServerFreeze::initTestCase()
{
    qputenv("CADASTRO_TEST_BACKEND", "postgres");
    qputenv("CADASTRO_COMMAND_TIMEOUT", QByteArray::number(timeoutSeconds));
    m_server.emplace();
    if (!m_server->started())
        QSKIP(qPrintable(QStringLiteral("no private PostgreSQL server: ") + m_server->lastOutput()));
    m_server->exportForTestDatabase();
    installCommandWaitIndicator();

    // psqlODBC under the register's driver name, before the first ODBC call.
    m_haveOdbc = QFile::exists(odbcFolder + QStringLiteral("psqlodbcw.so"));
    QFile ini(m_odbcConfig.filePath(QStringLiteral("odbcinst.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    ini.write(("[SQL Server Native Client 11.0]\nDriver=" + odbcFolder + "psqlodbcw.so\n").toUtf8());
    ini.close();
    qputenv("ODBCSYSINI", QFile::encodeName(m_odbcConfig.path()));
    qputenv("ODBCINSTINI", "odbcinst.ini");
    qputenv("ODBCINI", QFile::encodeName(m_odbcConfig.filePath(QStringLiteral("odbc.ini"))));
}

void ServerFreeze::cleanupTestCase()
{
    m_server.reset();
}

void ServerFreeze::init()
{
    m_dialogs = new DialogAnswerer;
}

void ServerFreeze::cleanup()
{
    // Whatever happened, the next case (and the server's removal) finds it running.
    if (m_server)
        m_server->thaw();
    delete m_dialogs;
    m_dialogs = nullptr;
    Frm_cadastro = nullptr;
    Frm_pesquisa = nullptr;
}

std::unique_ptr<TFrm_cadastro> ServerFreeze::openForm(const TestDatabase &db, const QString &backend)
{
    fillRegister(db);
    db.exportToEnvironment();
    if (backend == QLatin1String("odbc")) {
        qputenv("CADASTRO_BACKEND", "odbc");
        qputenv("CADASTRO_ODBC_DRIVER", "SQL Server Native Client 11.0");
    }
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the record form did not become active");
    click(form->bt_novo);
    click(form->bt_cancelar);
    form->Q_Cadastro->First();
    m_dialogs->takeSeen();
    return form;
}

void ServerFreeze::failWhileFrozen(QAbstractButton *button, const QStringList &questions, const QString &what)
{
    QVERIFY(m_server->freeze());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(pressAccelerator(button));
    TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), questions.size() + 1, 30000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    qInfo("%s: the error box came %.2f s after the freeze", qPrintable(what), seconds);
    QCOMPARE(m_dialogs->takeSeen(), QStringList(questions) << timedOut);
    QVERIFY2(seconds >= timeoutSeconds - 0.1, "failed before the time-out");
    QVERIFY2(seconds < timeoutSeconds + graceSeconds, "waited too long");
}

void ServerFreeze::saveWhileFrozen_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("boxes");    // what the boxes show while typed and after saving
    QTest::addColumn<QStringList>("expected"); // the table after the save

    for (const char *backend : {"postgres", "odbc"}) {
        QTest::addRow("%s, editing", backend)
            << backend << "edit" << QStringList{"1", "10", "RIO DE JANEIROX", "GALEAO", "50"}
            << QStringList{"1|10|RIO DE JANEIROX|GALEAO|50", row2, row5};
        QTest::addRow("%s, inserting", backend)
            << backend << "insert" << QStringList{"3", "77", "RECIFE", "", ""}
            << QStringList{row1, row2, "3|77|RECIFE|<null>|<null>", row5};
    }
}

// "&Gravar" while frozen: the time-out's message, the typed values kept, nothing written;
// once the server answers again the row is written, exactly once.
void ServerFreeze::saveWhileFrozen()
{
    QFETCH(QString, backend);
    QFETCH(QString, state);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, expected);
    if (backend == QLatin1String("odbc") && !m_haveOdbc)
        QSKIP("psqlODBC is not installed");

    TestDatabase db;
    auto form = openForm(db, backend);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    if (state == QLatin1String("edit")) {
        QVERIFY(pressAccelerator(form->bt_editar));
        typeInto(form->DBEdit2, QStringLiteral("x"));
        QCOMPARE(m_dialogs->takeSeen(), QStringList{askEdit});
    } else {
        QVERIFY(pressAccelerator(form->bt_novo));
        typeInto(form->db_cod, QStringLiteral("77"));
        typeInto(form->DBEdit2, QStringLiteral("recife"));
    }
    QCOMPARE(boxTexts(*form), boxes);

    failWhileFrozen(form->bt_gravar, {}, backend + QLatin1Char(' ') + state);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stateName(*form->Q_Cadastro), state);
    QCOMPARE(boxTexts(*form), boxes);
    m_server->thaw();
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));

    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(boxTexts(*form), boxes);
    QCOMPARE(freshRows(db), expected);
}

// The INSERT reaches the server, which then freezes before answering (another session's
// lock holds it back first). When the server thaws it carries the INSERT out, but inside
// a transaction that was never committed: the row the user was told is not saved never
// appears, and the retry writes it once.
void ServerFreeze::insertSentToFrozenServer()
{
    TestDatabase db;
    auto form = openForm(db);
    QVERIFY(pressAccelerator(form->bt_novo));
    typeInto(form->db_cod, QStringLiteral("77"));

    const QString lockName = QStringLiteral("cadastro-freeze-lock");
    {
        const ConnectionSettings settings = db.settings();
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), lockName);
        locker.setHostName(settings.server);
        locker.setPort(settings.port.value_or(5432));
        locker.setDatabaseName(db.databaseName());
        locker.setUserName(settings.user);
        locker.setPassword(settings.password);
        QVERIFY2(locker.open(), qPrintable(locker.lastError().text()));
        QVERIFY(locker.transaction());
        QSqlQuery lock(locker);
        QVERIFY2(lock.exec(QStringLiteral("LOCK TABLE CadastroCompanhiaAerea2 IN EXCLUSIVE MODE")),
                 qPrintable(lock.lastError().text()));

        QElapsedTimer clock;
        clock.start();
        {
            const Later freezeLater(std::chrono::milliseconds(700), [this] { (void)m_server->freeze(); });
            QVERIFY(pressAccelerator(form->bt_gravar));
            TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 30000);
        }
        qInfo("insert held by a lock, then frozen: the error box came %.2f s after the command",
              double(clock.elapsed()) / 1000.0);
        QCOMPARE(m_dialogs->takeSeen(), QStringList{timedOut});
        QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
        m_server->thaw();
        QVERIFY(locker.commit()); // the lock goes: the waiting INSERT runs, uncommitted
        locker.close();
    }
    QSqlDatabase::removeDatabase(lockName);
    QTest::qWait(500);
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));

    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(freshRows(db), (QStringList{row1, row2, "3|77|<null>|<null>|<null>", row5}));
}

// The server freezes after the COMMIT was sent and before it answered: the outcome is
// unknown, and the message says so; nothing is sent again on its own, and "&Atualizar"
// shows what the table holds.
void ServerFreeze::unansweredCommit()
{
    TestDatabase db;
    // A check that runs at COMMIT time and takes a while: the window for the freeze.
    QCOMPARE(execFresh(db, QStringLiteral("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql "
                                          "AS $$ BEGIN PERFORM pg_sleep(1.5); RETURN NULL; END $$")),
             QString());
    QCOMPARE(execFresh(db, QStringLiteral("CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON "
                                          "CadastroCompanhiaAerea2 DEFERRABLE INITIALLY DEFERRED "
                                          "FOR EACH ROW EXECUTE FUNCTION slow_commit()")),
             QString());
    auto form = openForm(db);
    QVERIFY(pressAccelerator(form->bt_novo));
    typeInto(form->db_cod, QStringLiteral("77"));
    {
        const Later freezeLater(std::chrono::milliseconds(700), [this] { (void)m_server->freeze(); });
        QVERIFY(pressAccelerator(form->bt_gravar));
        TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 30000);
    }
    const QStringList unconfirmed{
        QStringLiteral("error: The server did not confirm the save; Atualizar shows whether it was stored.")};
    QCOMPARE(m_dialogs->takeSeen(), unconfirmed);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
    QCOMPARE(form->db_cod->text(), QStringLiteral("77"));
    m_server->thaw();
    QTest::qWait(2000); // the thawed server finishes (or abandons) the COMMIT
    const QStringList after = freshRows(db);
    const QStringList notStored{row1, row2, row5};
    const QStringList stored{row1, row2, QStringLiteral("3|77|<null>|<null>|<null>"), row5};
    QVERIFY2(after == notStored || after == stored, qPrintable(after.join(QLatin1Char(' '))));
    qInfo("the unconfirmed save was %s", after == stored ? "stored" : "not stored");
    // Nothing was repeated meanwhile, and the form still holds the user's values.
    QCOMPARE(freshRows(db), after);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
}

void ServerFreeze::deleteWhileFrozen()
{
    TestDatabase db;
    auto form = openForm(db);
    failWhileFrozen(form->bt_deletar, {askDelete}, QStringLiteral("delete"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(form->Q_Cadastro->RecordCount(), 3);
    QCOMPARE(boxTexts(*form), (QStringList{"1", "10", "RIO DE JANEIRO", "GALEAO", "50"}));
    m_server->thaw();
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));

    QVERIFY(pressAccelerator(form->bt_deletar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{askDelete});
    m_dialogs->takeSeen();
    QCOMPARE(form->Q_Cadastro->RecordCount(), 2);
    QCOMPARE(freshRows(db), (QStringList{row2, row5}));
}

// "&Atualizar" while frozen, with a change pending: the pointer shows the busy cursor
// while the command waits and comes back after; the change survives the failure.
void ServerFreeze::refreshWhileFrozen()
{
    TestDatabase db;
    auto form = openForm(db);
    QVERIFY(pressAccelerator(form->bt_editar));
    typeInto(form->DBEdit3, QStringLiteral("!"));
    m_dialogs->takeSeen();

    CursorWatch cursor;
    failWhileFrozen(form->bt_atualizar, {}, QStringLiteral("refresh"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(cursor.seen(), int(Qt::WaitCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QCOMPARE(form->DBEdit3->text(), QStringLiteral("GALEAO!"));
    m_server->thaw();

    QCOMPARE(execFresh(db, QStringLiteral(
                               "update CadastroCompanhiaAerea2 set cidadeSede = 'BRASILIA DF' where id = 5")),
             QString());
    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{refreshed});
    m_dialogs->takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(freshRows(db), (QStringList{"1|10|RIO DE JANEIRO|GALEAO!|50", row2, "5|30|BRASILIA DF|JK|20"}));
}

void ServerFreeze::searchWhileFrozen()
{
    TestDatabase db;
    auto form = openForm(db);
    TFrm_pesquisa search(form.get());
    Frm_pesquisa = &search;
    search.setWindowModality(Qt::ApplicationModal);
    search.show();
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &search; }));
    search.cb_opcao->setCurrentIndex(1);
    QTest::mouseClick(search.ed_pesquisa, Qt::LeftButton);
    QTest::keyClicks(search.ed_pesquisa, QStringLiteral("SAO PAULO"));

    failWhileFrozen(search.bt_pesquisar, {}, QStringLiteral("search"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(search.DBGrid1->model()->rowCount(), 0);
    QCOMPARE(search.ed_pesquisa->text(), QStringLiteral("SAO PAULO"));
    m_server->thaw();

    QVERIFY(pressAccelerator(search.bt_pesquisar));
    TRY_COMPARE(search.DBGrid1->model()->rowCount(), 1);
    QCOMPARE(m_dialogs->takeSeen(), QStringList());
    search.close();
}

// "&Novo" opens the register: a large one, whose rows are still coming when the server
// freezes. The open fails within the time-out; once the server answers, the same command
// reads every row. The time-out here leaves a slow (sanitized) build time to read them all.
void ServerFreeze::openLargeRegisterWhileFrozen()
{
    constexpr int rows = CADASTRO_FREEZE_LARGE_ROWS;
    constexpr int largeTimeout = 10;
    qputenv("CADASTRO_COMMAND_TIMEOUT", QByteArray::number(largeTimeout));
    const auto restoreTimeout =
        qScopeGuard([] { qputenv("CADASTRO_COMMAND_TIMEOUT", QByteArray::number(timeoutSeconds)); });
    TestDatabase db;
    QCOMPARE(execFresh(db, QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 "
                                          "SELECT g, g, 'CIDADE ' || g, 'AEROPORTO', g % 100 "
                                          "FROM generate_series(1, %1) AS g")
                               .arg(rows)),
             QString());
    db.exportToEnvironment();
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QElapsedTimer clock;
    clock.start();
    {
        const Later freezeLater(std::chrono::milliseconds(300), [this] { (void)m_server->freeze(); });
        QVERIFY(pressAccelerator(form->bt_novo));
        TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 30000);
    }
    const double seconds = double(clock.elapsed()) / 1000.0 - 0.3;
    qInfo("open of %d rows: the error box came %.2f s after the freeze", rows, seconds);
    const QStringList expected{
        QStringLiteral("error: The server did not answer within %1 seconds.").arg(largeTimeout)};
    QCOMPARE(m_dialogs->takeSeen(), expected);
    QVERIFY(seconds < largeTimeout + graceSeconds);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("closed"));
    m_server->thaw();

    clock.restart();
    QVERIFY(pressAccelerator(form->bt_novo));
    TRY_COMPARE_WITH_TIMEOUT(stateName(*form->Q_Cadastro), QStringLiteral("insert"),
                             int((largeTimeout + graceSeconds) * 1000));
    qInfo("open of %d rows, server thawed: %.2f s", rows, double(clock.elapsed()) / 1000.0);
    QCOMPARE(m_dialogs->takeSeen(), QStringList());
    QCOMPARE(form->Q_Cadastro->RecordCount(), rows);
}

namespace
{

// The lines `desk` writes to standard output (without their ends of line) up to `last`,
// which ends the list unless it did not come within `bound`.
QStringList linesUntil(QProcess &desk, const QString &last, std::chrono::milliseconds bound)
{
    QStringList lines;
    QElapsedTimer clock;
    clock.start();
    while (lines.isEmpty() || lines.constLast() != last) {
        while (!desk.canReadLine()) {
            const qint64 left = bound.count() - clock.elapsed();
            if (left <= 0 || !desk.waitForReadyRead(int(left)))
                return lines;
        }
        lines << QString::fromUtf8(desk.readLine()).trimmed();
    }
    return lines;
}

} // namespace

// A desk's "&Atualizar" through psqlODBC on a frozen server is given up on; the desk then
// quits, and the server answers the driver again only after the desk's QApplication has
// ended. The desk exits cleanly (status 0, no crash, nothing from a sanitizer) and soon.
void ServerFreeze::quitWhileAWorkerIsGivenUp()
{
    if (!m_haveOdbc)
        QSKIP("psqlODBC is not installed");
    TestDatabase db;
    fillRegister(db);
    db.exportToEnvironment();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CADASTRO_BACKEND"), QStringLiteral("odbc"));
    environment.insert(QStringLiteral("CADASTRO_ODBC_DRIVER"),
                       QStringLiteral("SQL Server Native Client 11.0"));
    QProcess desk;
    desk.setProcessEnvironment(environment);
    desk.start(QStringLiteral(FAULT_DESK_PATH), {QStringLiteral("given-up")});
    const auto stopDesk = qScopeGuard([&desk] {
        if (desk.state() != QProcess::NotRunning) {
            desk.kill();
            desk.waitForFinished();
        }
    });
    const QString ready = QStringLiteral("ready");
    const QString ended = QStringLiteral("ended");
    const QStringList greeting = linesUntil(desk, ready, std::chrono::seconds(60));
    QVERIFY2(greeting.contains(ready), qPrintable(greeting.join(u'|')));
    QVERIFY(m_server->freeze());
    desk.write("go\n");
    const QStringList told = linesUntil(desk, ended, std::chrono::seconds(30));
    QVERIFY2(told.contains(ended), qPrintable(told.join(u'|')));
    QCOMPARE(told.mid(told.size() - 2), (QStringList{timedOut, ended}));
    m_server->thaw();
    QTest::qWait(500); // the driver given up on may come back now, after the program's end
    desk.write("go\n");
    desk.closeWriteChannel();
    QVERIFY2(desk.waitForFinished(10000), "the desk did not end");
    const QString errors = QString::fromLocal8Bit(desk.readAllStandardError());
    QCOMPARE(desk.exitStatus(), QProcess::NormalExit);
    QVERIFY2(desk.exitCode() == 0, qPrintable(errors));
    for (const char *report : {"Sanitizer", "runtime error", "terminate called"})
        QVERIFY2(!errors.contains(QLatin1String(report)), qPrintable(errors));
}

QTEST_MAIN(ServerFreeze)
#include "test_server_freeze.moc"
