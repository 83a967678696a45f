// The search form as its user meets it: opened from the record form, searching the real
// register by code, by city or for everything, the chooser's completion, the keyboard,
// and the grid's in-place editing of the shared register record.

#include "ADOQuery.h"
#include "DBEdit.h"
#include "DBGrid.h"
#include "DBGridModel.h"
#include "DBNavigator.h"
#include "Field.h"
#include "FormDriver.h"
#include "GridCellEditor.h"
#include "GridWidthsFile.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <functional>
#include <memory>

namespace
{

const QStringList fixtureRows = {
    QStringLiteral("1|12|RIO DE JANEIRO|SANTOS DUMONT|6"),
    QStringLiteral("2|20|SAO PAULO|CONGONHAS|141"),
    QStringLiteral("3|12|SAO PAULO|GUARULHOS|48"),
    QStringLiteral("4|30|BRASILIA|JK|10"),
};

void fillFixture(const TestDatabase &db)
{
    for (const QString &row : fixtureRows) {
        const QStringList v = row.split(u'|');
        db.exec(QStringLiteral("insert into CadastroCompanhiaAerea2 values (%1, %2, '%3', '%4', %5)")
                    .arg(v[0], v[1], v[2], v[3], v[4]));
    }
}

// The grid's rows as it shows them, cells joined by "|".
QStringList gridRows(const TDBGrid &grid)
{
    const QAbstractItemModel *model = grid.model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        rows << cells.join(u'|');
    }
    return rows;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Sends keys to whatever has the focus, one at a time (the focus moves into a cell
// editor after the first typed character). "\b" is Backspace, "\n" Enter.
void typeKeys(const QString &text)
{
    for (QChar c : text) {
        QWidget *target = QApplication::focusWidget();
        QVERIFY(target);
        if (c == u'\b')
            QTest::keyClick(target, Qt::Key_Backspace);
        else if (c == u'\n')
            QTest::keyClick(target, Qt::Key_Return);
        else if (c.unicode() > 0x7F) // a letter of a keyboard layout: its text, no key of its own
            for (QTest::KeyAction action : {QTest::Press, QTest::Release})
                QTest::sendKeyEvent(action, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        else
            QTest::keyClicks(target, QString(c));
    }
}

void key(Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, which, modifiers);
}

// A register over the fixture rows, the record form on it, and a search form over that.
struct Session {
    explicit Session(bool samples = false) : db(samples)
    {
        if (!samples)
            fillFixture(db);
        record = showRecordForm(db, &dialogs);
    }
    ~Session()
    {
        search.reset();
        Frm_pesquisa = nullptr;
        record.reset();
        Frm_cadastro = nullptr;
    }
    TFrm_pesquisa &openSearch()
    {
        search = std::make_unique<TFrm_pesquisa>(record.get());
        Frm_pesquisa = search.get();
        search->setWindowModality(Qt::ApplicationModal); // as ShowModal() shows it, without its loop
        search->show();
        // (a dialog counts as active while its parent is: wait for the dialog itself)
        if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == search.get(); }))
            qWarning("the search form did not become active");
        return *search;
    }
    TADOQuery &query() const { return *record->Q_Cadastro; }

    TestDatabase db;
    DialogAnswerer dialogs;
    std::unique_ptr<TFrm_cadastro> record;
    std::unique_ptr<TFrm_pesquisa> search;
};

// Chooses the option by typing into the chooser (after clearing it), types the search
// text and presses "&Pesquisar" with its accelerator.
void runSearch(TFrm_pesquisa &form, const QString &optionKeys, const QString &text)
{
    QTest::mouseClick(form.cb_opcao->lineEdit(), Qt::LeftButton);
    QTest::keyClick(form.cb_opcao->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.cb_opcao->lineEdit(), Qt::Key_Delete);
    typeKeys(optionKeys);
    QTest::mouseClick(form.ed_pesquisa, Qt::LeftButton);
    form.ed_pesquisa->selectAll();
    QTest::keyClick(form.ed_pesquisa, Qt::Key_Delete);
    typeKeys(text);
    QVERIFY(pressAccelerator(form.bt_pesquisar));
}

void clickCell(TDBGrid &grid, int row, int column)
{
    const QModelIndex index = grid.model()->index(row, column);
    grid.scrollTo(index);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
}

} // namespace

class SearchForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void layoutAndStart();
    void keyboardOrderEnterAndEscape();
    void chooserCompletes_data();
    void chooserCompletes();

    void search_data();
    void search();
    void searchByCityIgnoresCaseKeepsAccents_data();
    void searchByCityIgnoresCaseKeepsAccents();
    void searchDropsUnsavedNewRecord();
    void searchFromRecordFormLeavesItOnGridRecord();
    void refreshAfterSearchKeepsTheRowsOfTheResult();

    void gridKeyboard_data();
    void gridKeyboard();
    void gridShowsCurrentRecordAndFollowsNavigator();
    void draggedColumnMovesField();
    void closingStoresTheCellBeingTyped();
    void gridStartsARowOnAnEmptyResult_data();
    void gridStartsARowOnAnEmptyResult();
    void refusedCellKeepsItsEditorWhateverTakesTheFocus_data();
    void refusedCellKeepsItsEditorWhateverTakesTheFocus();

    void copyCurrentRowOrWholeResult();
    void exportWritesCsvForTheLocale_data();
    void exportWritesCsvForTheLocale();
    void exportToAnUnwritablePlaceShowsTheError();
    void exportOpensInCalcAsTheGridShowsIt();
    void printsTitlesRowsPagesAndDate();
    void printMenuShowsThePreview();

    void gridMenuFromTheKeyboard();
    void keysLeaveTheGrid_data();
    void keysLeaveTheGrid();

    void columnWidthsKeptBetweenRuns();
    void damagedStateFileIsIgnored_data();
    void damagedStateFileIsIgnored();

    void screenshotOfSampleAirlines();
};

void SearchForm::initTestCase()
{
    for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFile::exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(QLatin1String(file));
}

void SearchForm::layoutAndStart()
{
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    QCOMPARE(form.windowTitle(), QStringLiteral("Formulário de consulta"));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(form.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.DBGrid1->TitleFont().pixelSize(), 11);

    // Labels size themselves to their text: at least as wide as designed.
    for (const auto &[label, rect] :
         {std::pair{form.Label2, QRect(8, 16, 94, 16)}, std::pair{form.Label1, QRect(184, 16, 159, 16)}}) {
        QCOMPARE(label->pos(), rect.topLeft());
        QCOMPARE(label->height(), rect.height());
        QVERIFY(label->width() >= rect.width());
        QVERIFY(label->width() >= label->sizeHint().width());
    }
    const QList<std::pair<QWidget *, QRect>> designed = {
        {form.Panel1, QRect(0, 0, 767, 73)},           {form.cb_opcao, QRect(8, 43, 145, 24)},
        {form.ed_pesquisa, QRect(184, 43, 329, 24)},   {form.bt_pesquisar, QRect(536, 27, 90, 40)},
        {form.Panel2, QRect(0, 432, 767, 53)},         {form.DBGrid1, QRect(0, 73, 767, 359)},
        {form.DBNavigator1, QRect(184, 438, 372, 39)},
    };
    for (const auto &[widget, rect] : designed)
        QCOMPARE(widget->geometry(), rect);
    QCOMPARE(form.DBNavigator1->parentWidget(), &form);
    QCOMPARE(form.bt_pesquisar->text(), QStringLiteral("&Pesquisar"));
    QCOMPARE(form.cb_opcao->accessibleName(), QStringLiteral("Pesquisar por:"));
    QCOMPARE(form.ed_pesquisa->accessibleName(), QStringLiteral("Digite o código ou nome:"));

    // Each opening starts afresh, over the register as it stands (closed here).
    QCOMPARE(form.cb_opcao->currentIndex(), -1);
    QCOMPARE(form.cb_opcao->currentText(), QString());
    QCOMPARE(form.ed_pesquisa->text(), QString());
    QCOMPARE(gridRows(*form.DBGrid1), QStringList());

    // Resized, the panels stay docked, the grid fills between, the rest keeps its place.
    form.resize(1000, 700);
    TRY_COMPARE(form.Panel2->geometry(), QRect(0, 647, 1000, 53));
    QCOMPARE(form.Panel1->geometry(), QRect(0, 0, 1000, 73));
    QCOMPARE(form.DBGrid1->geometry(), QRect(0, 73, 1000, 574));
    QCOMPARE(form.DBNavigator1->geometry(), QRect(184, 438, 372, 39));
}

