// A man in the middle: a fake PostgreSQL server on the loopback address that refuses TLS
// and asks for the password in clear. With libpq 16 or newer the defaults never send it;
// with any libpq, sslmode=verify-full or channel_binding=require never send it; the
// require_auth setting can allow it again. The box says why (libpq's own words).

#include "ADOConnection.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "FakeLoginServer.h"

#include <QTemporaryDir>
#include <QTest>
#include <libpq-fe.h>

namespace
{

// The password every case sets; each case checks that the error text never contains it, and only
// the row with an empty reason expects the fake server to have recorded it.
const QString secret = QStringLiteral("Segredo-771");

bool libpqKnowsRequireAuth()
{
    // PQlibVersion reports libpq 10 and later as major times 10000 plus minor, so 160000 is the
    // first 16.x release, where require_auth first exists.
    return PQlibVersion() >= 160000;
}

} // namespace

class TestNoPasswordInClear : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fakeServerNeverGetsThePassword_data();
    void fakeServerNeverGetsThePassword();
    void requireAuthNeedsLibpq16();
};

void TestNoPasswordInClear::initTestCase()
{
    // Removes libpq variables that could supply a password, service, host, user, TLS mode, channel
    // binding or auth rule, so each row's outcome comes only from the settings it sets.
    for (const char *variable : {"PGPASSWORD", "PGPASSFILE", "PGSERVICE", "PGSSLMODE", "PGSSLROOTCERT",
                                 "PGCHANNELBINDING", "PGREQUIREAUTH", "PGGSSENCMODE", "PGHOST", "PGUSER"})
        qunsetenv(variable);
    qputenv("PGGSSENCMODE", "disable"); // no Kerberos on the machine can change the talk
}

void TestNoPasswordInClear::fakeServerNeverGetsThePassword_data()
{
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QByteArray>("channelBinding"); // PGCHANNELBINDING; empty: unset
    QTest::addColumn<QString>("requireAuth");
    QTest::addColumn<bool>("needsLibpq16");
    QTest::addColumn<QString>("why"); // part of the box's message; empty: the password is sent

    // With nothing set, only libpq 16 or newer refuses the server's request for the password in
    // clear, so this row is skipped on older libpq.
    QTest::newRow("defaults") << QString() << QByteArray() << QString() << true
                              << "server requested a cleartext password";
    // Both TLS modes demand TLS, and the fake server refuses it, so libpq stops before any
    // password request on every libpq version.
    QTest::newRow("sslmode=verify-full") << "verify-full" << QByteArray() << QString() << false
                                         << "server does not support SSL, but SSL was required";
    QTest::newRow("sslmode=require") << "require" << QByteArray() << QString() << false
                                     << "server does not support SSL, but SSL was required";
    // requireAuth is set to "any" too, so this row shows that channel binding still refuses even
    // when the auth setting would allow the password in clear.
    QTest::newRow("channel_binding=require")
        << QString() << QByteArray("require") << "any" << false << "channel binding";
    QTest::newRow("require_auth=any allows it again")
        << QString() << QByteArray() << "any" << true << QString();
}

void TestNoPasswordInClear::fakeServerNeverGetsThePassword()
{
    QFETCH(QString, sslMode);
    QFETCH(QByteArray, channelBinding);
    QFETCH(QString, requireAuth);
    QFETCH(bool, needsLibpq16);
    QFETCH(QString, why);

    if (needsLibpq16 && !libpqKnowsRequireAuth())
        QSKIP("libpq 15 cannot refuse a request for the password in clear (the guides say so)");
    // On libpq 15 only the channel_binding row reaches this line with "any". Clearing it keeps
    // that row testing channel binding rather than the require_auth check that
    // requireAuthNeedsLibpq16 covers.
    if (!libpqKnowsRequireAuth() && requireAuth == QLatin1String("any"))
        requireAuth.clear(); // the same: libpq 15 allows every method
    // Channel binding is passed through the environment, not the settings. It is set or removed
    // for each row so that an earlier row's value cannot carry over, and it is unset again once
    // the open has ended.
    if (!channelBinding.isEmpty())
        qputenv("PGCHANNELBINDING", channelBinding);
    else
        qunsetenv("PGCHANNELBINDING");

    FakeLoginServer server(FakeLoginServer::Protocol::Postgres);
    QVERIFY(server.port() > 0);
    ConnectionSettings settings;
    settings.backend = Backend::Postgres;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.user = QStringLiteral("cadastro");
    settings.password = secret;
    settings.sslMode = sslMode;
    settings.requireAuth = requireAuth;
    QTemporaryDir folder;
    if (sslMode == QLatin1String("verify-full"))
        settings.sslRootCert = folder.filePath(QStringLiteral("no-ca.crt")); // never read: TLS is refused

    TADOConnection connection(settings);
    connection.setConnectionString(buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")));
    QString message;
    // Every row expects Open to throw, because the fake server never completes a login. Even the
    // row that sends the password ends in an EDatabaseError, whose message is kept for the checks.
    try {
        connection.Open();
        QFAIL("a fake server let the login in");
    } catch (const EDatabaseError &error) {
        message = error.Message();
    }
    qunsetenv("PGCHANNELBINDING");
    QVERIFY(!message.contains(secret));
    // An empty reason means the password went over the wire, and the fake server must have
    // recorded exactly the secret.
    if (why.isEmpty()) {
        QCOMPARE(server.password(), std::optional<QString>(secret));
        return;
    }
    // Otherwise libpq's reason must appear in the message, and the server must have received no
    // password at all.
    QVERIFY2(message.contains(why), qPrintable(message));
    QCOMPARE(server.password(), std::nullopt);
}

void TestNoPasswordInClear::requireAuthNeedsLibpq16()
{
    if (libpqKnowsRequireAuth())
        QSKIP("libpq 16 or newer takes require_auth");
    FakeLoginServer server(FakeLoginServer::Protocol::Postgres);
    ConnectionSettings settings;
    settings.backend = Backend::Postgres;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = server.port();
    settings.password = secret;
    settings.requireAuth = QStringLiteral("scram-sha-256");
    TADOConnection connection(settings);
    connection.setConnectionString(buildConnectionString(settings, QStringLiteral("bd_tavrelo_v2.0.0.9")));
    try {
        connection.Open();
        QFAIL("opened");
    } catch (const EDatabaseError &error) {
        QVERIFY2(error.Message().startsWith(
                     QStringLiteral("Setting require_auth needs libpq 16 or newer; this desk "
                                    "has libpq 15.")),
                 qPrintable(error.Message()));
    }
    // The require_auth setting is refused before any connection is made, so the fake server never
    // sees a client.
    QVERIFY(!server.connected());
}

QTEST_GUILESS_MAIN(TestNoPasswordInClear)
#include "tst_no_password_in_clear.moc"
