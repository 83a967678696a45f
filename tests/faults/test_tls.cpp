// The link to PostgreSQL over TLS: with the settings sslmode and sslrootcert the program
// verifies the server's certificate as libpq does. A certificate from the trusted CA, for
// the host name the program connects to, gives an encrypted session (the server says so in
// pg_stat_ssl) that the record form reads and writes through; any other certificate, or a
// server without TLS when TLS is required, is refused: the error box shows libpq's reason,
// never the password, and nothing is written. The certificates are made here, by a CA of
// this test's own, and the server is this test's own.

#include "ADOConnection.h"
#include "DBEdit.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

namespace
{

const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString password = ConnectionSettings().password; // the test logins' password

// Runs openssl in `folder`; returns its output on failure, empty on success.
QString openssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("openssl %1: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
    return QString();
}

QStringList newKey(const QString &keyFile)
{
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyFile};
}

// A CA (ca.crt), another CA that signed nothing here (other-ca.crt), and the server's
// certificate (server.crt, server.key) from the first CA, naming only "localhost".
QString makeCertificates(const QString &folder)
{
    const QString days = QStringLiteral("2");
    for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other-ca")}) {
        const QString failure = openssl(
            folder, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey(ca + ".key") +
                        QStringList{QStringLiteral("-out"), ca + ".crt", QStringLiteral("-days"), days,
                                    QStringLiteral("-subj"), "/CN=Cadastro test " + ca});
        if (!failure.isEmpty())
            return failure;
    }
    QFile extensions(QDir(folder).filePath(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=DNS:localhost\n") < 0)
        return QStringLiteral("cannot write server.ext");
    extensions.close();
    QString failure =
        openssl(folder, QStringList{QStringLiteral("req")} + newKey(QStringLiteral("server.key")) +
                            QStringList{QStringLiteral("-out"), QStringLiteral("server.csr"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    if (failure.isEmpty())
        failure = openssl(
            folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-set_serial"),
                     QStringLiteral("2"), QStringLiteral("-days"), days, QStringLiteral("-extfile"),
                     QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.crt")});
    return failure;
}

} // namespace

class Tls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void verifiedLinkIsEncrypted_data();
    void verifiedLinkIsEncrypted();
    void unverifiedLinkIsRefused_data();
    void unverifiedLinkIsRefused();

private:
    // Restarts the server with TLS on or off.
    void serveTls(bool on);
    // The record form reaching `db` with the given TLS settings and server name.
    std::unique_ptr<TFrm_cadastro> openForm(const TestDatabase &db, const QString &server,
                                            const QString &sslMode, const QString &rootCert);

    QTemporaryDir m_certificates;
    std::optional<PrivatePostgres> m_server;
    QString m_serverTlsOptions;
    DialogAnswerer *m_dialogs = nullptr;
};

void Tls::initTestCase()
{
    qputenv("CADASTRO_TEST_BACKEND", "postgres");
    QVERIFY(m_certificates.isValid());
    const QString failure = makeCertificates(m_certificates.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(QFile::copy(m_certificates.filePath(QStringLiteral("ca.crt")),
                        m_certificates.filePath(QStringLiteral("the CA's \\ copy.crt"))));
    m_server.emplace();
    if (!m_server->started())
        QSKIP(qPrintable(QStringLiteral("no private PostgreSQL server: ") + m_server->lastOutput()));
    m_server->exportForTestDatabase();
    const QString certificate = m_server->installPrivateFile(
        m_certificates.filePath(QStringLiteral("server.crt")), QStringLiteral("server.crt"));
    const QString key = m_server->installPrivateFile(m_certificates.filePath(QStringLiteral("server.key")),
                                                     QStringLiteral("server.key"));
    QVERIFY(!certificate.isEmpty() && !key.isEmpty());
    m_serverTlsOptions =
        QStringLiteral("-c ssl=on -c ssl_cert_file=%1 -c ssl_key_file=%2").arg(certificate, key);
}

void Tls::cleanupTestCase()
{
    m_server.reset();
    for (const char *variable : {"CADASTRO_SSLMODE", "CADASTRO_SSLROOTCERT"})
        qunsetenv(variable);
}

void Tls::init()
{
    m_dialogs = new DialogAnswerer;
}

void Tls::cleanup()
{
    delete m_dialogs;
    m_dialogs = nullptr;
    Frm_cadastro = nullptr;
}

void Tls::serveTls(bool on)
{
    QVERIFY2(m_server->stop(), qPrintable(m_server->lastOutput()));
    m_server->setExtraOptions(on ? m_serverTlsOptions : QString());
    QVERIFY2(m_server->start(), qPrintable(m_server->lastOutput()));
}

std::unique_ptr<TFrm_cadastro> Tls::openForm(const TestDatabase &db, const QString &server,
                                             const QString &sslMode, const QString &rootCert)
{
    db.exportToEnvironment();
    qputenv("CADASTRO_SERVER", server.toUtf8());
    qputenv("CADASTRO_SSLMODE", sslMode.toUtf8());
    qputenv("CADASTRO_SSLROOTCERT", QFile::encodeName(rootCert));
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the record form did not become active");
    return form;
}

void Tls::verifiedLinkIsEncrypted_data()
{
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("rootCert"); // file in the certificates' folder

    QTest::newRow("verify-full, the name in the certificate") << "verify-full"
                                                              << "localhost"
                                                              << "ca.crt";
    // A file name that libpq's connection string must take quoted.
    QTest::newRow("verify-ca, any name") << "verify-ca"
                                         << "127.0.0.1"
                                         << "the CA's \\ copy.crt";
}

// The record form works over the verified link: its opening, a save and the reading of
// the register (the row loader, on the same libpq connection) all go through TLS.
void Tls::verifiedLinkIsEncrypted()
{
    QFETCH(QString, sslMode);
    QFETCH(QString, server);
    QFETCH(QString, rootCert);

    serveTls(true);
    TestDatabase db;
    auto form = openForm(db, server, sslMode, m_certificates.filePath(rootCert));
    QCOMPARE(m_dialogs->takeSeen(), QStringList());
    QVERIFY(pressAccelerator(form->bt_novo));
    QTest::keyClicks(form->db_cod, QStringLiteral("42"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(m_dialogs->seen(), QStringList{saved});
    QCOMPARE(freshRows(db), QStringList{"1|42|<null>|<null>|<null>"});
    form->Q_Cadastro->Refresh();
    QCOMPARE(form->Q_Cadastro->RecordCount(), 1);

    const QList<QStringList> session = rowsOn(
        *form->Conexao,
        QStringLiteral("SELECT CASE WHEN ssl THEN 'on' ELSE 'off' END AS ssl, version FROM pg_stat_ssl "
                       "WHERE pid = pg_backend_pid()"),
        {QStringLiteral("ssl"), QStringLiteral("version")});
    QCOMPARE(session.size(), 1);
    QCOMPARE(session[0][0], QStringLiteral("on"));
    QVERIFY2(session[0][1].startsWith(QStringLiteral("TLS")), qPrintable(session[0][1]));
}

void Tls::unverifiedLinkIsRefused_data()
{
    QTest::addColumn<bool>("tls");         // whether the server offers TLS
    QTest::addColumn<QString>("sslMode");  // the program's settings
    QTest::addColumn<QString>("rootCert"); // file in the certificates' folder
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("reason"); // words of libpq's reason

    QTest::newRow("certificate from another CA") << true << "verify-full"
                                                 << "other-ca.crt"
                                                 << "localhost"
                                                 << "certificate verify failed";
    QTest::newRow("verify-ca, certificate from another CA") << true << "verify-ca"
                                                            << "other-ca.crt"
                                                            << "127.0.0.1"
                                                            << "certificate verify failed";
    QTest::newRow("host name not in the certificate") << true << "verify-full"
                                                      << "ca.crt"
                                                      << "127.0.0.1"
                                                      << "does not match host name \"127.0.0.1\"";
    QTest::newRow("require, server without TLS") << false << "require"
                                                 << ""
                                                 << "127.0.0.1"
                                                 << "server does not support SSL, but SSL was required";
}

// The opening and then the first command each show libpq's reason; the dataset stays
// closed and the register empty.
void Tls::unverifiedLinkIsRefused()
{
    QFETCH(bool, tls);
    QFETCH(QString, sslMode);
    QFETCH(QString, rootCert);
    QFETCH(QString, server);
    QFETCH(QString, reason);

    serveTls(tls);
    TestDatabase db;
    auto form =
        openForm(db, server, sslMode, rootCert.isEmpty() ? QString() : m_certificates.filePath(rootCert));
    TRY_COMPARE(m_dialogs->seen().size(), 1);
    QVERIFY(pressAccelerator(form->bt_novo));
    TRY_COMPARE(m_dialogs->seen().size(), 2);
    const QStringList seen = m_dialogs->takeSeen();
    for (const QString &box : seen) {
        qInfo("shown: %s", qPrintable(box));
        QVERIFY2(box.startsWith(QStringLiteral("error: ")) && box.contains(reason), qPrintable(box));
        QVERIFY2(!box.contains(password), qPrintable(box));
    }
    QVERIFY(!form->Conexao->Connected());
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("closed"));
    QCOMPARE(db.rows(), QStringList());
}

QTEST_MAIN(Tls)
#include "test_tls.moc"
