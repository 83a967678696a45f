// The statement each engine's dialect spells for a save: the dataset's decisions (which
// columns change, which are checked, partners, keyless rows, nulls as read) spelled with
// the engine's quoting and comparisons, exact text and typed values.

#include "RowWriter.h"
#include "SqliteWriteDialect.h"
#include "WriteSql.h"

#include <QTest>
#include <memory>

namespace
{

// The table name is used bare in every expected statement, never quoted.
const QString table = QStringLiteral("CadastroCompanhiaAerea2");
// The names as PostgreSQL reports the register's columns: folded to lower case.
const QStringList serverNames = {"id", "codigo", "cidadesede", "aeroportosede", "quantidadedeavioes"};
// The same city as Unicode text and as stored single-byte bytes; the SQLite dialect is given this
// pair as its legacy text.
const QString legacyCity = QStringLiteral("São Paulo");
const QByteArray legacyBytes = QByteArrayLiteral("S\xe3o Paulo");

// The register's row as the record form declares it: the key, and city and airport
// checked together.
WriteTarget registerTarget(const QStringList &storedNames, int keyColumn)
{
    // The target tells the write code the table, the typed columns, how each column is spelled in
    // SQL, which one is the key and which columns are checked together.
    WriteTarget target;
    target.table = table;
    // The column types decide the type of a null parameter, as in "null text" for the city.
    target.columns = {{QStringLiteral("id"), TFieldType::Integer},
                      {QStringLiteral("codigo"), TFieldType::Integer},
                      {QStringLiteral("cidadeSede"), TFieldType::String},
                      {QStringLiteral("aeroportoSede"), TFieldType::String},
                      {QStringLiteral("quantidadeDeAvioes"), TFieldType::Integer}};
    // With serverNames the SQL uses the lower-case spellings, as in "cidadesede".
    target.storedNames = storedNames;
    // The key is a column index; -1 marks a keyless table, which compares the whole row in the
    // WHERE clause.
    target.keyColumn = keyColumn;
    // Columns 2 and 3, city and airport, form one group: when either changes, both are compared as
    // read.
    target.checkedTogether = {{2, 3}};
    return target;
}

// The ODBC rows differ only by their quote string; any other name gets the double quote.
std::unique_ptr<WriteDialect> dialectNamed(const QString &name, const rowload::LegacyTexts &legacy)
{
    if (name == QLatin1String("sqlite"))
        return std::make_unique<SqliteWriteDialect>(legacy);
    // A blank quote makes the dialect write names bare.
    if (name == QLatin1String("odbc, no quote"))
        return std::make_unique<QuotingDialect>(QStringLiteral(" "));
    if (name == QLatin1String("odbc, backquote"))
        return std::make_unique<QuotingDialect>(QStringLiteral("`"));
    return std::make_unique<QuotingDialect>(QStringLiteral("\"")); // PostgreSQL, most ODBC drivers
}

// A value with its type: "1", "'text'", "null int", "null text", "bytes 'text'".
QString described(const QVariant &value)
{
    // Both an invalid and a null variant count as null, so a bare QVariant() reads as null in the
    // description.
    const bool null = !value.isValid() || value.isNull();
    switch (value.typeId()) {
    case QMetaType::Int:
        return null ? QStringLiteral("null int") : QString::number(value.toInt());
    case QMetaType::QString:
        return null ? QStringLiteral("null text") : "'" + value.toString() + "'";
    case QMetaType::QByteArray:
        // Bytes go through fromLatin1 so each byte shows as one character; bytes have no null form
        // here.
        return "bytes '" + QString::fromLatin1(value.toByteArray()) + "'";
    default:
        // Any other type prints "untyped", so a parameter that loses its type fails the
        // comparison.
        return QStringLiteral("untyped");
    }
}

// The record is built from the list's iterator range.
RecordValues record(const QVariantList &values)
{
    return RecordValues(values.begin(), values.end());
}

} // namespace

class TestWriteSql : public QObject
{
    Q_OBJECT

private slots:
    void statements_data();
    void statements();
    void quotedIdentifiers_data();
    void quotedIdentifiers();
};

