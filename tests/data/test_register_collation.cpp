// How the register's text columns compare on each engine: letter case ignored, accents
// kept, as the office's SQL Server compares them; the index still serves the search; an
// older register is moved onto the collation (SQLite on open, PostgreSQL by its script)
// with every row kept; and the sqlite3 shell still reads a register file.

#include "ADOConnection.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "SqlScript.h"
#include "SqliteCollation.h"
#include "TestDatabase.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTest>
#include <functional>

namespace
{

// Each test fills a fresh TestDatabase, reaches it through the program's own connection by way of
// onProgramConnection and ProgramQuery, and checks the ids that kCitySearch, the search form's
// statement, returns. idsOfCity wraps that round trip and sorts the ids, so row order never
// matters. compareRegisterText is tested on raw bytes, apart from any database. The SQLite
// conversion tests drop the shipped table, rebuild it from olderSchema and read the file through
// plainSqlite before and after the program opens it. The PostgreSQL test runs the migration script
// twice and reads the resulting collations from the catalog.
const QString kCitySearch = QStringLiteral("SELECT id FROM CadastroCompanhiaAerea2 WHERE cidadeSede = ?");

// Chooses between the SQLite and the PostgreSQL form of a statement or script; the tests that
// apply to one engine only skip on the other.
bool onSqlite()
{
    return TestDatabase::backend() == Backend::Sqlite;
}

// The program's own connection as this test looks at it: one statement at a time, each a
// command of its own on the connection's thread; the first column of the rows it returned.
class ProgramQuery
{
public:
    // Holds a reference, not the connection itself: the caller keeps the connection alive for as
    // long as this object is used, as onProgramConnection does with its unique_ptr.
    explicit ProgramQuery(TADOConnection &connection) : m_connection(connection) {}

