// Texts far longer than the 100 characters a desk types, written by another tool: the
// memory bound (result_memory_mb) counts every row and every text before the desk keeps
// it, so that a huge value ends in the memory message, never a crash; a value that is
// admitted shows cut in the edit box and the grid, and stays whole on the server when
// another field of its row is saved.
//
// The 300-million-character case runs only with CADASTRO_TEST_HUGE_VALUE=1 (its own ctest
// entries, one at a time: it takes a few GB).

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "DBEdit.h"
#include "DBGrid.h"
#include "DBGridModel.h"
#include "Exceptions.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "U_Cadastro.h"

#include <QDir>
#include <QSqlQuery>
#include <QTest>
#include <functional>

namespace
{

const QString memoryMessage =
    QStringLiteral("The result takes more than %1 MB of memory, the bound that the "
                   "setting result_memory_mb sets; it was not read, and nothing was "
                   "changed. Narrow the search, or raise the setting");
constexpr qsizetype shownLength = 1000;

// A text of `length` letters M made by the server itself (length even).
QString longTextSql(qsizetype length)
{
    if (TestDatabase::backend() == Backend::Postgres)
        return QStringLiteral("repeat('M', %1)").arg(length);
    return QStringLiteral("replace(hex(zeroblob(%1)), '0', 'M')").arg(length / 2);
}

// The register's city column as another tool may declare it: any length (SQLite's
// columns hold any length already). PostgreSQL's index on the city is left out, since an
// index entry holds a few kilobytes at most.
void letCityHoldAnyLength(const TestDatabase &db)
{
    if (TestDatabase::backend() != Backend::Postgres)
        return;
    db.exec(QStringLiteral("DROP INDEX CadastroCompanhiaAerea2_cidadeSede"));
    db.exec(QStringLiteral("ALTER TABLE CadastroCompanhiaAerea2 ALTER COLUMN cidadeSede TYPE text"));
}

// One row, id 1, whose city is `length` letters M.
void insertLongCity(const TestDatabase &db, qsizetype length)
{
    letCityHoldAnyLength(db);
    db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 10, %1, 'GALEAO', 50)")
                .arg(longTextSql(length)));
}

// The stored city's length and the row's aircraft, as the server has them.
QString storedCity(const TestDatabase &db)
{
    QSqlQuery query(db.checkDatabase());
    if (!query.exec(QStringLiteral("SELECT length(cidadeSede), substr(cidadeSede, 1, 8), quantidadeDeAvioes "
                                   "FROM CadastroCompanhiaAerea2 WHERE id = 1")) ||
        !query.next())
        return QStringLiteral("<no row>");
    return QStringLiteral("%1|%2|%3")
        .arg(query.value(0).toString(), query.value(1).toString(), query.value(2).toString());
}

QString errorOf(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// The register's query on a connection of its own, with a memory bound.
struct Reader {
    Reader(const TestDatabase &db, int memoryMb, const QString &sql)
    {
        ConnectionSettings settings = db.settings();
        settings.resultMemoryMb = memoryMb;
        connection = std::make_unique<TADOConnection>(settings);
        connection->LoginPrompt = false;
        connection->setConnectionString(buildConnectionString(settings, db.databaseName()));
        connection->Open();
        query.setConnection(connection.get());
        query.addIntegerField(QStringLiteral("id"));
        city = query.addStringField(QStringLiteral("cidadeSede"), 100);
        query.SQL().setText(sql);
    }
    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TField *city = nullptr;
};

// The record form with a grid on its data source, as the search form has one.
struct FormWithGrid {
    FormWithGrid(const TestDatabase &db, DialogAnswerer &answerer) : form(showRecordForm(db, &answerer))
    {
        grid.setDataSource(form->Ds_cadastro);
        grid.resize(600, 120);
        grid.show();
    }
    ~FormWithGrid() { Frm_cadastro = nullptr; }
    QString gridCity(int role = Qt::DisplayRole) const
    {
        DBGridModel *model = grid.gridModel();
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->headerData(column, Qt::Horizontal, Qt::DisplayRole) == QLatin1String("cidadeSede"))
                return model->index(0, column).data(role).toString();
        return QStringLiteral("<no column>");
    }
    std::unique_ptr<TFrm_cadastro> form;
    TDBGrid grid;
};

