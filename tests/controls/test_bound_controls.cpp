// The bound edit box and the navigator bar on a real register: what they show, how
// typing edits the record, what they refuse, and when the navigator's buttons work.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "Application.h"
#include "DBEdit.h"
#include "DBNavigator.h"
#include "DataSource.h"
#include "Exceptions.h"
#include "ModalAnswer.h"
#include "TestDatabase.h"
#include "TryWait.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace
{

// Ordering by id makes the first record id 1 and fixes the order that Next, Prior and the
// navigator walk through.
const QString kSelect = QStringLiteral("select * from CadastroCompanhiaAerea2 order by id");

void insertRow(const TestDatabase &db, const QString &values)
{
    // The values are pasted into the statement as they stand, so callers pass SQL literals, NULL
    // included.
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, "
                           "quantidadeDeAvioes) VALUES (%1)")
                .arg(values));
}

void seedThreeRows(const TestDatabase &db)
{
    insertRow(db, QStringLiteral("1, 11, 'SAO PAULO', 'GRU', 10"));
    // Row 2 holds NULL in codigo and aeroportoSede, used to check that nulls show as blank boxes.
    insertRow(db, QStringLiteral("2, NULL, 'RECIFE', NULL, 20"));
    insertRow(db, QStringLiteral("3, 13, 'BELEM', 'BEL', 30"));
}

// Types one character the way a keyboard does, whatever the character is.
void typeCharacter(QWidget *widget, const QString &character)
{
    // Key code 0 with the character as the event text, so characters with no Qt::Key of their own,
    // such as "ã" or an emoji, still reach the box as typed text.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
    QApplication::sendEvent(widget, &release);
}

void selectAllAndType(QWidget *widget, const QString &asciiText)
{
    // Ctrl+A selects the whole text first, so the first typed character replaces it.
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(widget, asciiText);
}

