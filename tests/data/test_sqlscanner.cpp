// SQL text as each server reads it: the scanner's tokens in the three dialects, and what
// the scripts, PostgreSQL's numbered parameters and the text search take from them.

#include "PostgresStatement.h"
#include "SqlScanner.h"
#include "SqlScript.h"

#include <QTest>

namespace
{

// The tokens of `sql` written out: code as it is, every other token in braces with its
// kind ({t:'text'}, {n:"name"}, {c:-- comment}, {?}, {:name}; "!" after the kind when it
// runs to the end unclosed). Fails the test when the tokens do not cover the text.
QString tokensOf(const QString &sql, SqlDialect dialect, SqlScanner::NamedParameters named)
{
    using Kind = SqlToken::Kind;
    // The scanner is pulled with next() until it returns false; each token it fills carries start,
    // end, kind and the unterminated flag, and tokensOf turns that run back into one string.
    SqlScanner scanner(sql, dialect, named);
    QString written;
    qsizetype end = 0;
    // The token is declared once and refilled by each next() call, so no field of a previous token
    // can leak into the test except through what next() writes.
    for (SqlToken token; scanner.next(token);) {
        // Each token must begin exactly where the previous one ended and be non-empty, so a gap,
        // an overlap or a zero-length token fails; for "select 1 --" the code runs [0,9) and the
        // comment [9,11).
        if (token.start != end || token.end <= token.start)
            QTest::qFail("the tokens do not follow each other", __FILE__, __LINE__);
        // end carries over to the next check and to the final length test below.
        end = token.end;
        const QString text = sql.mid(token.start, token.end - token.start);
        // An unclosed token gets "!:" instead of ":", so "select 'abc" is written as {t!:'abc}.
        const QString open = token.unterminated ? QStringLiteral("!:") : QStringLiteral(":");
        switch (token.kind) {
        case Kind::Code:
            written += text;
            break;
        case Kind::QuotedText:
            written += QStringLiteral("{t") + open + text + u'}';
            break;
        case Kind::QuotedName:
            written += QStringLiteral("{n") + open + text + u'}';
            break;
        case Kind::Comment:
            written += QStringLiteral("{c") + open + text + u'}';
            break;
        // Both parameter kinds are written bare in braces because their text, "?" or ":name",
        // already shows which kind it is.
        case Kind::Parameter:
        case Kind::NamedParameter:
            written += u'{' + text + u'}';
            break;
        }
    }
    // Together with the loop check this proves the tokens cover the whole text; for empty text no
    // token comes and end 0 equals size 0, so the "no text" row yields "".
    if (end != sql.size())
        QTest::qFail("the tokens end before the text", __FILE__, __LINE__);
    return written;
}

} // namespace

class TestSqlScanner : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void scriptStatements_data();
    void scriptStatements();
    void postgresNumbersTheMarksItReads();
};

