// Two desks on the same register, each with its own record form and connection: a save or
// a delete of a row that the other desk changed meanwhile is refused with the dataset's
// message, keeps the user's values and never overwrites the other desk's change; a save
// that would change more than one row changes none; a save that waits on the other desk's
// lock fails after the command time-out and saves once the lock is gone.

#include "ADOConnection.h"
#include "DBEdit.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <memory>

namespace
{

const QString notLocated = QStringLiteral(
    "error: Row cannot be located for updating. Some values may have been changed since it was last read.");
const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");
const QString askDelete = QStringLiteral("question: Deseja excluir este registro?");
constexpr int timeoutSeconds = 2;
const QString timedOut = QStringLiteral("error: The server did not answer within 2 seconds.");

const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");

// Opens the register on a desk and goes to its first row (id 1).
void browseFirstRow(TFrm_cadastro &desk)
{
    click(desk.bt_novo);
    click(desk.bt_cancelar);
    desk.Q_Cadastro->First();
}

// "&Editar" answered OK, then `text` typed at the end of the city box.
void editCity(TFrm_cadastro &desk, DialogAnswerer &dialogs, const QString &text)
{
    QVERIFY(pressAccelerator(desk.bt_editar));
    typeInto(desk.DBEdit2, text);
    QCOMPARE(dialogs.takeSeen(), QStringList{askEdit});
}

} // namespace

class TwoDesks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void secondSaveIsRefused_data();
    void secondSaveIsRefused();
    void deleteOfChangedRowIsRefused();
    void sameValuesTwiceChangeNothing_data();
    void sameValuesTwiceChangeNothing();
    void saveWaitingOnALockTimesOut();

private:
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<DialogAnswerer> m_dialogs;
    std::unique_ptr<TFrm_cadastro> m_deskA;
    std::unique_ptr<TFrm_cadastro> m_deskB;
};

void TwoDesks::initTestCase()
{
    qputenv("CADASTRO_COMMAND_TIMEOUT", QByteArray::number(timeoutSeconds));
}

void TwoDesks::init()
{
    m_db = std::make_unique<TestDatabase>();
    fillRegister(*m_db);
    m_dialogs = std::make_unique<DialogAnswerer>();
    m_deskA = showRecordForm(*m_db, m_dialogs.get());
    m_deskB = showRecordForm(*m_db, m_dialogs.get());
    QVERIFY(m_deskA->Conexao != m_deskB->Conexao);
    QVERIFY(m_deskA->Conexao->Connected() && m_deskB->Conexao->Connected());
    m_dialogs->takeSeen();
}

void TwoDesks::cleanup()
{
    m_deskB.reset();
    m_deskA.reset();
    Frm_cadastro = nullptr;
    m_dialogs.reset();
    m_db.reset();
}

void TwoDesks::secondSaveIsRefused_data()
{
    QTest::addColumn<QString>("otherDesk"); // what desk A does to row 1 before desk B saves
    QTest::addColumn<QStringList>("table"); // the table afterwards

    QTest::newRow("other desk changed the row")
        << "change" << QStringList{"1|10|RIO DE JANEIRO A|GALEAO|50", row2, row5};
    QTest::newRow("other desk deleted the row") << "delete" << QStringList{row2, row5};
}

void TwoDesks::secondSaveIsRefused()
{
    QFETCH(QString, otherDesk);
    QFETCH(QStringList, table);

    browseFirstRow(*m_deskA);
    browseFirstRow(*m_deskB);
    editCity(*m_deskB, *m_dialogs, QStringLiteral(" b"));

    if (otherDesk == QLatin1String("change")) {
        editCity(*m_deskA, *m_dialogs, QStringLiteral(" a"));
        QVERIFY(pressAccelerator(m_deskA->bt_gravar));
        TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
        m_dialogs->takeSeen();
    } else {
        QVERIFY(pressAccelerator(m_deskA->bt_deletar));
        TRY_COMPARE(m_dialogs->seen(), QStringList{askDelete});
        m_dialogs->takeSeen();
    }
    QCOMPARE(m_db->rows(), table);

    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(pressAccelerator(m_deskB->bt_gravar));
        TRY_COMPARE(m_dialogs->seen(), QStringList{notLocated});
        m_dialogs->takeSeen();
        QCOMPARE(stateName(*m_deskB->Q_Cadastro), QStringLiteral("edit"));
        QCOMPARE(m_deskB->DBEdit2->text(), QStringLiteral("RIO DE JANEIRO B"));
        QCOMPARE(m_db->rows(), table);
    }
    // Desk B can still leave its change and see desk A's.
    QVERIFY(pressAccelerator(m_deskB->bt_cancelar));
    QCOMPARE(m_db->rows(), table);
}