void SearchForm::keyboardOrderEnterAndEscape()
{
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    QCOMPARE(QApplication::focusWidget(), form.ed_pesquisa);

    QStringList visited;
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        visited << (focus == form.cb_opcao->lineEdit() ? form.cb_opcao->objectName() : focus->objectName());
    }
    QCOMPARE(visited, QStringList({"bt_pesquisar", "cb_opcao", "DBGrid1"}));

    // Enter in the search box presses nothing; Escape does not close the form.
    form.ed_pesquisa->setFocus();
    QTest::keyClicks(form.ed_pesquisa, QStringLiteral("12"));
    QTest::keyClick(form.ed_pesquisa, Qt::Key_Return);
    QTest::keyClick(form.ed_pesquisa, Qt::Key_Escape);
    QTest::qWait(50);
    QVERIFY(form.isVisible());
    QCOMPARE(stateName(s.query()), QStringLiteral("closed"));
    QCOMPARE(s.dialogs.seen(), QStringList());
}

void SearchForm::chooserCompletes_data()
{
    QTest::addColumn<QString>("keys"); // "\b" is Backspace
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("index");

    QTest::newRow("first item") << "c"
                                << "codigo"
                                << "odigo" << 0;
    QTest::newRow("typed case kept") << "C"
                                     << "Codigo"
                                     << "odigo" << 0;
    QTest::newRow("second item") << "ci"
                                 << "cidadeSede"
                                 << "dadeSede" << 1;
    QTest::newRow("capitals") << "CID"
                              << "CIDadeSede"
                              << "adeSede" << 1;
    QTest::newRow("whole item") << "codigo"
                                << "codigo"
                                << "" << 0;
    QTest::newRow("backspace drops completion") << "cod\b"
                                                << "cod"
                                                << "" << -1;
    QTest::newRow("then last character") << "cod\b\b"
                                         << "co"
                                         << "" << -1;
    QTest::newRow("typing again completes") << "cod\bi"
                                            << "codigo"
                                            << "go" << 0;
    QTest::newRow("no item") << "x"
                             << "x"
                             << "" << -1;
    QTest::newRow("enter chooses no item by itself") << "codigox\b\n"
                                                     << "codigo"
                                                     << "" << -1;
}

void SearchForm::chooserCompletes()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QString, selected);
    QFETCH(int, index);

    Session s;
    TFrm_pesquisa &form = s.openSearch();
    QTest::mouseClick(form.cb_opcao->lineEdit(), Qt::LeftButton);
    typeKeys(keys);
    QCOMPARE(form.cb_opcao->lineEdit()->text(), text);
    QCOMPARE(form.cb_opcao->lineEdit()->selectedText(), selected);
    QCOMPARE(form.cb_opcao->currentIndex(), index);
    QCOMPARE(form.cb_opcao->count(), 2); // nothing typed is ever added as an item
}

void SearchForm::search_data()
{
    QTest::addColumn<QString>("optionKeys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // by id
    QTest::addColumn<QStringList>("seen");

    const QStringList all = {"1", "2", "3", "4"};
    QTest::newRow("code 12") << "cod"
                             << "12" << QStringList{"1", "3"} << QStringList();
    QTest::newRow("code as hex text") << "cod"
                                      << "$C" << QStringList{"1", "3"} << QStringList();
    QTest::newRow("code with letters")
        << "cod"
        << "abc" << QStringList() << QStringList{"error: 'abc' is not a valid integer value."};
    QTest::newRow("code empty") << "cod"
                                << "" << QStringList()
                                << QStringList{"error: '' is not a valid integer value."};
    QTest::newRow("code decimal") << "cod"
                                  << "12.5" << QStringList()
                                  << QStringList{"error: '12.5' is not a valid integer value."};
    QTest::newRow("city") << "ci"
                          << "SAO PAULO" << QStringList{"2", "3"} << QStringList();
    QTest::newRow("city cut short") << "ci"
                                    << "SAO PAUL" << QStringList() << QStringList();
    QTest::newRow("city is a value, not SQL") << "ci"
                                              << "X' OR '1'='1" << QStringList() << QStringList();
    QTest::newRow("no option") << ""
                               << "whatever" << all << QStringList();
    QTest::newRow("completion taken back") << "c\b"
                                           << "12" << all << QStringList();
    QTest::newRow("item's whole text, none chosen") << "codigox\b"
                                                    << "12" << all << QStringList();
    QTest::newRow("none chosen, enter") << "codigox\b\n"
                                        << "12" << all << QStringList();
}

void SearchForm::search()
{
    QFETCH(QString, optionKeys);
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    QFETCH(QStringList, seen);

    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, optionKeys, text);
    TRY_COMPARE(s.dialogs.seen(), seen);

    QStringList ids;
    for (const QString &row : gridRows(*form.DBGrid1))
        ids << row.section(u'|', 0, 0);
    QCOMPARE(sorted(ids), found);
    QCOMPARE(stateName(s.query()), seen.isEmpty() ? QStringLiteral("browse") : QStringLiteral("closed"));
    if (!found.isEmpty()) {
        // Positioned on the first row, shown by the grid, the navigator and the record form.
        QCOMPARE(form.DBGrid1->currentIndex().row(), 0);
        QCOMPARE(form.DBGrid1->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
        QCOMPARE(s.record->id->text(), ids.first());
        QVERIFY(form.DBNavigator1->button(nbLast)->isEnabled());
    }
    QCOMPARE(s.db.rows(), fixtureRows); // searching writes nothing
}

void SearchForm::searchByCityIgnoresCaseKeepsAccents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // by id

    // The fixture's "SAO PAULO" (2, 3) beside a city stored with its accent (5).
    QTest::newRow("capitalised") << "São Paulo" << QStringList{"5"};
    QTest::newRow("small letters") << "são paulo" << QStringList{"5"};
    QTest::newRow("as stored") << "SÃO PAULO" << QStringList{"5"};
    QTest::newRow("accent left out") << "Sao Paulo" << QStringList{"2", "3"};
    QTest::newRow("capitals, accent left out") << "SAO PAULO" << QStringList{"2", "3"};
    QTest::newRow("another accent") << "são pauló" << QStringList();
}