    void exec(const QString &sql, const QVariantList &values)
    {
        // Cleared first, so that a command run after a query never shows the rows of the query
        // before it.
        m_rows.clear();
        const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        if (verb == QLatin1String("SELECT") || verb == QLatin1String("EXPLAIN") ||
            verb == QLatin1String("PRAGMA") || verb == QLatin1String("WITH")) {
            // One unnamed String field, so each row's first column comes back as text; that is how
            // ids are compared below, for example "40".
            const LoadRequest request{sql, values, {{QString(), TFieldType::String}}};
            const RowSnapshot rows = m_connection.Load(request);
            for (int r = 0; r < rows.rowCount(); ++r)
                m_rows << rows.textValue(r, 0);
        } else {
            execOn(m_connection, sql, values);
        }
    }
    // Valid only until the next exec clears it; the free function firstColumn returns a copy.
    const QStringList &firstColumn() const { return m_rows; }
    // One column, by name, of the rows a query returns.
    QStringList column(const QString &sql, const QString &name)
    {
        // Unlike exec, this asks rowsOn for one column by its name, so it serves statements whose
        // wanted value is not the first column; each row holds just that one value.
        QStringList values;
        for (const QStringList &row : rowsOn(m_connection, sql, {name}))
            values << row.first();
        return values;
    }

private:
    TADOConnection &m_connection;
    // First column of the last SELECT-like statement run through exec.
    QStringList m_rows;
};

// Runs `work` on the program's own connection.
void onProgramConnection(const TestDatabase &db, const std::function<void(ProgramQuery &)> &work)
{
    // A new connection on each call, destroyed when `work` returns, so each call opens the
    // register again. olderSqliteRegisterIsConvertedOnOpen relies on this both to trigger the
    // conversion and to reopen the register afterwards.
    const std::unique_ptr<TADOConnection> connection = db.connect();
    ProgramQuery query(*connection);
    work(query);
}

// Overload for the program's connection; the values go on to exec as typed parameters.
void run(ProgramQuery &query, const QString &sql, const QVariantList &values = {})
{
    query.exec(sql, values);
}

QStringList firstColumn(ProgramQuery &query)
{
    return query.firstColumn();
}

// A statement with its values as typed parameters (none: sent as it is).
void run(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    // Stays false when prepare fails, so a statement that cannot be prepared is reported the same
    // way as one that fails to run.
    bool done = false;
    if (values.isEmpty()) {
        done = query.exec(sql);
    } else if (query.prepare(sql)) {
        // Bound by position: values[0] fills the first ? of the statement.
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        done = query.exec();
    }
    // The message carries the SQL after the driver's error text, so a failure names the statement
    // that caused it.
    if (!done)
        throw EDatabaseError(query.lastError().text() + QStringLiteral(" in: ") + sql);
}

// The ids that the search by city finds for `city`, given as a typed parameter on the
// program's connection, as the search form gives it.
QStringList idsOfCity(const TestDatabase &db, const QString &city)
{
    QStringList ids;
    onProgramConnection(db, [&](ProgramQuery &query) {
        run(query, kCitySearch, {city});
        ids = firstColumn(query);
    });
    // Sorted as strings, so "10" would come before "2"; the expected lists in the tests are
    // written in that order.
    ids.sort();
    return ids;
}

// The register table as older versions made it: text columns without the collation.
QString olderSchema()
{
    // SQLite's script is stripped by withoutRegisterCollation. PostgreSQL's script has every "
    // COLLATE cadastro_ci_as" removed, leading blank included, so "x COLLATE cadastro_ci_as"
    // becomes "x".
    if (onSqlite())
        return withoutRegisterCollation(sqlScript(QStringLiteral("sqlite/schema.sql")));
    QString script = sqlScript(QStringLiteral("postgres/schema.sql"));
    return script.remove(QStringLiteral(" COLLATE cadastro_ci_as"));
}

// %1 is the id, used again for codigo and quantidadeDeAvioes; %2 is the quoted city; %3 is the
// quoted airport, or the word NULL when `airport` is a null QString. For example, (5, "NATAL")
// gives VALUES (5, 5, 'NATAL', NULL, 5), while an empty but non-null airport gives ''.
void insertCity(const TestDatabase &db, int id, const QString &city, const QString &airport = QString())
{
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, "
                           "quantidadeDeAvioes) VALUES (%1, %1, '%2', %3, %1)")
                .arg(id)
                .arg(city, airport.isNull() ? QStringLiteral("NULL")
                                            : QLatin1Char('\'') + airport + QLatin1Char('\'')));
}

// Every Windows-1252 capital letter with its small letter.
QList<std::pair<QString, QString>> capitalsAndSmallLetters()
{
    QList<std::pair<QString, QString>> pairs;
    // ASCII letters: each capital plus 0x20 is its small letter, 'A' 0x41 → 'a' 0x61; this gives
    // 26 pairs.
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        pairs.append({QString(QChar(c)), QString(QChar(char16_t(c + 0x20)))});
    // Latin-1 capitals 0xC0 to 0xDE, for example 'Ã' 0xC3 → 'ã' 0xE3; 31 code points less the one
    // skipped leave 30 pairs.
    for (char16_t c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) // ×, whose neighbour ÷ is no small letter of it
            pairs.append({QString(QChar(c)), QString(QChar(char16_t(c + 0x20)))});
    // These four small letters cannot be reached by adding 0x20 to their capitals, so they are
    // listed by hand, for 26 + 30 + 4 = 60 pairs in all.
    pairs.append({QStringLiteral("Š"), QStringLiteral("š")});
    pairs.append({QStringLiteral("Œ"), QStringLiteral("œ")});
    pairs.append({QStringLiteral("Ž"), QStringLiteral("ž")});
    pairs.append({QStringLiteral("Ÿ"), QStringLiteral("ÿ")});
    return pairs;
}