void TwoDesks::deleteOfChangedRowIsRefused()
{
    browseFirstRow(*m_deskA);
    browseFirstRow(*m_deskB);
    editCity(*m_deskA, *m_dialogs, QStringLiteral(" a"));
    QVERIFY(pressAccelerator(m_deskA->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();

    QVERIFY(pressAccelerator(m_deskB->bt_deletar));
    TRY_COMPARE(m_dialogs->seen(), (QStringList{askDelete, notLocated}));
    m_dialogs->takeSeen();
    QCOMPARE(m_deskB->Q_Cadastro->RecordCount(), 3);
    QCOMPARE(m_deskB->DBEdit2->text(), QStringLiteral("RIO DE JANEIRO"));
    QCOMPARE(m_db->rows(), (QStringList{"1|10|RIO DE JANEIRO A|GALEAO|50", row2, row5}));
}

void TwoDesks::sameValuesTwiceChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("save")
        << "&Gravar"
        << "error: Row cannot be located for updating: more than one row matches its values; "
           "nothing was changed.";
    QTest::newRow("delete") << "&Deletar"
                            << "error: Row cannot be located for deleting: more than one row matches its "
                               "values; nothing was deleted.";
}

// A table without a key can hold the same row twice; a save or delete of one of them
// would touch both, so it is refused and the table stays as it was.
void TwoDesks::sameValuesTwiceChangeNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, message);

    m_deskA.reset();
    m_deskB.reset();
    m_db->exec(QStringLiteral("DROP TABLE CadastroCompanhiaAerea2"));
    m_db->exec(QStringLiteral("CREATE TABLE CadastroCompanhiaAerea2 (id INT, codigo INT, cidadeSede "
                              "VARCHAR(100), aeroportoSede VARCHAR(100), quantidadeDeAvioes INT)"));
    const QString twin = QStringLiteral("7|70|NATAL|AUGUSTO SEVERO|3");
    for (int i = 0; i < 2; ++i)
        m_db->exec(QStringLiteral(
            "INSERT INTO CadastroCompanhiaAerea2 VALUES (7, 70, 'NATAL', 'AUGUSTO SEVERO', 3)"));
    m_deskA = showRecordForm(*m_db, m_dialogs.get());
    m_dialogs->takeSeen();
    browseFirstRow(*m_deskA);

    if (command == QLatin1String("&Gravar")) {
        editCity(*m_deskA, *m_dialogs, QStringLiteral(" RN"));
        QVERIFY(pressAccelerator(m_deskA->bt_gravar));
        TRY_COMPARE(m_dialogs->seen(), QStringList{message});
        m_dialogs->takeSeen();
        QCOMPARE(stateName(*m_deskA->Q_Cadastro), QStringLiteral("edit"));
        QCOMPARE(m_deskA->DBEdit2->text(), QStringLiteral("NATAL RN"));
    } else {
        QVERIFY(pressAccelerator(m_deskA->bt_deletar));
        TRY_COMPARE(m_dialogs->seen(), (QStringList{askDelete, message}));
        m_dialogs->takeSeen();
        QCOMPARE(m_deskA->Q_Cadastro->RecordCount(), 2);
    }
    QCOMPARE(m_db->rows(), (QStringList{twin, twin}));
}

// Another session holds row 1 in an open transaction (on SQLite: the file's write lock).
// Desk B's save waits on it: a live server that does not answer in time, or a locked
// file (the box then names the file that the other desk holds). It fails after the
// command time-out, keeps the values, and saves once the lock goes.
void TwoDesks::saveWaitingOnALockTimesOut()
{
    browseFirstRow(*m_deskB);
    editCity(*m_deskB, *m_dialogs, QStringLiteral(" b"));

    TADOConnection &other = *m_deskA->Conexao;
    execOn(other, QStringLiteral("BEGIN"));
    execOn(other, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET quantidadeDeAvioes = 51 WHERE id = 1"));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(pressAccelerator(m_deskB->bt_gravar));
    TRY_COMPARE_WITH_TIMEOUT(m_dialogs->seen().size(), 1, 30000);
    const double seconds = double(clock.elapsed()) / 1000.0;
    qInfo("save waiting on a lock: the error box came after %.2f s", seconds);
    const QString lockedFile =
        QStringLiteral("error: The register file %1 is in use by another program, which holds it locked; "
                       "nothing was changed. Try again in a moment.")
            .arg(m_db->settings().sqliteFile);
    QCOMPARE(m_dialogs->takeSeen(),
             QStringList{TestDatabase::backend() == Backend::Sqlite ? lockedFile : timedOut});
    QVERIFY(seconds >= timeoutSeconds - 0.1 && seconds < timeoutSeconds + 3.0);
    QCOMPARE(stateName(*m_deskB->Q_Cadastro), QStringLiteral("edit"));
    QCOMPARE(m_deskB->DBEdit2->text(), QStringLiteral("RIO DE JANEIRO B"));

    execOn(other, QStringLiteral("ROLLBACK"));
    QCOMPARE(m_db->rows(), (QStringList{row1, row2, row5}));
    QVERIFY(pressAccelerator(m_deskB->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    m_dialogs->takeSeen();
    QCOMPARE(m_db->rows(), (QStringList{"1|10|RIO DE JANEIRO B|GALEAO|50", row2, row5}));
}

QTEST_MAIN(TwoDesks)
#include "test_two_desks.moc"
