// The record form's seven commands, pressed with their Alt accelerators from each state
// of the register: what the user is shown and what the database holds afterwards.

#include "ADOQuery.h"
#include "DBEdit.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "U_Cadastro.h"

#include <QTest>

namespace
{

// Drives the record form through each of its seven commands from five starting states, and checks
// the dialogs shown, the id box, the dataset state and the stored rows. formIn builds each
// starting state by pressing buttons in a fixed order over a TestDatabase. commandButton finds the
// button to press by its caption. Expected dialogs are prefixed strings ("error:", "question:",
// "notice:") in the same form as the DialogAnswerer's record of what it saw. Rows are pipe-joined
// column values, with <null> for an empty field.
const QString closedError =
    QStringLiteral("error: Q_Cadastro: Cannot perform this operation on a closed dataset.");
const QString emptyError =
    QStringLiteral("error: Q_Cadastro: Cannot perform this operation on an empty dataset.");
const QString modeError = QStringLiteral("error: Q_Cadastro: Dataset not in edit or insert mode.");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");
const QString askDelete = QStringLiteral("question: Deseja excluir este registro?");
const QString askQuit = QStringLiteral("question: Deseja sair do sistema?");
const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString refreshed = QStringLiteral("notice: Registro atualizado com sucesso!");

// row2Changed is what the "editing" state leaves pending: the "x" typed into DBEdit2 is stored in
// capitals after SAO PAULO. newRow3 is what Novo inserts, with only the id filled in.
const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row2Changed = QStringLiteral("2|20|SAO PAULOX|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");
const QString newRow3 = QStringLiteral("3|<null>|<null>|<null>|<null>");

// Matches the full caption, accelerator ampersand included, so "&Novo" finds bt_novo; when no
// button matches, the result is nullptr.
QAbstractButton *commandButton(const TFrm_cadastro &form, const QString &command)
{
    for (QAbstractButton *button : {form.bt_novo, form.bt_editar, form.bt_deletar, form.bt_gravar,
                                    form.bt_cancelar, form.bt_atualizar, form.bt_sair})
        if (button->text() == command)
            return button;
    return nullptr;
}

} // namespace

class RecordCommands : public QObject
{
    Q_OBJECT

private:
    // Brings a new form over a register holding the fixture rows (none for "empty") into
    // one of the states a command can meet.
    std::unique_ptr<TFrm_cadastro> formIn(const QString &state, const TestDatabase &db,
                                          DialogAnswerer &dialogs);

private slots:
    void commandInEachState_data();
    void commandInEachState();
    void refusedConfirmationChangesNothing_data();
    void refusedConfirmationChangesNothing();
};

// Each state builds on the one before. "closed" only shows the form. "inserting" presses Novo.
// "browsing" then presses Cancelar, which leaves the register open on id 2. "editing" then presses
// Editar and types into DBEdit2.
std::unique_ptr<TFrm_cadastro> RecordCommands::formIn(const QString &state, const TestDatabase &db,
                                                      DialogAnswerer &dialogs)
{
    if (state != QLatin1String("empty"))
        fillRegister(db);
    auto form = showRecordForm(db, &dialogs);
    if (state == QLatin1String("closed"))
        return form;
    click(form->bt_novo);
    if (state == QLatin1String("inserting"))
        return form;
    click(form->bt_cancelar);
    if (state == QLatin1String("editing")) {
        click(form->bt_editar);
        typeInto(form->DBEdit2, QStringLiteral("x"));
    }
    // Drains the Editar question raised while building the state, so each test starts with an
    // empty dialog list, which commandInEachState checks before pressing anything.
    dialogs.takeSeen();
    return form;
}