// The first `shownLength` letters and the ellipsis.
QString cutCity()
{
    return QString(shownLength, QLatin1Char('M')) + QChar(0x2026);
}

} // namespace

class LongValues : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void memoryBoundCountsEveryRowBeforeKeepingIt_data();
    void memoryBoundCountsEveryRowBeforeKeepingIt();
    void longValueIsShownCutAndKeptWhole_data();
    void longValueIsShownCutAndKeptWhole();
    void cutValueIsReplacedOnlyWhole();
    void hugeValueGivesTheMemoryMessageOrShowsCut_data();
    void hugeValueGivesTheMemoryMessageOrShowsCut();
};

void LongValues::cleanup()
{
    qunsetenv("CADASTRO_RESULT_MEMORY_MB");
}

void LongValues::memoryBoundCountsEveryRowBeforeKeepingIt_data()
{
    QTest::addColumn<QString>("where"); // the rows read
    QTest::addColumn<int>("longRow");   // the id whose city is long
    QTest::addColumn<int>("length");    // its characters
    QTest::addColumn<bool>("refused");  // under a bound of 1 MB

    // Each character counts four bytes: 300,000 take 1.2 MB.
    QTest::newRow("a single row") << "WHERE id = 1" << 1 << 300000 << true;
    QTest::newRow("the last of three rows") << "" << 3 << 300000 << true;
    QTest::newRow("the first of three rows") << "" << 1 << 300000 << true;
    QTest::newRow("a single row within the bound") << "WHERE id = 1" << 1 << 100000 << false;
}

void LongValues::memoryBoundCountsEveryRowBeforeKeepingIt()
{
    QFETCH(QString, where);
    QFETCH(int, longRow);
    QFETCH(int, length);
    QFETCH(bool, refused);

    TestDatabase db;
    letCityHoldAnyLength(db);
    for (int id = 1; id <= 3; ++id)
        db.exec(QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (%1, %1, %2, 'X', 1)")
                    .arg(id)
                    .arg(id == longRow ? longTextSql(length) : QStringLiteral("'RECIFE'")));
    Reader reader(
        db, 1,
        QStringLiteral("SELECT id, cidadeSede FROM CadastroCompanhiaAerea2 %1 ORDER BY id").arg(where));
    const QString error = errorOf([&] { reader.query.Open(); });
    if (refused) {
        QCOMPARE(error, QStringLiteral("Q_Cadastro: ") + memoryMessage.arg(1));
        QVERIFY(!reader.query.Active());
        return;
    }
    QCOMPARE(error, QString());
    QCOMPARE(reader.city->AsString().size(), qsizetype(length));
}

void LongValues::longValueIsShownCutAndKeptWhole_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");
    QTest::newRow("150 characters: shown whole") << 150 << false;
    QTest::newRow("1,000 characters: shown whole") << 1000 << false;
    QTest::newRow("5,000 characters: shown cut") << 5000 << true;
}

// The edit box and the grid show the value (cut past 1,000 characters); saving another
// field of the row leaves it whole on the server.
void LongValues::longValueIsShownCutAndKeptWhole()
{
    QFETCH(int, length);
    QFETCH(bool, cut);

    TestDatabase db;
    insertLongCity(db, length);
    DialogAnswerer answerer;
    FormWithGrid desk(db, answerer);
    click(desk.form->bt_novo);
    click(desk.form->bt_cancelar);
    const QString shown = cut ? cutCity() : QString(length, QLatin1Char('M'));
    QCOMPARE(desk.form->DBEdit2->text(), shown);
    QCOMPARE(desk.gridCity(), shown);
    QCOMPARE(desk.gridCity(DBGridModel::WholeTextRole), QString(length, QLatin1Char('M'))); // for a copy
    QCOMPARE(desk.form->Q_CadastrocidadeSede->AsString().size(), qsizetype(length));
    if (cut)
        QVERIFY(desk.grid.grab().save(QDir::temp().filePath(QStringLiteral("h6-long-value-grid.png"))));

    typeInto(desk.form->DBEdit4, QStringLiteral("7"));
    click(desk.form->bt_gravar);
    QCOMPARE(answerer.takeSeen(), (QStringList{QStringLiteral("notice: Registro salvo com sucesso!")}));
    QCOMPARE(storedCity(db), QStringLiteral("%1|MMMMMMMM|507").arg(length));
    QCOMPARE(desk.form->DBEdit2->text(), shown);
}

