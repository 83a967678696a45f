// Statements the server refuses: a clashing id on a new row or on a changed row, and a
// delete or update that a rule of the database forbids. The user sees the server's own
// message, keeps what was typed, and a corrected record saves once.

#include "DBEdit.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"

#include <QTest>

namespace
{

const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");
const QString askDelete = QStringLiteral("question: Deseja excluir este registro?");

const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");

// The engine's words for a clashing key, and for a rule that raised our message.
QString clashWords()
{
    return TestDatabase::backend() == Backend::Postgres
               ? QStringLiteral("duplicate key value violates unique constraint")
               : QStringLiteral("UNIQUE constraint failed");
}

const QString ruleMessage = QStringLiteral("registro protegido");

// A rule that refuses deleting or changing the row with id 1, raising ruleMessage.
void protectRowOne(const TestDatabase &db, const QString &operation)
{
    if (TestDatabase::backend() == Backend::Postgres) {
        QCOMPARE(
            execFresh(db,
                      QStringLiteral(
                          "CREATE OR REPLACE FUNCTION cadastro_protect() RETURNS trigger LANGUAGE plpgsql AS "
                          "$$BEGIN RAISE EXCEPTION '%1'; END$$")
                          .arg(ruleMessage)),
            QString());
        QCOMPARE(
            execFresh(db,
                      QStringLiteral(
                          "CREATE TRIGGER cadastro_protect BEFORE %1 ON CadastroCompanhiaAerea2 FOR EACH ROW "
                          "WHEN (OLD.id = 1) EXECUTE FUNCTION cadastro_protect()")
                          .arg(operation)),
            QString());
    } else {
        QCOMPARE(execFresh(db, QStringLiteral("CREATE TRIGGER cadastro_protect BEFORE %1 ON "
                                              "CadastroCompanhiaAerea2 WHEN OLD.id = 1 BEGIN SELECT "
                                              "RAISE(ABORT, '%2'); END")
                                   .arg(operation, ruleMessage)),
                 QString());
    }
}

void dropRule(const TestDatabase &db)
{
    db.exec(TestDatabase::backend() == Backend::Postgres
                ? QStringLiteral("DROP TRIGGER cadastro_protect ON CadastroCompanhiaAerea2")
                : QStringLiteral("DROP TRIGGER cadastro_protect"));
}

// Replaces the text of a bound box as the user does: select all, type.
void retype(TDBEdit *box, const QString &text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    selectAllIn(box);
    QTest::keyClicks(box, text);
}

} // namespace

class Refused : public QObject
{
    Q_OBJECT

private slots:
    void clashingId_data();
    void clashingId();
    void ruleRefusesDelete();
    void ruleRefusesUpdate();
};

void Refused::clashingId_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("table"); // after the corrected save

    QTest::newRow("new record") << "insert" << QStringList{row1, row2, row5, "9|44|CUIABA|<null>|<null>"};
    QTest::newRow("changed id") << "edit" << QStringList{row1, row5, "9|20|CUIABA|GUARULHOS|80"};
}

void Refused::clashingId()
{
    QFETCH(QString, state);
    QFETCH(QStringList, table);

    TestDatabase db;
    fillRegister(db);
    DialogAnswerer dialogs;
    auto form = showRecordForm(db, &dialogs);
    QVERIFY(pressAccelerator(form->bt_novo));
    if (state == QLatin1String("insert")) {
        typeInto(form->db_cod, QStringLiteral("44"));
    } else {
        click(form->bt_cancelar); // browsing the last row the server returned: id 2
        QVERIFY(pressAccelerator(form->bt_editar));
    }
    retype(form->DBEdit2, QStringLiteral("cuiaba"));
    retype(form->id, QStringLiteral("5"));
    dialogs.takeSeen();
    const QStringList typed{form->id->text(), form->db_cod->text(), form->DBEdit2->text()};

    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(pressAccelerator(form->bt_gravar));
        TRY_COMPARE(dialogs.seen().size(), 1);
        const QString box = dialogs.takeSeen().constFirst();
        QVERIFY2(box.startsWith(QStringLiteral("error: ")) && box.contains(clashWords()), qPrintable(box));
        QCOMPARE(stateName(*form->Q_Cadastro), state);
        QCOMPARE((QStringList{form->id->text(), form->db_cod->text(), form->DBEdit2->text()}), typed);
        QCOMPARE(db.rows(), (QStringList{row1, row2, row5}));
    }
    retype(form->id, QStringLiteral("9"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(dialogs.seen(), QStringList{saved});
    dialogs.takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(db.rows(), table);
}

void Refused::ruleRefusesDelete()
{
    TestDatabase db;
    fillRegister(db);
    protectRowOne(db, QStringLiteral("DELETE"));
    DialogAnswerer dialogs;
    auto form = showRecordForm(db, &dialogs);
    click(form->bt_novo);
    click(form->bt_cancelar);
    form->Q_Cadastro->First();
    dialogs.takeSeen();

    QVERIFY(pressAccelerator(form->bt_deletar));
    TRY_COMPARE(dialogs.seen().size(), 2);
    const QStringList seen = dialogs.takeSeen();
    QCOMPARE(seen[0], askDelete);
    QVERIFY2(seen[1].startsWith(QStringLiteral("error: ")) && seen[1].contains(ruleMessage),
             qPrintable(seen[1]));
    QCOMPARE(form->Q_Cadastro->RecordCount(), 3);
    QCOMPARE(form->DBEdit2->text(), QStringLiteral("RIO DE JANEIRO"));
    QCOMPARE(db.rows(), (QStringList{row1, row2, row5}));

    dropRule(db);
    QVERIFY(pressAccelerator(form->bt_deletar));
    TRY_COMPARE(dialogs.seen(), QStringList{askDelete});
    dialogs.takeSeen();
    QCOMPARE(db.rows(), (QStringList{row2, row5}));
}

void Refused::ruleRefusesUpdate()
{
    TestDatabase db;
    fillRegister(db);
    protectRowOne(db, QStringLiteral("UPDATE"));
    DialogAnswerer dialogs;
    auto form = showRecordForm(db, &dialogs);
    click(form->bt_novo);
    click(form->bt_cancelar);
    form->Q_Cadastro->First();
    QVERIFY(pressAccelerator(form->bt_editar));
    retype(form->DBEdit4, QStringLiteral("51"));
    dialogs.takeSeen();

    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(dialogs.seen().size(), 1);
    const QString box = dialogs.takeSeen().constFirst();
    QVERIFY2(box.startsWith(QStringLiteral("error: ")) && box.contains(ruleMessage), qPrintable(box));
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QCOMPARE(form->DBEdit4->text(), QStringLiteral("51"));
    QCOMPARE(db.rows(), (QStringList{row1, row2, row5}));

    dropRule(db);
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(dialogs.seen(), QStringList{saved});
    dialogs.takeSeen();
    QCOMPARE(db.rows(), (QStringList{"1|10|RIO DE JANEIRO|GALEAO|51", row2, row5}));
}

QTEST_MAIN(Refused)
#include "test_refused.moc"
