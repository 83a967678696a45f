// A SQLite register that another program holds locked (the sqlite3 shell in a transaction,
// DB Browser with unsaved changes): the record form says that the file is in use by another
// program and names it, whatever the command time-out, and the same command succeeds once
// the other program lets go. Never the server time-out: there is no server.

#include "ADOQuery.h"
#include "DBEdit.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "U_Cadastro.h"

#include <QFile>
#include <QTest>
#include <sqlite3.h>
#include <utility>

namespace
{

// Another program's connection to the register file.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
    }
    ~OtherProgram() { quit(); }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;

    bool run(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Ends its transaction and closes the file, letting go of every lock.
    void quit()
    {
        if (m_db)
            sqlite3_close_v2(std::exchange(m_db, nullptr)); // rolls back what it held open
    }

private:
    sqlite3 *m_db = nullptr;
};

QString lockMessage(const QString &path)
{
    return QStringLiteral("error: The register file %1 is in use by another program, which holds it locked; "
                          "nothing was changed. Try again in a moment.")
        .arg(path);
}

} // namespace

class LockedRegister : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lockNamesTheFileAndTheCommandWorksAfterIt_data();
    void lockNamesTheFileAndTheCommandWorksAfterIt();
};

void LockedRegister::init()
{
    qunsetenv("CADASTRO_COMMAND_TIMEOUT");
}

void LockedRegister::cleanup()
{
    qunsetenv("CADASTRO_COMMAND_TIMEOUT");
    Frm_cadastro = nullptr;
}

void LockedRegister::lockNamesTheFileAndTheCommandWorksAfterIt_data()
{
    QTest::addColumn<QByteArray>("hold");    // what the other program holds
    QTest::addColumn<QString>("command");    // "save": an edited row; "open": &Novo's read
    QTest::addColumn<QByteArray>("timeout"); // command_timeout (seconds)

    // The sqlite3 shell after BEGIN IMMEDIATE, or a tool with unsaved changes.
    QTest::newRow("save while another program writes")
        << QByteArray("BEGIN IMMEDIATE") << "save" << QByteArray("30");
    QTest::newRow("save, a time-out shorter than the wait for the lock")
        << QByteArray("BEGIN IMMEDIATE") << "save" << QByteArray("2");
    // A program that took the whole file (no reader either).
    QTest::newRow("read of a file held exclusively")
        << QByteArray("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE") << "open" << QByteArray("30");
}

void LockedRegister::lockNamesTheFileAndTheCommandWorksAfterIt()
{
    QFETCH(QByteArray, hold);
    QFETCH(QString, command);
    QFETCH(QByteArray, timeout);

    TestDatabase db;
    fillRegister(db);
    const QString path = db.settings().sqliteFile;
    qputenv("CADASTRO_COMMAND_TIMEOUT", timeout);
    DialogAnswerer answerer;
    auto form = showRecordForm(db, &answerer);
    const auto runCommand = [&] {
        if (command == QLatin1String("save"))
            click(form->bt_gravar);
        else
            click(form->bt_novo);
    };
    if (command == QLatin1String("save")) {
        click(form->bt_novo);
        click(form->bt_cancelar);
        click(form->bt_editar);
        typeInto(form->DBEdit4, QStringLiteral("7"));
    }
    answerer.takeSeen();

    OtherProgram other(path);
    QVERIFY(other.run(hold.constData()));
    runCommand();
    QCOMPARE(answerer.takeSeen(), QStringList{lockMessage(path)});
    other.quit();
    runCommand();
    if (command == QLatin1String("save")) {
        QCOMPARE(answerer.takeSeen(), QStringList{QStringLiteral("notice: Registro salvo com sucesso!")});
        QVERIFY2(db.rows().contains(QStringLiteral("2|20|SAO PAULO|GUARULHOS|807")),
                 qPrintable(db.rows().join(u' ')));
    } else {
        QVERIFY(answerer.takeSeen().isEmpty());
        QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
    }
}

QTEST_MAIN(LockedRegister)
#include "test_locked_register.moc"
