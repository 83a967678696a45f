// The register stays the office's: the search by city ignores letter case and keeps
// accents on each engine by what the program's connection asks (never by what it stores),
// an index still serves it, a register made by another tool opens as it is, and the
// sqlite3 shell and psql keep working on the register the program uses.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "DataSource.h"
#include "Exceptions.h"
#include "PostgresTextSearch.h"
#include "SqlScript.h"
#include "SqliteTextSearch.h"
#include "TestDatabase.h"
#include "TextSearch.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace
{

// Tests reach the register through onProgramConnection and ProgramQuery, the program's own
// connection, and mostly check the ids that kCitySearch returns; idsOfCity sorts them so row order
// never matters. withCaseInsensitiveTextSearch is checked on statement text alone: only "<column>
// = ?" is replaced, by a numbered-parameter range test on SQLite and a folded comparison on
// PostgreSQL. The SQLite tests hand a file to the sqlite3 shell before and after the program uses
// it and compare sqlite_master, so the stored schema is shown to stay as the other tool made it.
// The PostgreSQL test runs psql against the table the program searches.
const QString kCitySearch = QStringLiteral("SELECT id FROM CadastroCompanhiaAerea2 WHERE cidadeSede = ?");

// Chooses the SQLite or the PostgreSQL form of a statement; the tests for one engine only skip on
// the other.
bool onSqlite()
{
    return TestDatabase::backend() == Backend::Sqlite;
}

// The program's own connection as this test looks at it: one statement at a time, each a
// command of its own on the connection's thread; the first column of the rows it returned.
class ProgramQuery
{
public:
    // Holds a reference only: the caller keeps the connection alive while this object is used, as
    // onProgramConnection does with its unique_ptr.
    explicit ProgramQuery(TADOConnection &connection) : m_connection(connection) {}

    void exec(const QString &sql, const QVariantList &values)
    {
        // Cleared first, so a command never shows the rows of the query run before it.
        m_rows.clear();
        const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
        if (verb == QLatin1String("SELECT") || verb == QLatin1String("EXPLAIN") ||
            verb == QLatin1String("PRAGMA") || verb == QLatin1String("WITH")) {
            // One unnamed String field, so each row's first column comes back as text, as in the
            // ids "1" and "2" compared below.
            const LoadRequest request{sql, values, {{QString(), TFieldType::String}}};
            const RowSnapshot rows = m_connection.Load(request);
            for (int r = 0; r < rows.rowCount(); ++r)
                m_rows << rows.textValue(r, 0);
        } else {
            execOn(m_connection, sql, values);
        }
    }
    // Valid until the next exec clears it.
    const QStringList &firstColumn() const { return m_rows; }
    // Lets a test call rowsOn itself with parameters bound, which column() does not pass.
    TADOConnection &connection() { return m_connection; }
    // One column, by name, of the rows a query returns.
    QStringList column(const QString &sql, const QString &name)
    {
        // Asks rowsOn for the one named column, so each row holds just that value, even when it is
        // not the statement's first column.
        QStringList values;
        for (const QStringList &row : rowsOn(m_connection, sql, {name}))
            values << row.first();
        return values;
    }

private:
    TADOConnection &m_connection;
    QStringList m_rows;
};

// Runs `work` on the program's own connection.
void onProgramConnection(const TestDatabase &db, const std::function<void(ProgramQuery &)> &work)
{
    // A new connection on each call, destroyed when `work` returns, so each call opens the
    // register anew.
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

// The ids that the search by city finds for `city`, given as a typed parameter on the
// program's connection, as the search form gives it.
QStringList idsOfCity(const TestDatabase &db, const QString &city)
{
    QStringList ids;
    onProgramConnection(db, [&](ProgramQuery &query) {
        run(query, kCitySearch, {city});
        ids = firstColumn(query);
    });
    // Sorted as strings, so the expected lists are written in that order.
    ids.sort();
    return ids;
}

// %1 is the id, used again for codigo and quantidadeDeAvioes; %2 is the quoted city; %3 is the
// quoted airport, or NULL for a null QString. For example, (7, "Évora") gives VALUES (7, 7,
// 'Évora', NULL, 7).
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
    // ASCII letters: capital plus 0x20 is the small letter, 'A' 0x41 → 'a' 0x61; 26 pairs.
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        pairs.append({QString(QChar(c)), QString(QChar(char16_t(c + 0x20)))});
    // Latin-1 capitals 0xC0 to 0xDE, for example 'Ã' 0xC3 → 'ã' 0xE3; 31 code points less the one
    // skipped leave 30 pairs.
    for (char16_t c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) // ×, whose neighbour ÷ is no small letter of it
            pairs.append({QString(QChar(c)), QString(QChar(char16_t(c + 0x20)))});
    // Four pairs that adding 0x20 does not reach, listed by hand, for 60 pairs in all.
    pairs.append({QStringLiteral("Š"), QStringLiteral("š")});
    pairs.append({QStringLiteral("Œ"), QStringLiteral("œ")});
    pairs.append({QStringLiteral("Ž"), QStringLiteral("ž")});
    pairs.append({QStringLiteral("Ÿ"), QStringLiteral("ÿ")});
    return pairs;
}

// The sqlite3 shell on `file`: its exit status and what it wrote.
std::pair<int, QString> sqliteShell(const QString &file, const QString &sql)
{
    QProcess shell;
    // Standard error is merged into the output, so the shell's error messages are part of the
    // returned text; the status is -1 when the shell takes more than 30 seconds.
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sqlite3"), {file, sql});
    if (!shell.waitForFinished(30000))
        return {-1, QStringLiteral("sqlite3 did not finish")};
    return {shell.exitCode(), QString::fromUtf8(shell.readAll()).trimmed()};
}

} // namespace

