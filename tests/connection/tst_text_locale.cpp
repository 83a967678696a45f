// Accented text reaches the register unchanged and comes back unchanged whatever locale
// the program runs under. ctest runs this program on every backend under several locales
// (no LANG at all, C, C.UTF-8 and a single-byte pt_BR.ISO-8859-1): the row is saved,
// found by a search on the city and read back through the program's own dataset, and the
// engine's native driver, which is independent of the locale, checks what was stored.
// The program starts Qt as its own main() does: LC_CTYPE switched to UTF-8 beforehand where
// the Qt in use would switch it itself (Qt 6.5 and later), so Qt has nothing to warn about.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "TestDatabase.h"
#include "Utf8Locale.h"

#include <QCoreApplication>
#include <QTest>
#include <clocale>

namespace
{

// What Qt printed while the application object started.
QStringList startMessages;

void recordStartMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    startMessages << message;
}

// One desk's register query with its five fields, as the record form declares them.
struct Desk {
    explicit Desk(const TestDatabase &db) : connection(db.connect())
    {
        query.setConnection(connection.get());
        id = query.addIntegerField(QStringLiteral("id"));
        codigo = query.addIntegerField(QStringLiteral("codigo"));
        cidade = query.addStringField(QStringLiteral("cidadeSede"), 100);
        aeroporto = query.addStringField(QStringLiteral("aeroportoSede"), 100);
        quantidade = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
    }

    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    TField *id = nullptr;
    TField *codigo = nullptr;
    TField *cidade = nullptr;
    TField *aeroporto = nullptr;
    TField *quantidade = nullptr;
};

} // namespace

class TestTextLocale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTripsAccentedText_data();
    void roundTripsAccentedText();
};

void TestTextLocale::initTestCase()
{
    // The locale ctest asked for must really be in force, or this run proves nothing.
    const QByteArray wanted = qgetenv("CADASTRO_TEST_EXPECT_LOCALE");
    if (!wanted.isEmpty())
        QCOMPARE(QByteArray(std::setlocale(LC_CTYPE, nullptr)), wanted);
    qInfo("LC_CTYPE is %s", std::setlocale(LC_CTYPE, nullptr));
    // Qt started without a word about the locale.
    QCOMPARE(startMessages, QStringList());
}

void TestTextLocale::roundTripsAccentedText_data()
{
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("airport");

    QTest::newRow("capitals with circumflex and tilde")
        << QStringLiteral("GOIÂNIA") << QStringLiteral("AEROPORTO SANTA GENOVEVA – GOIÂNIA");
    QTest::newRow("cedilla, acute and grave")
        << QStringLiteral("FLORIANÓPOLIS") << QStringLiteral("HERCÍLIO LUZ, ÇÀÉÍÓÚÜ");
    QTest::newRow("small letters and typographic marks")
        << QStringLiteral("maceió") << QStringLiteral("«zumbi dos palmares» ç ã õ ê ô ü € ‰");
}

void TestTextLocale::roundTripsAccentedText()
{
    QFETCH(QString, city);
    QFETCH(QString, airport);

    TestDatabase database;
    {
        Desk writer(database);
        writer.query.SQL().setText(QStringLiteral("select * from CadastroCompanhiaAerea2"));
        writer.query.Open();
        writer.query.Append();
        writer.id->setAsInteger(1);
        writer.codigo->setAsInteger(77);
        writer.cidade->setAsString(city);
        writer.aeroporto->setAsString(airport);
        writer.quantidade->setAsInteger(3);
        writer.query.Post();
    }

    // What the engine holds, read by its native driver.
    QCOMPARE(database.rows(), QStringList{QStringLiteral("1|77|%1|%2|3").arg(city, airport)});

    // Found by the city, as the search form asks, and read back through the backend.
    Desk reader(database);
    reader.query.SQL().setText(
        QStringLiteral("select *from CadastroCompanhiaAerea2\nWHERE cidadeSede = :pcidadeSede"));
    reader.query.Parameters().ParamByName(QStringLiteral("pcidadeSede")).setValue(city);
    reader.query.Open();
    QCOMPARE(reader.query.RecordCount(), 1);
    QCOMPARE(reader.cidade->AsString(), city);
    QCOMPARE(reader.aeroporto->AsString(), airport);
}

int main(int argc, char *argv[])
{
    useUtf8CharacterTypeWhereQtWould();
    qInstallMessageHandler(recordStartMessage);
    const QCoreApplication application(argc, argv);
    qInstallMessageHandler(nullptr);
    TestTextLocale test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_text_locale.moc"
