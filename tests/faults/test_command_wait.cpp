// What the user meets while a command waits on a PostgreSQL server of the test's own, and
// after the server went away between two commands:
//  - the window stays alive (its timers run, it can be grabbed), no click or key reaches
//    the forms, and Escape cancels the command with the error box, changing nothing;
//  - a restart or a failover between two commands costs no error box: the next command
//    finds its connection closed before sending anything and reconnects;
//  - a save whose COMMIT was never answered is never sent again by "&Atualizar", which
//    shows what the server holds (stored, or not stored with the values kept);
//  - servers that never answer the login bound the command by the login time-out;
//  - a click that sets off a connect and an open (the search form's "&Pesquisar") is one
//    budget against such a server, and Escape ends all of it.

#include "Application.h"
#include "CommandWaitIndicator.h"
#include "DBEdit.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "SilentPort.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>

namespace
{

constexpr int timeoutSeconds = 3;
const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString refreshed = QStringLiteral("notice: Registro atualizado com sucesso!");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");
const QString cancelled = QStringLiteral("error: The command was cancelled; nothing was changed.");
const QString unconfirmed =
    QStringLiteral("error: The server did not confirm the save; Atualizar shows whether it was stored.");
const QString notStored =
    QStringLiteral("error: The save was not stored; the values are still in the form and Gravar saves them.");

const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");
const QString row3 = QStringLiteral("3|77|<null>|<null>|<null>");

QStringList boxTexts(const TFrm_cadastro &form)
{
    return {form.id->text(), form.db_cod->text(), form.DBEdit2->text(), form.DBEdit3->text(),
            form.DBEdit4->text()};
}

} // namespace

class CommandWait : public QObject
{
    Q_OBJECT

private:
    // The record form over `db` (filled with the fixture rows), browsing row 1.
    std::unique_ptr<TFrm_cadastro> openForm(const TestDatabase &db);
    // A new row 3 with code 77 typed and "&Gravar" pressed, which fails unconfirmed.
    void saveUnconfirmed(TFrm_cadastro &form);

    std::optional<PrivatePostgres> m_server;
    DialogAnswerer *m_dialogs = nullptr;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowStaysAliveAndEscapeCancels();
    void waitWakesOnNewsAndDeadlinesOnly();
    void restartBetweenCommands();
    void unconfirmedSaveThatWasStored();
    void unconfirmedSaveThatWasNotStored();
    void serversThatNeverAnswerTheLogin();
    void searchOnASilentServerIsOneClick_data();
    void searchOnASilentServerIsOneClick();
    void failoverBetweenCommands();
};

void CommandWait::initTestCase()
{
    qputenv("CADASTRO_TEST_BACKEND", "postgres");
    qputenv("CADASTRO_COMMAND_TIMEOUT", QByteArray::number(timeoutSeconds));
    m_server.emplace();
    if (!m_server->started())
        QSKIP(qPrintable(QStringLiteral("no private PostgreSQL server: ") + m_server->lastOutput()));
    m_server->exportForTestDatabase();
    installCommandWaitIndicator();
}

void CommandWait::init()
{
    m_dialogs = new DialogAnswerer;
}

void CommandWait::cleanup()
{
    if (m_server)
        m_server->thaw();
    delete m_dialogs;
    m_dialogs = nullptr;
    Frm_cadastro = nullptr;
}

void CommandWait::cleanupTestCase()
{
    m_server.reset();
}