// QtTest runs each private slot as a test in declaration order, once per row of its x_data slot
// where one exists.
class RegisterSearch : public QObject
{
    Q_OBJECT

private slots:
    void comparesCharactersNotBytes_data();
    void comparesCharactersNotBytes();
    void citySearchIgnoresCaseKeepsAccents_data();
    void citySearchIgnoresCaseKeepsAccents();
    void everyCapitalOfTheCodePageMatchesItsSmallLetter();
    void indexServesTheCitySearch();

    void theSearchIsRewrittenInOnePlace_data();
    void theSearchIsRewrittenInOnePlace();
    void registersOfOtherToolsOpenAsTheyAre_data();
    void registersOfOtherToolsOpenAsTheyAre();
    void psqlKeepsLikeIlikeAndOrderBy();
};

void RegisterSearch::comparesCharactersNotBytes_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::addColumn<int>("order"); // of left against right: -1, 0 or 1

    QTest::newRow("same bytes") << QByteArray("SÃO PAULO") << QByteArray("SÃO PAULO") << 0;
    QTest::newRow("capital and small letter after the same lead byte")
        << QByteArray("SÃO") << QByteArray("SãO") << 0;
    QTest::newRow("the same lead byte, other letters") << QByteArray("SÃO") << QByteArray("SÕO") << -1;
    // À and à are equal, so B against a decides: b comes after a ignoring case, giving 1, although
    // 'B' 0x42 lies below 'a' 0x61 as bytes.
    QTest::newRow("case ignored before a difference") << QByteArray("ÀB") << QByteArray("àa") << 1;
    // No accent sorts before an accent, giving -1.
    QTest::newRow("accent against none") << QByteArray("SAO") << QByteArray("SÃO") << -1;
    QTest::newRow("prefix") << QByteArray("SÃO") << QByteArray("SÃO PAULO") << -1;
    QTest::newRow("Ÿ and ÿ: different lengths in UTF-8") << QByteArray("xŸx") << QByteArray("XÿX") << 0;
    // A lead byte with nothing after it sorts after the whole character in both argument orders,
    // so the order stays total on bytes that are not UTF-8.
    QTest::newRow("cut character against whole") << QByteArray("S\xC3") << QByteArray("S\xC3\x83") << 1;
    // A continuation byte with no lead before it also sorts after the whole character.
    QTest::newRow("stray continuation byte") << QByteArray("S\x83") << QByteArray("S\xC3\x83") << 1;
}

