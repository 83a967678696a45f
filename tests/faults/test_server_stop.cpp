// The PostgreSQL server goes away while the user works: every command that needs it shows
// the driver's message and keeps what the user typed; nothing is written twice or lost once
// the server is back. The server is this test's own, so stopping it disturbs nobody.

#include "Application.h"
#include "DBEdit.h"
#include "DBGrid.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "RecordChangeNotice.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QApplication>
#include <QTest>
#include <memory>
#include <optional>

namespace
{

const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString refreshed = QStringLiteral("notice: Registro atualizado com sucesso!");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");
const QString askDelete = QStringLiteral("question: Deseja excluir este registro?");

const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");

// Only error boxes: each must carry a message from the driver (never empty, never the
// dataset's own "Q_Cadastro:" failures).
void verifyDriverErrors(const QStringList &seen, int expected)
{
    QCOMPARE(seen.size(), expected);
    for (const QString &box : seen) {
        qInfo("shown: %s", qPrintable(box));
        QVERIFY2(box.startsWith(QStringLiteral("error: ")), qPrintable(box));
        QVERIFY2(box.size() > 12, qPrintable(box));
        QVERIFY2(!box.contains(QStringLiteral("Q_Cadastro")), qPrintable(box));
    }
}

QStringList boxTexts(const TFrm_cadastro &form)
{
    return {form.id->text(), form.db_cod->text(), form.DBEdit2->text(), form.DBEdit3->text(),
            form.DBEdit4->text()};
}

} // namespace

class ServerStop : public QObject
{
    Q_OBJECT

private:
    // A register with the fixture rows and the record form on it, browsing row 1.
    std::unique_ptr<TFrm_cadastro> openForm(const TestDatabase &db);

    std::optional<PrivatePostgres> m_server;
    DialogAnswerer *m_dialogs = nullptr;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void saveWhileServerDown_data();
    void saveWhileServerDown();
    void deleteWhileServerDown();
    void refreshWhileServerDown();
    void searchWhileServerDown();
    void startWithServerDown();
    void changeNoticeQuietWhileServerDown();
};

void ServerStop::initTestCase()
{
    qputenv("CADASTRO_TEST_BACKEND", "postgres");
    m_server.emplace();
    if (!m_server->started())
        QSKIP(qPrintable(QStringLiteral("no private PostgreSQL server: ") + m_server->lastOutput()));
    m_server->exportForTestDatabase();
}

void ServerStop::cleanupTestCase()
{
    m_server.reset();
}

void ServerStop::init()
{
    m_dialogs = new DialogAnswerer;
}

void ServerStop::cleanup()
{
    delete m_dialogs;
    m_dialogs = nullptr;
    Frm_cadastro = nullptr;
    // A failed case may have left the server down: the next one starts with it up.
    if (m_server && m_server->started())
        (void)m_server->start();
}

std::unique_ptr<TFrm_cadastro> ServerStop::openForm(const TestDatabase &db)
{
    fillRegister(db);
    auto form = showRecordForm(db, m_dialogs);
    click(form->bt_novo);
    click(form->bt_cancelar);
    form->Q_Cadastro->First();
    m_dialogs->takeSeen();
    return form;
}

void ServerStop::saveWhileServerDown_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("boxes");    // what the boxes show while typed and after saving
    QTest::addColumn<QStringList>("expected"); // the table after the save

    QTest::newRow("editing") << "edit" << QStringList{"1", "10", "RIO DE JANEIROX", "GALEAO", "50"}
                             << QStringList{"1|10|RIO DE JANEIROX|GALEAO|50", row2, row5};
    QTest::newRow("inserting") << "insert" << QStringList{"3", "77", "RECIFE", "", ""}
                               << QStringList{row1, row2, "3|77|RECIFE|<null>|<null>", row5};
}

// "&Gravar" while the server is down: the driver's message each time, the typed values
// kept; once the server is back the row is written, exactly once.
void ServerStop::saveWhileServerDown()
{
    QFETCH(QString, state);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, expected);

    TestDatabase db;
    auto form = openForm(db);
    if (state == QLatin1String("edit")) {
        QVERIFY(pressAccelerator(form->bt_editar));
        typeInto(form->DBEdit2, QStringLiteral("x"));
        QCOMPARE(m_dialogs->takeSeen(), QStringList{askEdit});
    } else {
        QVERIFY(pressAccelerator(form->bt_novo));
        typeInto(form->db_cod, QStringLiteral("77"));
        typeInto(form->DBEdit2, QStringLiteral("recife"));
    }
    QCOMPARE(stateName(*form->Q_Cadastro), state);
    QCOMPARE(boxTexts(*form), boxes);

    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));
    for (int attempt = 0; attempt < 2; ++attempt) { // the lost link, then the refused reconnection
        QVERIFY(pressAccelerator(form->bt_gravar));
        TRY_COMPARE(m_dialogs->seen().size(), 1);
        verifyDriverErrors(m_dialogs->takeSeen(), 1);
        QCOMPARE(stateName(*form->Q_Cadastro), state);
        QCOMPARE(boxTexts(*form), boxes);
    }
    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));

    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(boxTexts(*form), boxes);
    QCOMPARE(freshRows(db), expected);
}