// The sqlite3 shell on `file`: its exit status and what it wrote.
// Runs `sql` on the file through a connection of its own that has no collation
// registered (as any other program opens it); every row it returns, cells joined by "|".
QStringList plainSqlite(const QString &file, const QString &sql)
{
    QStringList rows;
    {
        // Registered under the name "plain" and removed again at the end, so each call starts from
        // a new connection of its own.
        QSqlDatabase connection =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        connection.setDatabaseName(file);
        if (!connection.open())
            throw EDatabaseError(connection.lastError().text());
        QSqlQuery query(connection);
        run(query, sql);
        while (query.next()) {
            QStringList cells;
            for (int c = 0; c < query.record().count(); ++c)
                cells << (query.isNull(c) ? QStringLiteral("<null>") : query.value(c).toString());
            rows << cells.join(u'|');
        }
    }
    // Called only after the block has closed: Qt wants every QSqlDatabase and QSqlQuery on a
    // connection destroyed before removeDatabase, and otherwise warns that the connection is still
    // in use.
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
    return rows;
}

// Runs the sqlite3 executable with the file and the SQL as two separate arguments. Standard error
// is merged into the output, so an error message can be read from the returned text. A run longer
// than 30 seconds gives status -1.
std::pair<int, QString> sqliteShell(const QString &file, const QString &sql)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sqlite3"), {file, sql});
    if (!shell.waitForFinished(30000))
        return {-1, QStringLiteral("sqlite3 did not finish")};
    return {shell.exitCode(), QString::fromUtf8(shell.readAll()).trimmed()};
}

} // namespace

// QtTest runs each private slot as a test, in the order declared; a slot named x_data supplies the
// rows that x is run once for.
class RegisterCollation : public QObject
{
    Q_OBJECT

private slots:
    void comparesCharactersNotBytes_data();
    void comparesCharactersNotBytes();
    void citySearchIgnoresCaseKeepsAccents_data();
    void citySearchIgnoresCaseKeepsAccents();
    void everyCapitalOfTheCodePageMatchesItsSmallLetter();
    void indexServesTheCitySearch();

    void olderSqliteRegisterIsConvertedOnOpen();
    void sqliteRegisterThatCannotBeConvertedStaysAsItWas_data();
    void sqliteRegisterThatCannotBeConvertedStaysAsItWas();
    void sqliteShellReadsTheRegister();
    void postgresScriptMovesAnOlderRegister();
};

void RegisterCollation::comparesCharactersNotBytes_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<int>("order"); // of left against right: -1, 0 or 1

    QTest::newRow("same bytes") << QByteArray("SÃO PAULO") << QByteArray("SÃO PAULO") << 0;
    QTest::newRow("capital and small letter after the same lead byte")
        << QByteArray("SÃO") << QByteArray("SãO") << 0;
    QTest::newRow("the same lead byte, other letters") << QByteArray("SÃO") << QByteArray("SÕO") << -1;
    // À and à compare equal, so B against a decides. Ignoring case, b comes after a, giving 1,
    // even though 'B' 0x42 lies below 'a' 0x61 as bytes.
    QTest::newRow("case ignored before a difference") << QByteArray("ÀB") << QByteArray("àa") << 1;
    // No accent sorts before an accent: SAO comes before SÃO, giving -1.
    QTest::newRow("accent against none") << QByteArray("SAO") << QByteArray("SÃO") << -1;
    // A text that is a prefix of the other sorts first.
    QTest::newRow("prefix") << QByteArray("SÃO") << QByteArray("SÃO PAULO") << -1;
    QTest::newRow("Ÿ and ÿ: different lengths in UTF-8") << QByteArray("xŸx") << QByteArray("XÿX") << 0;
    // A lead byte with nothing after it sorts after the whole character, in both argument orders,
    // so the order stays total on bytes that are not UTF-8.
    QTest::newRow("cut character against whole") << QByteArray("S\xC3") << QByteArray("S\xC3\x83") << 1;
    // A continuation byte with no lead byte before it likewise sorts after the whole character.
    QTest::newRow("stray continuation byte") << QByteArray("S\x83") << QByteArray("S\xC3\x83") << 1;
}