std::unique_ptr<TFrm_cadastro> CommandWait::openForm(const TestDatabase &db)
{
    fillRegister(db);
    db.exportToEnvironment();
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

// A save waits on a frozen server. Meanwhile the GUI thread runs its timers, the window
// can be grabbed, and a click on "&Cancelar" or keys typed into a box reach nothing; once
// the busy cursor shows, Escape cancels: the error box comes within a second, the typed
// values stay, and nothing is written, then or after the thaw.
void CommandWait::windowStaysAliveAndEscapeCancels()
{
    TestDatabase db;
    auto form = openForm(db);
    QVERIFY(pressAccelerator(form->bt_editar));
    typeInto(form->DBEdit2, QStringLiteral("x"));
    QCOMPARE(m_dialogs->takeSeen(), QStringList{askEdit});
    const QStringList typed{"1", "10", "RIO DE JANEIROX", "GALEAO", "50"};

    int ticks = 0;
    QImage grabbed;
    QElapsedTimer clock;
    qint64 escapeAt = -1;
    qint64 boxAt = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        const qint64 now = clock.elapsed();
        if (grabbed.isNull() && now > 500) {
            grabbed = form->grab().toImage();
            QTest::mouseClick(form->bt_cancelar, Qt::LeftButton);
            QTest::keyClicks(form->DBEdit3, QStringLiteral("zz"));
        }
        if (escapeAt < 0 && now > 800 && QGuiApplication::overrideCursor()) {
            escapeAt = now;
            QTest::keyClick(form.get(), Qt::Key_Escape);
        }
        if (boxAt < 0 && escapeAt >= 0 && (QApplication::activeModalWidget() || !m_dialogs->seen().isEmpty()))
            boxAt = now;
    });
    QVERIFY(m_server->freeze());
    clock.start();
    watch.start(20);
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 30000);
    watch.stop();
    if (boxAt < 0) // the box came and was answered between two ticks: this is later still
        boxAt = clock.elapsed();
    qInfo("frozen save: Escape after %.2f s, the error box %.2f s after Escape; %d timer ticks meanwhile",
          double(escapeAt) / 1000.0, double(boxAt - escapeAt) / 1000.0, ticks);
    QCOMPARE(m_dialogs->takeSeen(), QStringList{cancelled});
    QVERIFY(escapeAt > 0 && boxAt > escapeAt);
    QVERIFY2(boxAt - escapeAt < 1000, "the cancel took a second or more");
    QVERIFY2(ticks > 20, "the GUI thread's timers did not run during the wait");
    QVERIFY(!grabbed.isNull());
    QCOMPARE(grabbed.size(), form->size() * form->devicePixelRatio());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QCOMPARE(boxTexts(*form), typed);

    m_server->thaw();
    QTest::qWait(500);
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(freshRows(db), (QStringList{"1|10|RIO DE JANEIROX|GALEAO|50", row2, row5}));
}

namespace
{

// Counts the timer events that reach the command wait's alarm, whatever object they pass.
class AlarmCounter : public QObject
{
public:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && target->objectName() == QLatin1String("commandWaitAlarm"))
            ++count;
        return false;
    }
    int count = 0;
};

} // namespace

// "&Atualizar" on a frozen server waits the whole command time-out and its cancel. The
// wait wakes by itself only at its own deadlines (the busy cursor, the budget's deadline,
// the give-up time), not on a clock that ticks all along: a handful of alarms, where a
// wait polling every 50 ms would count some eighty.
void CommandWait::waitWakesOnNewsAndDeadlinesOnly()
{
    TestDatabase db;
    auto form = openForm(db);
    AlarmCounter alarms;
    qApp->installEventFilter(&alarms);
    QVERIFY(m_server->freeze());
    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 30000);
    qApp->removeEventFilter(&alarms);
    qInfo("frozen refresh: %d alarms of the wait", alarms.count);
    QCOMPARE(m_dialogs->takeSeen(),
             QStringList{
                 QStringLiteral("error: The server did not answer within %1 seconds.").arg(timeoutSeconds)});
    QVERIFY2(alarms.count >= 2, "the wait never showed itself nor interrupted the engine on its own");
    QVERIFY2(alarms.count <= 6, "the wait woke up on a clock, not on its deadlines");
}

// The server restarts between two commands: the next read and the next save reconnect
// without a word.
void CommandWait::restartBetweenCommands()
{
    TestDatabase db;
    auto form = openForm(db);
    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));
    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));

    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{refreshed});
    m_dialogs->takeSeen();

    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));
    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));
    QVERIFY(pressAccelerator(form->bt_novo));
    typeInto(form->db_cod, QStringLiteral("77"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row3, row5}));
}

void CommandWait::saveUnconfirmed(TFrm_cadastro &form)
{
    QVERIFY(pressAccelerator(form.bt_novo));
    typeInto(form.db_cod, QStringLiteral("77"));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(pressAccelerator(form.bt_gravar));
    TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 30000);
    qInfo("unanswered COMMIT: the error box came after %.2f s", double(clock.elapsed()) / 1000.0);
    QCOMPARE(m_dialogs->takeSeen(), QStringList{unconfirmed});
    QCOMPARE(stateName(*form.Q_Cadastro), QStringLiteral("insert"));
    QCOMPARE(form.db_cod->text(), QStringLiteral("77"));
}