void RecordCommands::commandInEachState_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("startState");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("idBox");
    QTest::addColumn<QString>("endState");
    QTest::addColumn<QStringList>("rows");

    const QStringList fixture{row1, row2, row5};
    const QStringList fixtureChanged{row1, row2Changed, row5};
    const QStringList fixtureWithNew{row1, row2, newRow3, row5};
    const QStringList withoutRow2{row1, row5};
    const QStringList none;

    // Tags each row "<command> from <state>" and fills the first two columns; the caller streams
    // the other four.
    auto row = [](const char *command, const char *state) -> QTestData & {
        return QTest::addRow("%s from %s", command, state) << command << state;
    };

    // The new id is one more than that of the last row the server returns (2), not the highest.
    row("&Novo", "closed") << none << "3"
                           << "insert" << fixture;
    // An empty register has no last row, so the first id is 1.
    row("&Novo", "empty") << none << "1"
                          << "insert" << none;
    row("&Novo", "browsing") << none << "3"
                             << "insert" << fixture;
    // Novo while editing first saves the pending change, so row 2 is stored as SAO PAULOX.
    row("&Novo", "editing") << none << "3"
                            << "insert" << fixtureChanged;
    // Novo while inserting first saves the pending row 3, then offers 3 + 1 = 4.
    row("&Novo", "inserting") << none << "4"
                              << "insert" << fixtureWithNew;

    // The question is asked before the operation fails, so both dialogs appear, in that order.
    row("&Editar", "closed") << QStringList{askEdit, closedError} << ""
                             << "closed" << fixture;
    // Editar on an empty register ends in insert mode with a blank id box.
    row("&Editar", "empty") << QStringList{askEdit} << ""
                            << "insert" << none;
    row("&Editar", "browsing") << QStringList{askEdit} << "2"
                               << "edit" << fixture;
    row("&Editar", "editing") << QStringList{askEdit} << "2"
                              << "edit" << fixture;
    row("&Editar", "inserting") << QStringList{askEdit} << "3"
                                << "insert" << fixture;

    row("&Deletar", "closed") << QStringList{askDelete, closedError} << ""
                              << "closed" << fixture;
    row("&Deletar", "empty") << QStringList{askDelete, emptyError} << ""
                             << "browse" << none;
    // Deleting the current row, id 2, leaves the cursor on id 5.
    row("&Deletar", "browsing") << QStringList{askDelete} << "5"
                                << "browse" << withoutRow2;
    row("&Deletar", "editing") << QStringList{askDelete} << "5"
                               << "browse" << withoutRow2;
    // Deleting while inserting discards the unsaved row 3 and goes back to id 2; nothing is
    // removed from the table.
    row("&Deletar", "inserting") << QStringList{askDelete} << "2"
                                 << "browse" << fixture;

    // Gravar outside edit or insert mode reports the mode error and writes nothing.
    row("&Gravar", "closed") << QStringList{modeError} << ""
                             << "closed" << fixture;
    row("&Gravar", "empty") << QStringList{modeError} << ""
                            << "browse" << none;
    row("&Gravar", "browsing") << QStringList{modeError} << "2"
                               << "browse" << fixture;
    row("&Gravar", "editing") << QStringList{saved} << "2"
                              << "browse" << fixtureChanged;
    row("&Gravar", "inserting") << QStringList{saved} << "3"
                                << "browse" << fixtureWithNew;

    row("&Cancelar", "closed") << none << ""
                               << "closed" << fixture;
    row("&Cancelar", "empty") << none << ""
                              << "browse" << none;
    row("&Cancelar", "browsing") << none << "2"
                                 << "browse" << fixture;
    row("&Cancelar", "editing") << none << "2"
                                << "browse" << fixture;
    row("&Cancelar", "inserting") << none << "2"
                                  << "browse" << fixture;

    // Atualizar on a closed dataset fails; in the editing and inserting states below, the pending
    // row is saved before the notice.
    row("&Atualizar", "closed") << QStringList{closedError} << ""
                                << "closed" << fixture;
    row("&Atualizar", "empty") << QStringList{refreshed} << ""
                               << "browse" << none;
    row("&Atualizar", "browsing") << QStringList{refreshed} << "2"
                                  << "browse" << fixture;
    row("&Atualizar", "editing") << QStringList{refreshed} << "2"
                                 << "browse" << fixtureChanged;
    row("&Atualizar", "inserting") << QStringList{refreshed} << "3"
                                   << "browse" << fixtureWithNew;

    // Leaving writes nothing that was not saved; the window closes.
    for (const char *state : {"closed", "empty", "browsing", "editing", "inserting"})
        row("&Sair", state) << QStringList{askQuit} << ""
                            << "gone" << (qstrcmp(state, "empty") == 0 ? none : fixture);
}

// Runs one row of the table: it builds the start state, presses the command's accelerator once,
// then compares the outcome.
void RecordCommands::commandInEachState()
{
    QFETCH(QString, command);
    QFETCH(QString, startState);
    QFETCH(QStringList, dialogs);
    QFETCH(QString, idBox);
    QFETCH(QString, endState);
    QFETCH(QStringList, rows);

    TestDatabase db;
    DialogAnswerer answerer;
    auto form = formIn(startState, db, answerer);
    QVERIFY(answerer.seen().isEmpty());

    QVERIFY(pressAccelerator(commandButton(*form, command)));

    // The dialog lists are joined with newlines so that a mismatch prints both whole sequences.
    QCOMPARE(answerer.seen().join(QLatin1Char('\n')), dialogs.join(QLatin1Char('\n')));
    // "gone" means the window has closed, so the id box and dataset state are not checked.
    if (endState == QLatin1String("gone")) {
        QVERIFY(!form->isVisible());
    } else {
        QVERIFY(form->isVisible());
        QCOMPARE(form->id->text(), idBox);
        QCOMPARE(stateName(*form->Q_Cadastro), endState);
    }
    QCOMPARE(db.rows(), rows);

    // Ending the run never writes what is pending.
    form.reset();
    QCOMPARE(db.rows(), rows);
}

void RecordCommands::refusedConfirmationChangesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("question");
    QTest::newRow("&Editar") << "&Editar" << askEdit;
    QTest::newRow("&Deletar") << "&Deletar" << askDelete;
    QTest::newRow("&Sair") << "&Sair" << askQuit;
}

// Answers No to the confirmation of Editar, Deletar or Sair, from the browsing state on id 2, and
// expects the form, its state, the id box and the table to be unchanged.
void RecordCommands::refusedConfirmationChangesNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, question);

    TestDatabase db;
    DialogAnswerer answerer;
    auto form = formIn(QStringLiteral("browsing"), db, answerer);

    answerer.queue({DialogAnswerer::No});
    QVERIFY(pressAccelerator(commandButton(*form, command)));

    QCOMPARE(answerer.seen(), QStringList{question});
    QVERIFY(form->isVisible());
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(form->id->text(), QStringLiteral("2"));
    QCOMPARE(db.rows(), (QStringList{row1, row2, row5}));
}

QTEST_MAIN(RecordCommands)
#include "test_record_commands.moc"