// The order is total and consistent whichever text comes first, also on bytes that are
// not UTF-8, so that an index stays in order.
void RegisterCollation::comparesCharactersNotBytes()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(int, order);
    // Maps any result to -1, 0 or 1 (37 → 1, -5 → -1), because only the sign of
    // compareRegisterText is checked.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    QCOMPARE(sign(compareRegisterText(left.toStdString(), right.toStdString())), order);
    // For a row whose order is 0, -order is 0 as well, so equal texts must compare equal both
    // ways.
    QCOMPARE(sign(compareRegisterText(right.toStdString(), left.toStdString())), -order);
}

void RegisterCollation::citySearchIgnoresCaseKeepsAccents_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QStringList>("found");

    const QStringList accented{"1"};
    const QStringList plain{"2"};
    QTest::newRow("as typed in a form") << "SÃO PAULO" << accented;
    QTest::newRow("capitalised") << "São Paulo" << accented;
    QTest::newRow("small letters") << "são paulo" << accented;
    QTest::newRow("mixed") << "sÃo PaUlO" << accented;
    QTest::newRow("without the accent") << "Sao Paulo" << plain;
    QTest::newRow("capitals without the accent") << "SAO PAULO" << plain;
    // Another accent on the same letter is no match: Á and Ã differ, though both are capitals of
    // A.
    QTest::newRow("another accent") << "SÁO PAULO" << QStringList();
    // Only the whole value matches: neither a prefix nor trailing blanks are ignored.
    QTest::newRow("cut short") << "são paul" << QStringList();
    QTest::newRow("trailing blank") << "são paulo " << QStringList();
    // Accents count both ways: the plain text finds only the plain row 3, and the accented text
    // only row 4.
    QTest::newRow("cedilla kept") << "florianopolis" << QStringList{"3"};
    QTest::newRow("cedilla") << "FLORIANÓPOLIS" << QStringList{"4"};
    // ç and c stay different letters: ç finds row 5, and plain c finds nothing.
    QTest::newRow("ç against c") << "foz do iguaçu" << QStringList{"5"};
    QTest::newRow("c against ç") << "FOZ DO IGUACU" << QStringList();
}

void RegisterCollation::citySearchIgnoresCaseKeepsAccents()
{
    QFETCH(QString, city);
    QFETCH(QStringList, found);

    // Pairs of cities that differ only by an accent, so each row checks both what is found and
    // what is left out.
    TestDatabase db;
    insertCity(db, 1, QStringLiteral("SÃO PAULO"));
    insertCity(db, 2, QStringLiteral("SAO PAULO"));
    insertCity(db, 3, QStringLiteral("FLORIANOPOLIS"));
    insertCity(db, 4, QStringLiteral("FLORIANÓPOLIS"));
    insertCity(db, 5, QStringLiteral("FOZ DO IGUAÇU"));
    QCOMPARE(idsOfCity(db, city), found);
}

void RegisterCollation::everyCapitalOfTheCodePageMatchesItsSmallLetter()
{
    TestDatabase db;
    const auto pairs = capitalsAndSmallLetters();
    // The city holds the capital and is searched with the small letter; the airport is stored the
    // other way round. Both columns are thus checked in both directions, and the X or Y around the
    // letter is always in the other case from the search text, for example stored "XÃX" searched
    // as "xãx".
    for (int i = 0; i < pairs.size(); ++i)
        insertCity(db, i + 1, QStringLiteral("X") + pairs[i].first + QStringLiteral("X"),
                   QStringLiteral("y") + pairs[i].second + QStringLiteral("y"));
    // Failures are collected instead of stopping the test, so one run lists every pair that does
    // not match.
    QStringList wrong;
    onProgramConnection(db, [&](ProgramQuery &query) {
        for (int i = 0; i < pairs.size(); ++i) {
            const QString expected = QString::number(i + 1);
            run(query, kCitySearch, {QStringLiteral("x") + pairs[i].second + QStringLiteral("x")});
            const QStringList byCity = firstColumn(query);
            run(query, QStringLiteral("SELECT id FROM CadastroCompanhiaAerea2 WHERE aeroportoSede = ?"),
                {QStringLiteral("Y") + pairs[i].first + QStringLiteral("Y")});
            const QStringList byAirport = firstColumn(query);
            // Exactly one id is wanted: the row of this pair and no other of the 60.
            if (byCity != QStringList{expected} || byAirport != QStringList{expected})
                wrong << pairs[i].first + pairs[i].second;
        }
    });
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("not matched: ") + wrong.join(u' ')));
}