// Update and delete rows give the row as read, insert and update rows the record as saved; the
// last two columns are the expected SQL and each parameter described with its type.
void TestWriteSql::statements_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<QStringList>("storedNames");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("kind");        // insert | update | delete
    QTest::addColumn<QVariantList>("asRead"); // update and delete
    QTest::addColumn<QVariantList>("values"); // insert and update: the record as saved
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("parameters");

    // A default QVariant is the null used throughout the rows.
    const QVariant null;
    // The row as read: id 1, code 10, city Natal, no airport, 3 planes.
    const QVariantList natal = {1, 10, "Natal", null, 3};
    const QString update = "UPDATE " + table + " SET ";
    // Every column is compared, and a column read as null is tested with IS NULL and takes no
    // parameter.
    const QString wholeRow =
        R"( WHERE "id" = ? AND "codigo" = ? AND "cidadesede" = ? AND "aeroportosede" IS NULL)"
        R"( AND "quantidadedeavioes" = ?)";

    // Null columns are left out of an insert, but an empty text counts as a value; the parameters
    // follow column order.
    QTest::newRow("insert") << "postgres" << serverNames << 0 << "insert" << QVariantList{}
                            << QVariantList{7, null, "Natal", "", null}
                            << "INSERT INTO " + table +
                                   R"( ("id", "cidadesede", "aeroportosede") VALUES (?, ?, ?))"
                            << QStringList{"7", "'Natal'", "''"};
    // When every value is null the insert becomes DEFAULT VALUES with no parameters.
    QTest::newRow("insert with no values") << "postgres" << serverNames << 0 << "insert" << QVariantList{}
                                           << QVariantList{null, null, null, null, null}
                                           << "INSERT INTO " + table + " DEFAULT VALUES" << QStringList{};
    // Only the changed column is set, and the WHERE clause checks the key plus that column's value
    // as read, 10.
    QTest::newRow("update of one column")
        << "postgres" << serverNames << 0 << "update" << natal << QVariantList{1, 11, "Natal", null, 3}
        << update + R"("codigo" = ? WHERE "id" = ? AND "codigo" = ?)" << QStringList{"11", "1", "10"};
    // Setting a text column to null passes a null typed as text.
    QTest::newRow("update to null keeps the type")
        << "postgres" << serverNames << 0 << "update" << natal << QVariantList{1, 10, null, null, 3}
        << update + R"("cidadesede" = ? WHERE "id" = ? AND "cidadesede" = ? AND "aeroportosede" IS NULL)"
        << QStringList{"null text", "1", "'Natal'"};
    // City and airport are checked together, so the unchanged airport, read as null, adds IS NULL.
    QTest::newRow("city checked with its airport, null as read")
        << "postgres" << serverNames << 0 << "update" << natal << QVariantList{1, 10, "Recife", null, 3}
        << update + R"("cidadesede" = ? WHERE "id" = ? AND "cidadesede" = ? AND "aeroportosede" IS NULL)"
        << QStringList{"'Recife'", "1", "'Natal'"};
    QTest::newRow("airport checked with its city")
        << "postgres" << serverNames << 0 << "update" << natal << QVariantList{1, 10, "Natal", "NAT", 3}
        << update + R"("aeroportosede" = ? WHERE "id" = ? AND "cidadesede" = ? AND "aeroportosede" IS NULL)"
        << QStringList{"'NAT'", "1", "'Natal'"};
    // With key -1 the WHERE clause is the whole row: 1, 10, 'Natal' and 3, with the airport as IS
    // NULL.
    QTest::newRow("keyless table") << "postgres" << serverNames << -1 << "update" << natal
                                   << QVariantList{1, 10, "Natal", null, 4}
                                   << update + R"("quantidadedeavioes" = ?)" + wholeRow
                                   << QStringList{"4", "1", "10", "'Natal'", "3"};
    // A null key is compared with IS NULL, and the rest of the row is compared as well.
    QTest::newRow("null key") << "postgres" << serverNames << 0 << "update"
                              << QVariantList{null, 10, "Natal", null, 3}
                              << QVariantList{null, 10, "Natal", null, 4}
                              << update + R"("quantidadedeavioes" = ? WHERE "id" IS NULL AND "codigo" = ?)"
                                          R"( AND "cidadesede" = ? AND "aeroportosede" IS NULL)"
                                          R"( AND "quantidadedeavioes" = ?)"
                              << QStringList{"4", "10", "'Natal'", "3"};
    // A delete compares every column even though the table has a key.
    QTest::newRow("delete") << "postgres" << serverNames << 0 << "delete" << natal << QVariantList{}
                            << "DELETE FROM " + table + wholeRow << QStringList{"1", "10", "'Natal'", "3"};
    QTest::newRow("names as the fields spell them")
        << "postgres" << QStringList{} << 0 << "update" << natal << QVariantList{1, 11, "Natal", null, 3}
        << update + R"("codigo" = ? WHERE "id" = ? AND "codigo" = ?)" << QStringList{"11", "1", "10"};
    // With a blank quote the names are written bare.
    QTest::newRow("ODBC driver without quotes")
        << "odbc, no quote" << serverNames << 0 << "update" << natal << QVariantList{1, 11, "Natal", null, 3}
        << update + "codigo = ? WHERE id = ? AND codigo = ?" << QStringList{"11", "1", "10"};
    // Four columns read as null become IS NULL, leaving only the id as a parameter.
    QTest::newRow("ODBC driver with backquotes")
        << "odbc, backquote" << serverNames << 0 << "delete" << QVariantList{1, null, null, null, null}
        << QVariantList{}
        << "DELETE FROM " + table +
               " WHERE `id` = ? AND `codigo` IS NULL AND `cidadesede` IS NULL AND `aeroportosede` IS NULL"
               " AND `quantidadedeavioes` IS NULL"
        << QStringList{"1"};
    // A city read as the legacy text matches either stored form: IN takes the Unicode text and the
    // bytes cast to TEXT.
    QTest::newRow("SQLite, a legacy text as read")
        << "sqlite" << serverNames << 0 << "update" << QVariantList{1, 10, legacyCity, null, 3}
        << QVariantList{1, 10, legacyCity, "GRU", 3}
        << update + R"("aeroportosede" = ? WHERE "id" = ? AND "cidadesede" IN (?, CAST(? AS TEXT)))"
                    R"( AND "aeroportosede" IS NULL)"
        << QStringList{"'GRU'", "1", "'" + legacyCity + "'",
                       "bytes '" + QString::fromLatin1(legacyBytes) + "'"};
    // A legacy text that is only assigned is passed as plain text, and 'Natal' is compared with a
    // plain "=".
    QTest::newRow("SQLite, a legacy text assigned as it is")
        << "sqlite" << serverNames << 0 << "update" << natal << QVariantList{1, 10, legacyCity, null, 3}
        << update + R"("cidadesede" = ? WHERE "id" = ? AND "cidadesede" = ? AND "aeroportosede" IS NULL)"
        << QStringList{"'" + legacyCity + "'", "1", "'Natal'"};
    // A text that is not in the legacy pair is compared with a plain "=".
    QTest::newRow("SQLite, a UTF-8 text")
        << "sqlite" << serverNames << 0 << "delete" << QVariantList{1, null, "Natal", null, null}
        << QVariantList{}
        << "DELETE FROM " + table +
               R"( WHERE "id" = ? AND "codigo" IS NULL AND "cidadesede" = ?)"
               R"( AND "aeroportosede" IS NULL AND "quantidadedeavioes" IS NULL)"
        << QStringList{"1", "'Natal'"};
}

