// Two desks on the same register, each with its own record form and connection: a save of
// a row that the other desk changed meanwhile merges what only the other desk changed and
// settles a real conflict (or a row deleted elsewhere) in one dialog, never losing typed
// values unless the user chooses so; a delete of a changed row is refused with the
// dataset's message; a save that would change more than one row changes none; a save that
// waits on the other desk's lock fails after the command time-out and saves once the lock
// is gone.

#include "ADOConnection.h"
#include "DBEdit.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "Translations.h"
#include "TryWait.h"
#include "U_Cadastro.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTextDocumentFragment>
#include <memory>

namespace
{

const QString changedElsewhere = QStringLiteral(
    "dialog: Another desk changed this record while you were editing it. These fields differ:");
const QString deletedElsewhere =
    QStringLiteral("dialog: Another desk deleted this record while you were editing it.");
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

// Answers the settling dialog: keeps its field table as plain text in `details`, then
// clicks the button with the caption `answer`, or presses the key "Enter" or "Escape".
std::function<void(QMessageBox *)> answerSettling(const QString &answer, QString *details)
{
    return [answer, details](QMessageBox *box) {
        *details = QTextDocumentFragment::fromHtml(box->informativeText()).toPlainText();
        if (answer == QLatin1String("Enter") || answer == QLatin1String("Escape")) {
            QWidget *target = box->focusWidget() ? box->focusWidget() : box;
            QTest::keyClick(target, answer == QLatin1String("Enter") ? Qt::Key_Return : Qt::Key_Escape);
            return;
        }
        for (QAbstractButton *button : box->buttons())
            if (button->text() == answer) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        box->reject();
    };
}

} // namespace

class TwoDesks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void saveSettledWithTheOtherDesk_data();
    void saveSettledWithTheOtherDesk();
    void screenshotOfTheSettlingDialog();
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

void TwoDesks::saveSettledWithTheOtherDesk_data()
{
    QTest::addColumn<QString>("otherDesk"); // what desk A does to row 1 before desk B saves
    QTest::addColumn<QString>("answer");    // desk B's answer to the dialog ("" none shown)
    QTest::addColumn<QStringList>("seen");  // the boxes desk B's save showed
    QTest::addColumn<QStringList>("table"); // the table afterwards
    QTest::addColumn<QString>("state");     // desk B's dataset afterwards
    QTest::addColumn<QString>("city");      // desk B's city box afterwards

    const QString mineRow = QStringLiteral("1|10|RIO DE JANEIRO B|GALEAO|50");
    const QStringList theirs{"1|10|RIO DE JANEIRO A|GALEAO|50", row2, row5};
    const QString mine = QStringLiteral("RIO DE JANEIRO B");
    QTest::newRow("unrelated fields merge without a box")
        << "count"
        << "" << QStringList{saved} << QStringList{"1|10|RIO DE JANEIRO B|GALEAO|501", row2, row5} << "browse"
        << mine;
    QTest::newRow("a reflexive Enter keeps editing")
        << "city"
        << "Enter" << QStringList{changedElsewhere} << theirs << "edit" << mine;
    QTest::newRow("Escape keeps editing")
        << "city"
        << "Escape" << QStringList{changedElsewhere} << theirs << "edit" << mine;
    QTest::newRow("store mine") << "city"
                                << "Store mine" << QStringList{changedElsewhere, saved}
                                << QStringList{mineRow, row2, row5} << "browse" << mine;
    QTest::newRow("use the other desk's")
        << "city"
        << "Use the other desk's" << QStringList{changedElsewhere} << theirs << "edit"
        << "RIO DE JANEIRO A";
    QTest::newRow("deleted elsewhere: save as new") << "delete"
                                                    << "Save as new" << QStringList{deletedElsewhere, saved}
                                                    << QStringList{mineRow, row2, row5} << "browse" << mine;
    QTest::newRow("deleted elsewhere: discard")
        << "delete"
        << "Discard" << QStringList{deletedElsewhere} << QStringList{row2, row5} << "browse"
        << "";
    QTest::newRow("deleted elsewhere: Escape keeps editing")
        << "delete"
        << "Escape" << QStringList{deletedElsewhere} << QStringList{row2, row5} << "edit" << mine;
}