// Synchronous replication to a standby that is down: the primary never answers the
// COMMIT, which it has written locally. "&Atualizar" sends nothing again and shows the
// stored row, saved; the row is there once.
void CommandWait::unconfirmedSaveThatWasStored()
{
    std::optional<PrivatePostgres> pair;
    const QString problem = startPostgresPair(pair);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    TestDatabase db;
    auto form = openForm(db);
    // The standby stops: the primary's commits wait for it for ever.
    QVERIFY2(pair->stopStandby(), qPrintable(pair->lastOutput()));
    saveUnconfirmed(*form);
    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{refreshed});
    m_dialogs->takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(form->db_cod->text(), QStringLiteral("77"));
    QCOMPARE(form->Q_Cadastro->RecordCount(), 4);
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row3, row5}));
    form.reset();
    Frm_cadastro = nullptr;
    pair.reset();
    m_server->exportForTestDatabase();
}

// A check that runs at COMMIT time outlasts the command time-out: the COMMIT is never
// answered, and the desk's cancel rolls it back. "&Atualizar" says the save was not
// stored and keeps the values in the form; "&Gravar" then saves them once.
void CommandWait::unconfirmedSaveThatWasNotStored()
{
    TestDatabase db;
    QCOMPARE(execFresh(db, QStringLiteral("CREATE FUNCTION slow_commit() RETURNS trigger LANGUAGE plpgsql "
                                          "AS $$ BEGIN PERFORM pg_sleep(30); RETURN NULL; END $$")),
             QString());
    QCOMPARE(execFresh(db, QStringLiteral("CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON "
                                          "CadastroCompanhiaAerea2 DEFERRABLE INITIALLY DEFERRED "
                                          "FOR EACH ROW EXECUTE FUNCTION slow_commit()")),
             QString());
    auto form = openForm(db);
    saveUnconfirmed(*form);
    QVERIFY(QTest::qWaitFor([&] { return freshRows(db) == QStringList{row1, row2, row5}; }, 5000));

    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{notStored});
    m_dialogs->takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
    QCOMPARE(form->db_cod->text(), QStringLiteral("77"));
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));

    QCOMPARE(execFresh(db, QStringLiteral("DROP TRIGGER slow_commit ON CadastroCompanhiaAerea2")), QString());
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row3, row5}));
}

// Two servers that take the connection and never answer the login: the command ends
// within the login time-out (for both together) plus the command time-out and 2 s.
void CommandWait::serversThatNeverAnswerTheLogin()
{
    const SilentPort first(true); // takes the connection and never answers
    const SilentPort second(true);
    QVERIFY(first.port() > 0 && second.port() > 0);
    TestDatabase db;
    fillRegister(db);
    db.exportToEnvironment();
    qputenv("CADASTRO_SERVER", "127.0.0.1,127.0.0.1");
    qputenv("CADASTRO_PORT", QStringLiteral("%1,%2").arg(first.port()).arg(second.port()).toUtf8());
    QElapsedTimer clock;
    clock.start();
    auto form = std::make_unique<TFrm_cadastro>(); // its creation connects, and fails
    Frm_cadastro = form.get();
    TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 60000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    qInfo("two silent servers: the error box came after %.2f s: %s", seconds,
          qPrintable(m_dialogs->seen().first()));
    QVERIFY2(seconds < 15 + timeoutSeconds + 2, "waited past the login time-out");
    m_dialogs->takeSeen();
    form.reset();
    qunsetenv("CADASTRO_SERVER");
    qunsetenv("CADASTRO_PORT");
}

// A server that takes the connection and never answers. The search form's "&Pesquisar"
// tries the connection as the query's SQL text changes (a failure there is ignored), then
// opens the query: both share one login time-out and one command time-out, so the click
// ends within 15 s + the command time-out + 2 s with one box, and Escape during the first
// attempt ends the whole click at once.
void CommandWait::searchOnASilentServerIsOneClick_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("waited out") << false;
    QTest::newRow("escape") << true;
}

