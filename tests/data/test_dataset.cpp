// The register dataset on a real engine: states and moves, messages, writes with their
// optimistic checks, refresh, parameters, field checks and data events.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "DataSource.h"
#include "Exceptions.h"
#include "TestDatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <sqlite3.h>

namespace
{

// Every table test starts from kBaseRows, seeded into this table by seedBaseRows.
const QString kTable = QStringLiteral("CadastroCompanhiaAerea2");
const QString kOrdered = QStringLiteral("select * from CadastroCompanhiaAerea2 order by id");
// The dataset's own messages begin with the query's name, which Desk sets to "Q_Cadastro";
// stateTable and the open tests tell them apart from server messages by that prefix.
const QString kClosedMessage =
    QStringLiteral("Q_Cadastro: Cannot perform this operation on a closed dataset");
const QString kEmptyMessage = QStringLiteral("Q_Cadastro: Cannot perform this operation on an empty dataset");
const QString kNotEditingMessage = QStringLiteral("Q_Cadastro: Dataset not in edit or insert mode");
const QString kNotLocated = QStringLiteral(
    "Row cannot be located for updating. Some values may have been changed since it was last read.");
// Stands for "the driver's or server's own message" in the tables below.
const QString kDriverMessage = QStringLiteral("<driver>");

// The rows every table test starts from ("id|codigo|cidadeSede|aeroportoSede|quantidadeDeAvioes").
const QStringList kBaseRows = {QStringLiteral("1|11|SAO PAULO|GRU|10"),
                               QStringLiteral("2|12|RECIFE|<null>|20"), QStringLiteral("3|13|BELEM|BEL|30")};

// Row 2 leaves aeroportoSede out, so it is stored as null; kBaseRows shows it as <null>, and the
// optimistic checks in later tests must still find that row.
void seedBaseRows(const TestDatabase &db)
{
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, "
                           "quantidadeDeAvioes) VALUES (1, 11, 'SAO PAULO', 'GRU', 10)"));
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, quantidadeDeAvioes) "
                           "VALUES (2, 12, 'RECIFE', 20)"));
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, "
                           "quantidadeDeAvioes) VALUES (3, 13, 'BELEM', 'BEL', 30)"));
}

// Returns the message of an Exception thrown by the operation, or an empty string when nothing is
// thrown, so tests can compare "no error" with QString(); exceptions of other types are not
// caught.
QString errorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// One user's register: a connection, the query with its five fields, a data source.
struct Desk {
    // Each Desk connects on its own, so two desks act as two separate sessions against the same
    // database; the query is left closed, which the Closed start of stateTable relies on.
    explicit Desk(const TestDatabase &db, const QString &sql = kOrdered) : connection(db.connect())
    {
        query.setConnection(connection.get());
        id = query.addIntegerField(QStringLiteral("id"));
        codigo = query.addIntegerField(QStringLiteral("codigo"));
        cidade = query.addStringField(QStringLiteral("cidadeSede"), 100);
        aeroporto = query.addStringField(QStringLiteral("aeroportoSede"), 100);
        quantidade = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        query.SQL().setText(sql);
        source.setDataSet(&query);
    }
    // Reads through the display rows, which include a row being inserted, so an unsaved new row
    // shows up with its pending id, or 0 when none has been set.
    QList<int> ids() const
    {
        QList<int> result;
        for (int r = 0; r < query.displayRowCount(); ++r)
            result << query.displayValue(r, id).toInt();
        return result;
    }

    // Members are destroyed in reverse order, so the data source and the query, which both point
    // at this connection, go before it does.
    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TDataSource source;
    TField *id = nullptr;
    TField *codigo = nullptr;
    TField *cidade = nullptr;
    TField *aeroporto = nullptr;
    TField *quantidade = nullptr;
};

// A link that records what its data source tells it, and can act when asked for its data.
class RecordingLink : public TDataLink
{
public:
    // Each notification appends one short word; tests clear the list and then compare the exact
    // sequence.
    QStringList events;
    // updateData calls this while the dataset collects a control's pending value before a move; an
    // exception thrown here stops the move.
    std::function<void()> onUpdateData;

protected:
    void activeChanged() override { events << QStringLiteral("active"); }
    void dataSetChanged() override { events << QStringLiteral("change"); }
    void dataSetScrolled(int distance) override { events << QStringLiteral("scroll %1").arg(distance); }
    void recordChanged(TField *field) override
    {
        // A null field is logged as "*", meaning the whole record changed.
        events << QStringLiteral("record %1").arg(field ? field->FieldName() : QStringLiteral("*"));
    }
    void editingChanged() override { events << QStringLiteral("state"); }
    void updateData() override
    {
        events << QStringLiteral("update");
        if (onUpdateData)
            onUpdateData();
    }
    void layoutChanged() override { events << QStringLiteral("layout"); }
};

// All starts except Closed and Empty open the base rows and stand on id 2, so rows exist both
// before and after the current one.
enum class Start { Closed, Empty, OnRow, EditChanged, EditUnchanged, InsertChanged, InsertUnchanged };
enum class Op {
    Open,
    Close,
    First,
    Prior,
    Next,
    Last,
    Append,
    Insert,
    Edit,
    Post,
    Cancel,
    Delete,
    Refresh,
    Novo
};
// The expected server contents after the operation, turned into rows by expectedRows.
enum class Table { Same, Row2Changed, Row10Added, Row2Deleted };

void reach(Desk &desk, Start start)
{
    switch (start) {
    case Start::Closed:
        return;
    case Start::Empty:
        // A filter no base row matches gives an open dataset with no rows.
        desk.query.SQL().setText(QStringLiteral("select * from CadastroCompanhiaAerea2 where id > 100"));
        desk.query.Open();
        return;
    default:
        break;
    }
    desk.query.Open();
    // After Open the dataset stands on id 1, so one Next reaches id 2.
    desk.query.Next(); // on id 2
    switch (start) {
    case Start::EditChanged:
        desk.query.Edit();
        desk.cidade->setAsString(QStringLiteral("NATAL"));
        break;
    case Start::EditUnchanged:
        desk.query.Edit();
        break;
    case Start::InsertChanged:
        // Append places the new row after id 3; with id 10 and codigo 7 set and the other three
        // fields left null, a save gives Row10Added's "10|7|<null>|<null>|<null>".
        desk.query.Append();
        desk.id->setAsInteger(10);
        desk.codigo->setAsInteger(7);
        break;
    case Start::InsertUnchanged:
        desk.query.Append();
        break;
    default:
        break;
    }
}

// "&Novo": open, go to the last row, append a row whose id is one more than that row's.
void novo(TADOQuery &query)
{
    // On an open query the tests expect Open to change nothing; Last saves a pending change first,
    // as the "saves" rows of the state table show.
    query.Open();
    query.Last();
    // With id 3 last this gives 4; on an empty result the id reads 0, so the new row gets 1; after
    // a saved row 10 it gives 11.
    const std::int32_t next = query.FieldByName(QStringLiteral("id"))->AsInteger() + 1;
    query.Append();
    query.FieldByName(QStringLiteral("id"))->setAsInteger(next);
}

// Maps each Op to the single dataset call, or to novo, that the state table runs.
void perform(TADOQuery &q, Op op)
{
    switch (op) {
    case Op::Open:
        q.Open();
        break;
    case Op::Close:
        q.Close();
        break;
    case Op::First:
        q.First();
        break;
    case Op::Prior:
        q.Prior();
        break;
    case Op::Next:
        q.Next();
        break;
    case Op::Last:
        q.Last();
        break;
    case Op::Append:
        q.Append();
        break;
    case Op::Insert:
        q.Insert();
        break;
    case Op::Edit:
        q.Edit();
        break;
    case Op::Post:
        q.Post();
        break;
    case Op::Cancel:
        q.Cancel();
        break;
    case Op::Delete:
        q.Delete();
        break;
    case Op::Refresh:
        q.Refresh();
        break;
    case Op::Novo:
        novo(q);
        break;
    }
}