void paste(QWidget *widget, const QString &text)
{
    // Pasting goes through the real clipboard and Ctrl+V, so the box applies the same checks it
    // applies to a user's paste.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}

QString errorOf(const std::function<void()> &operation)
{
    // Returns the message of an Exception thrown by the operation, or an empty string when nothing
    // is thrown; other exception types pass through.
    try {
        operation();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// Opens the box's context menu and chooses the item whose text starts with `item`.
void chooseFromContextMenu(QWidget *box, const QString &item)
{
    // The event is sent synchronously; the box is expected to leave its menu open as the active
    // popup once sendEvent returns.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(box, &request);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    const auto chosen = std::find_if(actions.begin(), actions.end(), [&item](const QAction *action) {
        return action->text().startsWith(item);
    });
    QVERIFY(chosen != actions.end());
    // The item must be enabled, so a paste that is refused is refused by the box and not by a
    // greyed-out menu item.
    QVERIFY((*chosen)->isEnabled());
    (*chosen)->trigger();
    menu->close();
}

// The window system brings the window back after a dialog; the offscreen one does not.
void reactivate(QWidget &window)
{
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// The navigator's buttons as letters, "-" for a disabled one: "FPNL" when all work.
QString enabledButtons(const TDBNavigator &navigator)
{
    QString letters;
    // Indexed by the button's enum value, so the letters line up only while nbFirst, nbPrior,
    // nbNext and nbLast are 0 to 3.
    const char names[] = "FPNL";
    for (const TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast})
        letters += navigator.button(which)->isEnabled() ? QChar::fromLatin1(names[which]) : QChar(u'-');
    return letters;
}

// A window with the register's five bound boxes, a plain button and a navigator, over
// the query `Q_Cadastro` and its data source.
struct BoundWindow {
    // Fields are added before the query is ever opened, and all the boxes and the navigator share
    // one data source. The members are declared so that the window and its bound children are
    // destroyed before the source, the query and the connection.
    explicit BoundWindow(const TestDatabase &db) : connection(db.connect())
    {
        query.setConnection(connection.get());
        query.SQL().Add(kSelect);
        id = query.addIntegerField(QStringLiteral("id"));
        codigo = query.addIntegerField(QStringLiteral("codigo"));
        cidade = query.addStringField(QStringLiteral("cidadeSede"), 100);
        aeroporto = query.addStringField(QStringLiteral("aeroportoSede"), 100);
        quantidade = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        source.setDataSet(&query);

        auto *layout = new QVBoxLayout(&window);
        // Only the id box keeps normal case; every other box upper-cases what is typed, including
        // the integer ones.
        idBox = addBox(layout, QStringLiteral("id"), TEditCharCase::ecNormal);
        codBox = addBox(layout, QStringLiteral("codigo"), TEditCharCase::ecUpperCase);
        cidadeBox = addBox(layout, QStringLiteral("cidadeSede"), TEditCharCase::ecUpperCase);
        aeroportoBox = addBox(layout, QStringLiteral("aeroportoSede"), TEditCharCase::ecUpperCase);
        quantidadeBox = addBox(layout, QStringLiteral("quantidadeDeAvioes"), TEditCharCase::ecUpperCase);
        other = new QPushButton(QStringLiteral("Other"), &window);
        // Counts clicks, so a test can show that a click which only took the focus away from a
        // refused box did not act.
        QObject::connect(other, &QPushButton::clicked, other, [this] { ++otherClicks; });
        layout->addWidget(other);
        navigator = new TDBNavigator(&window);
        navigator->setDataSource(&source);
        layout->addWidget(navigator);
        window.resize(400, 300);
        window.show();
    }

    TDBEdit *addBox(QVBoxLayout *layout, const QString &fieldName, TEditCharCase charCase)
    {
        auto *box = new TDBEdit(&window);
        // Naming each box after its field makes the failing box readable in test output.
        box->setObjectName(fieldName);
        box->setDataSource(&source);
        box->setDataField(fieldName);
        box->setCharCase(charCase);
        layout->addWidget(box);
        return box;
    }

    void focus(TDBEdit *box)
    {
        box->setFocus();
        // A QVERIFY here returns only from focus, not from the calling test.
        QVERIFY(box->hasFocus());
    }

    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TIntegerField *id;
    TIntegerField *codigo;
    TStringField *cidade;
    TStringField *aeroporto;
    TIntegerField *quantidade;
    TDataSource source;
    QWidget window;
    TDBEdit *idBox;
    TDBEdit *codBox;
    TDBEdit *cidadeBox;
    TDBEdit *aeroportoBox;
    TDBEdit *quantidadeBox;
    QPushButton *other;
    int otherClicks = 0;
    TDBNavigator *navigator;
};

} // namespace

class BoundControlsTest : public QObject
{
    Q_OBJECT
private slots:
    void closedRegisterShowsNothingAndTakesNoInput();
    void boxesShowTheCurrentRecord();
    void typingStartsEditingInUpperCase();
    void everyEditingKeyStartsEditing_data();
    void everyEditingKeyStartsEditing();
    void typingIntoEmptyResultStartsNewRow();
    void textBoxTakesAtMostTheFieldSize();
    void integerBoxTakesOnlySignsAndDigits();
    void invalidIntegerKeepsTheFocus();
    void closingTheWindowStoresNothing();
    void escapeRestoresTheStoredValue();
    void charactersOutsideTheCodePageAreRefused();
    void contextMenuPasteStartsEditing();
    void navigatorMoveSavesPendingTextAndKeepsFocus();
    void navigatorFollowsThePosition();
    void navigatorOnSingleRowAndEmptyResult();
};

