// Bad input, as users give it: pasted or typed into the integer boxes and grid cells,
// over-long text, characters the register's code page lacks, SQL-looking search text,
// and a broken settings file. Each is refused with its message or stored exactly as
// shown; nothing is ever silently changed and the table holds only what was accepted.

#include "DBEdit.h"
#include "DBGrid.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace
{

// The dialog text the DialogAnswerer records after a successful save.
const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
// The fixture rows in TestDatabase::rows() form, ids 1, 2 and 5; every refused case checks that
// the table still holds exactly these.
const QString row1 = QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50");
const QString row2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString row5 = QStringLiteral("5|30|BRASILIA|JK|20");

// The record form over the fixture rows, editing row 1 ("&Editar" answered OK).
struct EditingDesk {
    EditingDesk()
    {
        // "&Novo" then "&Cancelar" opens the register, so First() and "&Editar" act on row 1;
        // takeSeen drops the setup's dialogs so each test sees only its own.
        fillRegister(db);
        form = showRecordForm(db, &dialogs);
        click(form->bt_novo);
        click(form->bt_cancelar);
        form->Q_Cadastro->First();
        click(form->bt_editar);
        dialogs.takeSeen();
    }
    ~EditingDesk()
    {
        // The search form, created over the record form, is released first, and both global
        // pointers are cleared so later code sees no freed form.
        search.reset();
        Frm_pesquisa = nullptr;
        form.reset();
        Frm_cadastro = nullptr;
    }
    // The search form over the register, listing every row.
    TFrm_pesquisa &openSearch()
    {
        search = std::make_unique<TFrm_pesquisa>(form.get());
        Frm_pesquisa = search.get();
        // Made application-modal, and the test waits until it is active so that key events reach
        // it; a timeout only warns.
        search->setWindowModality(Qt::ApplicationModal);
        search->show();
        if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == search.get(); }))
            qWarning("the search form did not become active");
        return *search;
    }

    // Declared first, so the database exists before the forms and outlives them.
    TestDatabase db;
    DialogAnswerer dialogs;
    std::unique_ptr<TFrm_cadastro> form;
    std::unique_ptr<TFrm_pesquisa> search;
};

void searchBy(TFrm_pesquisa &search, int option, const QString &text)
{
    // An option of -1 clears the choice, which with an empty text lists every row; 0 searches by
    // code and 1 by city in the cases below.
    search.cb_opcao->setCurrentIndex(option);
    search.ed_pesquisa->setFocus();
    search.ed_pesquisa->selectAll();
    // The old text is cleared with Delete and the new text typed one key at a time, so the box's
    // keystroke filter sees every character.
    QTest::keyClick(search.ed_pesquisa, Qt::Key_Delete);
    typeEach(search.ed_pesquisa, text);
    QCOMPARE(search.ed_pesquisa->text(), text);
    QVERIFY(pressAccelerator(search.bt_pesquisar));
}

void addIntegerCases()
{
    // Shared by the box and grid-cell tests, so both entry paths must refuse and accept the same
    // texts.
    QTest::addColumn<QString>("input");
    // Given as rows() shows it; "<null>" means clearing the field stores NULL.
    QTest::addColumn<QString>("stored"); // the codigo stored; empty when refused

    const auto refused = [](const char *input) {
        QTest::addRow("refused \"%s\"", input) << QString::fromLatin1(input) << QString();
    };
    const auto accepted = [](const char *input, const char *stored) {
        QTest::addRow("accepted \"%s\"", input) << QString::fromLatin1(input) << QString::fromLatin1(stored);
    };
    refused("abc");
    refused("99999999999");
    // One past the largest 32-bit int is refused, while "-2147483648", the smallest, is accepted
    // below.
    refused("2147483648");
    refused("$FFFFFFFFF");
    // A trailing space is refused, though a leading one (" 12") is accepted.
    refused("12 ");
    refused("0x");
    refused("-");
    refused("+-");
    refused("1 2");
    refused("12abc");
    accepted(" 12", "12");
    accepted("", "<null>");
    accepted("-2147483648", "-2147483648");
    // Eight hex digits are accepted and stored as -1, but nine ("$FFFFFFFFF") are refused.
    accepted("$FFFFFFFF", "-1");
    accepted("0x1F", "31");
    accepted("+007", "7");
}