// The index on cidadeSede carries the column's collation, so the collated search can use it.
void RegisterCollation::indexServesTheCitySearch()
{
    TestDatabase db;
    insertCity(db, 1, QStringLiteral("SÃO PAULO"));
    QString plan;
    onProgramConnection(db, [&](ProgramQuery &query) {
        const QString search =
            QStringLiteral("SELECT id FROM CadastroCompanhiaAerea2 WHERE cidadeSede = 'são paulo'");
        if (onSqlite()) {
            // EXPLAIN QUERY PLAN puts its text in a column named detail, which is not its first
            // column, so the value is read by name.
            for (const QString &detail :
                 query.column(QStringLiteral("EXPLAIN QUERY PLAN ") + search, QStringLiteral("detail")))
                plan += detail + u'\n';
        } else {
            run(query, QStringLiteral("SET enable_seqscan = off")); // a small table is scanned otherwise
            run(query, QStringLiteral("EXPLAIN ") + search);
            plan = firstColumn(query).join(u'\n');
        }
    });
    // PostgreSQL prints the index name in lower case, since unquoted identifiers are folded, hence
    // the match that ignores case.
    QVERIFY2(plan.contains(QStringLiteral("CadastroCompanhiaAerea2_cidadeSede"), Qt::CaseInsensitive),
             qPrintable(plan));
}