// The query is never opened: the boxes stay blank and read-only, the navigator is disabled, and
// typing neither changes text nor moves the query out of dsInactive.
void BoundControlsTest::closedRegisterShowsNothingAndTakesNoInput()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    for (TDBEdit *box : {w.idBox, w.codBox, w.cidadeBox, w.aeroportoBox, w.quantidadeBox}) {
        QCOMPARE(box->text(), QString());
        QVERIFY(box->isReadOnly());
    }
    QCOMPARE(enabledButtons(*w.navigator), "----");

    w.focus(w.cidadeBox);
    QTest::keyClicks(w.cidadeBox, "rio");
    QCOMPARE(w.cidadeBox->text(), QString());
    QCOMPARE(w.query.State(), TDataSetState::dsInactive);
}

void BoundControlsTest::boxesShowTheCurrentRecord()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    // Opening the query fills every box from the first record, id 1, and makes them editable.
    w.query.Open();
    QCOMPARE(w.idBox->text(), "1");
    QCOMPARE(w.codBox->text(), "11");
    QCOMPARE(w.cidadeBox->text(), "SAO PAULO");
    QCOMPARE(w.aeroportoBox->text(), "GRU");
    QCOMPARE(w.quantidadeBox->text(), "10");
    QVERIFY(!w.codBox->isReadOnly());

    // Integers sit on the right, except while their box has the focus; text on the left.
    w.focus(w.cidadeBox);
    QVERIFY(w.codBox->alignment() & Qt::AlignRight);
    QVERIFY(w.cidadeBox->alignment() & Qt::AlignLeft);
    w.focus(w.codBox);
    QVERIFY(w.codBox->alignment() & Qt::AlignLeft);
    w.focus(w.cidadeBox);
    QVERIFY(w.codBox->alignment() & Qt::AlignRight);

    // Null values show as blank boxes.
    w.query.Next();
    // Row 2's NULL codigo and aeroportoSede show as empty text, while its city is shown as usual.
    QCOMPARE(w.codBox->text(), QString());
    QCOMPARE(w.cidadeBox->text(), "RECIFE");
    QCOMPARE(w.aeroportoBox->text(), QString());

    // Closing the query empties the boxes and makes them read-only again, as before the first
    // open.
    w.query.Close();
    for (TDBEdit *box : {w.idBox, w.codBox, w.cidadeBox, w.aeroportoBox, w.quantidadeBox}) {
        QCOMPARE(box->text(), QString());
        QVERIFY(box->isReadOnly());
    }
}

void BoundControlsTest::typingStartsEditingInUpperCase()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.cidadeBox);
    // Selecting all is not an edit: the query stays in dsBrowse until a key changes the text.
    QTest::keyClick(w.cidadeBox, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w.query.State(), TDataSetState::dsBrowse);
    QTest::keyClicks(w.cidadeBox, "rio s");
    // "rio s" replaces the selection, then "ã" and "o" follow; upper case turns the whole into
    // "RIO SÃO".
    typeCharacter(w.cidadeBox, QStringLiteral("ã"));
    QTest::keyClicks(w.cidadeBox, "o");
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);
    QCOMPARE(w.cidadeBox->text(), QStringLiteral("RIO SÃO"));
    QCOMPARE(w.cidade->AsString(), "SAO PAULO"); // stored only when the box is left

    QTest::keyClick(w.cidadeBox, Qt::Key_Tab);
    QCOMPARE(w.cidade->AsString(), QStringLiteral("RIO SÃO"));

    // The id box keeps its case and edits like the others; Backspace starts editing too.
    w.query.Post();
    w.focus(w.idBox);
    // End then Backspace deletes the one digit of "1", which is enough to put the query into
    // dsEdit; "7" then makes the id 7.
    QTest::keyClick(w.idBox, Qt::Key_End);
    QTest::keyClick(w.idBox, Qt::Key_Backspace);
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);
    QTest::keyClicks(w.idBox, "7");
    w.query.Post(); // collects the box's text
    // The changed row now has id 7, so it is listed last, after rows 2 and 3.
    QCOMPARE(db.rows(),
             QStringList({QStringLiteral("2|<null>|RECIFE|<null>|20"), QStringLiteral("3|13|BELEM|BEL|30"),
                          QStringLiteral("7|11|RIO SÃO|GRU|10")}));
}