// The register's text columns compare as the office's SQL Server compares them: letter
// case ignored, accents kept.
void SearchForm::searchByCityIgnoresCaseKeepsAccents()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);

    Session s;
    s.db.exec(
        QStringLiteral("insert into CadastroCompanhiaAerea2 values (5, 40, 'SÃO PAULO', 'CONGONHAS', 3)"));
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QStringLiteral("ci"), text);
    QCOMPARE(form.ed_pesquisa->text(), text);
    TRY_COMPARE(stateName(s.query()), QStringLiteral("browse"));
    QStringList ids;
    for (const QString &row : gridRows(*form.DBGrid1))
        ids << row.section(u'|', 0, 0);
    QCOMPARE(sorted(ids), found);
    QCOMPARE(s.dialogs.seen(), QStringList());
}

void SearchForm::searchDropsUnsavedNewRecord()
{
    Session s;
    QVERIFY(pressAccelerator(s.record->bt_novo));
    TRY_COMPARE(stateName(s.query()), QStringLiteral("insert"));
    typeInto(s.record->db_cod, QStringLiteral("77"));

    TFrm_pesquisa &form = s.openSearch();
    QCOMPARE(gridRows(*form.DBGrid1).size(), 5); // the new row shows in the grid
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);
    QCOMPARE(stateName(s.query()), QStringLiteral("browse"));
    QCOMPARE(s.db.rows(), fixtureRows);
}

// The whole road: "&Pesquisar" on the record form opens the modal, maximized search form;
// a code search; Down in the grid; closing; the record form shows that record and
// "&Novo" proposes the id after the last one found.
void SearchForm::searchFromRecordFormLeavesItOnGridRecord()
{
    Session s;
    QStringList found;
    auto drive = [&] {
        TRY_VERIFY(Frm_pesquisa && QApplication::activeWindow() == Frm_pesquisa);
        QCOMPARE(QApplication::activeModalWidget(), Frm_pesquisa);
        TFrm_pesquisa &form = *Frm_pesquisa;
        QVERIFY(form.isModal());
        TRY_VERIFY(form.windowState() & Qt::WindowMaximized);
        QCOMPARE(form.parent(), s.record.get());
        QCOMPARE(QApplication::focusWidget(), form.ed_pesquisa);
        runSearch(form, QStringLiteral("cod"), QStringLiteral("12"));
        TRY_COMPARE(gridRows(*form.DBGrid1).size(), 2);
        clickCell(*form.DBGrid1, 0, 2);
        key(Qt::Key_Down);
        QCOMPARE(s.query().displayCurrentRow(), 1);
        QCOMPARE(form.DBGrid1->currentIndex().row(), 1);
        found = gridRows(*form.DBGrid1);
    };
    QTimer::singleShot(0, this, [&] {
        drive();
        if (Frm_pesquisa)
            Frm_pesquisa->close(); // as the window's close box does
    });
    click(s.record->bt_pesquisar);
    TRY_VERIFY(!Frm_pesquisa);
    QCOMPARE(found.size(), 2);

    QCOMPARE(s.record->db_cod->text(), QStringLiteral("12"));
    QCOMPARE(s.record->id->text(), found.at(1).section(u'|', 0, 0));

    QVERIFY(pressAccelerator(s.record->bt_novo));
    const int lastId = found.last().section(u'|', 0, 0).toInt();
    TRY_COMPARE(s.record->id->text(), QString::number(lastId + 1));
}

namespace
{

// The register's current result as "id|cidadeSede" per row, in its order.
QStringList resultRows(const TADOQuery &query)
{
    QStringList rows;
    for (int r = 0; r < query.displayRowCount(); ++r)
        rows << query.displayValue(r, query.FindField(QStringLiteral("id"))).toString() + u'|' +
                    query.displayValue(r, query.FindField(QStringLiteral("cidadeSede"))).toString();
    return rows;
}

} // namespace

// A city search, a new row saved at this desk, another desk moving a row out of the search,
// deleting one and adding one; "&Atualizar" keeps the result's rows at their places with
// their current values, drops the deleted one, keeps the current row (or the one after a
// deleted current row), and "&Novo" still proposes the id after the saved row.
void SearchForm::refreshAfterSearchKeepsTheRowsOfTheResult()
{
    Session s;
    s.db.exec(QStringLiteral(
        "INSERT INTO CadastroCompanhiaAerea2 VALUES (7, 40, 'SAO PAULO', 'CAMPO DE MARTE', 2)"));
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QStringLiteral("ci"), QStringLiteral("SAO PAULO"));
    TRY_COMPARE(resultRows(s.query()), (QStringList{"2|SAO PAULO", "3|SAO PAULO", "7|SAO PAULO"}));
    form.close();
    s.search.reset();
    Frm_pesquisa = nullptr;

    QVERIFY(pressAccelerator(s.record->bt_novo));
    TRY_COMPARE(s.record->id->text(), QStringLiteral("8"));
    typeInto(s.record->db_cod, QStringLiteral("55"));
    typeInto(s.record->DBEdit2, QStringLiteral("BELEM"));
    QVERIFY(pressAccelerator(s.record->bt_gravar));
    TRY_COMPARE(s.dialogs.seen(), QStringList{"notice: Registro salvo com sucesso!"});
    s.dialogs.takeSeen();

    s.db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET cidadeSede = 'CURITIBA' WHERE id = 3"));
    s.db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 2"));
    s.db.exec(
        QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (9, 41, 'SAO PAULO', 'CONGONHAS', 1)"));
    QVERIFY(pressAccelerator(s.record->bt_atualizar));
    TRY_COMPARE(s.dialogs.seen(), QStringList{"notice: Registro atualizado com sucesso!"});
    s.dialogs.takeSeen();
    QCOMPARE(resultRows(s.query()), (QStringList{"3|CURITIBA", "7|SAO PAULO", "8|BELEM"}));
    QCOMPARE(s.record->id->text(), QStringLiteral("8"));
    QCOMPARE(s.record->DBEdit2->text(), QStringLiteral("BELEM"));

    // The current row deleted elsewhere: the row after it becomes current.
    click(s.record->DBNavigator1->button(nbPrior));
    QCOMPARE(s.record->id->text(), QStringLiteral("7"));
    s.db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 7"));
    QVERIFY(pressAccelerator(s.record->bt_atualizar));
    TRY_COMPARE(s.dialogs.seen(), QStringList{"notice: Registro atualizado com sucesso!"});
    s.dialogs.takeSeen();
    QCOMPARE(resultRows(s.query()), (QStringList{"3|CURITIBA", "8|BELEM"}));
    QCOMPARE(s.record->id->text(), QStringLiteral("8"));

    QVERIFY(pressAccelerator(s.record->bt_novo));
    TRY_COMPARE(s.record->id->text(), QStringLiteral("9"));
    QCOMPARE(stateName(s.query()), QStringLiteral("insert"));
}