// The order is total and consistent whichever text comes first, also on bytes that are
// not UTF-8, so that an index stays in order.
void RegisterSearch::comparesCharactersNotBytes()
{
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QFETCH(int, order);
    // Reduces any result to its sign, for example 37 → 1 and -5 → -1.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    QCOMPARE(sign(compareRegisterText(left.toStdString(), right.toStdString())), order);
    // For order 0, -order is 0 too, so equal texts must be equal both ways.
    QCOMPARE(sign(compareRegisterText(right.toStdString(), left.toStdString())), -order);
}

void RegisterSearch::citySearchIgnoresCaseKeepsAccents_data()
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
    // A different accent on the same letter finds nothing, as do a prefix and a trailing blank
    // below.
    QTest::newRow("another accent") << "SÁO PAULO" << QStringList();
    QTest::newRow("cut short") << "são paul" << QStringList();
    QTest::newRow("trailing blank") << "são paulo " << QStringList();
    // Accents count both ways: the plain text finds only row 3, and the accented text only row 4.
    QTest::newRow("cedilla kept") << "florianopolis" << QStringList{"3"};
    QTest::newRow("cedilla") << "FLORIANÓPOLIS" << QStringList{"4"};
    QTest::newRow("ç against c") << "foz do iguaçu" << QStringList{"5"};
    QTest::newRow("c against ç") << "FOZ DO IGUACU" << QStringList();
    // Both accents must match as stored: é in either case finds row 6, but ê instead of é finds
    // nothing.
    QTest::newRow("two accents, small letters") << "são josé do rio preto" << QStringList{"6"};
    QTest::newRow("two accents, cases mixed") << "SãO JOSé DO RIO PRETO" << QStringList{"6"};
    QTest::newRow("two accents, the second one other") << "são josê do rio preto" << QStringList();
    // An accented first letter: the small é matches the stored É.
    QTest::newRow("starting with an accent") << "évora" << QStringList{"7"};
    // The letter case differs from row 8's 'ágUÀ émíLIÃ' letter by letter and still matches;
    // replacing only the last ã with a loses the match.
    QTest::newRow("five accents, cases mixed") << "ÁgUà ÉmÍlIã" << QStringList{"8"};
    QTest::newRow("five accents, the fifth one other") << "ÁgUà ÉmÍlIa" << QStringList();
}

void RegisterSearch::citySearchIgnoresCaseKeepsAccents()
{
    QFETCH(QString, city);
    QFETCH(QStringList, found);

    TestDatabase db;
    insertCity(db, 1, QStringLiteral("SÃO PAULO"));
    insertCity(db, 2, QStringLiteral("SAO PAULO"));
    insertCity(db, 3, QStringLiteral("FLORIANOPOLIS"));
    insertCity(db, 4, QStringLiteral("FLORIANÓPOLIS"));
    insertCity(db, 5, QStringLiteral("FOZ DO IGUAÇU"));
    insertCity(db, 6, QStringLiteral("SÃO JOSÉ DO RIO PRETO"));
    insertCity(db, 7, QStringLiteral("Évora"));
    insertCity(db, 8, QStringLiteral("ágUÀ émíLIÃ"));
    QCOMPARE(idsOfCity(db, city), found);
}

void RegisterSearch::everyCapitalOfTheCodePageMatchesItsSmallLetter()
{
    TestDatabase db;
    const auto pairs = capitalsAndSmallLetters();
    // The city is stored with the capital and searched with the small letter, and the airport the
    // other way round, so both columns are checked in both directions, for example stored "XÃX"
    // searched as "xãx".
    for (int i = 0; i < pairs.size(); ++i)
        insertCity(db, i + 1, QStringLiteral("X") + pairs[i].first + QStringLiteral("X"),
                   QStringLiteral("y") + pairs[i].second + QStringLiteral("y"));
    // Failures are collected so that one run lists every pair that does not match.
    QStringList wrong;
    onProgramConnection(db, [&](ProgramQuery &query) {
        for (int i = 0; i < pairs.size(); ++i) {
            const QString expected = QString::number(i + 1);
            run(query, kCitySearch, {QStringLiteral("x") + pairs[i].second + QStringLiteral("x")});
            const QStringList byCity = firstColumn(query);
            run(query, QStringLiteral("SELECT id FROM CadastroCompanhiaAerea2 WHERE aeroportoSede = ?"),
                {QStringLiteral("Y") + pairs[i].first + QStringLiteral("Y")});
            const QStringList byAirport = firstColumn(query);
            // Exactly the one id of this pair, out of the 60 rows.
            if (byCity != QStringList{expected} || byAirport != QStringList{expected})
                wrong << pairs[i].first + pairs[i].second;
        }
    });
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("not matched: ") + wrong.join(u' ')));
}