QString errorFor(const QString &input)
{
    // The input is echoed exactly as typed; for example, "abc" gives "error: 'abc' is not a valid
    // integer value for field 'codigo'".
    return QStringLiteral("error: '%1' is not a valid integer value for field 'codigo'").arg(input);
}

QString gridCell(const TDBGrid &grid, int row, int column)
{
    return grid.model()->index(row, column).data().toString();
}

void openCellEditor(TDBGrid &grid, int row, int column)
{
    const QModelIndex index = grid.model()->index(row, column);
    // The click puts focus on the grid at that cell, and F2 opens its editor, which then holds
    // focus.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
}

} // namespace

class BadInput : public QObject
{
    Q_OBJECT

private slots:
    void pastedIntoIntegerBox_data() { addIntegerCases(); }
    void pastedIntoIntegerBox();
    void pastedIntoIntegerCell_data() { addIntegerCases(); }
    void pastedIntoIntegerCell();
    void textLongerThanTheField();
    void charactersOutsideTheCodePage_data();
    void charactersOutsideTheCodePage();
    void codePageTextIsStoredExactly();
    void sqlLookingSearchText_data();
    void sqlLookingSearchText();
    void badSettingsFile_data();
    void badSettingsFile();
};

void BadInput::pastedIntoIntegerBox()
{
    QFETCH(QString, input);
    QFETCH(QString, stored);

    EditingDesk desk;
    TDBEdit *box = desk.form->db_cod;
    QTest::mouseClick(box, Qt::LeftButton);
    selectAllIn(box);
    // Pasting empty text would change nothing, so the empty case clears the selection with Delete.
    if (input.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        paste(box, input);
    // The box shows bad text unchanged, so any refusal must come at save time.
    QCOMPARE(box->text(), input);
    QVERIFY(pressAccelerator(desk.form->bt_gravar));
    if (stored.isEmpty()) {
        // Refused: exactly one error, the record stays in edit, the box keeps the text for
        // correction and the table is unchanged.
        TRY_COMPARE(desk.dialogs.seen(), QStringList{errorFor(input)});
        desk.dialogs.takeSeen();
        QCOMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("edit"));
        QCOMPARE(box->text(), input);
        QCOMPARE(desk.db.rows(), (QStringList{row1, row2, row5}));
    } else {
        TRY_COMPARE(desk.dialogs.seen(), QStringList{saved});
        desk.dialogs.takeSeen();
        // Accepted: the box shows the stored form, for example "0x1F" as "31" and "<null>" as
        // empty.
        QCOMPARE(box->text(), stored == QLatin1String("<null>") ? QString() : stored);
        QCOMPARE(desk.db.rows(), (QStringList{"1|" + stored + "|RIO DE JANEIRO|GALEAO|50", row2, row5}));
    }
}

void BadInput::pastedIntoIntegerCell()
{
    QFETCH(QString, input);
    QFETCH(QString, stored);

    EditingDesk desk;
    // Leaves the edit that EditingDesk began, so only the grid edit changes the record.
    click(desk.form->bt_cancelar);
    TFrm_pesquisa &search = desk.openSearch();
    searchBy(search, -1, QString());
    TRY_COMPARE(search.DBGrid1->model()->rowCount(), 3);
    openCellEditor(*search.DBGrid1, 0, 1);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(qobject_cast<QLineEdit *>(editor));
    selectAllIn(editor);
    if (input.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        paste(editor, input, PasteKey::ShiftInsert);
    // A grid store shows no dialog on success, unlike "&Gravar" in the box.
    QTest::keyClick(editor, Qt::Key_Return); // stores the cell
    if (stored.isEmpty()) {
        TRY_COMPARE(desk.dialogs.seen(), QStringList{errorFor(input)});
        desk.dialogs.takeSeen();
        // The refused text stays in the open cell editor, to be corrected.
        const auto *open = search.DBGrid1->findChild<QLineEdit *>();
        QVERIFY2(open && open->isVisible(), "the cell editor was closed");
        QCOMPARE(open->text(), input);
        QCOMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("edit"));
        QCOMPARE(desk.db.rows(), (QStringList{row1, row2, row5}));
        return;
    }
    // Moving to another row posts the pending edit; success then shows no dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // a move posts the record
    TRY_COMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(desk.dialogs.takeSeen(), QStringList());
    QCOMPARE(gridCell(*search.DBGrid1, 0, 1), stored == QLatin1String("<null>") ? QString() : stored);
    QCOMPARE(desk.db.rows(), (QStringList{"1|" + stored + "|RIO DE JANEIRO|GALEAO|50", row2, row5}));
}