void SearchForm::gridKeyboard_data()
{
    QTest::addColumn<int>("row"); // the cell clicked first
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys"); // typed text and <Key> names, see gridKeyboard()
    QTest::addColumn<bool>("refuse");  // "Delete record?" answered otherwise than OK
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("grid");  // what the grid shows afterwards
    QTest::addColumn<int>("current");       // its current row
    QTest::addColumn<QStringList>("table"); // what the table holds afterwards (by id)
    QTest::addColumn<QStringList>("seen");

    const QStringList shown = {"1|12|RIO DE JANEIRO|SANTOS DUMONT|6", "2|20|SAO PAULO|CONGONHAS|141",
                               "3|12|SAO PAULO|GUARULHOS|48", "4|30|BRASILIA|JK|10"};
    const QStringList table = fixtureRows;
    const QStringList none;
    auto with = [](QStringList rows, int at, const QString &row) {
        rows.insert(at, row);
        return rows;
    };
    auto replaced = [](QStringList rows, int at, const QString &row) {
        rows[at] = row;
        return rows;
    };

    QTest::newRow("typing edits the cell") << 0 << 2 << "X" << false << "edit" << shown << 0 << table << none;
    QTest::newRow("escape undoes the cell")
        << 0 << 2 << "X<Esc>" << false << "edit" << shown << 0 << table << none;
    QTest::newRow("second escape cancels the record")
        << 0 << 2 << "X<Esc><Esc>" << false << "browse" << shown << 0 << table << none;
    QTest::newRow("enter stores, a move posts") << 0 << 2 << "RECIFE<Enter><Down>" << false << "browse"
                                                << replaced(shown, 0, "1|12|RECIFE|SANTOS DUMONT|6") << 1
                                                << replaced(table, 0, "1|12|RECIFE|SANTOS DUMONT|6") << none;
    QTest::newRow("tab stores and moves on, up posts")
        << 1 << 1 << "21<Tab>X<Tab><Up>" << false << "browse" << replaced(shown, 1, "2|21|X|CONGONHAS|141")
        << 0 << replaced(table, 1, "2|21|X|CONGONHAS|141") << none;
    QTest::newRow("F2 edits the text in place") << 3 << 3 << "<F2><End>Z<Enter><Up>" << false << "browse"
                                                << replaced(shown, 3, "4|30|BRASILIA|JKZ|10") << 2
                                                << replaced(table, 3, "4|30|BRASILIA|JKZ|10") << none;
    QTest::newRow("integer cell refuses letters")
        << 0 << 1 << "a" << false << "browse" << shown << 0 << table << none;
    QTest::newRow("integer cell takes sign and digits")
        << 0 << 4 << "-7<Enter>" << false << "edit"
        << replaced(shown, 0, "1|12|RIO DE JANEIRO|SANTOS DUMONT|-7") << 0 << table << none;
    QTest::newRow("down on the last row appends")
        << 3 << 0 << "<Down>" << false << "insert" << with(shown, 4, "||||") << 4 << table << none;
    QTest::newRow("down on an unchanged new row stays")
        << 3 << 0 << "<Down><Down>" << false << "insert" << with(shown, 4, "||||") << 4 << table << none;
    QTest::newRow("up drops an unchanged new row")
        << 3 << 0 << "<Down><Up>" << false << "browse" << shown << 3 << table << none;
    QTest::newRow("leaving the grid drops an unchanged new row")
        << 3 << 0 << "<Down><Leave>" << false << "browse" << shown << 3 << table << none;
    QTest::newRow("escape twice drops a new row")
        << 3 << 0 << "<Down>9<Esc><Esc>" << false << "browse" << shown << 3 << table << none;
    QTest::newRow("tab past the last cell appends")
        << 3 << 4 << "<Tab>" << false << "insert" << with(shown, 4, "||||") << 4 << table << none;
    QTest::newRow("a new row is posted by a move")
        << 3 << 0 << "<Down>9<Tab>55<Up>" << false << "browse" << with(shown, 4, "9|55|||") << 3
        << with(table, 4, "9|55|<null>|<null>|<null>") << none;
    QTest::newRow("insert puts a new row before the current one")
        << 1 << 0 << "<Ins>" << false << "insert" << with(shown, 1, "||||") << 1 << table << none;
    QTest::newRow("an inserted row is written")
        << 1 << 0 << "<Ins>7<Tab>99<Enter><Down>" << false << "browse" << with(shown, 1, "7|99|||") << 2
        << with(table, 4, "7|99|<null>|<null>|<null>") << none;
    QTest::newRow("ctrl+delete with OK deletes")
        << 1 << 0 << "<CtrlDel>" << false << "browse" << QStringList{shown[0], shown[2], shown[3]} << 1
        << QStringList{table[0], table[2], table[3]} << QStringList{"question: Delete record?"};
    QTest::newRow("ctrl+delete answered otherwise keeps the record")
        << 1 << 0 << "<CtrlDel>" << true << "browse" << shown << 1 << table
        << QStringList{"question: Delete record?", "(no button to answer with)"};
    QTest::newRow("a refused integer is reported and kept for correction")
        << 0 << 1 << "+-<Enter>" << false << "edit" << shown << 0 << table
        << QStringList{"error: '+-' is not a valid integer value for field 'codigo'"};
}

void SearchForm::gridKeyboard()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(bool, refuse);
    QFETCH(QString, state);
    QFETCH(QStringList, grid);
    QFETCH(int, current);
    QFETCH(QStringList, table);
    QFETCH(QStringList, seen);

    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);
    clickCell(*form.DBGrid1, row, column);
    QCOMPARE(s.query().displayCurrentRow(), row);
    if (refuse)
        s.dialogs.queue({DialogAnswerer::No}); // the box has no No: it is dismissed (Cancel)

    static const QMap<QString, std::function<void()>> named = {
        {"<Esc>", [] { key(Qt::Key_Escape); }},
        {"<Enter>", [] { key(Qt::Key_Return); }},
        {"<Down>", [] { key(Qt::Key_Down); }},
        {"<Up>", [] { key(Qt::Key_Up); }},
        {"<Tab>", [] { key(Qt::Key_Tab); }},
        {"<F2>", [] { key(Qt::Key_F2); }},
        {"<End>", [] { key(Qt::Key_End); }},
        {"<Ins>", [] { key(Qt::Key_Insert); }},
        {"<CtrlDel>", [] { key(Qt::Key_Delete, Qt::ControlModifier); }},
    };
    for (qsizetype i = 0; i < keys.size();) {
        if (keys[i] == u'<') {
            const qsizetype end = keys.indexOf(u'>', i);
            const QString name = keys.mid(i, end - i + 1);
            if (name == QLatin1String("<Leave>"))
                QTest::mouseClick(form.ed_pesquisa, Qt::LeftButton);
            else
                named.value(name)();
            i = end + 1;
        } else {
            typeKeys(QString(keys[i]));
            ++i;
        }
        QTest::qWait(1); // let queued work (dialog answers, focus) settle between keys
    }
    TRY_COMPARE(s.dialogs.seen(), seen);
    QCOMPARE(stateName(s.query()), state);
    QCOMPARE(gridRows(*form.DBGrid1), grid);
    QCOMPARE(form.DBGrid1->currentIndex().row(), current);
    QCOMPARE(s.query().displayCurrentRow(), current);
    QCOMPARE(s.db.rows(), sorted(table));
}