// The index the schema script makes serves the program's search (the search text a typed
// parameter, as the search form sends it).
void RegisterSearch::indexServesTheCitySearch()
{
    TestDatabase db;
    insertCity(db, 1, QStringLiteral("SÃO PAULO"));
    QString plan;
    onProgramConnection(db, [&](ProgramQuery &query) {
        if (onSqlite()) {
            // The plan is asked for the form's own search with its parameter bound, through rowsOn
            // on the same connection; the detail column is read by name because it is not the
            // first column of EXPLAIN QUERY PLAN.
            for (const QStringList &detail :
                 rowsOn(query.connection(), QStringLiteral("EXPLAIN QUERY PLAN ") + kCitySearch,
                        {QStringLiteral("detail")}, {QStringLiteral("são paulo")}))
                plan += detail.first() + u'\n';
        } else {
            run(query, QStringLiteral("SET enable_seqscan = off")); // a small table is scanned otherwise
            run(query, QStringLiteral("EXPLAIN ") + kCitySearch, {QStringLiteral("são paulo")});
            plan = firstColumn(query).join(u'\n');
        }
    });
    // Matched ignoring case, since PostgreSQL prints the folded, lower-case index name.
    QVERIFY2(plan.contains(QStringLiteral("CadastroCompanhiaAerea2_cidadeSede"), Qt::CaseInsensitive),
             qPrintable(plan));
}

void RegisterSearch::theSearchIsRewrittenInOnePlace_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgres");

    QStringList ranges;
    // Eight range tests that differ only in the variant number, 0 to 7, passed to
    // cadastro_search_from and cadastro_search_to; %1 is left for the parameter's number.
    for (int variant = 0; variant < 8; ++variant)
        ranges << QStringLiteral("cidadeSede COLLATE NOCASE BETWEEN cadastro_search_from(?%1, @v) AND "
                                 "cadastro_search_to(?%1, @v)")
                      .replace(QStringLiteral("@v"), QString::number(variant));
    // %1 appears in every range as well as here, and QString::arg fills all the occurrences of the
    // lowest marker, so .arg(2) numbers each of them ?2.
    const QString sqliteCity =
        "(cidadeSede = ?%1 COLLATE CP1252_CI_AS AND (" + ranges.join(QStringLiteral(" OR ")) + "))";
    // The listed capitals are translated to their small letters and the result passed through
    // lower, and the same is done to both sides of the comparison.
    const QString fold = QStringLiteral("lower(translate(%1, 'ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŠŒŽŸ', "
                                        "'àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþšœžÿ'))");
    // "@n": the parameter's number.
    const QString postgresCity = "(octet_length(cidadeSede) = octet_length(?) AND " +
                                 fold.arg(QStringLiteral("cidadeSede")) + " = " +
                                 fold.arg(QStringLiteral("$@n")) + ")";
    // Copies postgresCity before replacing, since QString::replace changes the string it is called
    // on; @n becomes the parameter's position, so 2 gives $2.
    const auto postgresAt = [&](int parameter) {
        return QString(postgresCity).replace(QStringLiteral("@n"), QString::number(parameter));
    };
    // The search form's text as written, "*from" without a blank and a line break before WHERE, so
    // the rewrite is checked on exactly that text.
    const QString form = QStringLiteral("select *from CadastroCompanhiaAerea2\nWHERE ");
    // The form's ? is the first parameter, hence ?1 on SQLite and $1 on PostgreSQL.
    QTest::newRow("the search form") << form + "cidadeSede = ?" << form + sqliteCity.arg(1)
                                     << form + postgresAt(1);
    // The second ? becomes ?2 on SQLite, and the unnumbered ? before and after it are numbered 1
    // and 3 by SQLite, each plain ? taking one more than the largest number so far. On PostgreSQL
    // the parameter keeps its own ? and is named again as $2.
    QTest::newRow("another parameter before it")
        << "select * from t where id > ? and cidadeSede=? and codigo = ?"
        << "select * from t where id > ? and " + sqliteCity.arg(2) + " and codigo = ?"
        << "select * from t where id > ? and " + postgresAt(2) + " and codigo = ?";
    // The column is matched whatever its letter case and kept as written, and a tab between = and
    // ? is accepted.
    QTest::newRow("the airport, any letter case")
        << "select * from t where AEROPORTOSEDE =\t?"
        << "select * from t where " +
               QString(sqliteCity)
                   .replace(QStringLiteral("cidadeSede"), QStringLiteral("AEROPORTOSEDE"))
                   .arg(1)
        << "select * from t where " +
               postgresAt(1).replace(QStringLiteral("cidadeSede"), QStringLiteral("AEROPORTOSEDE"));
    // None of these is a bare text column compared with = to an unnumbered ?. They are a literal,
    // another operator, a qualified, quoted or longer name, text inside a comment or a string, and
    // a ? that is already numbered.
    const QStringList keptAsWritten{
        "select * from t where cidadeSede = 'x' and id = ?",
        "select * from t where cidadeSede <= ? or cidadeSede >= ? or cidadeSede != ? or cidadeSede == ?",
        "select * from t where t.cidadeSede = ? or \"cidadeSede\" = ? or cidadeSedeX = ? or xcidadeSede = ?",
        "select * from t where codigo = ? -- cidadeSede = ?",
        "select * from t where codigo = ? /* cidadeSede = ? */",
        "select * from t where 'cidadeSede = ?' = ?",
        "select * from t where cidadeSede = ?1",
    };
    // Each kept statement must come back unchanged from both dialects.
    for (const QString &sql : keptAsWritten)
        QTest::newRow(qPrintable(QStringLiteral("kept: ") + sql)) << sql << sql << sql;
}