// Index 1 of kBaseRows is id 2, so both the change and the delete act on the row every non-empty
// start stands on.
QStringList expectedRows(Table table)
{
    QStringList rows = kBaseRows;
    switch (table) {
    case Table::Same:
        break;
    case Table::Row2Changed:
        rows[1] = QStringLiteral("2|12|NATAL|<null>|20");
        break;
    case Table::Row10Added:
        rows << QStringLiteral("10|7|<null>|<null>|<null>");
        break;
    case Table::Row2Deleted:
        rows.removeAt(1);
        break;
    }
    return rows;
}

} // namespace

// QFETCH and QTest::addColumn need these types registered with the meta-type system.
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(Table)
Q_DECLARE_METATYPE(TDataSetState)

class TestDataset : public QObject
{
    Q_OBJECT

private slots:
    // Some tests skip by backend, so the backend in use is logged once at the start.
    void initTestCase() { qInfo() << "backend:" << TestDatabase::backendName(); }

    void stateTable_data();
    void stateTable();
    void optimisticUpdateBetweenTwoDesks();
    void identicalRowsAreNeverBothChanged();
    void refreshKeepsCurrentRowAndDropsDeletedRows();
    void refreshWithoutUniqueIdsReopens();
    void refreshOfAnUnchangedResultKeepsItAndItsPlace();
    void refreshReadsByIdTheRowsTheQueryNoLongerFinds();
    void refreshOfASearchCostsAtMostThreeStatements();
    void parametersFollowTheSqlText();
    void fieldsRefuseWhatTheyCannotHold();
    void serverValuesThatDoNotFitFailTheOpen();
    void refusedStatementKeepsTheUsersValues();
    void droppedConnectionIsReopenedByTheNextCommand();
    void dataEventsReachTheLinks();
    void gridRowsIncludeTheRowBeingInserted();
    void aLongTextOpensAndIsKeptOnSave();
    void anEndlessResultStopsAtTheMemoryBound();
    void windows1252RowsAreReadEditedAndDeleted();
};

// A legacy import wrote Windows-1252 bytes into the SQLite register: they read as that
// alphabet, and their rows are edited and deleted like any other (the row is found by
// the bytes the file holds).
void TestDataset::windows1252RowsAreReadEditedAndDeleted()
{
    // The test stores raw bytes in a text column, which only SQLite accepts here.
    if (TestDatabase::backend() != Backend::Sqlite)
        QSKIP("a server checks its texts' encoding");
    TestDatabase db;
    seedBaseRows(db);
    // "SÃO JOSÉ €" and "AÇU" in Windows-1252; UTF-8 would not have these bytes.
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET cidadeSede = CAST(x'53C34F204A4F53C92080' AS "
                           "TEXT) WHERE id = 1"));
    // The CAST stores the given bytes as a text value, so the table holds them exactly as written.
    db.exec(
        QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET aeroportoSede = CAST(x'41C755' AS TEXT) WHERE id "
                       "= 3"));
    Desk desk(db);
    desk.query.Open();
    // The query reads those bytes as Windows-1252 text.
    QCOMPARE(desk.cidade->AsString(), QStringLiteral("SÃO JOSÉ €"));
    desk.query.Edit();
    desk.quantidade->setAsInteger(42);
    // Only quantidade changed, so the update must find row 1 by the stored bytes of cidadeSede;
    // the check below shows those bytes were not rewritten.
    desk.query.Post();
    QSqlQuery stored(db.checkDatabase());
    QVERIFY(
        stored.exec(QStringLiteral("SELECT hex(cidadeSede), quantidadeDeAvioes FROM CadastroCompanhiaAerea2 "
                                   "WHERE id = 1")));
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toString(), QStringLiteral("53C34F204A4F53C92080")); // the bytes as they were
    QCOMPARE(stored.value(1).toInt(), 42);
    // Ends the read on the check connection before the desk writes again.
    stored.finish();
    // The text itself, edited, is written in the register's own form.
    desk.query.Edit();
    desk.cidade->setAsString(QStringLiteral("SÃO JOSÉ"));
    desk.query.Post();
    // The row also keeps quantidade 42 from the save above.
    QCOMPARE(db.rows().first(), QStringLiteral("1|11|SÃO JOSÉ|GRU|42"));
    desk.query.Last();
    QCOMPARE(desk.aeroporto->AsString(), QStringLiteral("AÇU"));
    // The delete must find row 3 by its stored bytes as well; the count and the ids confirm it
    // went.
    desk.query.Delete();
    QCOMPARE(db.count(), 2);
    QCOMPARE(desk.ids(), (QList<int>{1, 2}));
}

// A statement whose rows never end (a server flooding the desk), with no time-out: the
// load stops at the memory bound of the settings, the query stays closed, and the
// connection goes on serving the register.
void TestDataset::anEndlessResultStopsAtTheMemoryBound()
{
    if (TestDatabase::backend() == Backend::Odbc)
        QSKIP("psqlODBC reads a whole result before handing over its first row");
    TestDatabase db;
    seedBaseRows(db);
    ConnectionSettings settings = db.settings();
    // A bound of 2 MB, with no command time-out, so only the memory bound can stop the load.
    settings.resultMemoryMb = 2;
    settings.commandTimeoutSeconds = 0;
    // A separate connection is built from the changed settings, because the Desk's own connection
    // uses the database's unchanged settings.
    TADOConnection connection(settings);
    connection.LoginPrompt = false;
    connection.setConnectionString(buildConnectionString(settings, db.databaseName()));
    connection.Open();
    // The recursive part has no end condition, so the statement yields rows without end.
    Desk desk(
        db, QStringLiteral("WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT i AS id, "
                           "i AS codigo, 'SÃO PAULO' AS cidadeSede, 'GRU' AS aeroportoSede, 1 AS "
                           "quantidadeDeAvioes FROM r"));
    // The query uses the bounded connection instead of the one Desk opened.
    desk.query.setConnection(&connection);
    const QString error = errorOf([&] { desk.query.Open(); });
    QVERIFY2(
        error.contains(QStringLiteral("The result takes more than 2 MB of memory, the bound that the setting "
                                      "result_memory_mb sets; it was not read, and nothing was changed.")),
        qPrintable(error));
    QVERIFY(!desk.query.Active());
    // The same bounded connection then runs an ordinary query and returns all three rows.
    desk.query.SQL().setText(kOrdered);
    desk.query.Open();
    QCOMPARE(desk.ids(), (QList<int>{1, 2, 3}));
}

