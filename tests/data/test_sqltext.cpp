// Text rules of the data layer: named parameters in SQL text, the table a query reads,
// integer text, and the single-byte code page of the text fields.

#include "Field.h"
#include "IntegerText.h"
#include "SqlText.h"

#include <QTest>

class TestSqlText : public QObject
{
    Q_OBJECT

private slots:
    void parameters_data();
    void parameters();
    void parametersByDialect_data();
    void parametersByDialect();
    void updateTable_data();
    void updateTable();
    void integerText_data();
    void integerText();
    void singleByteText();
};

// positional is the text with each named parameter replaced by "?", order lists every occurrence
// in reading order, and names lists each name once.
void TestSqlText::parameters_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("positional");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("names");

    // A parameter is found even when "*from" has no blank and the text spans lines.
    QTest::newRow("search by code") << QStringLiteral("select *from T\nWHERE codigo = :cod")
                                    << QStringLiteral("select *from T\nWHERE codigo = ?")
                                    << QStringList{"cod"} << QStringList{"cod"};
    // Every occurrence stays in the order, but names drops ":X" after ":x", so repeats are matched
    // regardless of case and the first spelling is kept.
    QTest::newRow("repeated, any case")
        << QStringLiteral("a = :x or b = :X or c = :y_2") << QStringLiteral("a = ? or b = ? or c = ?")
        << QStringList{"x", "X", "y_2"} << QStringList{"x", "y_2"};
    // SQLite and SQL Server both read brackets as quoted names, so "[:no]" is skipped like the
    // quoted texts.
    QTest::newRow("quotes")
        << QStringLiteral("a = ':no' and b = \":no\" and c = [:no] and d = 'it''s :no' and e = :yes")
        << QStringLiteral("a = ':no' and b = \":no\" and c = [:no] and d = 'it''s :no' and e = ?")
        << QStringList{"yes"} << QStringList{"yes"};
    QTest::newRow("comments") << QStringLiteral("select 1 -- :no\n/* :no */ where a = :yes")
                              << QStringLiteral("select 1 -- :no\n/* :no */ where a = ?")
                              << QStringList{"yes"} << QStringList{"yes"};
    // A cast right after a parameter survives as "?::text", and a lone colon or one inside ':' is
    // no parameter.
    QTest::newRow("casts and lone colons")
        << QStringLiteral("select a::int, ':' , b : c from t where d = :p::text")
        << QStringLiteral("select a::int, ':' , b : c from t where d = ?::text") << QStringList{"p"}
        << QStringList{"p"};
    QTest::newRow("none") << QStringLiteral("select * from CadastroCompanhiaAerea2")
                          << QStringLiteral("select * from CadastroCompanhiaAerea2") << QStringList{}
                          << QStringList{};
}

void TestSqlText::parameters()
{
    QFETCH(QString, sql);
    QFETCH(QString, positional);
    QFETCH(QStringList, order);
    QFETCH(QStringList, names);
    // Only SQLite and SQL Server are run here, as they read every row alike; PostgreSQL's
    // differences are checked by the per-dialect rows.
    for (const SqlDialect dialect : {SqlDialect::Sqlite, SqlDialect::SqlServer}) {
        const PositionalSql result = toPositional(sql, dialect);
        QCOMPARE(result.text, positional);
        QCOMPARE(result.parameterOrder, order);
        QCOMPARE(parameterNames(sql, dialect), names);
    }
}

// Where the servers read quotes differently, so do the parameters.
void TestSqlText::parametersByDialect_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("sqlite");
    QTest::addColumn<QStringList>("postgres");
    QTest::addColumn<QStringList>("sqlServer");

    // PostgreSQL treats brackets as code, so it finds ":i" as well.
    QTest::newRow("brackets") << QStringLiteral("select a[:i] from t where b = :p") << QStringList{"p"}
                              << QStringList{"i", "p"} << QStringList{"p"};
    // Outside PostgreSQL the text closes at "\'", so ":no" is read as code and the last quote
    // opens an unclosed text that hides ":p".
    QTest::newRow("escaped quote") << QStringLiteral("select E'it\\'s :no' from t where b = :p")
                                   << QStringList{"no"} << QStringList{"p"} << QStringList{"no"};
    // Only PostgreSQL reads "$$" as a quote; the others find ":no" inside it.
    QTest::newRow("dollar quotes") << QStringLiteral("select $$ :no $$ from t where b = :p")
                                   << QStringList{"no", "p"} << QStringList{"p"} << QStringList{"no", "p"};
    // Only SQLite reads backticks as a quote.
    QTest::newRow("backticks") << QStringLiteral("select `:no` from t where b = :p") << QStringList{"p"}
                               << QStringList{"no", "p"} << QStringList{"no", "p"};
}

void TestSqlText::parametersByDialect()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, sqlite);
    QFETCH(QStringList, postgres);
    QFETCH(QStringList, sqlServer);
    QCOMPARE(toPositional(sql, SqlDialect::Sqlite).parameterOrder, sqlite);
    QCOMPARE(toPositional(sql, SqlDialect::Postgres).parameterOrder, postgres);
    QCOMPARE(toPositional(sql, SqlDialect::SqlServer).parameterOrder, sqlServer);
}