// Each row holds one expected writing per dialect; rows where all three dialects agree go through
// the same helper.
void TestSqlScanner::tokens_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("named"); // ":name" parameters asked for
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("postgres");
    QTest::addColumn<QString>("sqlServer");

    // The helper repeats one expectation in the three dialect columns.
    const auto same = [](const char *name, const QString &sql, bool named, const QString &all) {
        QTest::newRow(name) << sql << named << all << all << all;
    };
    same("quotes and doubled quotes", "select 'it''s ? -- no', \"a\"\"b?\" from t where x = ?", false,
         "select {t:'it''s ? -- no'}, {n:\"a\"\"b?\"} from t where x = {?}");
    same("? and quotes in comments", "select ? -- ? 'x\nfrom /* ? \" */ t", false,
         "select {?} {c:-- ? 'x}\nfrom {c:/* ? \" */} t");
    same("a line comment at the end", "select 1 --", false, "select 1 {c:--}");
    same("unterminated text", "select 'abc", false, "select {t!:'abc}");
    same("unterminated name", "select \"a\"\"", false, "select {n!:\"a\"\"}");
    same("unterminated comment", "select /* ? *", false, "select {c!:/* ? *}");
    same("a comment that closes at once", "a/**/b/*/c", false, "a{c:/**/}b{c!:/*/c}");
    same("no text", "", false, "");
    // "::" stays code, a colon after a word still opens a parameter ("b:c" gives {:c}), three
    // colons in a row stay code, and a name may start with an underscore.
    same("casts and named parameters", "select a::int, :p::text, ':x', b:c, d:::e, :_1 from t", true,
         "select a::int, {:p}::text, {t:':x'}, b{:c}, d:::e, {:_1} from t");
    same("named parameters not asked for", "where a = :p and b = ?", false, "where a = :p and b = {?}");
    // A colon followed by a blank or by a second colon is plain code even when named parameters
    // are asked for.
    same("a lone colon", "select : , :: , ':' from t", true, "select : , :: , {t:':'} from t");

    // SQLite ends a bracketed name at the first "]", leaving "?" inside "]b?]" as a parameter; SQL
    // Server reads "]]" as an escaped bracket, so the whole "[a]]b?]" is one name; PostgreSQL
    // treats brackets as code.
    QTest::newRow("brackets") << QStringLiteral("select [a]]b?], c") << false
                              << QStringLiteral("select {n:[a]}]b{?}], c")
                              << QStringLiteral("select [a]]b{?}], c")
                              << QStringLiteral("select {n:[a]]b?]}, c");
    QTest::newRow("unterminated bracket")
        << QStringLiteral("select [a?") << false << QStringLiteral("select {n!:[a?}")
        << QStringLiteral("select [a{?}") << QStringLiteral("select {n!:[a?}");
    // Only SQLite quotes names with backticks; the other two see a parameter inside them.
    QTest::newRow("backticks") << QStringLiteral("select `a``b?` from t") << false
                               << QStringLiteral("select {n:`a``b?`} from t")
                               << QStringLiteral("select `a``b{?}` from t")
                               << QStringLiteral("select `a``b{?}` from t");
    // Only PostgreSQL reads E'...' with backslash escapes, so "\'" does not close its text; the
    // other dialects close at that quote, find "?" in code, then open an unclosed text at the last
    // quote.
    QTest::newRow("E-strings") << QStringLiteral("select E'it\\'s ?' = ?") << false
                               << QStringLiteral("select E{t:'it\\'}s {?}{t!:' = ?}")
                               << QStringLiteral("select {t:E'it\\'s ?'} = {?}")
                               << QStringLiteral("select E{t:'it\\'}s {?}{t!:' = ?}");
    // The prefix may be a small e, and a doubled quote and an escaped backslash both stay inside
    // the PostgreSQL text.
    QTest::newRow("E-string with a doubled quote, small e")
        << QStringLiteral("select e'a''\\\\', ?") << false << QStringLiteral("select e{t:'a''\\\\'}, {?}")
        << QStringLiteral("select {t:e'a''\\\\'}, {?}") << QStringLiteral("select e{t:'a''\\\\'}, {?}");
    // A word that merely ends in e is no E prefix, so even PostgreSQL reads '\' as a plain text
    // holding one backslash.
    QTest::newRow("a word ending in e before a quote")
        << QStringLiteral("select name'\\', ?") << false << QStringLiteral("select name{t:'\\'}, {?}")
        << QStringLiteral("select name{t:'\\'}, {?}") << QStringLiteral("select name{t:'\\'}, {?}");
    // Only PostgreSQL reads dollar quotes: "$tag$" closes only on the same tag, so "$$" inside it
    // is text, while "$1" and a dollar inside the word "a$b$" open nothing.
    QTest::newRow("dollar quotes")
        << QStringLiteral("select $$a ? b$$, $tag$ $$ ? $tag$, $1, a$b$ = ?") << false
        << QStringLiteral("select $$a {?} b$$, $tag$ $$ {?} $tag$, $1, a$b$ = {?}")
        << QStringLiteral("select {t:$$a ? b$$}, {t:$tag$ $$ ? $tag$}, $1, a$b$ = {?}")
        << QStringLiteral("select $$a {?} b$$, $tag$ $$ {?} $tag$, $1, a$b$ = {?}");
    // Tags are compared exactly, so "$Q$" does not close "$q$" and the text runs unclosed.
    QTest::newRow("unterminated dollar quote")
        << QStringLiteral("select $q$ ? $Q$") << false << QStringLiteral("select $q$ {?} $Q$")
        << QStringLiteral("select {t!:$q$ ? $Q$}") << QStringLiteral("select $q$ {?} $Q$");
    // Named parameters inside "$$" are found by SQLite and SQL Server, which do not read dollar
    // quotes.
    QTest::newRow("named parameters in dollar quotes")
        << QStringLiteral("select $$ :x $$, :y") << true << QStringLiteral("select $$ {:x} $$, {:y}")
        << QStringLiteral("select {t:$$ :x $$}, {:y}") << QStringLiteral("select $$ {:x} $$, {:y}");
    QTest::newRow("nested comments") << QStringLiteral("select /* a /* b */ ? */ ?") << false
                                     << QStringLiteral("select {c:/* a /* b */} {?} */ {?}")
                                     << QStringLiteral("select {c:/* a /* b */ ? */} {?}")
                                     << QStringLiteral("select {c:/* a /* b */ ? */} {?}");
    QTest::newRow("unterminated nested comment")
        << QStringLiteral("/* a /* b */ ?") << false << QStringLiteral("{c:/* a /* b */} {?}")
        << QStringLiteral("{c!:/* a /* b */ ?}") << QStringLiteral("{c!:/* a /* b */ ?}");
}

