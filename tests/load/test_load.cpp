// Several desks at once on one register, each a process with its own connection driving
// the program's register dataset (Open, Edit, Post, Append, Delete, Refresh) for a few
// seconds: increments on a shared hot set, appends and deletes of rows of their own. No
// increment told saved is lost, nothing told failed is written, no appended row is lost
// and no row appears that no desk was told it saved; SQLite's file stays sound.
// PostgreSQL and ODBC (psqlODBC) run on the tests' PostgreSQL server.

#include "LoadRun.h"
#include "TestDatabase.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace
{

constexpr double seconds = 10;

} // namespace

class Load : public QObject
{
    Q_OBJECT

private slots:
    void noUpdateLostNoPhantom_data();
    void noUpdateLostNoPhantom();
};

void Load::noUpdateLostNoPhantom_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("desks");

    QTest::newRow("PostgreSQL") << "postgres" << 4;
    QTest::newRow("SQLite, one file") << "sqlite" << 4;
    QTest::newRow("ODBC, psqlODBC") << "odbc" << 3;
}

void Load::noUpdateLostNoPhantom()
{
    QFETCH(QString, engine);
    QFETCH(int, desks);

    const bool sqlite = engine == QLatin1String("sqlite");
    if (!sqlite && qEnvironmentVariableIsEmpty("CADASTRO_TEST_PG_PORT"))
        QSKIP("needs the PostgreSQL test server (CADASTRO_TEST_PG_PORT)");
    if (engine == QLatin1String("odbc") && load::psqlOdbcDriver().isEmpty())
        QSKIP("psqlODBC is not installed");
    qputenv("CADASTRO_TEST_BACKEND", sqlite ? "sqlite" : "postgres");
    TestDatabase db;
    QTemporaryDir odbcFolder;
    load::Engine target;
    if (engine == QLatin1String("odbc")) {
        target = load::psqlOdbcEngine(db.settings(), db.databaseName(), odbcFolder.path());
    } else {
        target.name = engine.toStdString();
        target.desk = target.check = db.settings();
        target.databaseName = db.databaseName();
    }
    load::RunOptions options;
    options.deskProgram = QStringLiteral(LOAD_DESK_PATH);
    options.desks = desks;
    options.seconds = seconds;

    const load::Result result = load::run(target, options);
    qInfo("%lld increments saved (%lld conflicts retried), %lld appends, %lld deletes, %lld failed; "
          "%.0f saves/s, Post p50 %.2f ms, p99 %.2f ms",
          result.increments, result.conflicts, result.appends, result.deletes, result.failures,
          result.savesPerSecond(), result.postPercentile(0.5), result.postPercentile(0.99));
    for (const QString &failure : result.failureMessages)
        qInfo("failed: %s", qPrintable(failure));
    QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.join(QStringLiteral("\n"))));
    QCOMPARE(result.lostUpdates, 0);
    QCOMPARE(result.phantoms, 0);
    // The run did what it is for: every kind of command, and desks meeting on a row.
    QVERIFY(result.increments > 0 && result.appends > 0 && result.deletes > 0);
    QVERIFY(result.conflicts > 0);
}

QTEST_GUILESS_MAIN(Load)
#include "test_load.moc"