void ServerStop::deleteWhileServerDown()
{
    TestDatabase db;
    auto form = openForm(db);
    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));
    QVERIFY(pressAccelerator(form->bt_deletar));
    TRY_COMPARE(m_dialogs->seen().size(), 2);
    QStringList seen = m_dialogs->takeSeen();
    QCOMPARE(seen.takeFirst(), askDelete);
    verifyDriverErrors(seen, 1);
    QCOMPARE(form->Q_Cadastro->RecordCount(), 3);
    QCOMPARE(boxTexts(*form), (QStringList{"1", "10", "RIO DE JANEIRO", "GALEAO", "50"}));

    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));
    QCOMPARE(freshRows(db), (QStringList{row1, row2, row5}));
    QVERIFY(pressAccelerator(form->bt_deletar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{askDelete});
    m_dialogs->takeSeen();
    QCOMPARE(form->Q_Cadastro->RecordCount(), 2);
    QCOMPARE(freshRows(db), (QStringList{row2, row5}));
}

// "&Atualizar" while down: the message, the rows still shown; once back, the re-read
// brings what another desk changed meanwhile. From editing, the pending change survives.
void ServerStop::refreshWhileServerDown()
{
    TestDatabase db;
    auto form = openForm(db);
    QVERIFY(pressAccelerator(form->bt_editar));
    typeInto(form->DBEdit3, QStringLiteral("!"));
    m_dialogs->takeSeen();
    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));

    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(m_dialogs->seen().size(), 1);
    verifyDriverErrors(m_dialogs->takeSeen(), 1);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QCOMPARE(form->DBEdit3->text(), QStringLiteral("GALEAO!"));

    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));
    QCOMPARE(execFresh(db, QStringLiteral(
                               "update CadastroCompanhiaAerea2 set cidadeSede = 'BRASILIA DF' where id = 5")),
             QString());
    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{refreshed});
    m_dialogs->takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(form->DBEdit3->text(), QStringLiteral("GALEAO!"));
    QCOMPARE(freshRows(db), (QStringList{"1|10|RIO DE JANEIRO|GALEAO!|50", row2, "5|30|BRASILIA DF|JK|20"}));
    form->Q_Cadastro->Last();
    QCOMPARE(form->DBEdit2->text(), QStringLiteral("SAO PAULO"));
    form->Q_Cadastro->Prior();
    QCOMPARE(form->DBEdit2->text(), QStringLiteral("BRASILIA DF"));
}

void ServerStop::searchWhileServerDown()
{
    TestDatabase db;
    auto form = openForm(db);
    TFrm_pesquisa search(form.get());
    Frm_pesquisa = &search;
    search.setWindowModality(Qt::ApplicationModal);
    search.show();
    QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &search; }));
    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));

    search.cb_opcao->setCurrentIndex(1);
    QTest::mouseClick(search.ed_pesquisa, Qt::LeftButton);
    QTest::keyClicks(search.ed_pesquisa, QStringLiteral("SAO PAULO"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(pressAccelerator(search.bt_pesquisar));
        TRY_COMPARE(m_dialogs->seen().size(), 1);
        verifyDriverErrors(m_dialogs->takeSeen(), 1);
        QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("closed"));
        QCOMPARE(search.DBGrid1->model()->rowCount(), 0);
    }
    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));
    QVERIFY(pressAccelerator(search.bt_pesquisar));
    TRY_COMPARE(search.DBGrid1->model()->rowCount(), 1);
    QCOMPARE(m_dialogs->takeSeen(), QStringList());
    QCOMPARE(form->Q_Cadastro->RecordCount(), 1);
    search.close();
    Frm_pesquisa = nullptr;
}

// A program started while the server is down shows the message, then its form; the first
// command after the server is back works.
void ServerStop::startWithServerDown()
{
    TestDatabase db;
    fillRegister(db);
    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));
    db.exportToEnvironment();
    // The creation handler connects to the register's database name; the test server holds
    // this program's own database, which the set-up is then pointed at, as the user would.
    auto form = std::make_unique<TFrm_cadastro>();
    guarded([&] { form->SetupConnection(db.databaseName()); });
    Frm_cadastro = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    TRY_COMPARE(m_dialogs->seen().size(), 2);
    verifyDriverErrors(m_dialogs->takeSeen(), 2);
    QVERIFY(form->isVisible());
    QVERIFY(pressAccelerator(form->bt_novo));
    TRY_COMPARE(m_dialogs->seen().size(), 1);
    verifyDriverErrors(m_dialogs->takeSeen(), 1);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("closed"));

    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));
    QVERIFY(pressAccelerator(form->bt_novo));
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
    QCOMPARE(form->id->text(), QStringLiteral("3"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(freshRows(db), (QStringList{row1, row2, "3|<null>|<null>|<null>|<null>", row5}));
}

// The record watch while the server is down: no box, no notice, the form untouched; once the
// server is back the watch connects again by itself and sees the next change made elsewhere.
void ServerStop::changeNoticeQuietWhileServerDown()
{
    using namespace std::chrono_literals;
    TestDatabase db;
    auto form = openForm(db);
    form->lb_outraMesa->watch()->setPollInterval(500ms);
    QTest::qWait(1000); // the watch has connected and looked once
    QVERIFY(m_server->stop());
    QTest::qWait(3000);
    QCOMPARE(m_dialogs->seen(), QStringList());
    QVERIFY(form->lb_outraMesa->isHidden());
    QCOMPARE(boxTexts(*form), (QStringList{"1", "10", "RIO DE JANEIRO", "GALEAO", "50"}));

    QVERIFY(m_server->start());
    const auto otherTool = db.connect();
    execOn(*otherTool, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 11 WHERE id = 1"));
    TRY_VERIFY_WITH_TIMEOUT(form->lb_outraMesa->isVisible(), 10000);
    QCOMPARE(form->lb_outraMesa->text(), TRecordChangeNotice::changedText());
    QCOMPARE(m_dialogs->seen(), QStringList());
}

QTEST_MAIN(ServerStop)
#include "test_server_stop.moc"