// Only "<text column> = ?" changes; everything else goes to the server as written.
void RegisterSearch::theSearchIsRewrittenInOnePlace()
{
    QFETCH(QString, sql);
    QFETCH(QString, sqlite);
    QFETCH(QString, postgres);
    // Each dialect is given its own comparison builder, and the same input must give the expected
    // text for each.
    QCOMPARE(withCaseInsensitiveTextSearch(sql, SqlDialect::Sqlite, sqliteCaseInsensitiveComparison), sqlite);
    QCOMPARE(withCaseInsensitiveTextSearch(sql, SqlDialect::Postgres, postgresCaseInsensitiveComparison),
             postgres);
}

void RegisterSearch::registersOfOtherToolsOpenAsTheyAre_data()
{
    QTest::addColumn<QString>("table"); // empty: the file the program makes

    const QString texts = QStringLiteral("cidadeSede %1, aeroportoSede %1, quantidadeDeAvioes int");
    QTest::newRow("made by the program") << QString();
    QTest::newRow("int primary key, text")
        << "id int PRIMARY KEY, codigo int, " + texts.arg(QStringLiteral("TEXT"));
    QTest::newRow("INTEGER PRIMARY KEY (the row id), nvarchar")
        << "id INTEGER PRIMARY KEY, codigo int, " + texts.arg(QStringLiteral("nvarchar(100)"));
    QTest::newRow("NOT NULL and a table key, varchar")
        << "id int NOT NULL, codigo int, " + texts.arg(QStringLiteral("varchar(100)")) + ", PRIMARY KEY (id)";
    QTest::newRow("no declared types, no key") << QStringLiteral("id, codigo, cidadeSede, aeroportoSede, "
                                                                 "quantidadeDeAvioes");
    // The shipped column types, but with NOCASE in place of the program's collation.
    QTest::newRow("shipped schema with its old collation removed by hand")
        << "id INT NOT NULL PRIMARY KEY, codigo INT, " +
               texts.arg(QStringLiteral("VARCHAR(100) COLLATE NOCASE"));
}

