// The record form's notice that the record it shows was changed or deleted elsewhere: two
// real desks on one register (this form and a dataset on a connection of its own), or the
// register changed by another tool (the test's own database connection), on each engine.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "DBEdit.h"
#include "DataSource.h"
#include "FormDriver.h"
#include "RecordChangeNotice.h"
#include "TestDatabase.h"
#include "Translations.h"
#include "TryWait.h"
#include "U_Cadastro.h"

#include <QDir>
#include <QLocale>
#include <QTest>

using namespace std::chrono_literals;

namespace
{

// Generous bounds for what the watch promises within 2 s (10 s for a poll shortened here).
constexpr int noticeTimeoutMs = 8000;
// How long a test waits to see that no notice comes: longer than a SQLite look (1 s), a
// notification's way and the shortened poll.
constexpr int quietMs = 2500;
constexpr auto shortPoll = 500ms;

// Another desk of this program: its own connection and register dataset.
struct OtherDesk {
    explicit OtherDesk(const TestDatabase &db) : connection(db.connect())
    {
        query.setConnection(connection.get());
        query.SQL().Add(QStringLiteral("select * from CadastroCompanhiaAerea2"));
        id = query.addIntegerField(QStringLiteral("id"));
        query.addIntegerField(QStringLiteral("codigo"));
        city = query.addStringField(QStringLiteral("cidadeSede"), 100);
        query.addStringField(QStringLiteral("aeroportoSede"), 100);
        query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        source.setDataSet(&query);
        query.Open();
    }
    void moveTo(int wanted)
    {
        query.First();
        while (id->AsInteger() != wanted && !query.Eof())
            query.Next();
        QCOMPARE(id->AsInteger(), wanted);
    }
    void changeCity(int rowId, const QString &value)
    {
        moveTo(rowId);
        query.Edit();
        city->setAsString(value);
        query.Post();
    }
    void remove(int rowId)
    {
        moveTo(rowId);
        query.Delete();
    }

    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TDataSource source;
    TField *id = nullptr;
    TField *city = nullptr;
};

bool isPostgres()
{
    return TestDatabase::backend() == Backend::Postgres;
}

} // namespace

class ChangeNotice : public QObject
{
    Q_OBJECT

private:
    // The form over the fixture register, browsing its last row (id 2), with no box seen.
    std::unique_ptr<TFrm_cadastro> browsingForm(const TestDatabase &db, DialogAnswerer &dialogs);

private slots:
    void initTestCase() { Translations::install(); } // the notice in the desk's language
    void changeElsewhereShowsNotice_data();
    void changeElsewhereShowsNotice();
    void noticeWhileEditingKeepsTypedValues();
    void ownSaveShowsNone();
    void failedLooksStaySilent();
    void noticeIsReadAndNeverFocused();
};

std::unique_ptr<TFrm_cadastro> ChangeNotice::browsingForm(const TestDatabase &db, DialogAnswerer &dialogs)
{
    fillRegister(db);
    auto form = showRecordForm(db, &dialogs);
    click(form->bt_novo);
    click(form->bt_cancelar);
    dialogs.takeSeen();
    return form;
}

void ChangeNotice::changeElsewhereShowsNotice_data()
{
    QTest::addColumn<bool>("byDesk"); // another desk of this program, else another tool
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("expected");
    const QString changed = TRecordChangeNotice::changedText();
    const QString deleted = TRecordChangeNotice::deletedText();
    QTest::newRow("another desk changes it") << true << false << changed;
    QTest::newRow("another desk deletes it") << true << true << deleted;
    QTest::newRow("another tool changes it") << false << false << changed;
    QTest::newRow("another tool deletes it") << false << true << deleted;
}

// The notice comes without a box and without taking the focus; "&Atualizar" shows the
// record as stored and the notice goes.
void ChangeNotice::changeElsewhereShowsNotice()
{
    QFETCH(bool, byDesk);
    QFETCH(bool, deleting);
    QFETCH(QString, expected);
    TestDatabase db;
    DialogAnswerer dialogs;
    auto form = browsingForm(db, dialogs);
    RecordWatch &watch = *form->lb_outraMesa->watch();
    // Between desks on PostgreSQL the notification brings it: the poll keeps its 10 s.
    if (!(byDesk && isPostgres()))
        watch.setPollInterval(shortPoll);
    QCOMPARE(form->id->text(), QStringLiteral("2"));
    QVERIFY(form->lb_outraMesa->isHidden());
    QTest::qWait(300); // the watch reads the shown row once before the change
    QWidget *const focused = QApplication::focusWidget();
    QVERIFY(focused);

    if (byDesk) {
        OtherDesk other(db);
        if (deleting)
            other.remove(2);
        else
            other.changeCity(2, QStringLiteral("CAMPINAS"));
    } else {
        db.exec(deleting ? QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 2")
                         : QStringLiteral(
                               "UPDATE CadastroCompanhiaAerea2 SET cidadeSede = 'CAMPINAS' WHERE id = 2"));
    }

    TRY_VERIFY_WITH_TIMEOUT(form->lb_outraMesa->isVisible(), noticeTimeoutMs);
    QCOMPARE(form->lb_outraMesa->text(), expected);
    if (byDesk && isPostgres())
        QVERIFY(watch.listening());
    QCOMPARE(dialogs.seen(), QStringList());
    QCOMPARE(QApplication::focusWidget(), focused);
    QCOMPARE(form->DBEdit2->text(), QStringLiteral("SAO PAULO")); // nothing changed under the user

    click(form->bt_atualizar);
    QCOMPARE(dialogs.takeSeen(), QStringList{QStringLiteral("notice: Registro atualizado com sucesso!")});
    QVERIFY(form->lb_outraMesa->isHidden());
    if (!deleting)
        QCOMPARE(form->DBEdit2->text(), QStringLiteral("CAMPINAS"));
    else
        QVERIFY(form->id->text() != QStringLiteral("2"));
    QTest::qWait(quietMs); // and it stays away: the record shown is the one stored
    QVERIFY(form->lb_outraMesa->isHidden());
}

