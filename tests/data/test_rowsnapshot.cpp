// The snapshot that holds an open result, and the loaders that fill it: SQLite's own and
// the ODBC engine's (over SQLite's ODBC driver, on the same file) read the same values
// from the same rows, refuse the same values, and a large result stays compact.

#include "ADOConnection.h"
#include "Field.h"
#include "OdbcEngine.h"
#include "RowSnapshot.h"
#include "SqliteRowLoader.h"
#include "TestDatabase.h"

#include <QSqlQuery>
#include <QTest>
#include <sqlite3.h>
#include <tuple>

namespace
{

const std::vector<ColumnDef> kRegisterColumns = {
    {QStringLiteral("id"), TFieldType::Integer},
    {QStringLiteral("codigo"), TFieldType::Integer},
    {QStringLiteral("cidadeSede"), TFieldType::String},
    {QStringLiteral("aeroportoSede"), TFieldType::String},
    {QStringLiteral("quantidadeDeAvioes"), TFieldType::Integer},
};

QVariant integer(qint32 v)
{
    return QVariant::fromValue<qint32>(v);
}

QString dump(const RowSnapshot &rows)
{
    QStringList lines;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < rows.columnCount(); ++c) {
            const QVariant v = rows.value(r, c);
            cells << (v.isNull() ? QStringLiteral("<null>") : QStringLiteral("[%1]").arg(v.toString()));
        }
        lines << cells.join(u'|');
    }
    return lines.join(u'\n');
}

// The SQLite loader on a connection of the test's own to the file (the program's runs on
// its worker).
RowSnapshot nativeLoad(const TestDatabase &db, const LoadRequest &request)
{
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(db.checkDatabase().databaseName().toUtf8().constData(), &handle,
                                   SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> connection(handle, &sqlite3_close_v2);
    if (rc != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errstr(rc)));
    return rowload::loadWithSqlite(handle, request);
}

// The ODBC engine's reading of the same file, through SQLite's ODBC driver.
RowSnapshot odbcLoad(const TestDatabase &db, const LoadRequest &request)
{
    const QString driver = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so");
    ConnectionSettings settings;
    settings.backend = Backend::Odbc;
    settings.odbcDriver = driver;
    const auto engine = makeOdbcEngine(
        settings, QStringLiteral("Driver={%1};Database=%2;").arg(driver, db.checkDatabase().databaseName()));
    engine->connect();
    return engine->load(request);
}

using Rows = QList<RecordValues>;

// Builds `rows` as a loader does: a cell is set only when it holds a value (cells start
// null), or, with `explicitNulls`, set null too.
void feed(RowSnapshot &target, const Rows &rows, bool explicitNulls)
{
    for (const RecordValues &row : rows) {
        target.beginRow();
        for (int c = 0; c < int(row.size()); ++c) {
            if (row[c].isNull()) {
                if (explicitNulls)
                    target.setNull(c);
            } else if (target.columnType(c) == TFieldType::Integer) {
                target.setInt(c, row[c].value<qint32>());
            } else {
                const QByteArray utf8 = row[c].toString().toUtf8();
                target.setText(c, std::string_view(utf8.constData(), std::size_t(utf8.size())));
            }
        }
    }
    target.endRows();
}

QString refusal(const std::function<RowSnapshot()> &load)
{
    try {
        load();
    } catch (const ELoadRefused &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

class TestRowSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void editsKeepEveryOtherRow();
    void bothLoadersReadTheSameValues();
    void bothLoadersRefuseTheSameValues();
    void largeResultStaysCompact();
    void textsOfAnyLengthAreHeld();
    void largeBlocksKeepEveryValue();
    void rowsReadAgainstEarlierOnesAreTheRowsRead_data();
    void rowsReadAgainstEarlierOnesAreTheRowsRead();
};

// Texts around the 16-bit length and far beyond it, through every way in, next to short
// ones that keep their compact form.
void TestRowSnapshot::textsOfAnyLengthAreHeld()
{
    RowSnapshot rows({TFieldType::String, TFieldType::Integer});
    QStringList texts;
    for (const int length : {0, 1, 65534, 65535, 65536, 70000, 1 << 20})
        texts << QString(length, QLatin1Char(static_cast<char>('a' + length % 26)));
    for (const QString &text : texts)
        rows.appendRow({text, integer(int(text.size()))});
    rows.insertRow(1, {QString(200000, QLatin1Char('z')), integer(200000)});
    rows.setRow(0, {QString(65535, QLatin1Char('q')), integer(65535)});
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString text = rows.textValue(r, 0);
        QCOMPARE(text.size(), rows.intValue(r, 1));
        QVERIFY(text.isEmpty() || text.count(text.front()) == text.size());
    }
    RowSnapshot built({TFieldType::String, TFieldType::Integer});
    const std::string longText(70000, 'L');
    for (int i = 0; i < 3; ++i) {
        built.beginRow();
        built.setText(0, i < 2 ? std::string_view(longText) : std::string_view("short"));
        built.setInt(1, i);
    }
    QCOMPARE(built.textBytes(1, 0), std::string_view(longText));
    QCOMPARE(built.textBytes(2, 0), std::string_view("short"));
    RowSnapshot copy({TFieldType::String, TFieldType::Integer});
    copy.appendRowFrom(built, 0);
    QCOMPARE(copy.textBytes(0, 0).size(), longText.size());
}