void BoundControlsTest::everyEditingKeyStartsEditing_data()
{
    // Each row places the cursor with one key that must not start editing, then presses one that
    // must: End before a character, Backspace or paste, Home before Delete, Ctrl+A before cut.
    QTest::addColumn<int>("placeKey"); // where the cursor goes first
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("row");
    QTest::newRow("character") << int(Qt::Key_End) << int(Qt::Key_X) << int(Qt::NoModifier) << "SAO PAULOX"
                               << "1|11|SAO PAULOX|GRU|10";
    QTest::newRow("Backspace") << int(Qt::Key_End) << int(Qt::Key_Backspace) << int(Qt::NoModifier)
                               << "SAO PAUL"
                               << "1|11|SAO PAUL|GRU|10";
    QTest::newRow("Delete") << int(Qt::Key_Home) << int(Qt::Key_Delete) << int(Qt::NoModifier) << "AO PAULO"
                            << "1|11|AO PAULO|GRU|10";
    QTest::newRow("cut") << int(Qt::Key_A) << int(Qt::Key_X) << int(Qt::ControlModifier) << ""
                         << "1|11|<null>|GRU|10";
    QTest::newRow("paste") << int(Qt::Key_End) << int(Qt::Key_V) << int(Qt::ControlModifier) << "SAO PAULO!"
                           << "1|11|SAO PAULO!|GRU|10";
}

void BoundControlsTest::everyEditingKeyStartsEditing()
{
    QFETCH(int, placeKey);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, row);
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.cidadeBox);
    // The clipboard holds "!" so the paste row appends it: "SAO PAULO" becomes "SAO PAULO!".
    QGuiApplication::clipboard()->setText(QStringLiteral("!"));
    QTest::keyClick(w.cidadeBox, Qt::Key(placeKey),
                    placeKey == Qt::Key_A ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(w.query.State(), TDataSetState::dsBrowse);
    QTest::keyClick(w.cidadeBox, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);
    QCOMPARE(w.cidadeBox->text(), text);
    w.query.Post();
    QCOMPARE(db.rows().first(), row);
}

void BoundControlsTest::typingIntoEmptyResultStartsNewRow()
{
    TestDatabase db;
    // No rows are seeded, so the opened result is empty and the first key typed starts a new row,
    // dsInsert, rather than an edit.
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.idBox);
    QTest::keyClicks(w.idBox, "5");
    QCOMPARE(w.query.State(), TDataSetState::dsInsert);
    QCOMPARE(w.idBox->text(), "5");
    w.focus(w.codBox);
    // A leading minus is accepted by an integer box; fields left untouched are stored as null.
    QTest::keyClicks(w.codBox, "-12");
    w.query.Post();
    QCOMPARE(db.rows(), QStringList({QStringLiteral("5|-12|<null>|<null>|<null>")}));
}

void BoundControlsTest::textBoxTakesAtMostTheFieldSize()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.aeroportoBox);
    // The field size is 100, so of 101 typed "a"s the last is refused and the box holds 100
    // capitals.
    selectAllAndType(w.aeroportoBox, QString(101, u'a'));
    QCOMPARE(w.aeroportoBox->text(), QString(100, u'A'));
    // A paste that does not fit is refused whole, never cut.
    QTest::keyClick(w.aeroportoBox, Qt::Key_Backspace);
    // After Backspace there are 99 characters; "xy" would make 101, so the whole paste is refused,
    // while "z" makes exactly 100.
    paste(w.aeroportoBox, QStringLiteral("xy"));
    QCOMPARE(w.aeroportoBox->text(), QString(99, u'A'));
    paste(w.aeroportoBox, QStringLiteral("z"));
    QCOMPARE(w.aeroportoBox->text(), QString(99, u'A') + u'Z');
    w.query.Post();
    QCOMPARE(db.rows().first(), QStringLiteral("1|11|SAO PAULO|%1|10").arg(QString(99, u'A') + u'Z'));
}

