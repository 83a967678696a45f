// The record form on a PostgreSQL primary with a streaming standby, both named in the
// server setting: the primary dies while the user edits, the desk (reading from the
// standby) refuses the save before sending it, and once the standby is promoted "&Gravar"
// saves there, with no restart and no change of settings. The pair is this test's own.

#include "ADOConnection.h"
#include "DBEdit.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <optional>

namespace
{

const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");

QString readOnlyRefusal()
{
    return QStringLiteral("error: ") +
           QCoreApplication::translate(
               "PostgresEngine",
               "The main server is not answering, so the register is read-only for now: nothing was changed. "
               "It becomes writable again by itself once the main server answers.");
}

const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row3 = QStringLiteral("3|77|RECIFE|<null>|<null>");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");

QStringList boxTexts(const TFrm_cadastro &form)
{
    return {form.id->text(), form.db_cod->text(), form.DBEdit2->text(), form.DBEdit3->text(),
            form.DBEdit4->text()};
}

// The rows as the server on `port` holds them (a standby answers reads).
QStringList rowsOn(const TestDatabase &db, int port)
{
    qputenv("CADASTRO_TEST_PG_PORT", QByteArray::number(port));
    return freshRows(db);
}

} // namespace

class FailoverForm : public QObject
{
    Q_OBJECT

private:
    std::optional<PrivatePostgres> m_pair;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void saveReachesThePromotedStandby();
};

void FailoverForm::initTestCase()
{
    const QString problem = startPostgresPair(m_pair);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
}

void FailoverForm::cleanupTestCase()
{
    m_pair.reset(); // stops both servers whatever happened
}

void FailoverForm::saveReachesThePromotedStandby()
{
    TestDatabase db;
    fillRegister(db);
    DialogAnswerer dialogs;
    // The settings as a user writes them for the pair: both servers, a port for each.
    db.exportToEnvironment();
    qputenv("CADASTRO_SERVER", "127.0.0.1,127.0.0.1");
    qputenv("CADASTRO_PORT", QStringLiteral("%1,%2").arg(m_pair->port()).arg(m_pair->standbyPort()).toUtf8());
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(dialogs.takeSeen(), QStringList());

    // A new row saved on the primary is on the standby too (synchronous replication).
    QVERIFY(pressAccelerator(form->bt_novo));
    typeInto(form->db_cod, QStringLiteral("77"));
    typeInto(form->DBEdit2, QStringLiteral("recife"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(dialogs.seen(), QStringList{saved});
    dialogs.takeSeen();
    TRY_COMPARE(rowsOn(db, m_pair->standbyPort()), (QStringList{row1, row2, row3, row5}));

    form->Q_Cadastro->First();
    QVERIFY(pressAccelerator(form->bt_editar));
    typeInto(form->DBEdit2, QStringLiteral(" rj"));
    QCOMPARE(dialogs.takeSeen(), QStringList{askEdit});
    const QStringList typed{"1", "10", "RIO DE JANEIRO RJ", "GALEAO", "50"};
    QCOMPARE(boxTexts(*form), typed);

    QVERIFY2(m_pair->stop(), qPrintable(m_pair->lastOutput()));
    // The link to the dead primary fails before anything is sent; the desk goes on with the
    // standby, which it only reads from: the save is refused and the typed values stay.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(pressAccelerator(form->bt_gravar));
        TRY_COMPARE(dialogs.seen().size(), 1);
        const QStringList seen = dialogs.takeSeen();
        QCOMPARE(seen, QStringList{readOnlyRefusal()});
        QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
        QCOMPARE(boxTexts(*form), typed);
    }
    QVERIFY(form->Conexao->readOnlyServer());
    QCOMPARE(rowsOn(db, m_pair->standbyPort()), (QStringList{row1, row2, row3, row5}));

    // Once promoted, the standby takes the background look's writable login: the desk
    // leaves read-only by itself and the next "&Gravar" saves there.
    QVERIFY2(m_pair->promoteStandby(), qPrintable(m_pair->lastOutput()));
    TRY_VERIFY_WITH_TIMEOUT(!form->Conexao->readOnlyServer(), 75000);
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(dialogs.seen(), QStringList{saved});
    dialogs.takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(boxTexts(*form), typed);
    QCOMPARE(rowsOn(db, m_pair->standbyPort()),
             (QStringList{"1|10|RIO DE JANEIRO RJ|GALEAO|50", row2, row3, row5}));

    form.reset();
    Frm_cadastro = nullptr;
}

QTEST_MAIN(FailoverForm)
#include "test_failover_form.moc"