void TestRowSnapshot::editsKeepEveryOtherRow()
{
    RowSnapshot rows({TFieldType::Integer, TFieldType::String, TFieldType::Integer});
    rows.appendRow({integer(1), QStringLiteral("RIO"), QVariant()});
    rows.appendRow({integer(-2147483647 - 1), QString(""), integer(2147483647)});
    rows.insertRow(1, {QVariant(), QVariant(), integer(0)});
    rows.appendRow({integer(4), QStringLiteral("SÃO JOSÉ €"), integer(-1)});
    QCOMPARE(dump(rows), QStringLiteral("[1]|[RIO]|<null>\n"
                                        "<null>|<null>|[0]\n"
                                        "[-2147483648]|[]|[2147483647]\n"
                                        "[4]|[SÃO JOSÉ €]|[-1]"));
    QVERIFY(!rows.isNull(2, 1)); // an empty text is not a null
    QCOMPARE(rows.value(0, 0).typeId(), QMetaType::Int);
    QCOMPARE(rows.value(0, 1).typeId(), QMetaType::QString);

    rows.setRow(0, {integer(9), QStringLiteral("NATAL"), integer(3)});
    rows.removeRow(1);
    QCOMPARE(dump(rows), QStringLiteral("[9]|[NATAL]|[3]\n"
                                        "[-2147483648]|[]|[2147483647]\n"
                                        "[4]|[SÃO JOSÉ €]|[-1]"));
    QCOMPARE(rows.row(2), (RecordValues{integer(4), QStringLiteral("SÃO JOSÉ €"), integer(-1)}));

    // The loaders' path: cells start null, equal texts in a column share their bytes.
    RowSnapshot built({TFieldType::Integer, TFieldType::String});
    for (int i = 0; i < 3; ++i) {
        built.beginRow();
        if (i != 1)
            built.setInt(0, i);
        built.setText(1, i < 2 ? "SAME" : "OTHER");
    }
    QCOMPARE(dump(built), QStringLiteral("[0]|[SAME]\n<null>|[SAME]\n[2]|[OTHER]"));
    RowSnapshot copy({TFieldType::Integer, TFieldType::String});
    copy.appendRowFrom(built, 2);
    copy.appendRowFrom(built, 1);
    QCOMPARE(dump(copy), QStringLiteral("[2]|[OTHER]\n<null>|[SAME]"));

    rows.clear();
    QVERIFY(rows.isEmpty());
    QCOMPARE(rows.rowCount(), 0);
}

void TestRowSnapshot::bothLoadersReadTheSameValues()
{
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, "
                           "quantidadeDeAvioes) VALUES "
                           "(1, 957, 'SÃO PAULO', 'CONGONHAS', 152), (2, NULL, '', NULL, -2147483648), "
                           "(3, 2147483647, 'A''B', 'x', 0), (4, 12, 'RIO', 'GIG', 5)"));

    LoadRequest request;
    request.sql = QStringLiteral("select * from CadastroCompanhiaAerea2 where id <> ? order by id");
    request.values << integer(4);
    request.columns = kRegisterColumns;
    const RowSnapshot native = nativeLoad(db, request);
    const RowSnapshot overOdbc = odbcLoad(db, request);
    QCOMPARE(dump(native), dump(overOdbc));
    QCOMPARE(dump(native), QStringLiteral("[1]|[957]|[SÃO PAULO]|[CONGONHAS]|[152]\n"
                                          "[2]|<null>|[]|<null>|[-2147483648]\n"
                                          "[3]|[2147483647]|[A'B]|[x]|[0]"));

    // Columns are taken by name whatever their case or place; others are ignored.
    request.sql =
        QStringLiteral("select quantidadeDeAvioes as QUANTIDADEDEAVIOES, 'extra' as e, aeroportoSede, "
                       "cidadesede, codigo, id from CadastroCompanhiaAerea2 where cidadeSede = ?");
    request.values = {QStringLiteral("RIO")};
    QCOMPARE(dump(nativeLoad(db, request)), QStringLiteral("[4]|[12]|[RIO]|[GIG]|[5]"));
    QCOMPARE(dump(odbcLoad(db, request)), QStringLiteral("[4]|[12]|[RIO]|[GIG]|[5]"));
}