// A register made by the sqlite3 shell opens with no message: it is read, a row is saved
// and found by a search in small letters; the file stays as it was made, and the shell
// still writes, searches and checks it afterwards.
void RegisterSearch::registersOfOtherToolsOpenAsTheyAre()
{
    QFETCH(QString, table);
    if (!onSqlite())
        QSKIP("SQLite registers only");
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        QSKIP("the sqlite3 shell is not installed");
    // A new folder for each row, so the file never holds a register left by another row.
    QTemporaryDir folder;
    ConnectionSettings settings;
    settings.backend = Backend::Sqlite;
    settings.sqliteFile = folder.filePath(QStringLiteral("register.sqlite"));
    const QString &file = settings.sqliteFile;
    // The shell makes the table with two rows whose cities differ only by an accent.
    if (!table.isEmpty()) {
        const auto [made, output] = sqliteShell(
            file, QStringLiteral("CREATE TABLE CadastroCompanhiaAerea2 (%1); "
                                 "INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 11, 'SÃO PAULO', "
                                 "'CONGONHAS', 3), (2, 12, 'SAO PAULO', 'GRU', 4);")
                      .arg(table));
        QVERIFY2(made == 0, qPrintable(output));
    }
    const QString schemaQuery = QStringLiteral("SELECT sql FROM sqlite_master ORDER BY name");

    {
        TADOConnection connection(settings);
        connection.LoginPrompt = false;
        connection.setConnectionString(buildConnectionString(settings, QStringLiteral("register")));
        connection.Open(); // throws (the error box) if the register were refused
        const QString schema = sqliteShell(file, schemaQuery).second;
        // Right after the program has opened the file, the schema names no CP1252 collation, so
        // the search found below is produced by the rewritten statement.
        QVERIFY2(!schema.contains(QStringLiteral("CP1252"), Qt::CaseInsensitive), qPrintable(schema));
        if (table.isEmpty()) // the program's own file: the rows the shell-made ones hold
            execOn(connection,
                   QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 11, 'SÃO PAULO', "
                                  "'CONGONHAS', 3), (2, 12, 'SAO PAULO', 'GRU', 4)"));

        TADOQuery query(QStringLiteral("Q_Cadastro"));
        query.setConnection(&connection);
        TField *id = query.addIntegerField(QStringLiteral("id"));
        query.addIntegerField(QStringLiteral("codigo"));
        TField *city = query.addStringField(QStringLiteral("cidadeSede"), 100);
        query.addStringField(QStringLiteral("aeroportoSede"), 100);
        query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        query.SQL().setText(
            QStringLiteral("select *from CadastroCompanhiaAerea2\nWHERE cidadeSede = :pcidadeSede"));
        // Small letters with the accent: only row 1, SÃO PAULO, must match, not row 2, SAO PAULO.
        query.Parameters().ParamByName(QStringLiteral("pcidadeSede")).setValue(QStringLiteral("são paulo"));
        query.Open();
        QCOMPARE(query.RecordCount(), 1);
        QCOMPARE(id->AsInteger(), 1);
        // A new row 3 in mixed case; codigo, the airport and quantidadeDeAvioes are left unset.
        query.Append();
        id->setAsInteger(3);
        city->setAsString(QStringLiteral("São Paulo"));
        query.Post();
        query.Close();
        // Reopened, the same search now finds rows 1 and 3.
        query.Open();
        QCOMPARE(query.RecordCount(), 2);
        // With two rows in the result, at most one Next is needed to reach row 3, whichever row
        // comes first.
        if (id->AsInteger() != 3)
            query.Next();
        QCOMPARE(id->AsInteger(), 3);
        // Editing and posting the found row checks that saving an existing row works on this file
        // too.
        query.Edit();
        city->setAsString(QStringLiteral("SÃO PAULO"));
        query.Post();
        QCOMPARE(schema, sqliteShell(file, schemaQuery).second); // the program changed no schema
    }

    // These shell statements compare the city as the file declares it, with no collation of the
    // program's, so 'SAO PAULO' updates row 2 only and 'SÃO PAULO' selects rows 1 and 3.
    const auto [status, output] = sqliteShell(
        file, QStringLiteral(
                  "INSERT INTO CadastroCompanhiaAerea2 VALUES (4, 14, 'RECIFE', 'GUARARAPES', 5);"
                  "UPDATE CadastroCompanhiaAerea2 SET quantidadeDeAvioes = 9 WHERE cidadeSede = 'SAO PAULO';"
                  "DELETE FROM CadastroCompanhiaAerea2 WHERE cidadeSede = 'RECIFE';"
                  "SELECT id, quantidadeDeAvioes FROM CadastroCompanhiaAerea2 WHERE cidadeSede = 'SÃO PAULO' "
                  "ORDER BY id;"
                  "SELECT count(*) FROM CadastroCompanhiaAerea2 WHERE cidadeSede LIKE 's%';"
                  "PRAGMA integrity_check;"));
    QCOMPARE(status, 0);
    // "1|3" is row 1 with 3 aircraft. "3|" is row 3, whose quantidadeDeAvioes stayed NULL and
    // prints empty. "3" is the LIKE count over rows 1 to 3, since SQLite's LIKE ignores ASCII
    // letter case. "ok" comes from integrity_check.
    QCOMPARE(output.split(u'\n'), (QStringList{"1|3", "3|", "3", "ok"}));
}