void TwoDesks::saveSettledWithTheOtherDesk()
{
    QFETCH(QString, otherDesk);
    QFETCH(QString, answer);
    QFETCH(QStringList, seen);
    QFETCH(QStringList, table);
    QFETCH(QString, state);
    QFETCH(QString, city);

    browseFirstRow(*m_deskA);
    browseFirstRow(*m_deskB);
    editCity(*m_deskB, *m_dialogs, QStringLiteral(" b"));

    if (otherDesk == QLatin1String("delete")) {
        QVERIFY(pressAccelerator(m_deskA->bt_deletar));
        TRY_COMPARE(m_dialogs->seen(), QStringList{askDelete});
    } else {
        QVERIFY(pressAccelerator(m_deskA->bt_editar));
        if (otherDesk == QLatin1String("city"))
            typeInto(m_deskA->DBEdit2, QStringLiteral(" a"));
        else
            typeInto(m_deskA->DBEdit4, QStringLiteral("1"));
        QVERIFY(pressAccelerator(m_deskA->bt_gravar));
        TRY_COMPARE(m_dialogs->seen(), (QStringList{askEdit, saved}));
    }
    m_dialogs->takeSeen();

    QString details;
    if (!answer.isEmpty())
        m_dialogs->queue(answerSettling(answer, &details));
    QVERIFY(pressAccelerator(m_deskB->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), seen);
    QTest::qWait(50); // no second box after the dialog
    QCOMPARE(m_dialogs->takeSeen(), seen);
    QCOMPARE(m_db->rows(), table);
    QCOMPARE(stateName(*m_deskB->Q_Cadastro), state);
    if (!city.isEmpty())
        QCOMPARE(m_deskB->DBEdit2->text(), city);
    if (otherDesk == QLatin1String("city")) // the pair, by the form's labels, with the three versions
        QCOMPARE(details.simplified(),
                 QStringLiteral("Field As read Yours Other desk's Cidade sede RIO DE JANEIRO "
                                "RIO DE JANEIRO B RIO DE JANEIRO A Aeroporto sede GALEAO "
                                "GALEAO GALEAO"));
    if (state != QLatin1String("edit"))
        return;
    // Still editing: "&Gravar" stores the values in the form; a conflict left unsettled
    // asks again.
    const bool asksAgain = answer == QLatin1String("Enter") || answer == QLatin1String("Escape");
    if (asksAgain)
        m_dialogs->queue(answerSettling(otherDesk == QLatin1String("delete") ? QStringLiteral("Save as new")
                                                                             : QStringLiteral("Store mine"),
                                        &details));
    QVERIFY(pressAccelerator(m_deskB->bt_gravar));
    TRY_COMPARE(m_dialogs->seen().size(), asksAgain ? 2 : 1);
    QCOMPARE(m_dialogs->takeSeen().last(), saved);
    QCOMPARE(m_db->rows().first(), QStringLiteral("1|10|%1|GALEAO|50").arg(city));
}

// The settling dialog as the desk meets it, for the guides (in the desktop's language):
// save-conflict-<locale>.png beside the test program.
void TwoDesks::screenshotOfTheSettlingDialog()
{
    Translations::install();
    browseFirstRow(*m_deskA);
    browseFirstRow(*m_deskB);
    editCity(*m_deskB, *m_dialogs, QStringLiteral(" b"));
    execOn(*m_deskA->Conexao, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET cidadeSede = 'NITEROI', "
                                             "quantidadeDeAvioes = 52 WHERE id = 1"));
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("save-conflict-%1.png").arg(QLocale::system().name()));
    bool grabbed = false;
    m_dialogs->queue([&](QMessageBox *box) {
        QTest::qWait(100);
        grabbed = box->grab().save(path);
        box->reject();
    });
    QVERIFY(pressAccelerator(m_deskB->bt_gravar));
    TRY_VERIFY(grabbed);
    qInfo("screenshot: %s", qPrintable(path));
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