void TestWriteSql::statements()
{
    QFETCH(QString, dialect);
    QFETCH(QStringList, storedNames);
    QFETCH(int, key);
    QFETCH(QString, kind);
    QFETCH(QVariantList, asRead);
    QFETCH(QVariantList, values);
    QFETCH(QString, sql);
    QFETCH(QStringList, parameters);

    // Only the SQLite dialect uses this pair; the quoting dialects ignore it.
    const rowload::LegacyTexts legacy = {{legacyCity, legacyBytes}};
    const WriteTarget target = registerTarget(storedNames, key);
    RowWrite write;
    if (kind == QLatin1String("insert")) {
        write = insertWrite(target, record(values));
    } else if (kind == QLatin1String("delete")) {
        write = deleteWrite(target, record(asRead));
    } else {
        // updateWrite returns an optional, and QVERIFY fails the row if it yields none.
        const std::optional<RowWrite> update = updateWrite(target, record(asRead), record(values));
        QVERIFY(update);
        write = *update;
    }
    // The dialect is a temporary that is destroyed at the end of this statement, after writeSql
    // has returned.
    const SqlStatement statement = writeSql(write, *dialectNamed(dialect, legacy));
    QCOMPARE(statement.sql, sql);
    QStringList described_;
    // Each parameter is compared through its description, so both its value and its type must
    // match.
    for (const QVariant &value : statement.values)
        described_ << described(value);
    QCOMPARE(described_, parameters);
}

// A quote character inside the name is doubled, while a blank or empty quote leaves the name
// exactly as given, quote characters included.
void TestWriteSql::quotedIdentifiers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "cidadesede"
                           << "\""
                           << "\"cidadesede\"";
    // The name's case is kept as given, not folded.
    QTest::newRow("as the server spells it") << "cidadeSede"
                                             << "\""
                                             << "\"cidadeSede\"";
    QTest::newRow("quote doubled") << "a\"b c"
                                   << "\""
                                   << "\"a\"\"b c\"";
    QTest::newRow("backquote doubled") << "a`b"
                                       << "`"
                                       << "`a``b`";
    QTest::newRow("blank: as it is") << "a b"
                                     << " "
                                     << "a b";
    QTest::newRow("none: as it is") << "a\"b"
                                    << ""
                                    << "a\"b";
}

void TestWriteSql::quotedIdentifiers()
{
    QFETCH(QString, name);
    QFETCH(QString, quote);
    QFETCH(QString, quoted);
    QCOMPARE(quotedIdentifier(name, quote), quoted);
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestWriteSql)
#include "test_write_sql.moc"