void BoundControlsTest::integerBoxTakesOnlySignsAndDigits()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.quantidadeBox);
    QTest::keyClick(w.quantidadeBox, Qt::Key_A, Qt::ControlModifier);
    // "x", "." and space are all refused; the selection stays, the text stays "10", and no edit
    // starts.
    QTest::keyClicks(w.quantidadeBox, "x. ");
    QCOMPARE(w.quantidadeBox->text(), "10");
    QCOMPARE(w.query.State(), TDataSetState::dsBrowse); // a refused key starts nothing
    // The key filter lets signs and digits through anywhere, so "a+1b2,-9e" leaves "+12-9";
    // whether that is an integer is only decided when it is stored.
    QTest::keyClicks(w.quantidadeBox, "a+1b2,-9e");
    QCOMPARE(w.quantidadeBox->text(), "+12-9");
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);

    // An empty box stores an empty value.
    QTest::keyClick(w.quantidadeBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w.quantidadeBox, Qt::Key_Delete);
    QTest::keyClick(w.quantidadeBox, Qt::Key_Tab);
    // An empty box stores a null, which reads back as 0 through AsInteger.
    QVERIFY(w.quantidade->IsNull());
    QCOMPARE(w.quantidade->AsInteger(), 0);
    w.query.Post();
    QCOMPARE(db.rows().first(), "1|11|SAO PAULO|GRU|<null>");
}

void BoundControlsTest::invalidIntegerKeepsTheFocus()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    // The expected message names the field and ends in a quote, so no full stop is added to it.
    const QString message = QStringLiteral("'1-2' is not a valid integer value for field 'codigo'");

    // Leaving with Tab.
    w.focus(w.codBox);
    // "1-2" passes the key filter but is not an integer, so leaving the box with Tab is refused.
    selectAllAndType(w.codBox, "1-2");
    {
        ModalAnswer answer(pressOk);
        QTest::keyClick(w.codBox, Qt::Key_Tab);
        // The box is waited for rather than checked at once, since it is answered from the event
        // loop after Tab.
        TRY_VERIFY(answer.seen().seen);
        QCOMPARE(answer.seen().text, message); // ends in a quote: no full stop
        QCOMPARE(answer.seen().caption, applicationTitle());
        QCOMPARE(answer.seen().icon, QMessageBox::Critical);
    }
    // After the refusal the focus stays on the box, the bad text is selected for retyping, and the
    // field keeps its stored 11.
    QCOMPARE(w.window.focusWidget(), w.codBox);
    QCOMPARE(w.codBox->selectedText(), "1-2");
    QCOMPARE(w.codigo->AsInteger(), 11);
    reactivate(w.window);
    QCOMPARE(QApplication::focusWidget(), w.codBox);

    // Leaving with a click: the control clicked does not act.
    {
        ModalAnswer answer(pressOk);
        // Clicking another control also leaves the box; the same refusal is shown, and the click
        // is swallowed, so otherClicks stays 0.
        QTest::mouseClick(w.other, Qt::LeftButton);
        TRY_VERIFY(answer.seen().seen);
        QCOMPARE(answer.seen().text, message);
    }
    QCOMPARE(w.window.focusWidget(), w.codBox);
    QCOMPARE(w.otherClicks, 0);
    QCOMPARE(w.codBox->selectedText(), "1-2");

    // Saving collects the same refusal, and the record stays in editing.
    QCOMPARE(errorOf([&] { w.query.Post(); }), message);
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);

    // Pasted text is checked only when it is stored.
    paste(w.codBox, QStringLiteral("abc"));
    QCOMPARE(w.codBox->text(), "abc");
    QCOMPARE(errorOf([&] { w.query.Post(); }),
             QStringLiteral("'abc' is not a valid integer value for field 'codigo'"));

    QTest::keyClick(w.codBox, Qt::Key_A, Qt::ControlModifier);
    // "$1F" is a hex integer, 1 × 16 + 15 = 31, so it stores; after Post the box shows the stored
    // value "31".
    paste(w.codBox, QStringLiteral("$1F"));
    w.query.Post();
    QCOMPARE(w.codBox->text(), "31");
    QCOMPARE(db.rows().first(), "1|31|SAO PAULO|GRU|10");
}

