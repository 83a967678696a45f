/*
 * Starts, stops, freezes and reconfigures a private PostgreSQL server, or a primary with a
 * standby, by running the pg-test-server.sh script and pg_ctl, and gives the tests helpers for
 * reading the database and imitating a user. The constructor runs the script, which writes an env
 * file; the folder and ports read back from it go into every later pg_ctl call, pid lookup and
 * file path, so they only make sense once started() is true. freshRows and execFresh share
 * withFreshConnection, which opens one uniquely named connection per call and removes it
 * afterwards. The input helpers drive widgets through the clipboard and synthetic key events.
 */
#include "FaultSupport.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>
#include <QVersionNumber>
#include <csignal>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace
{

// The path is fixed at build time from CADASTRO_SOURCE_DIR; the constructor and destructor both
// run the script with an action and the env file path.
const QString script = QStringLiteral(CADASTRO_SOURCE_DIR "/scripts/pg-test-server.sh");

QString postgresBinaries()
{
    // Picks the newest installed server: each version-named folder under /usr/lib/postgresql whose
    // bin holds pg_ctl is compared with QVersionNumber. For example, "14" and "16" both qualifying
    // give ".../16/bin"; an empty result means none was found.
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber version = QVersionNumber::fromString(entry);
        // A folder name that does not parse as a version gives a null version, which never
        // compares greater, so it is never picked.
        if (QFile::exists(root.filePath(entry + QStringLiteral("/bin/pg_ctl"))) && version > bestVersion) {
            bestVersion = version;
            best = root.filePath(entry + QStringLiteral("/bin"));
        }
    }
    return best;
}

QString envValue(const QString &text, const QString &name)
{
    // MultilineOption lets ^ and $ match at each line, so one "export NAME=value" line is found
    // anywhere in the file. For example, "export CADASTRO_TEST_PG_PORT=54321" gives "54321"; with
    // no match the capture is empty, which toInt turns into 0.
    const QRegularExpression line(QStringLiteral("^export %1=(.*)$").arg(name),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1).trimmed();
}

QString cellText(const QVariant &value)
{
    // Keeps SQL NULL apart from an empty string in the rows freshRows builds.
    return value.isNull() ? QStringLiteral("<null>") : value.toString();
}

} // namespace