// The current record is marked in the grid and followed both ways: the grid's navigator
// moves the grid, clicking a row moves the record form.
void SearchForm::gridShowsCurrentRecordAndFollowsNavigator()
{
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);
    QCOMPARE(form.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
    QCOMPARE(form.DBGrid1->model()->headerData(4, Qt::Horizontal).toString(),
             QStringLiteral("quantidadeDeAvioes"));

    click(form.DBNavigator1->button(nbLast));
    QCOMPARE(form.DBGrid1->currentIndex().row(), 3);
    QCOMPARE(form.DBGrid1->model()->headerData(3, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    QCOMPARE(form.DBGrid1->model()->headerData(0, Qt::Vertical).toString(), QString());
    QCOMPARE(s.record->id->text(), QStringLiteral("4"));

    clickCell(*form.DBGrid1, 1, 3);
    QCOMPARE(s.query().displayCurrentRow(), 1);
    QCOMPARE(s.record->id->text(), QStringLiteral("2"));
    typeKeys(QStringLiteral("Y"));
    QCOMPARE(form.DBGrid1->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("I"));

    // A navigator move while a cell is being edited stores the cell and posts the record.
    click(form.DBNavigator1->button(nbFirst));
    QCOMPARE(stateName(s.query()), QStringLiteral("browse"));
    QCOMPARE(form.DBGrid1->currentIndex().row(), 0);
    QCOMPARE(s.db.rows().at(1), QStringLiteral("2|20|SAO PAULO|Y|141"));
}

void SearchForm::draggedColumnMovesField()
{
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);

    QHeaderView *header = form.DBGrid1->horizontalHeader();
    const int width = header->sectionSize(2);
    const QPoint from(header->sectionViewportPosition(2) + 10, header->height() / 2);
    const QPoint to(header->sectionViewportPosition(0) + 2, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(header->viewport(), from + (to - from) * step / 4);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);

    TRY_COMPARE(s.query().Fields(0)->FieldName(), QStringLiteral("cidadeSede"));
    QCOMPARE(header->logicalIndex(0), 0); // the header is back in its natural order
    QCOMPARE(header->sectionSize(0), width);
    QCOMPARE(form.DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("cidadeSede"));
    QCOMPARE(gridRows(*form.DBGrid1).first(), QStringLiteral("RIO DE JANEIRO|1|12|SANTOS DUMONT|6"));

    // The new order lasts for the rest of the run: the next search shows it too.
    runSearch(form, QStringLiteral("cod"), QStringLiteral("20"));
    TRY_COMPARE(gridRows(*form.DBGrid1), QStringList{"SAO PAULO|2|20|CONGONHAS|141"});
    QCOMPARE(s.record->db_cod->text(), QStringLiteral("20"));
}

// Closing the form with the close box while a cell is being typed in keeps what was typed;
// a value the field refuses is reported and the form stays open.
void SearchForm::closingStoresTheCellBeingTyped()
{
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);

    clickCell(*form.DBGrid1, 0, 1);
    typeKeys(QStringLiteral("+-"));
    form.close();
    TRY_COMPARE(s.dialogs.seen(), QStringList{"error: '+-' is not a valid integer value for field 'codigo'"});
    QVERIFY(form.isVisible());
    QCOMPARE(form.DBGrid1->cellEditor()->text(), QStringLiteral("+-")); // kept for correction

    form.activateWindow();
    TRY_COMPARE(QApplication::activeWindow(), &form);
    key(Qt::Key_Escape); // undoes the cell
    clickCell(*form.DBGrid1, 0, 2);
    typeKeys(QStringLiteral("NATAL"));
    form.close();
    TRY_VERIFY(!form.isVisible());
    QCOMPARE(stateName(s.query()), QStringLiteral("edit"));
    QCOMPARE(s.record->DBEdit2->text(), QStringLiteral("NATAL"));
    QCOMPARE(s.db.rows(), fixtureRows); // nothing written until the record form saves
}

void SearchForm::gridStartsARowOnAnEmptyResult_data()
{
    QTest::addColumn<QString>("keys"); // "\n" is Enter, "\t" F2
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("cell"); // the open editor's text; "-" when none is open

    QTest::newRow("typed digit") << "7"
                                 << "insert"
                                 << "7";
    QTest::newRow("F2") << "\t"
                        << "insert"
                        << "";
    QTest::newRow("enter") << "\n"
                           << "insert"
                           << "";
    QTest::newRow("letter the id refuses") << "a"
                                           << "browse"
                                           << "-";
}

// Typing into the grid over an open but empty result starts a new row, as a bound edit
// box does, with the typed character in its cell; F2 and Enter do the same.
void SearchForm::gridStartsARowOnAnEmptyResult()
{
    QFETCH(QString, keys);
    QFETCH(QString, state);
    QFETCH(QString, cell);

    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QStringLiteral("ci"), QStringLiteral("NOWHERE"));
    TRY_COMPARE(stateName(s.query()), QStringLiteral("browse"));
    QVERIFY(s.query().IsEmpty());
    QTest::mouseClick(form.DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    TRY_COMPARE(QApplication::focusWidget(), form.DBGrid1);

    if (keys == QLatin1String("\t"))
        key(Qt::Key_F2);
    else
        typeKeys(keys);
    QCOMPARE(stateName(s.query()), state);
    QCOMPARE(form.DBGrid1->model()->rowCount(), state == QLatin1String("insert") ? 1 : 0);
    GridCellEditor *editor = form.DBGrid1->cellEditor();
    QCOMPARE(editor ? editor->text() : QStringLiteral("-"), cell);
    if (editor) {
        QCOMPARE(QApplication::focusWidget(), editor);
        QCOMPARE(form.DBGrid1->currentIndex(), form.DBGrid1->model()->index(0, 0));
    }
    QCOMPARE(s.dialogs.seen(), QStringList());
}

void SearchForm::refusedCellKeepsItsEditorWhateverTakesTheFocus_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("another row") << "row";
    QTest::newRow("another cell of the row") << "cell";
    QTest::newRow("the search text box") << "box";
    QTest::newRow("the search button") << "button";
}

// A value the field refuses stays in the open editor for correction whatever the mouse
// clicks to take the focus away; the error box shows once and the click does nothing else.
void SearchForm::refusedCellKeepsItsEditorWhateverTakesTheFocus()
{
    QFETCH(QString, target);

    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);
    const QStringList shown = gridRows(*form.DBGrid1);
    clickCell(*form.DBGrid1, 0, 1);
    typeKeys(QStringLiteral("+-"));
    GridCellEditor *editor = form.DBGrid1->cellEditor();
    QVERIFY(editor);

    if (target == QLatin1String("row"))
        clickCell(*form.DBGrid1, 2, 1);
    else if (target == QLatin1String("cell"))
        clickCell(*form.DBGrid1, 0, 2);
    else
        QTest::mouseClick(target == QLatin1String("box") ? static_cast<QWidget *>(form.ed_pesquisa)
                                                         : form.bt_pesquisar,
                          Qt::LeftButton);
    TRY_COMPARE(s.dialogs.seen(), QStringList{"error: '+-' is not a valid integer value for field 'codigo'"});
    QTest::qWait(50);
    QCOMPARE(s.dialogs.seen().size(), 1);
    QCOMPARE(form.DBGrid1->cellEditor(), editor);
    QCOMPARE(editor->text(), QStringLiteral("+-"));
    form.activateWindow(); // (no window manager gives it back after the box)
    TRY_COMPARE(QApplication::activeWindow(), &form);
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(stateName(s.query()), QStringLiteral("edit"));
    QCOMPARE(s.query().displayCurrentRow(), 0);
    QCOMPARE(gridRows(*form.DBGrid1), shown); // no search ran, nothing moved

    // Corrected, the value goes in.
    editor->selectAll();
    typeKeys(QStringLiteral("5\n"));
    QCOMPARE(gridRows(*form.DBGrid1).first(), QStringLiteral("1|5|RIO DE JANEIRO|SANTOS DUMONT|6"));
    QCOMPARE(s.dialogs.seen().size(), 1);
}