// A text box and a text cell take at most 100 characters however they come; what the box
// shows is what is stored.
void BadInput::textLongerThanTheField()
{
    EditingDesk desk;
    // DBEdit3 holds the field shown fourth in a row, after the city.
    const QString hundred = QString(100, u'A');
    TDBEdit *box = desk.form->DBEdit3;
    QTest::mouseClick(box, Qt::LeftButton);
    selectAllIn(box);
    paste(box, hundred + u'B'); // 101 characters at once
    // A 101-character paste may be refused or cut down; only the limit is checked here.
    QVERIFY(box->text().size() <= 100);
    selectAllIn(box);
    paste(box, hundred);
    QCOMPARE(box->text(), hundred);
    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClicks(box, QStringLiteral("b")); // a 101st typed character
    QCOMPARE(box->text(), hundred);
    QVERIFY(pressAccelerator(desk.form->bt_gravar));
    TRY_COMPARE(desk.dialogs.seen(), QStringList{saved});
    desk.dialogs.takeSeen();
    QCOMPARE(desk.db.rows(), (QStringList{"1|10|RIO DE JANEIRO|" + hundred + "|50", row2, row5}));

    TFrm_pesquisa &search = desk.openSearch();
    searchBy(search, -1, QString());
    TRY_COMPARE(search.DBGrid1->model()->rowCount(), 3);
    // The id is kept so that the stored row can be found by id rather than by its position in the
    // table.
    const QString editedId = gridCell(*search.DBGrid1, 1, 0);
    const QString before = gridCell(*search.DBGrid1, 1, 2);
    openCellEditor(*search.DBGrid1, 1, 2);
    QWidget *editor = QApplication::focusWidget();
    selectAllIn(editor);
    paste(editor, QString(101, u'C'), PasteKey::CtrlV);
    const QString shown = qobject_cast<QLineEdit *>(editor)->text();
    QCOMPARE(shown, before); // refused whole, as the box refuses it, never cut short
    QTest::keyClick(editor, Qt::Key_Return);
    // Moving up posts the edit, just as moving down does in the other tests.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    TRY_COMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(gridCell(*search.DBGrid1, 1, 2), shown.isEmpty() ? before : shown);
    const QStringList rows = desk.db.rows();
    QCOMPARE(rows.size(), 3);
    bool found = false;
    for (const QString &row : rows) {
        if (row.section(u'|', 0, 0) != editedId)
            continue;
        found = true;
        QCOMPARE(row.section(u'|', 2, 2), shown.isEmpty() ? before : shown); // what was shown is stored
    }
    QVERIFY(found);
}

void BadInput::charactersOutsideTheCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("typed"); // one key at a time; otherwise pasted
    QTest::newRow("emoji typed") << QStringLiteral("\U0001F600") << true;
    // Emoji, CJK and Cyrillic lie outside the code page; the combining U+0303 after "SA" is one
    // case pasted.
    QTest::newRow("CJK typed") << QStringLiteral("東京") << true;
    QTest::newRow("Cyrillic typed") << QStringLiteral("Ж") << true;
    QTest::newRow("emoji pasted") << QStringLiteral("RIO \U0001F600") << false;
    // "Ã" is in the code page, yet the whole paste must be refused, not just the CJK part.
    QTest::newRow("CJK pasted") << QStringLiteral("SÃO 東京") << false;
    QTest::newRow("combining accent pasted") << QStringLiteral("SA\u0303O") << false;
}