void TestRowSnapshot::bothLoadersRefuseTheSameValues()
{
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 (id, codigo) VALUES (1, 2)"));
    const QStringList texts = {
        QStringLiteral("select id, 4294967296 as codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes from "
                       "CadastroCompanhiaAerea2"),
        QStringLiteral("select id, '12x' as codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes from "
                       "CadastroCompanhiaAerea2"),
        QStringLiteral("select id, 2.5 as codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes from "
                       "CadastroCompanhiaAerea2"),
        QStringLiteral("select id, codigo from CadastroCompanhiaAerea2"),
    };
    for (const QString &sql : texts) {
        LoadRequest request{sql, {}, kRegisterColumns};
        const QString native = refusal([&] { return nativeLoad(db, request); });
        const QString overOdbc = refusal([&] { return odbcLoad(db, request); });
        QVERIFY2(!native.isEmpty(), qPrintable(sql));
        QCOMPARE(native, overOdbc);
    }
}

void TestRowSnapshot::largeResultStaysCompact()
{
    TestDatabase db;
    const int rowCount = 1000000;
    db.exec(
        QStringLiteral(
            "INSERT INTO CadastroCompanhiaAerea2 (id, codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes) "
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
            "SELECT x, CASE WHEN x % 7 = 0 THEN NULL ELSE x % 1000 END, 'CIDADE ' || (x % 5000), "
            "'AEROPORTO INTERNACIONAL ' || x, x % 300 FROM n")
            .arg(rowCount));
    LoadRequest request{
        QStringLiteral("select * from CadastroCompanhiaAerea2 order by id"), {}, kRegisterColumns};
    const RowSnapshot rows = nativeLoad(db, request);

    QCOMPARE(rows.rowCount(), rowCount);
    qint64 idSum = 0;
    qint64 nullCodes = 0;
    qint64 textBytes = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        idSum += rows.intValue(r, 0);
        nullCodes += rows.isNull(r, 1) ? 1 : 0;
        textBytes += qint64(rows.textBytes(r, 2).size() + rows.textBytes(r, 3).size());
    }
    QSqlQuery check(db.checkDatabase());
    QVERIFY(check.exec(QStringLiteral("select sum(id), sum(codigo is null), sum(length(cidadeSede) + "
                                      "length(aeroportoSede)) from CadastroCompanhiaAerea2")));
    QVERIFY(check.next());
    QCOMPARE(idSum, check.value(0).toLongLong());
    QCOMPARE(nullCodes, check.value(1).toLongLong());
    QCOMPARE(textBytes, check.value(2).toLongLong());
    QCOMPARE(rows.textValue(rowCount - 1, 3), QStringLiteral("AEROPORTO INTERNACIONAL %1").arg(rowCount));

    const double bytesPerRow = double(rows.memoryBytes()) / rowCount;
    qInfo() << "bytes per row:" << bytesPerRow;
    QVERIFY2(bytesPerRow <= 140, qPrintable(QString::number(bytesPerRow)));
}

// A large snapshot's storage is a block mapped on its own, a small one's comes from
// malloc: growing past that size, copying, editing and shrinking back keep every value.
void TestRowSnapshot::largeBlocksKeepEveryValue()
{
    const int rowCount = 400000; // 12 bytes of cells a row: 4.8 MB, texts 2.7 MB
    RowSnapshot rows({TFieldType::Integer, TFieldType::String});
    for (int r = 0; r < rowCount; ++r) {
        rows.beginRow();
        rows.setInt(0, r);
        rows.setText(1, std::to_string(r));
    }
    rows.insertRow(0, {integer(-1), QStringLiteral("first")});

    RowSnapshot copy = rows;
    while (copy.rowCount() > 3)
        copy.removeRow(copy.rowCount() - 1);
    copy.shrinkToFit();
    QCOMPARE(dump(copy), QStringLiteral("[-1]|[first]\n[0]|[0]\n[1]|[1]"));

    rows.shrinkToFit();
    QCOMPARE(rows.rowCount(), rowCount + 1);
    for (int r = 0; r < rowCount; ++r) {
        if (rows.intValue(r + 1, 0) != r || rows.textBytes(r + 1, 1) != std::to_string(r))
            QFAIL(qPrintable(QStringLiteral("row %1 reads %2, %3")
                                 .arg(r + 1)
                                 .arg(rows.intValue(r + 1, 0))
                                 .arg(rows.textValue(r + 1, 1))));
    }
}