// A text far over the column's 100 characters, written by another tool: the register
// opens, the row is edited elsewhere and saved, and the text is stored as it was.
void TestDataset::aLongTextOpensAndIsKeptOnSave()
{
    if (TestDatabase::backend() != Backend::Sqlite)
        QSKIP("the servers' columns hold 100 characters; SQLite's hold what another tool writes");
    TestDatabase db;
    seedBaseRows(db);
    // 70000 characters, far over the 100 that the Desk's field for this column declares.
    const QString longText(70000, QLatin1Char('M'));
    QSqlQuery write(db.checkDatabase());
    // A prepared write on the check connection bypasses the field's length check.
    QVERIFY(write.prepare(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET cidadeSede = ? WHERE id = 1")));
    write.addBindValue(longText);
    QVERIFY2(write.exec(), qPrintable(write.lastError().text()));
    Desk desk(db);
    desk.query.Open();
    QCOMPARE(desk.cidade->AsString(), longText);
    desk.query.Edit();
    desk.quantidade->setAsInteger(77);
    // Only quantidade is edited; the long text must survive the save unchanged, as read back
    // below.
    desk.query.Post();
    QSqlQuery read(db.checkDatabase());
    QVERIFY(read.exec(
        QStringLiteral("SELECT cidadeSede, quantidadeDeAvioes FROM CadastroCompanhiaAerea2 WHERE id = 1")));
    QVERIFY(read.next());
    QCOMPARE(read.value(0).toString(), longText);
    QCOMPARE(read.value(1).toInt(), 77);
}

// Each row gives a start, one operation, the expected error, then the state, the id in the id
// field, the Bof and Eof flags, RecordCount and the server's rows afterwards.
void TestDataset::stateTable_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QString>("error");
    QTest::addColumn<TDataSetState>("state");
    QTest::addColumn<int>("currentId");
    QTest::addColumn<QString>("bofEof"); // "B" at the beginning, "E" at the end, "-" neither
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<Table>("table");

    using S = Start;
    using O = Op;
    using T = Table;
    // One-letter aliases keep each table row on a single line.
    const auto C = TDataSetState::dsInactive;
    const auto B = TDataSetState::dsBrowse;
    const auto E = TDataSetState::dsEdit;
    const auto I = TDataSetState::dsInsert;
    const QString none;
    auto row = [](const char *name, Start s, Op o, const QString &error, TDataSetState st, int id,
                  const char *be, int count, Table t) {
        QTest::newRow(name) << s << o << error << st << id << QString::fromLatin1(be) << count << t;
    };

    // Closed.
    row("closed: open", S::Closed, O::Open, none, B, 1, "B-", 3, T::Same);
    // Close and Cancel on a closed dataset raise nothing, unlike the moves and edits below.
    row("closed: close", S::Closed, O::Close, none, C, 0, "BE", 0, T::Same);
    row("closed: first", S::Closed, O::First, kClosedMessage, C, 0, "BE", 0, T::Same);
    row("closed: prior", S::Closed, O::Prior, kClosedMessage, C, 0, "BE", 0, T::Same);
    row("closed: next", S::Closed, O::Next, kClosedMessage, C, 0, "BE", 0, T::Same);
    row("closed: last", S::Closed, O::Last, kClosedMessage, C, 0, "BE", 0, T::Same);
    row("closed: append", S::Closed, O::Append, kClosedMessage, C, 0, "BE", 0, T::Same);
    row("closed: insert", S::Closed, O::Insert, kClosedMessage, C, 0, "BE", 0, T::Same);
    row("closed: edit", S::Closed, O::Edit, kClosedMessage, C, 0, "BE", 0, T::Same);
    // Post on a closed dataset reports "not in edit or insert mode", not the closed-dataset
    // message.
    row("closed: post", S::Closed, O::Post, kNotEditingMessage, C, 0, "BE", 0, T::Same);
    row("closed: cancel", S::Closed, O::Cancel, none, C, 0, "BE", 0, T::Same);
    row("closed: delete", S::Closed, O::Delete, kClosedMessage, C, 0, "BE", 0, T::Same);
    row("closed: refresh", S::Closed, O::Refresh, kClosedMessage, C, 0, "BE", 0, T::Same);
    // novo opens the dataset itself, so it works from Closed: last id 3 gives new id 4, and
    // RecordCount stays 3 while the new row is unsaved.
    row("closed: novo", S::Closed, O::Novo, none, I, 4, "-E", 3, T::Same);

    // Open, empty result.
    row("empty: open", S::Empty, O::Open, none, B, 0, "BE", 0, T::Same);
    row("empty: close", S::Empty, O::Close, none, C, 0, "BE", 0, T::Same);
    // On an open but empty result the moves raise nothing and both Bof and Eof stay set.
    row("empty: first", S::Empty, O::First, none, B, 0, "BE", 0, T::Same);
    row("empty: prior", S::Empty, O::Prior, none, B, 0, "BE", 0, T::Same);
    row("empty: next", S::Empty, O::Next, none, B, 0, "BE", 0, T::Same);
    row("empty: last", S::Empty, O::Last, none, B, 0, "BE", 0, T::Same);
    row("empty: append", S::Empty, O::Append, none, I, 0, "-E", 0, T::Same);
    row("empty: insert", S::Empty, O::Insert, none, I, 0, "-E", 0, T::Same);
    // Edit with no row to edit starts a new row instead, in dsInsert.
    row("empty: edit starts a new row", S::Empty, O::Edit, none, I, 0, "-E", 0, T::Same);
    row("empty: post", S::Empty, O::Post, kNotEditingMessage, B, 0, "BE", 0, T::Same);
    row("empty: cancel", S::Empty, O::Cancel, none, B, 0, "BE", 0, T::Same);
    // Delete raises on an empty result, while Refresh is quiet.
    row("empty: delete", S::Empty, O::Delete, kEmptyMessage, B, 0, "BE", 0, T::Same);
    row("empty: refresh", S::Empty, O::Refresh, none, B, 0, "BE", 0, T::Same);
    // With no last row the id reads 0, so novo gives the new row id 1.
    row("empty: novo", S::Empty, O::Novo, none, I, 1, "-E", 0, T::Same);

    // Browsing on the middle row (id 2).
    row("row: open", S::OnRow, O::Open, none, B, 2, "--", 3, T::Same);
    row("row: close", S::OnRow, O::Close, none, C, 0, "BE", 0, T::Same);
    row("row: first", S::OnRow, O::First, none, B, 1, "B-", 3, T::Same);
    row("row: prior", S::OnRow, O::Prior, none, B, 1, "--", 3, T::Same);
    row("row: next", S::OnRow, O::Next, none, B, 3, "--", 3, T::Same);
    row("row: last", S::OnRow, O::Last, none, B, 3, "-E", 3, T::Same);
    // Append puts the new row at the end, so Eof is set; Insert opens it in place before id 2, so
    // neither flag is set; the id reads 0 in both.
    row("row: append", S::OnRow, O::Append, none, I, 0, "-E", 3, T::Same);
    row("row: insert", S::OnRow, O::Insert, none, I, 0, "--", 3, T::Same);
    row("row: edit", S::OnRow, O::Edit, none, E, 2, "--", 3, T::Same);
    row("row: post", S::OnRow, O::Post, kNotEditingMessage, B, 2, "--", 3, T::Same);
    row("row: cancel", S::OnRow, O::Cancel, none, B, 2, "--", 3, T::Same);
    // Deleting id 2 makes the following row, id 3, current, and the count drops to 2.
    row("row: delete", S::OnRow, O::Delete, none, B, 3, "--", 2, T::Row2Deleted);
    row("row: refresh", S::OnRow, O::Refresh, none, B, 2, "--", 3, T::Same);
    row("row: novo", S::OnRow, O::Novo, none, I, 4, "-E", 3, T::Same);

    // Editing with a change (city of id 2 becomes NATAL).
    row("edit changed: open", S::EditChanged, O::Open, none, E, 2, "--", 3, T::Same);
    row("edit changed: close drops", S::EditChanged, O::Close, none, C, 0, "BE", 0, T::Same);
    // Each move, like Append, Refresh and novo, saves the pending change before it acts.
    row("edit changed: first saves", S::EditChanged, O::First, none, B, 1, "B-", 3, T::Row2Changed);
    row("edit changed: prior saves", S::EditChanged, O::Prior, none, B, 1, "--", 3, T::Row2Changed);
    row("edit changed: next saves", S::EditChanged, O::Next, none, B, 3, "--", 3, T::Row2Changed);
    row("edit changed: last saves", S::EditChanged, O::Last, none, B, 3, "-E", 3, T::Row2Changed);
    row("edit changed: append saves", S::EditChanged, O::Append, none, I, 0, "-E", 3, T::Row2Changed);
    // Edit while already editing changes nothing and saves nothing.
    row("edit changed: edit", S::EditChanged, O::Edit, none, E, 2, "--", 3, T::Same);
    row("edit changed: post", S::EditChanged, O::Post, none, B, 2, "--", 3, T::Row2Changed);
    row("edit changed: cancel", S::EditChanged, O::Cancel, none, B, 2, "--", 3, T::Same);
    // Delete while editing deletes the row on the server, and the pending change is not saved
    // first.
    row("edit changed: delete", S::EditChanged, O::Delete, none, B, 3, "--", 2, T::Row2Deleted);
    row("edit changed: refresh saves", S::EditChanged, O::Refresh, none, B, 2, "--", 3, T::Row2Changed);
    row("edit changed: novo saves", S::EditChanged, O::Novo, none, I, 4, "-E", 3, T::Row2Changed);

    // Editing without a change.
    row("edit unchanged: next", S::EditUnchanged, O::Next, none, B, 3, "--", 3, T::Same);
    row("edit unchanged: post", S::EditUnchanged, O::Post, none, B, 2, "--", 3, T::Same);
    row("edit unchanged: refresh", S::EditUnchanged, O::Refresh, none, B, 2, "--", 3, T::Same);
    row("edit unchanged: novo", S::EditUnchanged, O::Novo, none, I, 4, "-E", 3, T::Same);

    // Inserting a new row (id 10, codigo 7) appended after id 3.
    row("insert changed: open", S::InsertChanged, O::Open, none, I, 10, "-E", 3, T::Same);
    row("insert changed: close drops", S::InsertChanged, O::Close, none, C, 0, "BE", 0, T::Same);
    row("insert changed: first saves", S::InsertChanged, O::First, none, B, 1, "B-", 4, T::Row10Added);
    row("insert changed: last saves", S::InsertChanged, O::Last, none, B, 10, "-E", 4, T::Row10Added);
    row("insert changed: append saves", S::InsertChanged, O::Append, none, I, 0, "-E", 4, T::Row10Added);
    row("insert changed: edit", S::InsertChanged, O::Edit, none, I, 10, "-E", 3, T::Same);
    // After a save the new row is current, but Eof is not set; only Last sets it in the row above.
    row("insert changed: post", S::InsertChanged, O::Post, none, B, 10, "--", 4, T::Row10Added);
    row("insert changed: cancel", S::InsertChanged, O::Cancel, none, B, 3, "--", 3, T::Same);
    // Delete of an unsaved new row only drops it, returning to id 3; the server is untouched.
    row("insert changed: delete only drops", S::InsertChanged, O::Delete, none, B, 3, "--", 3, T::Same);
    row("insert changed: refresh saves", S::InsertChanged, O::Refresh, none, B, 10, "--", 4, T::Row10Added);
    // novo saves row 10 first, so the next id is 11.
    row("insert changed: novo saves", S::InsertChanged, O::Novo, none, I, 11, "-E", 4, T::Row10Added);

    // Inserting a row with nothing in it.
    row("insert unchanged: post refused", S::InsertUnchanged, O::Post, kDriverMessage, I, 0, "-E", 3,
        T::Same);
    row("insert unchanged: cancel", S::InsertUnchanged, O::Cancel, none, B, 3, "--", 3, T::Same);
    // Moving away from an empty new row drops it without a save.
    row("insert unchanged: last drops", S::InsertUnchanged, O::Last, none, B, 3, "-E", 3, T::Same);
    row("insert unchanged: delete", S::InsertUnchanged, O::Delete, none, B, 3, "--", 3, T::Same);
    // The empty row is dropped before novo's Last, so the last id is 3 and the new row gets 4.
    row("insert unchanged: novo", S::InsertUnchanged, O::Novo, none, I, 4, "-E", 3, T::Same);
}

void TestDataset::stateTable()
{
    QFETCH(Start, start);
    QFETCH(Op, op);
    QFETCH(QString, error);
    QFETCH(TDataSetState, state);
    QFETCH(int, currentId);
    QFETCH(QString, bofEof);
    QFETCH(int, recordCount);
    QFETCH(Table, table);

    TestDatabase db;
    seedBaseRows(db);
    Desk desk(db);
    reach(desk, start);

    // Each case runs in its own database and Desk, so no case sees another's rows.
    const QString raised = errorOf([&] { perform(desk.query, op); });
    // Server wording differs by backend, so kDriverMessage only requires some message that does
    // not carry the dataset's prefix.
    if (error == kDriverMessage) {
        QVERIFY2(!raised.isEmpty(), "the server should refuse the statement");
        QVERIFY2(!raised.startsWith(QStringLiteral("Q_Cadastro:")), qPrintable(raised));
    } else {
        QCOMPARE(raised, error);
    }
    QCOMPARE(desk.query.State(), state);
    // On a closed dataset the id field reads 0, which the table's closed rows expect.
    QCOMPARE(desk.id->AsInteger(), currentId);
    QCOMPARE(desk.query.Bof(), bofEof[0] == u'B');
    QCOMPARE(desk.query.Eof(), bofEof[1] == u'E');
    QCOMPARE(desk.query.RecordCount(), recordCount);
    // db.rows() reads the server's rows, so this checks what was actually saved, not what the
    // dataset holds.
    QCOMPARE(db.rows(), expectedRows(table));
}

void TestDataset::optimisticUpdateBetweenTwoDesks()
{
    TestDatabase db;
    seedBaseRows(db);
    Desk first(db);
    Desk second(db);
    first.query.Open();
    second.query.Open();

    // Both change row 1; the second save finds the row changed and keeps the user's values.
    first.query.Edit();
    first.cidade->setAsString(QStringLiteral("CUIABA"));
    first.query.Post();
    second.query.Edit();
    second.cidade->setAsString(QStringLiteral("NATAL"));
    // The second desk still holds row 1 as SAO PAULO, so its update matches no row; the edit stays
    // open and the user's NATAL is kept.
    QCOMPARE(errorOf([&] { second.query.Post(); }), kNotLocated);
    QCOMPARE(second.query.State(), TDataSetState::dsEdit);
    QCOMPARE(second.cidade->AsString(), QStringLiteral("NATAL"));
    QCOMPARE(db.rows().first(), QStringLiteral("1|11|CUIABA|GRU|10"));

    // Once it has read the row again, the same change goes through.
    second.query.Cancel();
    second.query.Refresh();
    QCOMPARE(second.cidade->AsString(), QStringLiteral("CUIABA"));
    second.query.Edit();
    second.cidade->setAsString(QStringLiteral("NATAL"));
    second.query.Post();
    QCOMPARE(db.rows().first(), QStringLiteral("1|11|NATAL|GRU|10"));

    // A row another desk changed (id 2, whose airport is null) is not deleted.
    first.query.Next();
    second.query.Next();
    first.query.Edit();
    first.quantidade->setAsInteger(99);
    first.query.Post();
    // The second desk's delete looks for row 2 with quantidade 20 and a null airport; the first
    // desk saved 99, so nothing matches and nothing is deleted.
    QCOMPARE(errorOf([&] { second.query.Delete(); }), kNotLocated);
    QCOMPARE(second.query.RecordCount(), 3);
    QCOMPARE(second.id->AsInteger(), 2);
    QCOMPARE(db.count(), 3);

    // A row another desk deleted cannot be saved.
    first.query.Delete();
    second.query.Refresh(); // drops id 2, moves to the row that followed it
    QCOMPARE(second.id->AsInteger(), 3);
    // Reopening makes the first desk read the current rows, so Last reaches id 3, which it deletes
    // under the second desk's feet.
    first.query.Close();
    first.query.Open();
    first.query.Last();
    first.query.Delete();
    second.query.Edit();
    second.codigo->setAsInteger(77);
    // Row 3 is gone, so the update matches nothing; the state and the pending 77 stay, and only
    // row 1 remains on the server.
    QCOMPARE(errorOf([&] { second.query.Post(); }), kNotLocated);
    QCOMPARE(second.query.State(), TDataSetState::dsEdit);
    QCOMPARE(second.codigo->AsInteger(), 77);
    QCOMPARE(db.rows(), QStringList{QStringLiteral("1|11|NATAL|GRU|10")});
}

void TestDataset::identicalRowsAreNeverBothChanged()
{
    TestDatabase db;
    // Two rows equal in every column, so no value can tell them apart.
    db.exec(QStringLiteral("DROP TABLE IF EXISTS Twins"));
    db.exec(QStringLiteral("CREATE TABLE Twins (id INT, codigo INT, cidadeSede VARCHAR(100), "
                           "aeroportoSede VARCHAR(100), quantidadeDeAvioes INT)"));
    db.exec(QStringLiteral("INSERT INTO Twins VALUES (1, 5, 'RIO', 'GIG', 3)"));
    db.exec(QStringLiteral("INSERT INTO Twins VALUES (1, 5, 'RIO', 'GIG', 3)"));
    Desk desk(db, QStringLiteral("select * from Twins"));
    desk.query.Open();

    desk.query.Edit();
    desk.cidade->setAsString(QStringLiteral("NATAL"));
    // The update is refused when more than one row matches, with its own message, and the edit and
    // its value are kept.
    QCOMPARE(
        errorOf([&] { desk.query.Post(); }),
        QStringLiteral("Row cannot be located for updating: more than one row matches its values; nothing "
                       "was changed."));
    QCOMPARE(desk.query.State(), TDataSetState::dsEdit);
    QCOMPARE(desk.cidade->AsString(), QStringLiteral("NATAL"));
    desk.query.Cancel();
    // The same rule holds for deleting; both rows stay in the dataset and, as the check desk
    // shows, on the server.
    QCOMPARE(
        errorOf([&] { desk.query.Delete(); }),
        QStringLiteral("Row cannot be located for deleting: more than one row matches its values; nothing "
                       "was deleted."));
    QCOMPARE(desk.query.RecordCount(), 2);

    Desk check(db, QStringLiteral("select * from Twins where cidadeSede = 'RIO'"));
    check.query.Open();
    QCOMPARE(check.query.RecordCount(), 2);
    db.exec(QStringLiteral("DROP TABLE Twins"));
}

void TestDataset::refreshKeepsCurrentRowAndDropsDeletedRows()
{
    TestDatabase db;
    seedBaseRows(db);
    // Row 4 has only id and codigo, so its other columns are null.
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo) VALUES (4, 14)"));
    Desk desk(db);
    desk.query.Open();
    // From the first row, two steps forward reach id 3.
    desk.query.MoveBy(2); // id 3

    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET cidadeSede = 'MACAPA' WHERE id = 3"));
    db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 2"));
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo) VALUES (5, 15)"));
    desk.query.Refresh();
    // The refresh drops id 2, does not add id 5 and shows id 3's new city while staying on it.
    QCOMPARE(desk.ids(), (QList<int>{1, 3, 4}));
    QCOMPARE(desk.id->AsInteger(), 3);
    QCOMPARE(desk.cidade->AsString(), QStringLiteral("MACAPA"));

    // The current row deleted by others: the row that followed it becomes current...
    db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 3"));
    desk.query.Refresh();
    QCOMPARE(desk.ids(), (QList<int>{1, 4}));
    QCOMPARE(desk.id->AsInteger(), 4);
    // ...or, when it was the last one, the new last row.
    db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 4"));
    desk.query.Refresh();
    QCOMPARE(desk.ids(), QList<int>{1});
    QCOMPARE(desk.id->AsInteger(), 1);
    db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 1"));
    desk.query.Refresh();
    // With every held row gone the dataset is empty, with both Bof and Eof set.
    QVERIFY(desk.query.IsEmpty());
    QVERIFY(desk.query.Bof() && desk.query.Eof());

    // Reopening shows the rows others added.
    desk.query.Close();
    desk.query.Open();
    QCOMPARE(desk.ids(), QList<int>{5});
}