// Refused where it is typed or pasted, in the box and in the grid; the table never gets a
// replacement character.
void BadInput::charactersOutsideTheCodePage()
{
    QFETCH(QString, text);
    QFETCH(bool, typed);

    EditingDesk desk;
    TDBEdit *box = desk.form->DBEdit2;
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_End);
    if (typed)
        typeEach(box, text);
    else
        paste(box, text);
    // Nothing is inserted, not even the parts the code page could hold.
    QCOMPARE(box->text(), QStringLiteral("RIO DE JANEIRO"));
    QVERIFY(pressAccelerator(desk.form->bt_gravar));
    // The save still succeeds and stores the row unchanged.
    TRY_COMPARE(desk.dialogs.seen(), QStringList{saved});
    desk.dialogs.takeSeen();
    QCOMPARE(desk.db.rows(), (QStringList{row1, row2, row5}));

    TFrm_pesquisa &search = desk.openSearch();
    searchBy(search, -1, QString());
    TRY_COMPARE(search.DBGrid1->model()->rowCount(), 3);
    openCellEditor(*search.DBGrid1, 0, 3);
    QWidget *editor = QApplication::focusWidget();
    QTest::keyClick(editor, Qt::Key_End);
    if (typed)
        typeEach(editor, text);
    else
        paste(editor, text, PasteKey::ShiftInsert);
    // Grid column 3 holds "GALEAO" in row 0, and it must stay as it was.
    QCOMPARE(qobject_cast<QLineEdit *>(editor)->text(), QStringLiteral("GALEAO"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    TRY_COMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(desk.db.rows(), (QStringList{row1, row2, row5}));
    QCOMPARE(desk.dialogs.takeSeen(), QStringList());
}

// Letters of the code page beyond ASCII go to the server and come back unchanged.
void BadInput::codePageTextIsStoredExactly()
{
    EditingDesk desk;
    TDBEdit *box = desk.form->DBEdit2;
    QTest::mouseClick(box, Qt::LeftButton);
    selectAllIn(box);
    // The box turns letters into capitals ("ÿ" shows as "Ÿ") and keeps "€", since all of them are
    // in the code page.
    typeEach(box, QStringLiteral("são joão € ÿ"));
    const QString shown = box->text();
    QCOMPARE(shown, QStringLiteral("SÃO JOÃO € Ÿ"));
    QVERIFY(pressAccelerator(desk.form->bt_gravar));
    TRY_COMPARE(desk.dialogs.seen(), QStringList{saved});
    desk.dialogs.takeSeen();
    QCOMPARE(desk.db.rows(), (QStringList{"1|10|" + shown + "|GALEAO|50", row2, row5}));
    // "&Atualizar" reads the row back from the server, so an unchanged box proves the round trip.
    QVERIFY(pressAccelerator(desk.form->bt_atualizar));
    TRY_COMPARE(desk.dialogs.seen(), QStringList{"notice: Registro atualizado com sucesso!"});
    desk.dialogs.takeSeen();
    QCOMPARE(box->text(), shown);

    TFrm_pesquisa &search = desk.openSearch();
    // A city search for the exact stored text must find exactly that row.
    searchBy(search, 1, shown);
    TRY_COMPARE(search.DBGrid1->model()->rowCount(), 1);
    QCOMPARE(gridCell(*search.DBGrid1, 0, 2), shown);
}

void BadInput::sqlLookingSearchText_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // the box shown; none when the search runs

    // Quotes, SQL comments, parameter markers (":cod", "?") and LIKE wildcards ("%") must all be
    // taken literally and match no city.
    const QStringList cityTexts = {
        QStringLiteral("' OR 1=1 --"),
        QStringLiteral("SAO PAULO' OR 'a'='a"),
        QStringLiteral("x'; DELETE FROM CadastroCompanhiaAerea2; --"),
        QStringLiteral("'; DROP TABLE CadastroCompanhiaAerea2; --"),
        QStringLiteral("\" OR \"\"=\""),
        QStringLiteral(":cod"),
        QStringLiteral("%"),
        QStringLiteral("SAO%"),
        QStringLiteral("\\'"),
        QStringLiteral("BRASILIA /*"),
        QStringLiteral("?"),
    };
    for (const QString &text : cityTexts)
        QTest::addRow("city %s", qPrintable(text)) << 1 << text << QString();
    // Code searches must parse as integers, so SQL-looking text there gets an error box instead of
    // a search.
    QTest::newRow("code 1 OR 1=1") << 0 << QStringLiteral("1 OR 1=1")
                                   << QStringLiteral("error: '1 OR 1=1' is not a valid integer value.");
    QTest::newRow("code 10; DELETE") << 0 << QStringLiteral("10; DELETE FROM CadastroCompanhiaAerea2")
                                     << QStringLiteral("error: '10; DELETE FROM CadastroCompanhiaAerea2' "
                                                       "is not a valid integer value.");
}