void BoundControlsTest::closingTheWindowStoresNothing()
{
    // The window going away is not leaving the box: a refused text shows no box then.
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.codBox);
    selectAllAndType(w.codBox, "1-2");
    ModalAnswer answer(pressOk);
    // Closing the window takes the focus away without leaving the box, so no check runs; 50 ms
    // gives the answer's 10 ms timer several chances to find a box.
    w.window.close();
    QTest::qWait(50);
    QVERIFY(!answer.seen().seen);
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);
    QCOMPARE(w.codigo->AsInteger(), 11);
}

void BoundControlsTest::escapeRestoresTheStoredValue()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.cidadeBox);
    QTest::keyClick(w.cidadeBox, Qt::Key_End);
    QTest::keyClicks(w.cidadeBox, "x");
    QCOMPARE(w.cidadeBox->text(), "SAO PAULOX");
    // Escape brings back the stored text, selects all of it, and leaves the record in dsEdit.
    QTest::keyClick(w.cidadeBox, Qt::Key_Escape);
    QCOMPARE(w.cidadeBox->text(), "SAO PAULO");
    QCOMPARE(w.cidadeBox->selectedText(), "SAO PAULO");
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);

    // After a stored change Escape brings back the stored text, not the one first read.
    QTest::keyClicks(w.cidadeBox, "rio");
    QTest::keyClick(w.cidadeBox, Qt::Key_Tab);
    w.focus(w.cidadeBox);
    QTest::keyClicks(w.cidadeBox, "zzz");
    QTest::keyClick(w.cidadeBox, Qt::Key_Escape);
    QCOMPARE(w.cidadeBox->text(), "RIO");
}

void BoundControlsTest::charactersOutsideTheCodePageAreRefused()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.cidadeBox);
    QTest::keyClick(w.cidadeBox, Qt::Key_End);
    // Neither character is in the code page, so both are refused and no edit starts.
    typeCharacter(w.cidadeBox, QStringLiteral("😀"));
    typeCharacter(w.cidadeBox, QStringLiteral("☃"));
    QCOMPARE(w.cidadeBox->text(), "SAO PAULO");
    QCOMPARE(w.query.State(), TDataSetState::dsBrowse);

    // One such character in a paste refuses the whole paste.
    paste(w.cidadeBox, QStringLiteral(" ☃ city"));
    QCOMPARE(w.cidadeBox->text(), "SAO PAULO");
    QCOMPARE(w.query.State(), TDataSetState::dsBrowse);

    // Code-page text pastes (first line only), in capitals; "€" and "µ" are in the page.
    paste(w.cidadeBox, QStringLiteral(" ação € µ\nsecond line"));
    QCOMPARE(w.cidadeBox->text(), QStringLiteral("SAO PAULO AÇÃO € µ"));
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);
    w.query.Post();
    QCOMPARE(db.rows().first(), QStringLiteral("1|11|SAO PAULO AÇÃO € µ|GRU|10"));
}