// updateTableOf takes the name after the first FROM in code that is followed by a name, keeping
// schema parts and quotes as written, and an empty string when there is none.
void TestSqlText::updateTable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");

    QTest::newRow("the form's query")
        << QStringLiteral("select * from CadastroCompanhiaAerea2 where id = :id")
        << QStringLiteral("CadastroCompanhiaAerea2");
    QTest::newRow("any case, a line break")
        << QStringLiteral("SELECT *\nFROM\n  tabela\nORDER BY 1") << QStringLiteral("tabela");
    QTest::newRow("schema and quoted names")
        << QStringLiteral("select * from dbo.\"Minha Tabela\" t") << QStringLiteral("dbo.\"Minha Tabela\"");
    QTest::newRow("brackets") << QStringLiteral("select * from [reg].[Companhia Aérea]")
                              << QStringLiteral("[reg].[Companhia Aérea]");
    // A trailing dot with no name after it is dropped, leaving "t".
    QTest::newRow("a dot without a name after it")
        << QStringLiteral("select * from t. where 1") << QStringLiteral("t");
    // Underscore, dollar, digit and "#" belong to a name, which ends at the comma.
    QTest::newRow("name characters") << QStringLiteral("select * from _t$1#x, u") << QStringLiteral("_t$1#x");
    // "from (" is passed over because no name follows, so the inner query's FROM gives the table.
    QTest::newRow("a subquery: the first FROM before a name")
        << QStringLiteral("select * from (select * from inner_t) x") << QStringLiteral("inner_t");
    QTest::newRow("FROM in quotes and comments")
        << QStringLiteral("select 'from a', \"from b\" -- from c\n/* from d */ from e")
        << QStringLiteral("e");
    // FROM counts only as a whole word, not inside "fromage" or "x_from".
    QTest::newRow("FROM inside a word")
        << QStringLiteral("select fromage, x_from y from z") << QStringLiteral("z");
    QTest::newRow("none") << QStringLiteral("select 1") << QString();
    // A name may not begin with a digit, so this query has no table.
    QTest::newRow("a number is no name") << QStringLiteral("select * from 1t") << QString();
    // An empty quoted name and an unclosed bracket are no names, so neither FROM yields a table.
    QTest::newRow("an empty or open quoted name")
        << QStringLiteral("select * from \"\" union select * from [t") << QString();
}

// The table a save writes to.
void TestSqlText::updateTable()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QCOMPARE(updateTableOf(sql), table);
}

void TestSqlText::integerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    QTest::newRow("digits") << "12" << true << 12;
    QTest::newRow("leading blanks and sign") << "  -0042" << true << -42;
    QTest::newRow("plus") << "+7" << true << 7;
    // The lowest value is written -2147483647 - 1 because the literal 2147483648 does not fit an
    // int.
    QTest::newRow("lowest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("highest") << "2147483647" << true << 2147483647;
    QTest::newRow("too high") << "2147483648" << false << 0;
    QTest::newRow("too low") << "-2147483649" << false << 0;
    // Hex may be marked by "$", "x", "X", "0x" or "0X", and the digits may be in any case.
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("x hex") << "xff" << true << 255;
    QTest::newRow("X hex") << "XfF" << true << 255;
    QTest::newRow("0x hex") << "0x10" << true << 16;
    QTest::newRow("0X hex with sign") << " -0X10" << true << -16;
    // Eight hex digits are taken as a 32-bit pattern, so all bits set gives -1, while the decimal
    // 2147483648 is rejected as too high.
    QTest::newRow("eight F digits") << "$FFFFFFFF" << true << -1;
    // Nine hex digits are rejected even when the first is zero, so the digit count is limited, not
    // only the value.
    QTest::newRow("nine hex digits") << "$0FFFFFFFF" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("lone sign") << "-" << false << 0;
    QTest::newRow("lone prefix") << "0x" << false << 0;
    // Leading blanks are allowed but trailing ones are not.
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    // The digits must follow the sign directly.
    QTest::newRow("sign after blank after sign") << "- 1" << false << 0;
    // Only ASCII digits count; other scripts' digits are rejected.
    QTest::newRow("non-ASCII digit") << QStringLiteral("١٢") << false << 0;
}

void TestSqlText::integerText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // parseIntegerText yields an optional, and its value is compared only when the row expects a
    // valid number.
    const auto parsed = parseIntegerText(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

void TestSqlText::singleByteText()
{
    // Accented capitals and the printable signs of the code page's upper range are all accepted.
    QVERIFY(
        isSingleByteText(QStringLiteral("AÇÃO é € ‚ ƒ „ … † ‡ ˆ ‰ Š ‹ Œ Ž ‘ ’ “ ” • – — ˜ ™ š › œ ž Ÿ ÿ")));
    // A null string holds no character outside the code page, so it is accepted.
    QVERIFY(isSingleByteText(QString()));
    QVERIFY(!isSingleByteText(QStringLiteral("Ł")));
    // A character outside the basic plane, given as a surrogate pair, is rejected.
    QVERIFY(!isSingleByteText(QStringLiteral("😀")));
    QVERIFY(!isSingleByteText(QString(QChar(0x81)))); // a byte the code page leaves undefined
}

QTEST_GUILESS_MAIN(TestSqlText)
#include "test_sqltext.moc"