// Search text is a value, never SQL: it finds nothing and changes nothing.
void BadInput::sqlLookingSearchText()
{
    QFETCH(int, option);
    QFETCH(QString, text);
    QFETCH(QString, error);

    EditingDesk desk;
    click(desk.form->bt_cancelar);
    TFrm_pesquisa &search = desk.openSearch();
    searchBy(search, option, text);
    if (error.isEmpty()) {
        // The search ran: the dataset browses and no dialog is shown.
        TRY_COMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("browse"));
        QCOMPARE(desk.dialogs.takeSeen(), QStringList());
    } else {
        TRY_COMPARE(desk.dialogs.seen(), QStringList{error});
        desk.dialogs.takeSeen();
        // The refused search leaves the dataset closed.
        QCOMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("closed"));
    }
    // The grid is empty either way, and the table still holds all three rows.
    QCOMPARE(search.DBGrid1->model()->rowCount(), 0);
    QCOMPARE(desk.db.rows(), (QStringList{row1, row2, row5}));
}

void BadInput::badSettingsFile_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QStringList>("named"); // words the message must hold

    QTest::newRow("unknown backend") << "backend=mysql\n"
                                     << QStringList{"backend", "mysql", "odbc, sqlite or postgres"};
    QTest::newRow("port too large") << "backend=postgres\nport=99999\n" << QStringList{"port", "99999"};
    QTest::newRow("port not a number") << "backend=postgres\nport=abc\n" << QStringList{"port", "abc"};
    QTest::newRow("negative port") << "backend=postgres\nport=-5\n" << QStringList{"port", "-5"};
    QTest::newRow("not a settings file") << "[broken\n=\n\x01\x02" << QStringList{"settings file"};
    QTest::newRow("misspelt key") << "bakend=sqlite\n" << QStringList{"settings file", "Line 1", "bakend"};
    QTest::newRow("section header") << "[cadastro]\nbackend=sqlite\n"
                                    << QStringList{"settings file", "Line 1", "[cadastro]"};
}

// A broken settings file: a clear message naming the setting, and the form still shows;
// the next command reports it again instead of doing anything else.
void BadInput::badSettingsFile()
{
    QFETCH(QString, ini);
    QFETCH(QStringList, named);

    QTemporaryDir home;
    // Each case gets its own home with cadastro.ini under XDG_CONFIG_HOME.
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/cadastro"))));
    QFile file(home.filePath(QStringLiteral("config/cadastro/cadastro.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini.toUtf8());
    file.close();
    // These variables are cleared, so the broken file alone decides what the form reports.
    for (const char *variable : {"CADASTRO_BACKEND", "CADASTRO_SERVER", "CADASTRO_PORT", "CADASTRO_USER",
                                 "CADASTRO_PASSWORD", "CADASTRO_ODBC_DRIVER", "CADASTRO_SQLITE_FILE"})
        qunsetenv(variable);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    // Points the system-wide config folders at a path that does not exist, so only the test's file
    // is read.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.filePath(QStringLiteral("xdg"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));

    DialogAnswerer dialogs;
    TFrm_cadastro form;
    Frm_cadastro = &form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Showing the form must produce exactly one error box.
    TRY_COMPARE(dialogs.seen().size(), 1);
    const QString box = dialogs.takeSeen().constFirst();
    QVERIFY2(box.startsWith(QStringLiteral("error: ")), qPrintable(box));
    for (const QString &word : named)
        QVERIFY2(box.contains(word), qPrintable(box));
    QVERIFY(form.isVisible());
    QVERIFY(pressAccelerator(form.bt_novo));
    // The next command shows the same message again and leaves the dataset closed.
    TRY_COMPARE(dialogs.seen(), QStringList{box});
    dialogs.takeSeen();
    QCOMPARE(stateName(*form.Q_Cadastro), QStringLiteral("closed"));
    Frm_cadastro = nullptr;
}

// QTEST_MAIN creates the QApplication that the widgets need, then runs each slot along with its
// _data rows.
QTEST_MAIN(BadInput)
#include "test_bad_input.moc"