void RegisterCollation::olderSqliteRegisterIsConvertedOnOpen()
{
    if (!onSqlite())
        QSKIP("SQLite registers only");
    TestDatabase db;
    // The shipped table is dropped, which drops its indexes too, and the table is made again from
    // the script without the collation.
    db.exec(QStringLiteral("DROP TABLE CadastroCompanhiaAerea2"));
    db.exec(olderSchema());
    // Rows in an order of their own (row ids 1..5 against ids), a gap, a null, a long text.
    insertCity(db, 40, QStringLiteral("SÃO PAULO"), QStringLiteral("CONGONHAS"));
    insertCity(db, 10, QStringLiteral("RECIFE"));
    insertCity(db, 30, QStringLiteral("ÉVORA"), QString(100, QChar(u'Ÿ')));
    insertCity(db, 20, QStringLiteral("Belém"), QStringLiteral("Val-de-Cans"));
    insertCity(db, 50, QStringLiteral("NATAL"));
    // Deleting id 10 leaves row id 2 unused, so a conversion that renumbered rows would show row
    // ids 1, 2, 3, 4 instead of 1, 3, 4, 5.
    db.exec(QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 10"));
    // What an administrator may have added: an index, a trigger and a view.
    db.exec(QStringLiteral("CREATE INDEX extra_airport ON CadastroCompanhiaAerea2 (aeroportoSede)"));
    db.exec(QStringLiteral("CREATE TABLE audit (id INT)"));
    db.exec(QStringLiteral("CREATE VIEW cities AS SELECT id, cidadeSede FROM CadastroCompanhiaAerea2"));
    const QString file = db.settings().sqliteFile;
    plainSqlite(file, QStringLiteral("CREATE TRIGGER audit_insert AFTER INSERT ON CadastroCompanhiaAerea2 "
                                     "BEGIN INSERT INTO audit VALUES (new.id); END"));
    // rowid and typeof are listed so that the check also catches a conversion that renumbers rows
    // or changes how a value is stored, such as a NULL airport turning into text.
    const QString everyRow = QStringLiteral(
        "SELECT rowid, id, codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes, typeof(codigo), "
        "typeof(aeroportoSede) FROM CadastroCompanhiaAerea2");
    const auto schemaText = [&] {
        return plainSqlite(file, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"))
            .join(u'\n');
    };
    const QStringList before = plainSqlite(file, everyRow);
    // Five rows inserted, one deleted.
    QCOMPARE(before.size(), 4);

    onProgramConnection(db, [](ProgramQuery &) {}); // the first open converts it
    const QString schema = schemaText();
    QVERIFY2(schema.contains(QStringLiteral("cidadeSede VARCHAR(100) COLLATE CP1252_CI_AS")),
             qPrintable(schema));
    QVERIFY2(schema.contains(QStringLiteral("aeroportoSede VARCHAR(100) COLLATE CP1252_CI_AS")),
             qPrintable(schema));
    // Each index, trigger and view the table had must exist again after the move, including the
    // index SQLite makes itself for the primary key.
    for (const char *kept :
         {"index|CadastroCompanhiaAerea2_codigo|", "index|CadastroCompanhiaAerea2_cidadeSede|",
          "index|extra_airport|", "trigger|audit_insert|", "view|cities|",
          "index|sqlite_autoindex_CadastroCompanhiaAerea2_1|"})
        QVERIFY2(schema.contains(QLatin1String(kept)), kept);
    // No table or index whose name contains "_moving" may be left in the file.
    QVERIFY2(!schema.contains(QStringLiteral("_moving")), qPrintable(schema));
    const QStringList after = plainSqlite(file, everyRow);
    QCOMPARE(after, before);
    // Row ids 1, 3, 4, 5 against ids 40, 30, 20, 50: the gap left by id 10 is kept, and NATAL's
    // airport is still a NULL.
    QCOMPARE(after, (QStringList{
                        "1|40|40|SÃO PAULO|CONGONHAS|40|integer|text",
                        "3|30|30|ÉVORA|" + QString(100, QChar(u'Ÿ')) + "|30|integer|text",
                        "4|20|20|Belém|Val-de-Cans|20|integer|text",
                        "5|50|50|NATAL|<null>|50|integer|null",
                    }));
    QCOMPARE(idsOfCity(db, QStringLiteral("são paulo")), QStringList{"40"});
    QCOMPARE(idsOfCity(db, QStringLiteral("BELÉM")), QStringList{"20"});
    // Belém has an accent and BELEM has none, so nothing is found.
    QCOMPARE(idsOfCity(db, QStringLiteral("BELEM")), QStringList());
    QStringList throughView;
    onProgramConnection(db, [&](ProgramQuery &query) {
        // The view selects cidadeSede from the converted table, and its comparison finds id 40 for
        // the text in small letters.
        run(query, QStringLiteral("SELECT id FROM cities WHERE cidadeSede = 'são paulo'"));
        throughView = firstColumn(query);
    });
    QCOMPARE(throughView, QStringList{"40"});
    // Row 60 goes into the register; the trigger, if it still works, copies its id into audit.
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id) VALUES (60)"));
    QCOMPARE(db.count(QStringLiteral("id IN (SELECT id FROM audit)")), 1);

    // Opened again, it is left as it is.
    onProgramConnection(db, [&](ProgramQuery &) {});
    // On the second open the register is already converted, and the whole sqlite_master text stays
    // the same.
    QCOMPARE(schemaText(), schema);
}

void RegisterCollation::sqliteRegisterThatCannotBeConvertedStaysAsItWas_data()
{
    QTest::addColumn<QString>("table"); // made by another tool, without the collation
    QTest::addColumn<QString>("reason");

    const QString columns = QStringLiteral("codigo INT, cidadeSede VARCHAR(100), aeroportoSede VARCHAR(100), "
                                           "quantidadeDeAvioes INT");
    // Expected as the reason for three of the four tables; only the table with a CHECK has a
    // reason of its own.
    const QString notTheProgramsTable = QStringLiteral("its table is not the one this program makes");
    QTest::newRow("a column of its own")
        << QStringLiteral("id INT NOT NULL PRIMARY KEY, %1, remarks TEXT").arg(columns)
        << notTheProgramsTable;
    QTest::newRow("no key") << QStringLiteral("id INT, %1").arg(columns) << notTheProgramsTable;
    QTest::newRow("a unique code")
        << QStringLiteral("id INT NOT NULL PRIMARY KEY, %1, UNIQUE (codigo)").arg(columns)
        << notTheProgramsTable;
    QTest::newRow("a check")
        << QStringLiteral("id INT NOT NULL PRIMARY KEY, %1, CHECK (quantidadeDeAvioes >= 0)").arg(columns)
        << QStringLiteral("its table has constraints of its own");
}

// Moving such a table onto the shipped schema would change more than the collation.
void RegisterCollation::sqliteRegisterThatCannotBeConvertedStaysAsItWas()
{
    QFETCH(QString, table);
    QFETCH(QString, reason);
    if (!onSqlite())
        QSKIP("SQLite registers only");
    TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE CadastroCompanhiaAerea2"));
    // The table is made from the row's column list alone, so none of the shipped indexes exist for
    // it.
    db.exec(QStringLiteral("CREATE TABLE CadastroCompanhiaAerea2 (%1)").arg(table));
    insertCity(db, 1, QStringLiteral("SÃO PAULO"), QStringLiteral("GRU"));
    const QString file = db.settings().sqliteFile;
    const QString schemaText = QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    const QStringList schema = plainSqlite(file, schemaText);
    const QStringList rows = db.rows();

    // Built here instead of through db.connect, so that Open's error can be caught and the same
    // connection used afterwards.
    TADOConnection connection(db.settings());
    connection.LoginPrompt = false;
    connection.setConnectionString(buildConnectionString(db.settings(), db.databaseName()));
    QString message;
    try {
        connection.Open();
    } catch (const EDatabaseError &error) {
        message = error.Message();
    }
    QVERIFY2(
        message.startsWith(
            QStringLiteral("The register could not be converted for searches that ignore letter case: ") +
            reason),
        qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral("Nothing was changed.")), qPrintable(message));
    // Neither the schema text nor any row may differ from what they were before the failed open.
    QCOMPARE(plainSqlite(file, schemaText), schema);
    QCOMPARE(db.rows(), rows);

    // The error box has shown it; the program goes on with the register as it is.
    ProgramQuery query(connection);
    // Searched with the text exactly as stored, so the match does not depend on the collation this
    // table lacks.
    run(query, kCitySearch, {QStringLiteral("SÃO PAULO")});
    QCOMPARE(firstColumn(query), QStringList{"1"});
}