// The maximized form after a search over the sample airlines, saved for the docs.
namespace
{

// A row whose texts hold a ';', quotes and accents, after the fixture rows.
void addAwkwardRow(const TestDatabase &db)
{
    db.exec(QStringLiteral(
        "insert into CadastroCompanhiaAerea2 values (9, 90, 'GOIÂNIA; GO', 'SANTA GENOVEVA \"GYN\"', 5)"));
}

// Opens the grid's context menu and chooses the entry named `action`.
void chooseFromGridMenu(TDBGrid &grid, const char *action)
{
    QTimer::singleShot(0, [action] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QAction *chosen = menu ? menu->findChild<QAction *>(QLatin1String(action)) : nullptr;
        if (!chosen) {
            if (menu)
                menu->close();
            qWarning("no grid menu with %s", action);
            return;
        }
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint at = grid.visualRect(grid.currentIndex()).center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &event);
    // (the offscreen platform gives the window back no activation when the menu closes)
    QWidget *window = grid.window();
    window->activateWindow();
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
        qWarning("the form did not become active again");
    grid.setFocus(Qt::PopupFocusReason);
}

const QString header = QStringLiteral("id\tcodigo\tcidadeSede\taeroportoSede\tquantidadeDeAvioes\n");

} // namespace

// Ctrl+C copies the current row; after Ctrl+A, every row; while a cell is typed in it is
// the cell's own copy. The menu's "Copiar" copies alike.
void SearchForm::copyCurrentRowOrWholeResult()
{
    Session s;
    addAwkwardRow(s.db);
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 5);
    QClipboard *clipboard = QApplication::clipboard();

    clickCell(*form.DBGrid1, 4, 2);
    clipboard->clear();
    key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(),
             header + QStringLiteral("9\t90\t\"GOIÂNIA; GO\"\t\"SANTA GENOVEVA \"\"GYN\"\"\"\t5\n"));

    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    QString all = header;
    for (const QString &row : fixtureRows)
        all += QString(row).replace(u'|', u'\t') + u'\n';
    all += QStringLiteral("9\t90\t\"GOIÂNIA; GO\"\t\"SANTA GENOVEVA \"\"GYN\"\"\"\t5\n");
    QCOMPARE(clipboard->text(), all);

    clickCell(*form.DBGrid1, 1, 2); // a move ends the selection of every row
    chooseFromGridMenu(*form.DBGrid1, "copyAction");
    TRY_COMPARE(clipboard->text(), header + QStringLiteral("2\t20\tSAO PAULO\tCONGONHAS\t141\n"));

    clickCell(*form.DBGrid1, 1, 2);
    key(Qt::Key_F2);
    QVERIFY(form.DBGrid1->cellEditor());
    form.DBGrid1->cellEditor()->selectAll();
    key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("SAO PAULO"));
    QCOMPARE(s.dialogs.seen(), QStringList());
}

void SearchForm::exportWritesCsvForTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("pt_BR, decimal comma")
        << "pt_BR"
        << QByteArray("\xEF\xBB\xBFid;codigo;cidadeSede;aeroportoSede;"
                      "quantidadeDeAvioes\r\n"
                      "9;90;\"GOI\xC3\x82NIA; GO\";\"SANTA GENOVEVA \"\"GYN\"\"\";5\r\n");
    QTest::newRow("en_US, decimal point")
        << "en_US"
        << QByteArray("\xEF\xBB\xBFid,codigo,cidadeSede,aeroportoSede,"
                      "quantidadeDeAvioes\r\n"
                      "9,90,\"GOI\xC3\x82NIA; GO\",\"SANTA GENOVEVA \"\"GYN\"\"\",5\r\n");
}

// "Exportar..." writes every listed row to the chosen file: UTF-8 with a byte-order mark,
// RFC 4180 quoting (a ';' quoted whatever the separator: spreadsheets split on both), the
// separator the locale's spreadsheets expect.
void SearchForm::exportWritesCsvForTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, bytes);
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    const auto restore = qScopeGuard([saved] { QLocale::setDefault(saved); });
    Session s;
    addAwkwardRow(s.db);
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QStringLiteral("c"), QStringLiteral("90"));
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 1);
    const QRect gridBefore = form.DBGrid1->geometry();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("resultado.csv"));
    form.DBGrid1->chooseExportFile = [path] { return path; };
    chooseFromGridMenu(*form.DBGrid1, "exportAction");
    TRY_VERIFY(QFile::exists(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(form.DBGrid1->geometry(), gridBefore);
    QCOMPARE(s.dialogs.seen(), QStringList());

    bool asked = false; // an empty answer (the dialog cancelled) writes nothing
    form.DBGrid1->chooseExportFile = [&asked] {
        asked = true;
        return QString();
    };
    QVERIFY(file.remove());
    chooseFromGridMenu(*form.DBGrid1, "exportAction");
    TRY_VERIFY(asked);
    QVERIFY(!QFile::exists(path));
}

void SearchForm::exportToAnUnwritablePlaceShowsTheError()
{
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/resultado.csv"));
    form.DBGrid1->chooseExportFile = [path] { return path; };
    chooseFromGridMenu(*form.DBGrid1, "exportAction");
    TRY_COMPARE(s.dialogs.seen().size(), 1);
    QVERIFY2(s.dialogs.seen().constFirst().startsWith(QStringLiteral("error: The file ") + path +
                                                      QStringLiteral(" could not be written: ")),
             qPrintable(s.dialogs.seen().constFirst()));
    QCOMPARE(gridRows(*form.DBGrid1).size(), 4);
}

namespace
{

// Keys as the window system delivers them: shortcuts first, then the focus widget.
void windowKey(QWidget &form, Qt::Key which, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(form.windowHandle(), which, modifiers);
}

bool hasFocus(const QWidget *widget)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

// Rows whose texts a spreadsheet would split or run as formulas.
void addHostileRows(const TestDatabase &db)
{
    db.exec(QStringLiteral("insert into CadastroCompanhiaAerea2 values "
                           "(9, 90, 'TERMINAL 1, ALA B', '=HYPERLINK(\"http://x.example\";\"clique\")', 5), "
                           "(10, -91, '=1+1', '-5 ANDAR; \"B\"', -3), "
                           "(11, 92, '@SUM(1)', '+55\tTAB', 0)"));
}

// Runs a program of the test set; an empty result when it is not installed.
QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct SheetCell {
    QString text;
    bool formula = false;
    QString type; // office:value-type
};

// The first sheet of a flat OpenDocument spreadsheet, row by row.
QList<QList<SheetCell>> sheetCells(const QString &fodsPath)
{
    QFile file(fodsPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QList<QList<SheetCell>> rows;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.qualifiedName() == QLatin1String("table:table-row")) {
            rows.append(QList<SheetCell>());
        } else if (xml.qualifiedName() == QLatin1String("table:table-cell") && !rows.isEmpty()) {
            const QXmlStreamAttributes attributes = xml.attributes();
            SheetCell cell;
            cell.formula = attributes.hasAttribute(QStringLiteral("table:formula"));
            cell.type = attributes.value(QStringLiteral("office:value-type")).toString();
            const int repeated =
                std::max(1, attributes.value(QStringLiteral("table:number-columns-repeated")).toInt());
            QString text;
            bool inParagraph = false;
            while (!(xml.isEndElement() && xml.qualifiedName() == QLatin1String("table:table-cell")) &&
                   !xml.atEnd()) {
                xml.readNext();
                const QStringView name = xml.qualifiedName();
                if (xml.isStartElement() && name == QLatin1String("text:p"))
                    inParagraph = true;
                else if (xml.isEndElement() && name == QLatin1String("text:p"))
                    inParagraph = false;
                else if (inParagraph && xml.isCharacters())
                    text += xml.text();
                else if (xml.isStartElement() && name == QLatin1String("text:s"))
                    text +=
                        QString(std::max(1, xml.attributes().value(QStringLiteral("text:c")).toInt()), u' ');
                else if (xml.isStartElement() && name == QLatin1String("text:tab"))
                    text += u'\t';
            }
            cell.text = text;
            if (repeated < 100) // the sheet's empty rest is one repeated cell
                for (int i = 0; i < repeated; ++i)
                    rows.last().append(cell);
        }
    }
    return rows;
}

} // namespace