// An unchanged result is compared with the rows held, not read into a second copy: the
// rows and the current one stay, the dataset edits them as before, and a change in one
// row alone still shows, with every other row.
void TestDataset::refreshOfAnUnchangedResultKeepsItAndItsPlace()
{
    TestDatabase db;
    seedBaseRows(db);
    Desk desk(db);
    desk.query.Open();
    desk.query.MoveBy(1); // id 2
    // A refresh with nothing changed keeps the rows, the current row and the null airport of id 2.
    desk.query.Refresh();
    QCOMPARE(desk.ids(), (QList<int>{1, 2, 3}));
    QCOMPARE(desk.id->AsInteger(), 2);
    QVERIFY(desk.aeroporto->IsNull());

    desk.query.Edit();
    desk.aeroporto->setAsString(QStringLiteral("REC"));
    desk.query.Post();
    // After the desk's own save, a refresh still stays on id 2 and shows REC.
    desk.query.Refresh();
    QCOMPARE(desk.id->AsInteger(), 2);
    QCOMPARE(desk.aeroporto->AsString(), QStringLiteral("REC"));

    // A change to one row only must show on that row while the others keep their values.
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET quantidadeDeAvioes = NULL WHERE id = 3"));
    desk.query.Refresh();
    QCOMPARE(desk.ids(), (QList<int>{1, 2, 3}));
    QCOMPARE(desk.id->AsInteger(), 2);
    QCOMPARE(desk.aeroporto->AsString(), QStringLiteral("REC"));
    desk.query.First();
    QCOMPARE(desk.aeroporto->AsString(), QStringLiteral("GRU"));
    desk.query.Last();
    QVERIFY(desk.quantidade->IsNull());
    QCOMPARE(desk.cidade->AsString(), QStringLiteral("BELEM"));
    // A row in the place of a held one under another id is not its new values: the held
    // row, gone from the server, leaves, and the other stays out.
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET id = 7 WHERE id = 3"));
    desk.query.Refresh();
    QCOMPARE(desk.ids(), (QList<int>{1, 2}));
    QCOMPARE(desk.id->AsInteger(), 2);

    // Without a key, a refresh makes the first row current, changed or not.
    desk.query.setKeyFieldName(QString());
    desk.query.Close();
    desk.query.Open();
    desk.query.Last();
    desk.query.Refresh();
    QCOMPARE(desk.id->AsInteger(), 1);
    QCOMPARE(desk.query.RecordCount(), 3);
}