void BoundControlsTest::contextMenuPasteStartsEditing()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.cidadeBox);
    QTest::keyClick(w.cidadeBox, Qt::Key_End);
    QGuiApplication::clipboard()->setText(QStringLiteral("☃"));
    // A paste chosen from the menu is checked like Ctrl+V: the snowman is refused, while " são" is
    // accepted, upper-cased and starts editing.
    chooseFromContextMenu(w.cidadeBox, QStringLiteral("&Paste"));
    QCOMPARE(w.cidadeBox->text(), "SAO PAULO");
    QCOMPARE(w.query.State(), TDataSetState::dsBrowse);

    QGuiApplication::clipboard()->setText(QStringLiteral(" são"));
    chooseFromContextMenu(w.cidadeBox, QStringLiteral("&Paste"));
    QCOMPARE(w.cidadeBox->text(), QStringLiteral("SAO PAULO SÃO"));
    QCOMPARE(w.query.State(), TDataSetState::dsEdit);
}

void BoundControlsTest::navigatorMoveSavesPendingTextAndKeepsFocus()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    w.focus(w.quantidadeBox);
    // "77" is only typed, not stored; the click on Next has to store and post it before moving.
    selectAllAndType(w.quantidadeBox, "77");
    QTest::mouseClick(w.navigator->button(nbNext), Qt::LeftButton);
    // The navigator button does not take the focus, and after the move the query is back in
    // dsBrowse on record 2 while row 1 holds 77.
    QCOMPARE(QApplication::focusWidget(), w.quantidadeBox);
    QCOMPARE(w.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(w.idBox->text(), "2");
    QCOMPARE(db.rows().first(), "1|11|SAO PAULO|GRU|77");
}

void BoundControlsTest::navigatorFollowsThePosition()
{
    TestDatabase db;
    seedThreeRows(db);
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    TDBNavigator &nav = *w.navigator;
    const auto click = [&nav](TNavigateBtn which) { QTest::mouseClick(nav.button(which), Qt::LeftButton); };

    QCOMPARE(enabledButtons(nav), "----");
    w.query.Open();
    // On the first record First and Prior are disabled; on the middle one all four work; on the
    // last one Next and Last are disabled.
    QCOMPARE(enabledButtons(nav), "--NL");
    click(nbNext);
    QCOMPARE(w.idBox->text(), "2");
    QCOMPARE(enabledButtons(nav), "FPNL");
    click(nbLast);
    QCOMPARE(w.idBox->text(), "3");
    QCOMPARE(enabledButtons(nav), "FP--");
    click(nbPrior);
    QCOMPARE(w.idBox->text(), "2");
    QCOMPARE(enabledButtons(nav), "FPNL");
    click(nbFirst);
    QCOMPARE(w.idBox->text(), "1");
    QCOMPARE(enabledButtons(nav), "--NL");

    // Editing leaves them; appending a row is being at the end.
    w.query.Edit();
    QCOMPARE(enabledButtons(nav), "--NL");
    w.query.Cancel();
    w.query.Append();
    QCOMPARE(enabledButtons(nav), "FP--");
    w.query.Cancel();
    w.query.Close();
    QCOMPARE(enabledButtons(nav), "----");
}

void BoundControlsTest::navigatorOnSingleRowAndEmptyResult()
{
    TestDatabase db;
    BoundWindow w(db);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.query.Open();
    // An open but empty result disables all four buttons, as a closed one does.
    QCOMPARE(enabledButtons(*w.navigator), "----");
    w.query.Close();

    insertRow(db, QStringLiteral("1, 11, 'SAO PAULO', 'GRU', 10"));
    w.query.Open();
    // With a single row Next and Last still start enabled; pressing Next finds no further row,
    // disables them and stays on id 1.
    QCOMPARE(enabledButtons(*w.navigator), "--NL");
    QTest::mouseClick(w.navigator->button(nbNext), Qt::LeftButton);
    QCOMPARE(enabledButtons(*w.navigator), "FP--");
    QCOMPARE(w.idBox->text(), "1");
}

// QTEST_MAIN builds the application object itself, unlike test_application, whose own main builds
// a TApplication.
QTEST_MAIN(BoundControlsTest)
#include "test_bound_controls.moc"