// psql's own LIKE, ILIKE and ORDER BY work on the register table that sql/postgres/schema.sql
// makes, beside the program's search that ignores letter case.
void RegisterSearch::psqlKeepsLikeIlikeAndOrderBy()
{
    if (onSqlite())
        QSKIP("PostgreSQL registers only");
    const QString psql = QStringLiteral("psql");
    if (QStandardPaths::findExecutable(psql).isEmpty())
        QSKIP("psql is not installed");
    TestDatabase db;
    insertCity(db, 1, QStringLiteral("SÃO PAULO"));
    insertCity(db, 2, QStringLiteral("São Paulo"));
    insertCity(db, 3, QStringLiteral("SAO PAULO"));
    insertCity(db, 4, QStringLiteral("RECIFE"));
    // The program's search finds both accented rows, whatever their case, and leaves out row 3,
    // which has no accent.
    QCOMPARE(idsOfCity(db, QStringLiteral("são paulo")), (QStringList{"1", "2"}));

    const ConnectionSettings settings = db.settings();
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    // PGPASSWORD gives psql the password without a prompt; PGCLIENTENCODING makes its output
    // UTF-8, which fromUtf8 reads below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), settings.password);
    environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
    client.setProcessEnvironment(environment);
    // -X skips the user's psqlrc, -A and -t print bare values one per line, and ON_ERROR_STOP
    // makes a failed command end psql with a nonzero status. The port falls back to 5432 when the
    // settings have none.
    client.start(psql,
                 {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-v"),
                  QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("-p"), QString::number(settings.port.value_or(5432)), QStringLiteral("-U"),
                  settings.user, QStringLiteral("-d"), db.databaseName(), QStringLiteral("-c"),
                  QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM CadastroCompanhiaAerea2 "
                                 "WHERE cidadeSede LIKE 'S_O %'"),
                  QStringLiteral("-c"),
                  QStringLiteral("SELECT string_agg(id::text, ',' ORDER BY id) FROM CadastroCompanhiaAerea2 "
                                 "WHERE cidadeSede ILIKE 's_o%'"),
                  QStringLiteral("-c"),
                  QStringLiteral("SELECT id FROM CadastroCompanhiaAerea2 ORDER BY cidadeSede LIMIT 1")});
    QVERIFY(client.waitForFinished(30000));
    const QString output = QString::fromUtf8(client.readAll()).trimmed();
    QVERIFY2(client.exitCode() == 0, qPrintable(output));
    // LIKE 'S_O %' keeps letter case: _ matches Ã and A, giving 1 and 3, but not row 2, whose o is
    // small. ILIKE 's_o%' ignores case and finds 1, 2 and 3. ORDER BY puts RECIFE first, id 4.
    QCOMPARE(output.split(u'\n'), (QStringList{"1,3", "1,2,3", "4"}));
}

// Builds a main with no GUI application that runs the slots of RegisterSearch; the moc include
// supplies the code Q_OBJECT needs for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(RegisterSearch)
#include "test_register_search.moc"