QTEST_GUILESS_MAIN(TestRowSnapshot)
#include "test_rowsnapshot.moc"

// A refresh reads its rows against the rows held: rows equal to the held ones are not
// stored, a few changed ones are stored as replacements, and otherwise every row is; in
// every case the rows that result are exactly the rows read.
Rows earlierRows()
{
    Rows rows;
    for (int i = 0; i < 40; ++i)
        rows.append({integer(i), QStringLiteral("CIDADE %1").arg(i),
                     i % 3 ? QVariant(QStringLiteral("AEROPORTO")) : QVariant()});
    rows[1][1] = QStringLiteral("BELÉM");
    rows[2][1] = QString(70000, QLatin1Char('x'));
    return rows;
}

void TestRowSnapshot::rowsReadAgainstEarlierOnesAreTheRowsRead_data()
{
    QTest::addColumn<Rows>("fresh");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QList<int>>("replaced");
    const QVariant none;
    const Rows earlier = earlierRows();
    const auto changed = [&](std::initializer_list<std::tuple<int, int, QVariant>> changes) {
        Rows rows = earlier;
        for (const auto &[row, column, value] : changes)
            rows[row][std::size_t(column)] = value;
        return rows;
    };
    QTest::newRow("unchanged") << earlier << true << QList<int>{};
    QTest::newRow("first row, integer") << changed({{0, 0, integer(99)}}) << true << QList<int>{0};
    QTest::newRow("a text, and a row further")
        << changed({{1, 1, QStringLiteral("BELEM")}, {5, 0, integer(55)}}) << true << QList<int>{1, 5};
    QTest::newRow("a value now null") << changed({{1, 2, none}}) << true << QList<int>{1};
    QTest::newRow("a null now a value") << changed({{3, 2, QStringLiteral("BEL")}}) << true << QList<int>{3};
    QTest::newRow("a null now an empty text")
        << changed({{3, 2, QString(QLatin1String(""))}}) << true << QList<int>{3};
    QTest::newRow("last row, last column")
        << changed({{39, 2, QStringLiteral("GIG")}}) << true << QList<int>{39};
    QTest::newRow("long text, one byte off")
        << changed({{2, 1, QString(69999, QLatin1Char('x'))}}) << true << QList<int>{2};
    Rows more = changed({{4, 1, QStringLiteral("NATAL")}});
    more.append({integer(40), QStringLiteral("NATAL"), none});
    QTest::newRow("a row changed, and a row more") << more << false << QList<int>{};
    QTest::newRow("a row changed, and a row fewer")
        << changed({{4, 1, QStringLiteral("NATAL")}}).mid(0, 39) << false << QList<int>{};
    Rows everyOne = earlier;
    for (RecordValues &row : everyOne)
        row[2] = QStringLiteral("GRU");
    QTest::newRow("too many rows changed") << everyOne << false << QList<int>{};
    QTest::newRow("none left") << Rows() << false << QList<int>{};
}

void TestRowSnapshot::rowsReadAgainstEarlierOnesAreTheRowsRead()
{
    QFETCH(Rows, fresh);
    QFETCH(bool, inPlace);
    QFETCH(QList<int>, replaced);
    const std::vector<TFieldType> types{TFieldType::Integer, TFieldType::String, TFieldType::String};
    auto held = std::make_shared<RowSnapshot>(types);
    feed(*held, earlierRows(), false);
    const QString heldBefore = dump(*held);
    RowSnapshot plain(types);
    feed(plain, fresh, false);

    for (const bool explicitNulls : {false, true}) {
        RowSnapshot read(types);
        read.buildAgainst(held);
        feed(read, fresh, explicitNulls);
        QCOMPARE(read.builtOnEarlier(), inPlace);
        RowSnapshot result = read;
        if (inPlace) {
            QCOMPARE(QList<int>(read.replacedRows().begin(), read.replacedRows().end()), replaced);
            QCOMPARE(read.rowCount(), int(replaced.size())); // the others not stored a second time
            result = *held;
            for (int i = 0; i < int(replaced.size()); ++i)
                result.setRow(replaced[i], read.row(i));
            RowSnapshot stored = read;
            stored.storeEveryRow();
            QCOMPARE(dump(stored), dump(plain));
        }
        QCOMPARE(dump(result), dump(plain));
        QCOMPARE(dump(*held), heldBefore);
    }
}