// The exported file as LibreOffice Calc reads it with its import's default separators
// (comma, semicolon and tab): one cell per field, holding the text as the grid shows it
// after the apostrophe that keeps it from being a formula, numbers as numbers, and not a
// single formula.
void SearchForm::exportOpensInCalcAsTheGridShowsIt()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice, package libreoffice-calc-nogui) is not installed");
    Session s;
    addHostileRows(s.db);
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 7);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("resultado.csv"));
    form.DBGrid1->chooseExportFile = [csv] { return csv; };
    chooseFromGridMenu(*form.DBGrid1, "exportAction");
    TRY_VERIFY(QFile::exists(csv));

    const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
    runTool(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                      QStringLiteral("--infilter=CSV:44/59/9,34,76,1"), QStringLiteral("--convert-to"),
                      QStringLiteral("fods"), QStringLiteral("--outdir"), dir.path(), csv});
    const QList<QList<SheetCell>> sheet = sheetCells(dir.filePath(QStringLiteral("resultado.fods")));
    QCOMPARE(sheet.size(), 8);

    QStringList shown = {QStringLiteral("id|codigo|cidadeSede|aeroportoSede|quantidadeDeAvioes")};
    shown += gridRows(*form.DBGrid1);
    for (qsizetype row = 0; row < shown.size(); ++row) {
        const QStringList fields = shown.at(row).split(u'|');
        QCOMPARE(sheet.at(row).size(), fields.size());
        for (qsizetype column = 0; column < fields.size(); ++column) {
            const SheetCell &cell = sheet.at(row).at(column);
            const bool number = row > 0 && (column == 0 || column == 1 || column == 4);
            const QString &field = fields.at(column);
            const bool neutralised =
                !number && QStringLiteral("=+-@\t").contains(field.left(1)) && !field.isEmpty();
            const QString where = QStringLiteral("row %1, column %2").arg(row).arg(column);
            QVERIFY2(!cell.formula, qPrintable(where));
            QCOMPARE(cell.text, neutralised ? u'\'' + field : field);
            QCOMPARE(cell.type, number ? QStringLiteral("float") : QStringLiteral("string"));
        }
    }
}

namespace
{

// Prints what the grid holds to a PDF file, as the print preview's "Print" to a file does.
void printToPdfOnCtrlP(TFrm_pesquisa &form, const QString &pdf)
{
    form.DBGrid1->showPrintPreview = [pdf](const std::function<void(QPrinter &)> &print) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        print(printer);
    };
    windowKey(form, Qt::Key_P, Qt::ControlModifier);
}

} // namespace

// Ctrl+P prints every row of the grid: each page with the column titles, its number of
// the whole and the date; read back from the PDF with pdftotext.
void SearchForm::printsTitlesRowsPagesAndDate()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (package poppler-utils) is not installed");
    Session s;
    QStringList values;
    for (int id = 100; id < 220; ++id)
        values << QStringLiteral("(%1, %2, 'CIDADE %1', 'AEROPORTO %1', %3)").arg(id).arg(id % 7).arg(id * 2);
    s.db.exec(QStringLiteral("insert into CadastroCompanhiaAerea2 values ") + values.join(u','));
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 124);
    clickCell(*form.DBGrid1, 1, 2);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("resultado.pdf"));
    printToPdfOnCtrlP(form, pdf);
    TRY_VERIFY(QFile::exists(pdf));
    QStringList pages =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
            .split(u'\f', Qt::SkipEmptyParts);
    pages.removeIf([](const QString &page) { return page.trimmed().isEmpty(); });
    QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));

    const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    const QRegularExpression titles(
        QStringLiteral("id +codigo +cidadeSede +aeroportoSede +quantidadeDeAvioes"));
    QString everything;
    for (qsizetype page = 0; page < pages.size(); ++page) {
        const QString &text = pages.at(page);
        QVERIFY2(titles.match(text).hasMatch(), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages.size())),
                 qPrintable(text));
        QVERIFY2(text.contains(date), qPrintable(text));
        everything += text;
    }
    for (const QString &row : gridRows(*form.DBGrid1)) {
        const QStringList cells = row.split(u'|');
        const QRegularExpression line(QStringLiteral("\\b%1 +%2 +%3 +%4 +%5\\b")
                                          .arg(cells[0], cells[1], QRegularExpression::escape(cells[2]),
                                               QRegularExpression::escape(cells[3]), cells[4]));
        QVERIFY2(line.match(everything).hasMatch(), qPrintable(row));
    }
    QCOMPARE(s.dialogs.seen(), QStringList());
    QCOMPARE(s.query().displayCurrentRow(), 1); // printing moves no record
}

// "Imprimir..." in the grid's menu opens Qt's print preview over the rows.
void SearchForm::printMenuShowsThePreview()
{
    Session s(true);
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_VERIFY(gridRows(*form.DBGrid1).size() > 10);
    QString seenTitle;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        watch.stop();
        seenTitle = preview->windowTitle();
        preview->resize(900, 760); // saved for the guides, the first page readable
        QTest::qWait(300);
        const QString file =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("print-preview.png"));
        QVERIFY(preview->grab().save(file));
        preview->reject();
    });
    watch.start(50);
    chooseFromGridMenu(*form.DBGrid1, "printAction");
    TRY_COMPARE(seenTitle, QStringLiteral("Print the result"));
    QCOMPARE(s.dialogs.seen(), QStringList());
}

// Shift+F10 opens the grid's menu, with its three entries. (The Menu key's menu comes
// from the window system, which the offscreen platform does not play.)
void SearchForm::gridMenuFromTheKeyboard()
{
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QString(), QString());
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 4);
    clickCell(*form.DBGrid1, 2, 1);

    QStringList entries;
    QTimer::singleShot(100, [&entries] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *action : menu->actions())
                entries << action->text();
            menu->close();
        }
    });
    windowKey(form, Qt::Key_F10, Qt::ShiftModifier);
    TRY_COMPARE(entries, QStringList({QStringLiteral("Copiar"), QStringLiteral("Exportar..."),
                                      QStringLiteral("Imprimir...")}));
    QCOMPARE(s.query().displayCurrentRow(), 2);
}