// A value shown cut cannot be changed piecemeal (that would store the cut text): typing into
// it beeps and changes nothing; selected whole, it is replaced like any other.
void LongValues::cutValueIsReplacedOnlyWhole()
{
    TestDatabase db;
    insertLongCity(db, 5000);
    DialogAnswerer answerer;
    FormWithGrid desk(db, answerer);
    click(desk.form->bt_novo);
    click(desk.form->bt_cancelar);
    TDBEdit *city = desk.form->DBEdit2;

    typeInto(city, QStringLiteral("X"));
    QTest::keyClick(city, Qt::Key_Backspace);
    QCOMPARE(city->text(), cutCity());
    QCOMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("browse"));

    QTest::keyClick(city, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(city, QStringLiteral("RECIFE"));
    click(desk.form->bt_gravar);
    QCOMPARE(answerer.takeSeen(), (QStringList{QStringLiteral("notice: Registro salvo com sucesso!")}));
    QCOMPARE(storedCity(db), QStringLiteral("6|RECIFE|50"));
    QCOMPARE(desk.gridCity(), QStringLiteral("RECIFE"));
}

void LongValues::hugeValueGivesTheMemoryMessageOrShowsCut_data()
{
    QTest::addColumn<QByteArray>("memoryMb"); // empty: the default, 1,024
    QTest::addColumn<bool>("refused");
    QTest::newRow("default bound") << QByteArray() << true;
    QTest::newRow("a bound that admits it") << QByteArray("2048") << false;
}

// One row whose city holds 300 million characters, read by the record form.
void LongValues::hugeValueGivesTheMemoryMessageOrShowsCut()
{
    QFETCH(QByteArray, memoryMb);
    QFETCH(bool, refused);

    if (qgetenv("CADASTRO_TEST_HUGE_VALUE") != "1")
        QSKIP("runs with CADASTRO_TEST_HUGE_VALUE=1 (its own ctest entries)");
    constexpr qsizetype length = 300000000;
    TestDatabase db;
    insertLongCity(db, length);
    if (!memoryMb.isEmpty())
        qputenv("CADASTRO_RESULT_MEMORY_MB", memoryMb);
    DialogAnswerer answerer;
    FormWithGrid desk(db, answerer);
    click(desk.form->bt_novo);
    if (refused) {
        QCOMPARE(answerer.takeSeen(), QStringList{QStringLiteral("error: Q_Cadastro: ") +
                                                  memoryMessage.arg(1024) + QLatin1Char('.')});
        QCOMPARE(stateName(*desk.form->Q_Cadastro), QStringLiteral("closed"));
        return;
    }
    click(desk.form->bt_cancelar);
    QVERIFY(answerer.takeSeen().isEmpty());
    QCOMPARE(desk.form->DBEdit2->text(), cutCity());
    QCOMPARE(desk.gridCity(), cutCity());
    typeInto(desk.form->DBEdit4, QStringLiteral("7"));
    click(desk.form->bt_gravar);
    QCOMPARE(answerer.takeSeen(), (QStringList{QStringLiteral("notice: Registro salvo com sucesso!")}));
    QCOMPARE(storedCity(db), QStringLiteral("%1|MMMMMMMM|507").arg(length));
}

QTEST_MAIN(LongValues)
#include "test_long_values.moc"