void TestDataset::refreshWithoutUniqueIdsReopens()
{
    TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE IF EXISTS Twins"));
    db.exec(QStringLiteral("CREATE TABLE Twins (id INT, codigo INT, cidadeSede VARCHAR(100), "
                           "aeroportoSede VARCHAR(100), quantidadeDeAvioes INT)"));
    db.exec(QStringLiteral("INSERT INTO Twins VALUES (1, 5, 'RIO', 'GIG', 3)"));
    // Two rows share id 1, so ids cannot identify the rows held.
    db.exec(QStringLiteral("INSERT INTO Twins VALUES (1, 6, 'RIO', 'SDU', 3)"));
    db.exec(QStringLiteral("INSERT INTO Twins VALUES (2, 7, 'BELEM', 'BEL', 3)"));
    Desk desk(db, QStringLiteral("select * from Twins order by codigo"));
    desk.query.Open();
    desk.query.Last();
    db.exec(QStringLiteral("INSERT INTO Twins VALUES (9, 1, 'NATAL', 'NAT', 3)"));
    // The refresh reopens the query instead, so the new NATAL row, with codigo 1, sorts first and
    // becomes current, and the count rises to 4.
    desk.query.Refresh();
    QCOMPARE(desk.query.RecordCount(), 4);
    QCOMPARE(desk.codigo->AsInteger(), 1); // the first row of the new result
    QCOMPARE(desk.query.State(), TDataSetState::dsBrowse);
    db.exec(QStringLiteral("DROP TABLE Twins"));
}