void SearchForm::keysLeaveTheGrid_data()
{
    QTest::addColumn<bool>("typing"); // a cell holds a typed change when the key comes
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus"); // the control that has the focus afterwards

    QTest::newRow("Ctrl+Tab") << false << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "ed_pesquisa";
    QTest::newRow("Ctrl+Shift+Tab") << false << int(Qt::Key_Backtab)
                                    << int(Qt::ControlModifier | Qt::ShiftModifier) << "cb_opcao";
    QTest::newRow("Ctrl+F") << false << int(Qt::Key_F) << int(Qt::ControlModifier) << "ed_pesquisa";
    QTest::newRow("Ctrl+Tab from a typed cell")
        << true << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "ed_pesquisa";
    QTest::newRow("Ctrl+Shift+Tab from a typed cell")
        << true << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier) << "cb_opcao";
    QTest::newRow("Ctrl+F from a typed cell")
        << true << int(Qt::Key_F) << int(Qt::ControlModifier) << "ed_pesquisa";
}

// The keyboard leaves the grid for the next or previous control, or goes back to the
// search box with its text selected; the form stays open and a typed cell is stored.
void SearchForm::keysLeaveTheGrid()
{
    QFETCH(bool, typing);
    QFETCH(int, keyCode);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    Session s;
    TFrm_pesquisa &form = s.openSearch();
    runSearch(form, QStringLiteral("cid"), QStringLiteral("SAO PAULO"));
    TRY_COMPARE(gridRows(*form.DBGrid1).size(), 2);
    clickCell(*form.DBGrid1, 1, 3);
    if (typing)
        typeKeys(QStringLiteral("VIRACOPOS"));

    windowKey(form, Qt::Key(keyCode), Qt::KeyboardModifiers(modifiers));
    TRY_VERIFY(hasFocus(form.findChild<QWidget *>(focus)));
    QVERIFY(form.isVisible());
    QVERIFY(!form.DBGrid1->cellEditor());
    if (focus == QLatin1String("ed_pesquisa"))
        QCOMPARE(form.ed_pesquisa->selectedText(), QStringLiteral("SAO PAULO"));
    QCOMPARE(gridRows(*form.DBGrid1).at(1), typing ? QStringLiteral("3|12|SAO PAULO|VIRACOPOS|48")
                                                   : QStringLiteral("3|12|SAO PAULO|GUARULHOS|48"));
    QCOMPARE(s.dialogs.seen(), QStringList());

    windowKey(form, Qt::Key_F, Qt::ControlModifier); // and back again, from wherever it went
    TRY_VERIFY(hasFocus(form.ed_pesquisa));
}

namespace
{

QList<int> columnWidths(const TDBGrid &grid)
{
    QList<int> widths;
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        widths << grid.columnWidth(column);
    return widths;
}

// Drags the right edge of a column's title by `distance` pixels, as the mouse does.
void dragColumnEdge(TDBGrid &grid, int column, int distance)
{
    QHeaderView *titles = grid.horizontalHeader();
    const QPoint edge(titles->sectionViewportPosition(column) + titles->sectionSize(column) - 1,
                      titles->height() / 2);
    QTest::mousePress(titles->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(titles->viewport(), edge + QPoint(distance / 2, 0));
    QTest::mouseMove(titles->viewport(), edge + QPoint(distance, 0));
    QTest::mouseRelease(titles->viewport(), Qt::LeftButton, {}, edge + QPoint(distance, 0));
}

} // namespace

// A column widened by the mouse keeps its width through another search, and in the next
// run: closing the form writes the state file, opening it reads it; the other columns
// keep their widths from the fields.
void SearchForm::columnWidthsKeptBetweenRuns()
{
    Session s;
    TFrm_pesquisa &first = s.openSearch();
    runSearch(first, QString(), QString());
    TRY_COMPARE(gridRows(*first.DBGrid1).size(), 4);
    const QList<int> defaults = columnWidths(*first.DBGrid1);
    dragColumnEdge(*first.DBGrid1, 2, 70);
    QList<int> chosen = defaults;
    chosen[2] += 70;
    QCOMPARE(columnWidths(*first.DBGrid1), chosen);
    runSearch(first, QStringLiteral("c"), QStringLiteral("12"));
    TRY_COMPARE(gridRows(*first.DBGrid1).size(), 2);
    QCOMPARE(columnWidths(*first.DBGrid1), chosen);
    first.close();

    const QFileInfo file(GridWidthsFile::path());
    QVERIFY(file.isFile());
    QVERIFY(file.path().startsWith(qEnvironmentVariable("XDG_STATE_HOME")));
    QCOMPARE(QFileInfo(file.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());

    TFrm_pesquisa &second = s.openSearch();
    QCOMPARE(second.ed_pesquisa->text(), QString());
    QCOMPARE(second.cb_opcao->currentIndex(), -1);
    QVERIFY(hasFocus(second.ed_pesquisa));
    runSearch(second, QString(), QString());
    TRY_COMPARE(gridRows(*second.DBGrid1).size(), 4);
    QCOMPARE(columnWidths(*second.DBGrid1), chosen);
}

void SearchForm::damagedStateFileIsIgnored_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("column"); // a width the file gives that is still taken; -1 none
    QTest::addColumn<int>("width");
    QTest::newRow("binary garbage") << QByteArray::fromHex("00fffe5b5b5b013d0a8081") << -1 << 0;
    QTest::newRow("broken section") << QByteArray("[searchGrid\ncolumnWidths\\id=\"90\n") << -1 << 0;
    QTest::newRow("widths that are no widths")
        << QByteArray("[searchGrid]\ncolumnWidths\\id=abc\ncolumnWidths\\codigo=-5\n"
                      "columnWidths\\cidadeSede=99999999\ncolumnWidths\\aeroportoSede=1.5e3\n"
                      "columnWidths\\quantidadeDeAvioes=120\n")
        << 4 << 120;
    QTest::newRow("oversized") << QByteArray(200 * 1024, 'x') << -1 << 0;
}

// A damaged state file changes nothing but what it validly holds: no message, the form
// opens as usual, and closing it writes a sound file again.
void SearchForm::damagedStateFileIsIgnored()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, column);
    QFETCH(int, width);
    Session s;
    TFrm_pesquisa &first = s.openSearch();
    runSearch(first, QString(), QString());
    TRY_COMPARE(gridRows(*first.DBGrid1).size(), 4);
    QList<int> expected = columnWidths(*first.DBGrid1);
    if (column >= 0)
        expected[column] = width;
    first.close();

    QFile file(GridWidthsFile::path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    TFrm_pesquisa &second = s.openSearch();
    runSearch(second, QString(), QString());
    TRY_COMPARE(gridRows(*second.DBGrid1).size(), 4);
    QCOMPARE(columnWidths(*second.DBGrid1), expected);
    dragColumnEdge(*second.DBGrid1, 1, 30);
    second.close();
    QCOMPARE(GridWidthsFile::load().value(QStringLiteral("codigo")), expected[1] + 30);
    QCOMPARE(s.dialogs.seen(), QStringList());
}

void SearchForm::screenshotOfSampleAirlines()
{
    Session s(true);
    TFrm_pesquisa &form = s.openSearch();
    form.showMaximized();
    QTest::qWait(100);
    const QRect screen = form.screen()->availableGeometry();
    if (form.frameGeometry().size() != screen.size()) // no window manager to maximize it
        form.setGeometry(screen);
    QTest::qWait(100);
    runSearch(form, QString(), QString());
    TRY_VERIFY(gridRows(*form.DBGrid1).size() > 10);
    clickCell(*form.DBGrid1, 2, 2);
    QTest::qWait(100);
    const QString file =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("search-form.png"));
    QVERIFY(form.grab().save(file));
}

QTEST_MAIN(SearchForm)
#include "test_search_form.moc"
