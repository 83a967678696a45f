// The program killed (SIGKILL) in the middle of a burst of saves on SQLite, again and
// again on the same file: the file stays sound and every row whose success notice the
// user saw is in the table.

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace
{

// Runs the burst desk on `file` until it has reported `wanted` saved ids, waits a little
// more (a save may be half done), then kills it. Returns the ids it reported.
QList<int> burstAndKill(const QString &file, const QString &home, int wanted, int extraMilliseconds)
{
    QProcess desk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CADASTRO_BACKEND"), QStringLiteral("sqlite"));
    env.insert(QStringLiteral("CADASTRO_SQLITE_FILE"), file);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    desk.setProcessEnvironment(env);
    desk.start(QStringLiteral(FAULT_DESK_PATH), {QStringLiteral("burst")});
    if (!desk.waitForStarted())
        qFatal("fault_desk did not start");

    QList<int> ids;
    QByteArray pending;
    const auto readIds = [&] {
        pending += desk.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            bool isNumber = false;
            const int id = line.toInt(&isNumber);
            if (isNumber)
                ids << id;
        }
    };
    // Bounded only so that a hung desk fails the test instead of stalling it.
    const bool reached = QTest::qWaitFor(
        [&] {
            desk.waitForReadyRead(10);
            readIds();
            return ids.size() >= wanted || desk.state() == QProcess::NotRunning;
        },
        120000);
    if (desk.state() == QProcess::NotRunning || !reached) {
        qWarning("fault_desk stopped before it was killed: %s", desk.readAllStandardError().constData());
        desk.kill();
        desk.waitForFinished();
        return {};
    }
    if (extraMilliseconds > 0)
        QTest::qWait(extraMilliseconds);
    ::kill(static_cast<pid_t>(desk.processId()), SIGKILL);
    desk.waitForFinished(30000);
    readIds(); // ids written before the kill arrived
    return ids;
}

} // namespace

class Kill : public QObject
{
    Q_OBJECT

private slots:
    void killedDuringSaveBurst();
};

void Kill::killedDuringSaveBurst()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString file = home.filePath(QStringLiteral("register.sqlite"));
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    QList<int> reported;
    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        const QList<int> ids = burstAndKill(file, home.path(), 5 + random.bounded(25), random.bounded(40));
        QVERIFY2(!ids.isEmpty(), "the desk reported no save");
        reported << ids;
    }

    QSet<int> stored;
    int rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA integrity_check")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
        QVERIFY(query.exec(QStringLiteral("SELECT id FROM CadastroCompanhiaAerea2")));
        while (query.next()) {
            stored.insert(query.value(0).toInt());
            ++rows;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));

    QStringList lost;
    for (int id : std::as_const(reported))
        if (!stored.contains(id))
            lost << QString::number(id);
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("saved but not in the table: ") + lost.join(u' ')));
    QCOMPARE(QSet<int>(reported.begin(), reported.end()).size(), reported.size()); // no id reported twice
    // At most the one save in flight per kill may be in the table without its notice.
    QVERIFY2(rows >= reported.size() && rows <= reported.size() + rounds,
             qPrintable(QStringLiteral("%1 rows for %2 reported saves").arg(rows).arg(reported.size())));
    qInfo("%d kills, %lld saves reported, %d rows stored, none lost", rounds, qlonglong(reported.size()),
          rows);
}

QTEST_GUILESS_MAIN(Kill)
#include "test_kill.moc"