// The same text is scanned once per dialect, each compared with its own column.
void TestSqlScanner::tokens()
{
    QFETCH(QString, sql);
    QFETCH(bool, named);
    QFETCH(QString, sqlite);
    QFETCH(QString, postgres);
    QFETCH(QString, sqlServer);
    // The row's flag selects whether ":name" tokens are reported or left as code.
    const auto asked = named ? SqlScanner::NamedParameters::Found : SqlScanner::NamedParameters::Ignored;
    QCOMPARE(tokensOf(sql, SqlDialect::Sqlite, asked), sqlite);
    QCOMPARE(tokensOf(sql, SqlDialect::Postgres, asked), postgres);
    QCOMPARE(tokensOf(sql, SqlDialect::SqlServer, asked), sqlServer);
}

// The dialect column is stored as an int and cast back in the test function.
void TestSqlScanner::scriptStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QStringList>("statements");

    const int sqlite = int(SqlDialect::Sqlite);
    const int postgres = int(SqlDialect::Postgres);
    const int sqlServer = int(SqlDialect::SqlServer);
    // Semicolons inside text or quoted names do not cut; each statement is trimmed, and the empty
    // one between ";;" is dropped.
    QTest::newRow("cut at semicolons outside quotes")
        << QStringLiteral("create table t (a text default ';');\n insert into \"x;y\" values (1) ;;\n")
        << sqlite << QStringList{"create table t (a text default ';')", "insert into \"x;y\" values (1)"};
    // A line comment is removed but its line break stays, a block comment becomes one blank, and a
    // trailing comment-only piece gives no statement.
    QTest::newRow("comments dropped, a block comment a blank")
        << QStringLiteral("-- head; note\nselect 1 -- it's\n, 2/* ; */from t;\n/* tail */") << sqlite
        << QStringList{"select 1 \n, 2 from t"};
    // In PostgreSQL a dollar-quoted body keeps its ";" and is not cut there.
    QTest::newRow("a function body in dollar quotes")
        << QStringLiteral("create function f() returns int language sql as $$ select 1; $$;\nselect f();")
        << postgres
        << QStringList{"create function f() returns int language sql as $$ select 1; $$", "select f()"};
    // A line holding only GO, in any case, with surrounding blanks or a trailing comment, ends an
    // SQL Server batch; a GO inside text does not, and a trailing comment is dropped.
    QTest::newRow("GO lines")
        << QStringLiteral("create table t (a int)\ngo\nselect 'x\nGO\n' from t -- x\n  GO  -- end\nselect 2")
        << sqlServer << QStringList{"create table t (a int)", "select 'x\nGO\n' from t", "select 2"};
}

// The schema scripts are run statement by statement.
void TestSqlScanner::scriptStatements()
{
    QFETCH(QString, script);
    QFETCH(int, dialect);
    QFETCH(QStringList, statements);
    // SqlDialect(dialect) turns the stored int back into the enum for sqlStatements.
    QCOMPARE(sqlStatements(script, SqlDialect(dialect)), statements);
}

// Each "?" read as code becomes $1, $2 and so on in order, and count receives how many were
// numbered; marks inside an E-string, a dollar quote, a quoted name or a comment stay as they are,
// and the result is bytes.
void TestSqlScanner::postgresNumbersTheMarksItReads()
{
    int count = 0;
    QCOMPARE(
        PostgresStatement::numberedPlaceholders(
            QStringLiteral("select E'\\'?', $$?$$, \"?\", a::int -- ?\nfrom t where a = ? and b = ?"), count),
        QByteArray("select E'\\'?', $$?$$, \"?\", a::int -- ?\nfrom t where a = $1 and b = $2"));
    QCOMPARE(count, 2);
    // count holds 1 after this call, not 3, so it is set afresh each time, and text with non-ASCII
    // letters comes back UTF-8 encoded.
    QCOMPARE(PostgresStatement::numberedPlaceholders(QStringLiteral("a = 'Açaí?' or b = ?"), count),
             QStringLiteral("a = 'Açaí?' or b = $1").toUtf8());
    QCOMPARE(count, 1);
}

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication, no GUI application.
QTEST_GUILESS_MAIN(TestSqlScanner)
#include "test_sqlscanner.moc"