// A refresh re-reads the rows the result holds, whether or not the query would still find
// them: rows another desk moved out of the search keep their place with their new values
// (read by id, in batches), rows deleted elsewhere leave, rows others added stay out.
void TestDataset::refreshReadsByIdTheRowsTheQueryNoLongerFinds()
{
    TestDatabase db;
    // 1200 rows, all matching the search below.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                           "INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede) "
                           "SELECT i, i, 'SAO PAULO' FROM n"));
    Desk desk(db, QStringLiteral("select * from CadastroCompanhiaAerea2 where cidadeSede = :pcidadeSede"));
    desk.query.Parameters().ParamByName(QStringLiteral("pcidadeSede")).setValue(QStringLiteral("SAO PAULO"));
    desk.query.Open();
    QCOMPARE(desk.query.RecordCount(), 1200);
    const QList<int> opened = desk.ids();
    // From the first row, 699 steps forward reach the 700th.
    desk.query.MoveBy(699); // the 700th row

    // Another desk moves every row but the first out of the search, deletes every seventh
    // and the current one, and adds a row the search would find.
    const int currentId = desk.id->AsInteger();
    // Every row but the first leaves the search, and codigo grows by 10000 so the re-read values
    // can be seen.
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET cidadeSede = 'RECIFE', codigo = codigo + "
                           "10000 WHERE id <> %1")
                .arg(opened.first()));
    // If the rows came back in id order, the current row is id 700, itself a multiple of seven,
    // and the following row left would be 701.
    db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id % 7 = 0 OR id = %1").arg(currentId));
    // Id 5000 matches the search, yet the refresh must not add it.
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede) VALUES (5000, 1, "
                           "'SAO PAULO')"));
    desk.query.Refresh();

    QList<int> expected;
    for (int id : opened)
        if (id % 7 != 0 && id != currentId)
            expected << id;
    QCOMPARE(desk.ids(), expected);
    // Walks the rows as first opened, after the current one, to the first that survived the
    // deletes.
    int following = 0; // the nearest row after the current one that is left
    for (qsizetype i = opened.indexOf(currentId) + 1; i < opened.size() && following == 0; ++i)
        if (expected.contains(opened.at(i)))
            following = opened.at(i);
    QCOMPARE(desk.id->AsInteger(), following);
    QCOMPARE(desk.cidade->AsString(), QStringLiteral("RECIFE"));
    // codigo shows following + 10000, so the row's values were read again and not kept from the
    // open.
    QCOMPARE(desk.codigo->AsInteger(), following + 10000);
    desk.query.First();
    QCOMPARE(desk.cidade->AsString(), QStringLiteral("SAO PAULO"));
    QCOMPARE(desk.query.State(), TDataSetState::dsBrowse);
}

// A search of two rows plus one row saved at this desk: the refresh runs the search again
// and reads the saved row by id, and no more.
void TestDataset::refreshOfASearchCostsAtMostThreeStatements()
{
    TestDatabase db;
    seedBaseRows(db);
    // The search now finds ids 1 and 3; id 4, saved below as BELEM, does not match it.
    db.exec(QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET cidadeSede = 'SAO PAULO' WHERE id = 3"));
    Desk desk(db, QStringLiteral("select * from CadastroCompanhiaAerea2 where cidadeSede = :pcidadeSede"));
    desk.query.Parameters().ParamByName(QStringLiteral("pcidadeSede")).setValue(QStringLiteral("SAO PAULO"));
    desk.query.Open();
    desk.query.Append();
    desk.id->setAsInteger(4);
    desk.cidade->setAsString(QStringLiteral("BELEM"));
    desk.query.Post();

    // The connection's counter of statements sent is read around the Refresh alone, so the open
    // and the save are not counted.
    const auto sent = [&desk] { return desk.connection->StatementsSent(); };
    const int before = sent();
    desk.query.Refresh();
    const int statements = sent() - before;

    QCOMPARE(desk.ids(), (QList<int>{1, 3, 4}));
    QCOMPARE(desk.id->AsInteger(), 4);
    QVERIFY2(statements <= 3, qPrintable(QStringLiteral("%1 statements").arg(statements)));
}

void TestDataset::parametersFollowTheSqlText()
{
    TestDatabase db;
    seedBaseRows(db);
    // Row 4 shares codigo 12 with row 2; the doubled quotes in this literal store single quotes,
    // giving a city that holds quotes and SQL text.
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede) VALUES (4, 12, "
                           "'O''HARE''; DELETE FROM CadastroCompanhiaAerea2')"));
    Desk desk(db);
    TADOQuery &q = desk.query;
    q.Open();

    q.Parameters().Clear();
    // Clearing the SQL closes the query.
    q.SQL().Clear();
    QVERIFY(!q.Active());
    q.SQL().Add(QStringLiteral("select *from CadastroCompanhiaAerea2"));
    q.SQL().Add(QStringLiteral("WHERE codigo = :cod"));
    // Added lines are joined with "\n", and the text is kept as written even without a space after
    // *.
    QCOMPARE(q.SQL().Text(), QStringLiteral("select *from CadastroCompanhiaAerea2\nWHERE codigo = :cod"));
    QCOMPARE(q.Parameters().Count(), 1);
    q.Parameters().ParamByName(QStringLiteral("cod")).setValue(QVariant::fromValue<qint32>(12));
    q.Open();
    // codigo 12 matches ids 2 and 4.
    QCOMPARE(q.RecordCount(), 2);
    // A refresh reads the result again with the values it was opened with.
    q.Parameters().ParamByName(QStringLiteral("cod")).setValue(QVariant::fromValue<qint32>(13));
    // With 13 the search would find only id 3, yet Refresh still returns 2 rows, so it used 12,
    // the value the query was opened with.
    q.Refresh();
    QCOMPARE(q.RecordCount(), 2);
    q.Parameters().ParamByName(QStringLiteral("cod")).setValue(QVariant::fromValue<qint32>(12));

    // A text change closes the query, keeps the value of a name that stays (letter case
    // aside) and adds the new name without a value, which matches nothing.
    q.SQL().Add(QStringLiteral("AND id > :MinId"));
    QVERIFY(!q.Active());
    QCOMPARE(q.Parameters().Count(), 2);
    // Names are looked up without regard to letter case, so COD finds :cod and minid finds :MinId.
    QCOMPARE(q.Parameters().FindParam(QStringLiteral("COD"))->Value().toInt(), 12);
    QVERIFY(!q.Parameters().FindParam(QStringLiteral("minid"))->isAssigned());
    q.Open();
    // An unassigned parameter matches no row.
    QCOMPARE(q.RecordCount(), 0);
    q.Close();
    q.Parameters().ParamByName(QStringLiteral("minid")).setValue(QVariant::fromValue<qint32>(2));
    // codigo 12 and id > 2 leave only id 4.
    q.Open();
    QCOMPARE(desk.ids(), QList<int>{4});

    // A text value is a parameter, never part of the statement.
    q.SQL().Clear();
    q.SQL().Add(QStringLiteral("select *from CadastroCompanhiaAerea2"));
    q.SQL().Add(QStringLiteral("WHERE cidadeSede = :pcidadeSede"));
    // A name no longer in the text is removed from the parameters.
    QVERIFY(q.Parameters().FindParam(QStringLiteral("cod")) == nullptr);
    q.Parameters()
        .ParamByName(QStringLiteral("pcidadeSede"))
        .setValue(QStringLiteral("O'HARE'; DELETE FROM CadastroCompanhiaAerea2"));
    // The whole value is compared with the city as text, so it finds row 4 and the DELETE in it
    // deletes nothing; the count stays 4.
    q.Open();
    QCOMPARE(desk.ids(), QList<int>{4});
    QCOMPARE(db.count(), 4);
    // ParamByName raises for a name that is not in the text.
    QCOMPARE(errorOf([&] { q.Parameters().ParamByName(QStringLiteral("cod")); }),
             QStringLiteral("Parameter 'cod' not found"));

    // Changing the text opens a closed connection, and a failure to open is not reported.
    desk.connection->Close();
    q.SQL().setText(kOrdered);
    QVERIFY(desk.connection->Connected());
}