void CommandWait::searchOnASilentServerIsOneClick()
{
    QFETCH(bool, escape);
    const SilentPort silent(true);
    QVERIFY(silent.port() > 0);
    TestDatabase db;
    db.exportToEnvironment();
    qputenv("CADASTRO_SERVER", "127.0.0.1");
    qputenv("CADASTRO_PORT", QByteArray::number(silent.port()));
    const auto restoreServer = qScopeGuard([] {
        qunsetenv("CADASTRO_SERVER");
        qunsetenv("CADASTRO_PORT");
    });
    auto form = std::make_unique<TFrm_cadastro>(); // its creation connects, and fails
    Frm_cadastro = form.get();
    TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 60000);
    m_dialogs->takeSeen();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    QElapsedTimer clock;
    qint64 escapeAt = -1;
    qint64 boxAt = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (escape && escapeAt < 0 && now > 2000 && QGuiApplication::overrideCursor()) {
            escapeAt = now;
            QTest::keyClick(Frm_pesquisa, Qt::Key_Escape);
        }
        if (boxAt < 0 && !m_dialogs->seen().isEmpty())
            boxAt = now;
    });
    QTimer::singleShot(0, this, [&] {
        TRY_VERIFY(Frm_pesquisa && QApplication::activeWindow() == Frm_pesquisa);
        TFrm_pesquisa &search = *Frm_pesquisa;
        QTest::mouseClick(search.cb_opcao->lineEdit(), Qt::LeftButton);
        QTest::keyClicks(search.cb_opcao->lineEdit(), QStringLiteral("codigo"));
        QTest::mouseClick(search.ed_pesquisa, Qt::LeftButton);
        QTest::keyClicks(search.ed_pesquisa, QStringLiteral("12"));
        clock.start();
        watch.start(20);
        QVERIFY(pressAccelerator(search.bt_pesquisar));
        watch.stop();
        if (boxAt < 0) // the box came and was answered between two ticks: this is later still
            boxAt = clock.elapsed();
        search.close();
    });
    click(form->bt_pesquisar);
    TRY_VERIFY(!Frm_pesquisa);
    qInfo("search on a silent server: Escape at %.2f s, the error box at %.2f s: %s",
          double(escapeAt) / 1000.0, double(boxAt) / 1000.0, qPrintable(m_dialogs->seen().join(u'|')));
    QCOMPARE(m_dialogs->seen().size(), 1);
    QVERIFY(boxAt > 0);
    if (escape) {
        QCOMPARE(m_dialogs->takeSeen(), QStringList{cancelled});
        QVERIFY(escapeAt > 0);
        QVERIFY2(boxAt - escapeAt < 1000, "the click went on after Escape");
    } else {
        m_dialogs->takeSeen();
        QVERIFY2(boxAt < (15 + timeoutSeconds + 2) * 1000, "the click waited past one budget");
    }
    form.reset();
    Frm_cadastro = nullptr;
}

// The primary stops and the standby is promoted between two commands: the next read and
// the next save reach the new primary without a word.
void CommandWait::failoverBetweenCommands()
{
    std::optional<PrivatePostgres> pair;
    const QString problem = startPostgresPair(pair);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
    TestDatabase db;
    fillRegister(db);
    db.exportToEnvironment();
    qputenv("CADASTRO_SERVER", "127.0.0.1,127.0.0.1");
    qputenv("CADASTRO_PORT", QStringLiteral("%1,%2").arg(pair->port()).arg(pair->standbyPort()).toUtf8());
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    click(form->bt_novo);
    click(form->bt_cancelar);
    m_dialogs->takeSeen();

    QVERIFY2(pair->stop(), qPrintable(pair->lastOutput()));
    QVERIFY2(pair->promoteStandby(), qPrintable(pair->lastOutput()));
    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{refreshed});
    m_dialogs->takeSeen();
    QVERIFY(pressAccelerator(form->bt_novo));
    typeInto(form->db_cod, QStringLiteral("77"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    form.reset();
    Frm_cadastro = nullptr;
    qunsetenv("CADASTRO_SERVER");
    qunsetenv("CADASTRO_PORT");
    pair.reset();
    m_server->exportForTestDatabase();
}

QTEST_MAIN(CommandWait)
#include "test_command_wait.moc"