PrivatePostgres::PrivatePostgres(Servers servers) : m_bin(postgresBinaries())
{
    // Every early return leaves m_port at 0, so started() reports the failure and m_output holds
    // the reason or the script's output.
    if (m_bin.isEmpty()) {
        m_output = QStringLiteral("PostgreSQL server binaries not found");
        return;
    }
    // A UUID in the name gives each object its own env file; the script fills it at start and
    // reads it again at stop.
    m_envFile = QDir::temp().filePath(
        QStringLiteral("cadastro-faults-pg-%1.env").arg(QUuid::createUuid().toString(QUuid::Id128)));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString action = servers == Servers::One ? QStringLiteral("start") : QStringLiteral("start-pair");
    process.start(QStringLiteral("bash"), {script, action, m_envFile});
    // Waits up to two minutes (the argument is in milliseconds) for the script; stdout and stderr
    // are merged into m_output.
    process.waitForFinished(120000);
    m_output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return;
    QFile file(m_envFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromLocal8Bit(file.readAll());
    m_dir = envValue(text, QStringLiteral("CADASTRO_TEST_PG_DIR"));
    m_port = envValue(text, QStringLiteral("CADASTRO_TEST_PG_PORT")).toInt();
    // Stays 0 when the script writes no standby port, as for Servers::One; startPostgresPair
    // treats 0 as a failed pair.
    m_standbyPort = envValue(text, QStringLiteral("CADASTRO_TEST_PG_STANDBY_PORT")).toInt();
}

PrivatePostgres::~PrivatePostgres()
{
    // Resumes halted processes first, so the script's stop does not meet processes held by
    // SIGSTOP.
    thaw();
    // An empty env file path means no binaries were found and the script never ran.
    if (m_envFile.isEmpty())
        return;
    QProcess process;
    process.start(QStringLiteral("bash"), {script, QStringLiteral("stop"), m_envFile});
    process.waitForFinished(120000);
}

void PrivatePostgres::exportForTestDatabase() const
{
    qputenv("CADASTRO_TEST_PG_PORT", QByteArray::number(m_port));
    // The socket folder matches the -k option that start() passes, so TestDatabase reaches the
    // same server that start() brings up.
    qputenv("CADASTRO_TEST_PG_SOCKET", QFile::encodeName(m_dir + QStringLiteral("/socket")));
}

bool PrivatePostgres::runAsOwner(const QStringList &command)
{
    QStringList arguments = command;
    QString program = arguments.takeFirst();
    // When run as root, the command becomes "runuser -u postgres -- program args", because
    // PostgreSQL refuses to run its server as root.
    if (::geteuid() == 0) {
        arguments =
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
            arguments;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    m_output = QString::fromLocal8Bit(process.readAll());
    // True only when the command ends within two minutes and exits normally with status 0; its
    // output is kept for lastOutput().
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PrivatePostgres::stop()
{
    // "-m immediate" aborts without a clean shutdown, and -w returns only once the server is down.
    return runAsOwner({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                       m_dir + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("immediate"),
                       QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PrivatePostgres::stopStandby()
{
    return runAsOwner({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                       m_dir + QStringLiteral("/standby"), QStringLiteral("-m"), QStringLiteral("immediate"),
                       QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PrivatePostgres::allowHosts(const QString &network)
{
    QFile hba(m_dir + QStringLiteral("/data/pg_hba.conf"));
    if (!hba.open(QIODevice::Append | QIODevice::Text))
        return false;
    return hba.write(QStringLiteral("host all all %1 scram-sha-256\n").arg(network).toUtf8()) > 0;
}

namespace
{

// The server's processes: the postmaster (from its pid file) and its children.
QList<pid_t> serverProcesses(const QString &dataDir)
{
    // The pid file exists only while the server runs, so a stopped server gives an empty list.
    QFile pidFile(dataDir + QStringLiteral("/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    // The first line of postmaster.pid holds the postmaster's pid.
    const pid_t postmaster = static_cast<pid_t>(pidFile.readLine().trimmed().toInt());
    if (postmaster <= 0)
        return {};
    QList<pid_t> processes{postmaster};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ")".
        const QByteArray text = stat.readAll();
        // After ") " come the state and then the parent pid, so fields[1] is the ppid. For
        // example, "4321 (postgres: writer) S 4300 ..." gives ["S","4300",...]. Only direct
        // children of the postmaster are collected.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            processes << static_cast<pid_t>(entry.toInt());
    }
    return processes;
}

} // namespace

bool PrivatePostgres::freeze()
{
    const QList<pid_t> processes = serverProcesses(m_dir + QStringLiteral("/data"));
    if (processes.isEmpty())
        return false;
    // Set before the signals go out, so a thaw() from another thread still resumes whatever was
    // already halted.
    m_frozen = true;
    for (const pid_t process : processes)
        ::kill(process, SIGSTOP);
    return true;
}

void PrivatePostgres::thaw()
{
    // exchange lets only the caller that swaps true to false send SIGCONT, so a second thaw() does
    // nothing.
    if (!m_frozen.exchange(false))
        return;
    // The pids are read again rather than stored; the pid file is still there because halted
    // processes do not exit.
    for (const pid_t process : serverProcesses(m_dir + QStringLiteral("/data")))
        ::kill(process, SIGCONT);
}

bool PrivatePostgres::start(const QString &listenAddresses)
{
    const QString options = QStringLiteral("-p %1 -k %2/socket -c listen_addresses=%3 -c fsync=off %4")
                                .arg(m_port)
                                .arg(m_dir, listenAddresses, m_extraOptions);
    // "-w -t 60" makes pg_ctl wait up to 60 seconds until the server accepts connections.
    return runAsOwner({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                       m_dir + QStringLiteral("/data"), QStringLiteral("-l"),
                       m_dir + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                       QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start")});
}

QString PrivatePostgres::installPrivateFile(const QString &source, const QString &name)
{
    const QString target = m_dir + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so any earlier file of the same name is removed first.
    QFile::remove(target);
    if (m_dir.isEmpty() || !QFile::copy(source, target) ||
        !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner))
        return QString();
    // As root, the file is handed to the postgres user, whom runAsOwner runs the server as; any
    // failure returns an empty path.
    if (::geteuid() == 0) {
        const passwd *owner = ::getpwnam("postgres");
        if (!owner || ::chown(QFile::encodeName(target).constData(), owner->pw_uid, owner->pw_gid) != 0)
            return QString();
    }
    return target;
}

bool PrivatePostgres::promoteStandby()
{
    // -w waits, for up to 60 seconds, until the promotion has finished.
    return runAsOwner({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"),
                       m_dir + QStringLiteral("/standby"), QStringLiteral("-w"), QStringLiteral("-t"),
                       QStringLiteral("60"), QStringLiteral("promote")});
}

ConnectionSettings PrivatePostgres::pairSettings(const TestDatabase &db) const
{
    ConnectionSettings settings = db.settings();
    settings.server = QStringLiteral("127.0.0.1,127.0.0.1");
    // The single port is cleared so that the per-host ports list applies, primary first.
    settings.port.reset();
    settings.ports = {m_port, m_standbyPort};
    return settings;
}

QString startPostgresPair(std::optional<PrivatePostgres> &pair)
{
    qputenv("CADASTRO_TEST_BACKEND", "postgres");
    // emplace destroys any server the optional already held, which stops it, before starting the
    // new pair.
    pair.emplace(PrivatePostgres::Servers::PrimaryAndStandby);
    if (!pair->started() || pair->standbyPort() <= 0)
        return QStringLiteral("no private PostgreSQL pair: ") + pair->lastOutput();
    pair->exportForTestDatabase();
    return QString();
}

namespace
{

// Runs `work` on a new connection to the test database; returns the failure text, if any.
QString withFreshConnection(const TestDatabase &db, const std::function<QString(QSqlDatabase &)> &work)
{
    // Each call gets a new name, such as "cadastro-faults-fresh-3", because QSqlDatabase keeps one
    // connection per name.
    static int counter = 0;
    const QString name = QStringLiteral("cadastro-faults-fresh-%1").arg(++counter);
    QString failure;
    {
        const ConnectionSettings settings = db.settings();
        QSqlDatabase connection;
        if (settings.backend == Backend::Postgres) {
            connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            connection.setHostName(settings.server);
            // Falls back to PostgreSQL's default port 5432 when the settings give none.
            connection.setPort(settings.port.value_or(5432));
            connection.setDatabaseName(db.databaseName());
            connection.setUserName(settings.user);
            connection.setPassword(settings.password);
        } else {
            connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            // Uses the configured SQLite file, or else the database name taken relative to the
            // current folder.
            connection.setDatabaseName(settings.sqliteFile.isEmpty()
                                           ? QDir::current().filePath(db.databaseName())
                                           : settings.sqliteFile);
        }
        if (connection.open())
            failure = work(connection);
        else
            failure = QStringLiteral("cannot connect: ") + connection.lastError().text();
        connection.close();
    }
    QSqlDatabase::removeDatabase(name);
    return failure;
}

} // namespace

QStringList freshRows(const TestDatabase &db)
{
    QStringList result;
    // Each row becomes, for example, "1|10|RIO DE JANEIRO|GALEAO|50", with columns in SELECT
    // order.
    const QString failure = withFreshConnection(db, [&](QSqlDatabase &connection) {
        QSqlQuery query(connection);
        if (!query.exec(QStringLiteral("SELECT id, codigo, cidadeSede, aeroportoSede, quantidadeDeAvioes "
                                       "FROM CadastroCompanhiaAerea2 ORDER BY id")))
            return query.lastError().text();
        while (query.next()) {
            QStringList cells;
            for (int column = 0; column < 5; ++column)
                cells << cellText(query.value(column));
            result << cells.join(QLatin1Char('|'));
        }
        return QString();
    });
    if (!failure.isEmpty())
        result << QStringLiteral("(%1)").arg(failure);
    return result;
}

QString execFresh(const TestDatabase &db, const QString &sql)
{
    return withFreshConnection(db, [&](QSqlDatabase &connection) {
        QSqlQuery query(connection);
        // The whole text goes to a single exec call, so nothing is split at ";".
        return query.exec(sql) ? QString() : query.lastError().text();
    });
}

void paste(QWidget *target, const QString &text, PasteKey key)
{
    // Ctrl+V and Shift+Insert are both standard paste keys, so either reads the text just put on
    // the clipboard.
    QGuiApplication::clipboard()->setText(text);
    if (key == PasteKey::CtrlV)
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    else
        QTest::keyClick(target, Qt::Key_Insert, Qt::ShiftModifier);
}

void typeEach(QWidget *target, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString character(text[i]);
        // A surrogate pair such as U+1F600 is sent as one event carrying both UTF-16 units; a lone
        // high surrogate at the end goes alone.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            character += text[++i];
        // Key_unknown carrying text makes the widget treat the event as typed text, with no key
        // code for it to map.
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, character, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, character, Qt::NoModifier);
    }
}

void selectAllIn(QWidget *target)
{
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
}

QList<QByteArray> filesBelow(const QString &folder)
{
    QList<QByteArray> contents;
    // Hidden and System also include dotfiles and special files, and Subdirectories makes the walk
    // recursive; files that cannot be opened are skipped.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            contents << file.readAll();
    }
    return contents;
}