// A file the program made stays readable by the sqlite3 shell; comparing the text columns
// there needs a collation of the shell's own.
void RegisterCollation::sqliteShellReadsTheRegister()
{
    if (!onSqlite())
        QSKIP("SQLite registers only");
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 shell is not installed");
    TestDatabase db;
    // The row goes in through the program's connection, so the file is one the program itself
    // wrote.
    onProgramConnection(db, [](ProgramQuery &query) {
        run(query,
            QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 12, 'SÃO PAULO', 'GRU', 3)"));
    });
    const QString file = db.settings().sqliteFile;

    // Reading every column compares nothing, so it needs no collation and succeeds.
    const auto [readStatus, rows] =
        sqliteShell(file, QStringLiteral("select * from CadastroCompanhiaAerea2"));
    QCOMPARE(readStatus, 0);
    QCOMPARE(rows, QStringLiteral("1|12|SÃO PAULO|GRU|3"));
    // Comparing cidadeSede makes the shell look up the column's collation, which it does not have;
    // the result is a nonzero status with the error in the output.
    const auto [status, output] = sqliteShell(
        file, QStringLiteral("select id from CadastroCompanhiaAerea2 where cidadeSede = 'SÃO PAULO'"));
    QVERIFY(status != 0);
    QVERIFY2(output.contains(QStringLiteral("no such collation sequence: CP1252_CI_AS")), qPrintable(output));
    // An explicit COLLATE NOCASE on the comparison takes the place of the column's collation, so
    // the shell answers.
    const auto [ownStatus, found] = sqliteShell(
        file, QStringLiteral(
                  "select id from CadastroCompanhiaAerea2 where cidadeSede = 'SÃO PAULO' collate nocase"));
    QCOMPARE(ownStatus, 0);
    QCOMPARE(found, QStringLiteral("1"));
}