void TestDataset::fieldsRefuseWhatTheyCannotHold()
{
    TestDatabase db;
    seedBaseRows(db);
    Desk desk(db);
    desk.query.Open();

    // A field cannot be set while the dataset is only browsing.
    QCOMPARE(errorOf([&] { desk.cidade->setAsString(QStringLiteral("NATAL")); }), kNotEditingMessage);
    desk.query.Edit();

    struct Case {
        QString text;
        bool accepted;
    };
    // The column holds 100 characters, as Desk declares it; each case says whether the field takes
    // the text, and an empty text is always taken.
    const Case cases[] = {
        {QString(100, u'A'), true},
        {QString(101, u'A'), false},
        {QStringLiteral("SÃO JOSÉ – “ÇÕ” € ÿ"), true},
        {QStringLiteral("ŁÓDŹ"), false},
        {QStringLiteral("東京"), false},
        {QString(), true},
    };
    for (const Case &c : cases) {
        // Resetting to BEFORE first shows that a refused text leaves the previous value in place.
        desk.cidade->setAsString(QStringLiteral("BEFORE"));
        QCOMPARE(desk.cidade->isAcceptableText(c.text), c.accepted);
        bool refused = false;
        try {
            desk.cidade->setAsString(c.text);
        } catch (const EConvertError &e) {
            refused = true;
            // The message names the field that refused the text.
            QVERIFY2(e.Message().contains(QStringLiteral("cidadeSede")), qPrintable(e.Message()));
        }
        QCOMPARE(refused, !c.accepted);
        QCOMPARE(desk.cidade->AsString(), c.accepted ? c.text : QStringLiteral("BEFORE"));
    }

    // A refused integer text leaves codigo at 11, its value from row 1.
    QCOMPARE(errorOf([&] { desk.codigo->setAsString(QStringLiteral("12a")); }),
             QStringLiteral("'12a' is not a valid integer value for field 'codigo'"));
    QCOMPARE(desk.codigo->AsInteger(), 11);
    // An empty text makes the field null, and a null integer reads as 0.
    desk.codigo->setAsString(QString());
    QVERIFY(desk.codigo->IsNull());
    QCOMPARE(desk.codigo->AsInteger(), 0);
    // The test expects the leading space to be accepted and the $ to mark hexadecimal digits, so
    // -$10 reads as -16.
    desk.quantidade->setAsString(QStringLiteral(" -$10"));
    QCOMPARE(desk.quantidade->AsInteger(), -16);

    // What a field accepted comes back from the server unchanged.
    const QString city = QStringLiteral("SÃO JOSÉ – “ÇÕ” € ÿ");
    desk.cidade->setAsString(city);
    desk.query.Post();
    desk.query.Close();
    desk.query.Open();
    QCOMPARE(desk.cidade->AsString(), city);
    QVERIFY(desk.codigo->IsNull());
    QCOMPARE(desk.quantidade->AsInteger(), -16);
}

void TestDataset::serverValuesThatDoNotFitFailTheOpen()
{
    TestDatabase db;
    seedBaseRows(db);
    db.exec(QStringLiteral("DROP TABLE IF EXISTS Wide"));
    db.exec(QStringLiteral("CREATE TABLE Wide (id INT, codigo BIGINT, cidadeSede VARCHAR(100), "
                           "aeroportoSede VARCHAR(100), quantidadeDeAvioes INT)"));
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so it cannot fit the
    // integer field codigo.
    db.exec(QStringLiteral("INSERT INTO Wide VALUES (1, 3000000000, 'RIO', 'GIG', 3)"));
    struct Case {
        QString sql;
        QStringList mentions;
    };
    // Each open must fail with the dataset's prefix and name the field and the offending value;
    // the last case lacks the codigo column entirely.
    const Case cases[] = {
        {QStringLiteral("select * from Wide"), {QStringLiteral("codigo"), QStringLiteral("3000000000")}},
        {QStringLiteral("select id, 'abc' as codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes from "
                        "CadastroCompanhiaAerea2"),
         {QStringLiteral("codigo"), QStringLiteral("'abc'")}},
        {QStringLiteral("select id, cidadeSede from CadastroCompanhiaAerea2"),
         {QStringLiteral("Field 'codigo' not found")}},
    };
    for (const Case &c : cases) {
        Desk desk(db, c.sql);
        const QString message = errorOf([&] { desk.query.Open(); });
        QVERIFY2(message.startsWith(QStringLiteral("Q_Cadastro: ")),
                 qPrintable(c.sql + QStringLiteral(" -> ") + message));
        for (const QString &m : c.mentions)
            QVERIFY2(message.contains(m), qPrintable(message));
        QVERIFY(!desk.query.Active());
    }
    db.exec(QStringLiteral("DROP TABLE Wide"));

    // A missing table is refused by the server itself, so its message carries no prefix.
    Desk desk(db, QStringLiteral("select * from NoSuchTable"));
    const QString message = errorOf([&] { desk.query.Open(); });
    QVERIFY(!message.isEmpty() && !message.startsWith(QStringLiteral("Q_Cadastro")));
    QVERIFY(!desk.query.Active());
}

void TestDataset::refusedStatementKeepsTheUsersValues()
{
    TestDatabase db;
    seedBaseRows(db);
    Desk desk(db);
    desk.query.Open();
    desk.query.Append();
    desk.id->setAsInteger(1); // the server refuses a second id 1
    desk.codigo->setAsInteger(5);
    // The duplicate id makes the server refuse the insert; the insert stays open with the user's
    // id and codigo, and nothing is counted or stored.
    const QString message = errorOf([&] { desk.query.Post(); });
    QVERIFY(!message.isEmpty() && !message.startsWith(QStringLiteral("Q_Cadastro")));
    QCOMPARE(desk.query.State(), TDataSetState::dsInsert);
    QCOMPARE(desk.id->AsInteger(), 1);
    QCOMPARE(desk.codigo->AsInteger(), 5);
    QCOMPARE(desk.query.RecordCount(), 3);
    QCOMPARE(db.count(), 3);

    desk.id->setAsInteger(20);
    // With id 20 the same new row is saved and appended after id 3.
    desk.query.Post();
    QCOMPARE(desk.ids(), (QList<int>{1, 2, 3, 20}));
    QCOMPARE(db.rows().last(), QStringLiteral("20|5|<null>|<null>|<null>"));

    // The same for an update the server refuses (a clashing id).
    desk.query.First();
    desk.query.Edit();
    // Id 2 clashes with an existing row, so the update is refused while the edit and the values
    // stay, and row 0 still shows its city.
    desk.id->setAsInteger(2);
    QVERIFY(!errorOf([&] { desk.query.Post(); }).isEmpty());
    QCOMPARE(desk.query.State(), TDataSetState::dsEdit);
    QCOMPARE(desk.id->AsInteger(), 2);
    QCOMPARE(desk.query.displayValue(0, desk.cidade).toString(), QStringLiteral("SAO PAULO"));
    desk.id->setAsInteger(30);
    desk.query.Post();
    // With id 30 the update goes through, and the row keeps its first place.
    QCOMPARE(desk.ids(), (QList<int>{30, 2, 3, 20}));
}