// While the user edits the record the notice comes too: the typed values, the state and
// the focus stay as they were.
void ChangeNotice::noticeWhileEditingKeepsTypedValues()
{
    TestDatabase db;
    DialogAnswerer dialogs;
    auto form = browsingForm(db, dialogs);
    form->lb_outraMesa->watch()->setPollInterval(shortPoll);
    click(form->bt_editar);
    typeInto(form->DBEdit3, QStringLiteral("X"));
    QCOMPARE(dialogs.takeSeen(), QStringList{QStringLiteral("question: Deseja alterar este registro?")});
    // The question box has gone: the form is the active window again, as on a desktop.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->DBEdit3->setFocus(Qt::MouseFocusReason);

    OtherDesk(db).changeCity(2, QStringLiteral("CAMPINAS"));
    TRY_VERIFY_WITH_TIMEOUT(form->lb_outraMesa->isVisible(), noticeTimeoutMs);
    QCOMPARE(form->lb_outraMesa->text(), TRecordChangeNotice::changedText());
    QCOMPARE(dialogs.seen(), QStringList());
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QCOMPARE(form->DBEdit3->text(), QStringLiteral("GUARULHOSX"));
    QCOMPARE(form->DBEdit2->text(), QStringLiteral("SAO PAULO"));
    QCOMPARE(QApplication::focusWidget(), form->DBEdit3);
}

// A desk's own saves (a change, then a new row) never raise the notice at that desk, while
// the other desk that shows the row is told.
void ChangeNotice::ownSaveShowsNone()
{
    TestDatabase db;
    DialogAnswerer dialogs;
    auto form = browsingForm(db, dialogs);
    form->lb_outraMesa->watch()->setPollInterval(shortPoll);
    auto otherForm = std::make_unique<TFrm_cadastro>(); // a second desk in the same program
    click(otherForm->bt_novo);
    click(otherForm->bt_cancelar);
    otherForm->lb_outraMesa->watch()->setPollInterval(shortPoll);
    otherForm->lb_outraMesa->watch()->setWindowActive(true);
    QCOMPARE(otherForm->id->text(), QStringLiteral("2"));

    click(form->bt_editar);
    typeInto(form->DBEdit2, QStringLiteral("X"));
    click(form->bt_gravar);
    QCOMPARE(dialogs.takeSeen(), (QStringList{QStringLiteral("question: Deseja alterar este registro?"),
                                              QStringLiteral("notice: Registro salvo com sucesso!")}));
    TRY_VERIFY_WITH_TIMEOUT(otherForm->lb_outraMesa->isVisibleTo(otherForm.get()), noticeTimeoutMs);
    QTest::qWait(quietMs);
    QVERIFY(form->lb_outraMesa->isHidden());

    click(form->bt_novo);
    typeInto(form->DBEdit2, QStringLiteral("NATAL"));
    click(form->bt_gravar);
    QCOMPARE(dialogs.takeSeen(), QStringList{QStringLiteral("notice: Registro salvo com sucesso!")});
    QTest::qWait(quietMs);
    QVERIFY(form->lb_outraMesa->isHidden());
}

// The watch's reads failing (the register's table gone for a while) show nothing, and the
// watch finds the next change once the table is back.
void ChangeNotice::failedLooksStaySilent()
{
    TestDatabase db;
    DialogAnswerer dialogs;
    auto form = browsingForm(db, dialogs);
    form->lb_outraMesa->watch()->setPollInterval(shortPoll);
    QTest::qWait(300);
    db.exec(QStringLiteral("ALTER TABLE CadastroCompanhiaAerea2 RENAME TO Cadastro_fora"));
    QTest::qWait(quietMs);
    QCOMPARE(dialogs.seen(), QStringList());
    QVERIFY(form->lb_outraMesa->isHidden());

    db.exec(QStringLiteral("ALTER TABLE Cadastro_fora RENAME TO CadastroCompanhiaAerea2"));
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET quantidadeDeAvioes = 81 WHERE id = 2"));
    TRY_VERIFY_WITH_TIMEOUT(form->lb_outraMesa->isVisible(), noticeTimeoutMs);
    QCOMPARE(dialogs.seen(), QStringList());
}

// A screen reader finds the notice by its name and text; Tab never stops on it.
void ChangeNotice::noticeIsReadAndNeverFocused()
{
    TestDatabase db;
    DialogAnswerer dialogs;
    auto form = browsingForm(db, dialogs);
    form->lb_outraMesa->watch()->setPollInterval(shortPoll);
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 21 WHERE id = 2"));
    TRY_VERIFY_WITH_TIMEOUT(form->lb_outraMesa->isVisible(), noticeTimeoutMs);
    QVERIFY(!form->lb_outraMesa->accessibleName().isEmpty());
    QCOMPARE(form->lb_outraMesa->accessibleDescription(), TRecordChangeNotice::changedText());
    QCOMPARE(form->lb_outraMesa->focusPolicy(), Qt::NoFocus);
    for (int i = 0; i < 14; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != form->lb_outraMesa);
    }

    // For the guides: the form with its notice, in the language the test runs in.
    const QString path = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("record-form-notice-%1.png").arg(QLocale().name()));
    QVERIFY(form->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

QTEST_MAIN(ChangeNotice)
#include "test_change_notice.moc"