void RegisterCollation::postgresScriptMovesAnOlderRegister()
{
    if (TestDatabase::backend() != Backend::Postgres)
        QSKIP("PostgreSQL registers only");
    TestDatabase db;
    db.exec(QStringLiteral("DROP TABLE CadastroCompanhiaAerea2"));
    db.exec(olderSchema());
    // Inserted in reverse id order; db.rows() is taken before the migration so it can be compared
    // with the rows after it.
    insertCity(db, 2, QStringLiteral("SÃO PAULO"), QStringLiteral("CONGONHAS"));
    insertCity(db, 1, QStringLiteral("Belém"));
    const QStringList rows = db.rows();
    // Without the collation PostgreSQL compares letter case, so the search in small letters finds
    // nothing until the script runs.
    QCOMPARE(idsOfCity(db, QStringLiteral("são paulo")), QStringList());

    const QString script = sqlScript(QStringLiteral("postgres/migrate-collation.sql"));
    db.exec(script);
    const auto collations = [&] {
        QStringList found;
        onProgramConnection(db, [&](ProgramQuery &query) {
            // information_schema gives the collation of each column that has one; the table name
            // is given in lower case because PostgreSQL stores unquoted names folded.
            run(query,
                QStringLiteral("SELECT column_name || ' ' || collation_name FROM information_schema.columns "
                               "WHERE table_schema = current_schema() AND "
                               "table_name = 'cadastrocompanhiaaerea2' AND collation_name IS NOT NULL "
                               "ORDER BY column_name"));
            found = firstColumn(query);
            // indcollation[0] is the collation of the index's first column, cidadeSede;
            // to_regnamespace keeps the lookup to the test's own schema.
            run(query, QStringLiteral("SELECT x.relname || ' ' || c.collname FROM pg_index i "
                                      "JOIN pg_class x ON x.oid = i.indexrelid "
                                      "JOIN pg_collation c ON c.oid = i.indcollation[0] "
                                      "WHERE x.relname = 'cadastrocompanhiaaerea2_cidadesede' "
                                      "AND x.relnamespace = to_regnamespace(current_schema())"));
            found << firstColumn(query);
        });
        return found;
    };
    // The column rows come first, sorted by name, followed by the index row, in the order
    // collations() builds them.
    const QStringList expected{"aeroportosede cadastro_ci_as", "cidadesede cadastro_ci_as",
                               "cadastrocompanhiaaerea2_cidadesede cadastro_ci_as"};
    QCOMPARE(collations(), expected);
    QCOMPARE(db.rows(), rows);
    QCOMPARE(idsOfCity(db, QStringLiteral("são paulo")), QStringList{"2"});
    // Accents still count after the move: BELEM does not find Belém.
    QCOMPARE(idsOfCity(db, QStringLiteral("BELEM")), QStringList());

    db.exec(script); // a second run changes nothing
    QCOMPARE(collations(), expected);
    QCOMPARE(db.rows(), rows);
}

// Builds a main with no GUI application that runs the slots of RegisterCollation; the moc include
// supplies the code Q_OBJECT needs for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(RegisterCollation)
#include "test_register_collation.moc"