// The server ends the desk's session while the desk is idle (an administrator, a restart):
// the next command finds it closed before sending anything, reconnects and runs without
// a word, a save as well as a refresh.
void TestDataset::droppedConnectionIsReopenedByTheNextCommand()
{
    if (TestDatabase::backend() != Backend::Postgres)
        QSKIP("only a server can drop the connection");
    TestDatabase db;
    seedBaseRows(db);
    Desk desk(db);
    desk.query.Open();
    desk.query.Edit();
    desk.cidade->setAsString(QStringLiteral("NATAL"));
    // Ends every other session of the same user, the desk's included, but not the one running the
    // statement, then waits up to 10 seconds until none remain.
    const auto dropOtherSessions = [&] {
        db.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                               "WHERE pid <> pg_backend_pid() AND usename = current_user"));
        return QTest::qWaitFor(
            [&db] {
                QSqlQuery others(db.checkDatabase());
                return others.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = "
                                                  "current_user AND pid <> pg_backend_pid()")) &&
                       others.next() && others.value(0).toInt() == 0;
            },
            10000);
    };

    QVERIFY(dropOtherSessions());
    // The pending save goes through after the drop with no error, leaving the dataset browsing.
    QCOMPARE(errorOf([&] { desk.query.Post(); }), QString());
    QCOMPARE(desk.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(db.rows().first(), QStringLiteral("1|11|NATAL|GRU|10"));

    QVERIFY(dropOtherSessions());
    // A refresh after a second drop also runs without error and keeps the saved NATAL.
    QCOMPARE(errorOf([&] { desk.query.Refresh(); }), QString());
    QCOMPARE(desk.query.State(), TDataSetState::dsBrowse);
    QCOMPARE(desk.cidade->AsString(), QStringLiteral("NATAL"));
    QCOMPARE(desk.query.RecordCount(), 3);
}

void TestDataset::dataEventsReachTheLinks()
{
    TestDatabase db;
    seedBaseRows(db);
    Desk desk(db);
    RecordingLink link;
    link.setDataSource(&desk.source);
    // The link is inactive until its dataset opens.
    QVERIFY(!link.Active());

    desk.query.Open();
    QVERIFY(link.Active());
    QVERIFY(link.events.contains(QStringLiteral("active")));
    link.events.clear();
    desk.query.Next();
    // One Next gives exactly one event, a scroll of distance 1.
    QCOMPARE(link.events, QStringList{QStringLiteral("scroll 1")});

    // Automatic edit follows AutoEdit.
    desk.source.AutoEdit = false;
    // With AutoEdit off, the link's Edit refuses to start editing.
    QVERIFY(!link.Edit());
    desk.source.AutoEdit = true;
    link.events.clear();
    QVERIFY(link.Edit());
    QCOMPARE(desk.query.State(), TDataSetState::dsEdit);
    QVERIFY(link.events.contains(QStringLiteral("state")));
    link.events.clear();
    desk.cidade->setAsString(QStringLiteral("NATAL"));
    // Setting one field reports just that field's record change.
    QCOMPARE(link.events, QStringList{QStringLiteral("record cidadeSede")});

    // A control's pending data is collected before a move, and a refusal stops the move.
    link.onUpdateData = [&] { desk.aeroporto->setAsString(QStringLiteral("NAT")); };
    desk.query.Next();
    QCOMPARE(db.rows()[1], QStringLiteral("2|12|NATAL|NAT|20"));
    desk.query.Prior();
    desk.query.Edit();
    link.onUpdateData = [] { throw EConvertError(QStringLiteral("refused")); };
    // The exception from updateData reaches the caller, and the dataset stays on id 2 and in edit.
    QCOMPARE(errorOf([&] { desk.query.Next(); }), QStringLiteral("refused"));
    QCOMPARE(desk.query.State(), TDataSetState::dsEdit);
    QCOMPARE(desk.id->AsInteger(), 2);
    // Cleared so the calls that follow do not throw again.
    link.onUpdateData = nullptr;
    desk.query.Cancel();

    link.events.clear();
    // Moving field 0 to position 4 raises only a layout event; codigo becomes field 0 and id moves
    // to index 4.
    desk.query.moveField(0, 4);
    QCOMPARE(link.events, QStringList{QStringLiteral("layout")});
    QCOMPARE(desk.query.Fields(0)->FieldName(), QStringLiteral("codigo"));
    QCOMPARE(desk.id->Index(), 4);

    desk.query.Close();
    // Closing the dataset deactivates the link and reports it.
    QVERIFY(!link.Active());
    QVERIFY(link.events.contains(QStringLiteral("active")));
}

void TestDataset::gridRowsIncludeTheRowBeingInserted()
{
    TestDatabase db;
    seedBaseRows(db);
    Desk desk(db);
    TADOQuery &q = desk.query;
    q.Open();
    q.Next();
    // Inserting while on id 2 places the new row at display row 1, before id 2, giving 4 display
    // rows.
    q.Insert(); // before id 2
    QCOMPARE(q.displayRowCount(), 4);
    QCOMPARE(q.displayCurrentRow(), 1);
    QVERIFY(q.isInsertRow(1));
    desk.id->setAsInteger(10);
    QCOMPARE(desk.ids(), (QList<int>{1, 10, 2, 3}));

    // Moving to another row saves the new row, which keeps its place.
    q.moveToDisplayRow(3);
    QCOMPARE(q.State(), TDataSetState::dsBrowse);
    QCOMPARE(desk.id->AsInteger(), 3);
    QCOMPARE(desk.ids(), (QList<int>{1, 10, 2, 3}));

    // An empty new row is dropped; the row clicked stays the one shown.
    q.moveToDisplayRow(1);
    q.Insert();
    // An empty new row before id 10 shows with id 0.
    QCOMPARE(desk.ids(), (QList<int>{1, 0, 10, 2, 3}));
    // Display row 3 is id 2 while the empty row is shown; the empty row is dropped, and id 2
    // becomes current though it then sits at display row 2.
    q.moveToDisplayRow(3);
    QCOMPARE(desk.id->AsInteger(), 2);
    QCOMPARE(desk.ids(), (QList<int>{1, 10, 2, 3}));

    // The row being edited shows its pending values.
    q.Edit();
    desk.cidade->setAsString(QStringLiteral("NATAL"));
    // The display shows the pending NATAL, while the snapshot still holds RECIFE at row 2, column
    // 2 (cidadeSede).
    QCOMPARE(q.displayValue(2, desk.cidade).toString(), QStringLiteral("NATAL"));
    QCOMPARE(q.snapshot().textValue(2, 2), QStringLiteral("RECIFE"));
}

QTEST_GUILESS_MAIN(TestDataset)
#include "test_dataset.moc"
