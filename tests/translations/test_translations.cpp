// The program's own texts follow the desktop's language (Brazilian Portuguese or English),
// while the forms' texts, the platform's dialogs and a driver's messages stay as they are.
// Run under LANG=pt_BR.UTF-8 and LANG=C.UTF-8.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "CommandBudget.h"
#include "ConnectionHint.h"
#include "Dialogs.h"
#include "FormDriver.h"
#include "Settings.h"
#include "SysUtils.h"
#include "TestDatabase.h"
#include "Translations.h"
#include "U_Cadastro.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

namespace
{

bool portuguese()
{
    // A prefix test, so pt_BR and any other Portuguese locale count.
    return QLocale::system().name().startsWith(QLatin1String("pt"));
}

// The text for the desktop's language.
QString inLanguage(const char *english, const char *portugueseText)
{
    // Both literals are read as UTF-8, since the Portuguese texts carry accented letters.
    return QString::fromUtf8(portuguese() ? portugueseText : english);
}

// Sets environment variables for one test, and puts the old values back afterwards.
class Environment
{
public:
    void set(const char *name, const QByteArray &value)
    {
        // Each call saves the value the variable had just before it, so one name may be saved more
        // than once.
        remember(name);
        qputenv(name, value);
    }
    void unset(const char *name)
    {
        remember(name);
        qunsetenv(name);
    }
    ~Environment()
    {
        // Undoing from the end matters when a name is changed twice: set("X","a") then
        // set("X","b") saves "unset" then "a"; restoring applies "a" first and the original unset
        // state last.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it)
            it->wasSet ? qputenv(it->name, it->value) : qunsetenv(it->name);
    }

private:
    // Only the pointer is kept, so a name must outlive the object; every caller here passes a
    // string literal.
    void remember(const char *name)
    {
        // wasSet tells an unset variable from one set to empty, which qgetenv alone returns alike.
        m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

// No CADASTRO_* variable, and the settings folders in `dir` (a user's file only if written there).
void settingsOnlyIn(Environment &environment, const QTemporaryDir &dir)
{
    // Every CADASTRO_* variable is cleared so that settings can come only from files.
    for (const char *name : {"CADASTRO_BACKEND", "CADASTRO_SERVER", "CADASTRO_PORT", "CADASTRO_USER",
                             "CADASTRO_PASSWORD", "CADASTRO_ODBC_DRIVER", "CADASTRO_SQLITE_FILE",
                             "CADASTRO_COMMAND_TIMEOUT", "CADASTRO_SSLMODE", "CADASTRO_SSLROOTCERT"})
        environment.unset(name);
    // These folders lie inside dir and are not made here, so a settings file exists only where a
    // test writes one.
    environment.set("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    environment.set("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("system")).toUtf8());
    environment.set("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
}

struct CatalogueMessage {
    QString context;
    QString source;
    QString translation;
    QString type;
};

QList<CatalogueMessage> catalogue()
{
    QFile file(QStringLiteral(CADASTRO_TS_FILE));
    // A missing file gives an empty list, which the size check in the test turns into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<CatalogueMessage> messages;
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // Only start tags matter; readElementText consumes the text of the element it is called
        // on.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // A context's name element comes before its messages, so each later message takes the
        // latest context.
        if (xml.name() == QLatin1String("name"))
            context = xml.readElementText();
        else if (xml.name() == QLatin1String("message"))
            messages.append({context, {}, {}, {}});
        else if (xml.name() == QLatin1String("source") && !messages.isEmpty())
            messages.last().source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation") && !messages.isEmpty()) {
            // An empty type marks a finished translation; values such as "unfinished" are kept so
            // the test can report them.
            messages.last().type = xml.attributes().value(QLatin1String("type")).toString();
            messages.last().translation = xml.readElementText();
        }
    }
    // A malformed file gives an empty list rather than the messages read up to the error.
    return xml.hasError() ? QList<CatalogueMessage>{} : messages;
}

QStringList placeholders(const QString &text)
{
    // A percent sign and one digit, the placeholders QString::arg fills.
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorted, so a translation may use them in another order: "%2 of %1" and "%1, %2" both give
    // the list %1, %2.
    found.sort();
    return found;
}

// Texts the forms and the dataset show as they are in every language.
const char *const keptTexts[] = {
    "Cadastro de Companhia Aérea",
    "Formulário de consulta",
    "Dataset not in edit or insert mode",
    "Cannot perform this operation on a closed dataset",
    "Cannot perform this operation on an empty dataset",
    "'%1' is not a valid integer value for field '%2'",
    "'%1' is not a valid integer value",
    "Delete record?",
    "Deseja alterar este registro?",
    "Deseja excluir este registro?",
    "Deseja sair do sistema?",
    "Registro salvo com sucesso!",
    "Registro atualizado com sucesso!",
    "Connecting to SQL",
    "Connected",
    "Copiar",
    "Exportar...",
    "Confirm",
    "Information",
    "No",
    "OK",
    "Cancel",
};

} // namespace

class Translated : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void catalogueTranslatesEveryProgramText();
    void settingsMistake();
    void timeOutAndCancel();
    void firstStartBox();
    void formTextsAndPlatformDialogsStay();
    void qtDialogsSpeakTheDesktopLanguage();
    void messageDlgButtonsStay_data();
    void messageDlgButtonsStay();
};

void Translated::initTestCase()
{
    Translations::install();
    // The test requires load() to yield a catalogue exactly when the desktop's language is
    // Portuguese, so a missing catalogue under pt_BR fails here.
    QCOMPARE(Translations::load() != nullptr, portuguese());
    // The log shows which of the two runs this is.
    qInfo("desktop locale: %s", qPrintable(QLocale::system().name()));
}

// Every program text has a finished Portuguese translation with the same placeholders,
// and no kept text is in the catalogue at all.
void Translated::catalogueTranslatesEveryProgramText()
{
    const QList<CatalogueMessage> messages = catalogue();
    // Also fails for an unreadable or malformed catalogue, for which catalogue() returns nothing.
    QVERIFY(messages.size() > 50);
    for (const CatalogueMessage &message : messages) {
        const QString where = message.context + QStringLiteral(": ") + message.source;
        QVERIFY2(message.type.isEmpty(), qPrintable(where + QStringLiteral(" is ") + message.type));
        QVERIFY2(!message.translation.trimmed().isEmpty(), qPrintable(where));
        QVERIFY2(placeholders(message.source) == placeholders(message.translation), qPrintable(where));
        // translate goes through the installed translator: under Portuguese it must return the
        // catalogue's translation, otherwise the source unchanged.
        const QString shown = QCoreApplication::translate(message.context.toUtf8().constData(),
                                                          message.source.toUtf8().constData());
        QVERIFY2(shown == (portuguese() ? message.translation : message.source), qPrintable(where));
        // A kept text in the catalogue would be translated, against the rule that it reads the
        // same in every language.
        for (const char *kept : keptTexts)
            QVERIFY2(message.source != QString::fromUtf8(kept), qPrintable(where));
    }
}

// A settings file with a misspelt key: the error and its advice in the desktop's language.
void Translated::settingsMistake()
{
    QTemporaryDir dir;
    Environment environment;
    settingsOnlyIn(environment, dir);
    // Only the user's folder is made, so the file below is the only settings file there is.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("config/cadastro"))));
    const QString path = dir.filePath(QStringLiteral("config/cadastro/cadastro.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("bakend=sqlite\n");
    file.close();

    const ConnectionSettings settings = ConnectionSettings::load();
    QVERIFY(settings.problem);
    const QString expected =
        inLanguage(
            "Line 1 of the settings file %1 has the unknown key 'bakend'; the keys are ",
            "A linha 1 do arquivo de configuração %1 tem a chave desconhecida 'bakend'; as chaves são ")
            .arg(path);
    // Only the start is compared, since the message goes on to list the valid keys.
    QVERIFY2(settings.problem->startsWith(expected), qPrintable(*settings.problem));
    QVERIFY(isSettingsProblem(*settings.problem));

    TADOConnection connection(settings);
    connection.setConnectionString(QStringLiteral("Data Source=x"));
    QString shown;
    try {
        // The test expects the failure to begin with the settings problem, whatever the connection
        // string holds, and to add the advice about environment variables.
        connection.setConnected(true);
    } catch (const Exception &error) {
        shown = error.Message();
    }
    QVERIFY2(shown.startsWith(*settings.problem), qPrintable(shown));
    QVERIFY2(
        shown.contains(inLanguage("Each connection setting comes from its CADASTRO_* environment variable",
                                  "Cada configuração da conexão vem da sua variável de ambiente CADASTRO_*")),
        qPrintable(shown));
}

void Translated::timeOutAndCancel()
{
    // 2 and 1 check the plural and singular forms in both languages.
    QCOMPARE(TADOConnection::timeoutMessage(2), inLanguage("The server did not answer within 2 seconds.",
                                                           "O servidor não respondeu em 2 segundos."));
    QCOMPARE(TADOConnection::timeoutMessage(1), inLanguage("The server did not answer within 1 second.",
                                                           "O servidor não respondeu em 1 segundo."));
    QCOMPARE(CommandBudget::cancelledMessage(), inLanguage("The command was cancelled; nothing was changed.",
                                                           "O comando foi cancelado; nada foi alterado."));
}

// No settings file anywhere: the error box at start-up tells, in the desktop's language,
// which file to create; the driver's own message in it stays as the driver wrote it.
void Translated::firstStartBox()
{
    QTemporaryDir dir;
    Environment environment;
    settingsOnlyIn(environment, dir);
    // Records each box the program shows instead of letting it wait for a user.
    DialogAnswerer answerer;
    {
        // Building the form with no settings file must show exactly one box, an error, checked
        // below.
        TFrm_cadastro form;
        // The global points at the form only while it lives; it is cleared before the form goes at
        // the end of the block.
        Frm_cadastro = &form;
        const QStringList seen = answerer.takeSeen();
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen.first().startsWith(QLatin1String("error: ")), qPrintable(seen.first()));
        QVERIFY2(
            seen.first().contains(inLanguage("There is no settings file: neither yours nor a system-wide one",
                                             "Não há arquivo de configuração: nem o seu nem um do sistema")),
            qPrintable(seen.first()));
        QVERIFY2(seen.first().contains(ConnectionSettings::settingsFilePath()), qPrintable(seen.first()));
        // The box must show the line to write into the file, set off by blank lines.
        QVERIFY2(seen.first().contains(QLatin1String("\n\nbackend=sqlite\n\n")), qPrintable(seen.first()));
        Frm_cadastro = nullptr;
    }
}

// The record form's questions, notices and the dataset's errors read the same in both
// languages, in the platform's boxes with their own captions and buttons.
void Translated::formTextsAndPlatformDialogsStay()
{
    TestDatabase db;
    DialogAnswerer answerer;
    // A default TestDatabase: an empty table, no samples.
    auto form = showRecordForm(db);
    QCOMPARE(form->windowTitle(), QStringLiteral("Cadastro de Companhia Aérea"));
    // Four clicks give the four boxes expected below, in order: bt_atualizar before anything is
    // open, bt_novo then bt_gravar, bt_gravar again with no record being edited, then bt_sair.
    click(form->bt_atualizar);
    click(form->bt_novo);
    click(form->bt_gravar);
    click(form->bt_gravar);
    // Queued before the click, so the quit question is answered No as soon as it shows.
    answerer.queue({DialogAnswerer::No});
    click(form->bt_sair);
    QCOMPARE(
        answerer.seen(),
        (QStringList{QStringLiteral("error: Q_Cadastro: Cannot perform this operation on a closed dataset."),
                     QStringLiteral("notice: Registro salvo com sucesso!"),
                     QStringLiteral("error: Q_Cadastro: Dataset not in edit or insert mode."),
                     QStringLiteral("question: Deseja sair do sistema?")}));
    const QStringList captions = answerer.captionsSeen();
    // Indexes 1 and 3 are the notice and the question; their captions are the same in both
    // languages.
    QCOMPARE(captions.at(1), QStringLiteral("Information"));
    QCOMPARE(captions.at(3), QStringLiteral("Confirm"));
    // The conversion error keeps its text under Portuguese too; the catch below checks the exact
    // message.
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(QStringLiteral("abc")));
    try {
        StrToInt(QStringLiteral("abc"));
    } catch (const Exception &error) {
        QCOMPARE(error.Message(), QStringLiteral("'abc' is not a valid integer value"));
    }
    Frm_cadastro = nullptr;
}

// Qt's own dialogs (the export's file dialog, a question of Qt's) follow the desktop's
// language through Qt's catalogue.
void Translated::qtDialogsSpeakTheDesktopLanguage()
{
    // Under Portuguese Qt's own catalogue must load; under English it may be absent.
    QVERIFY(Translations::loadQt() != nullptr || !portuguese());
    QFileDialog dialog(nullptr, QStringLiteral("x"));
    // Qt's own widget dialog rather than the platform's, so its labels and buttons can be found as
    // child widgets by object name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const auto labelText = [&dialog](const char *name) {
        const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        // A missing label gives an empty text, so the comparison fails instead of reading through
        // a null pointer.
        return label ? label->text() : QString();
    };
    QCOMPARE(labelText("lookInLabel"), inLanguage("Look in:", "Procurar em:"));
    QCOMPARE(labelText("fileNameLabel"), inLanguage("File &name:", "&Nome do arquivo:"));
    const auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), inLanguage("&Save", "&Salvar"));

    QMessageBox question(QMessageBox::Question, QStringLiteral("x"), QStringLiteral("y"),
                         QMessageBox::Yes | QMessageBox::Discard);
    QCOMPARE(question.button(QMessageBox::Yes)->text(), inLanguage("&Yes", "&Sim"));
}

void Translated::messageDlgButtonsStay_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("texts");
    // The flags travel as int through the data table and are cast back to TMsgDlgButtons in the
    // test.
    QTest::newRow("question") << int(mbYes | mbNo)
                              << QStringList{QStringLiteral("&Yes"), QStringLiteral("&No")};
    QTest::newRow("notice") << int(mbOK) << QStringList{QStringLiteral("OK")};
    QTest::newRow("confirmation") << int(mbOK | mbCancel)
                                  << QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")};
}

// The program's own boxes keep the platform's button texts while Qt's catalogue is loaded.
void Translated::messageDlgButtonsStay()
{
    QFETCH(int, buttons);
    QFETCH(QStringList, texts);
    QStringList shown;
    QTimer timer;
    // MessageDlg blocks in its own event loop, so this timer, ticking every 10 ms, finds the box
    // once it is the active modal widget, records its button texts and clicks the first to close
    // it.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped first, so no later tick acts on another box.
        timer.stop();
        for (QAbstractButton *button : box->buttons())
            shown << button->text();
        box->buttons().constFirst()->click();
    });
    timer.start(10);
    MessageDlg(QStringLiteral("Deseja sair do sistema?"), TMsgDlgType::mtConfirmation,
               static_cast<TMsgDlgButtons>(buttons), 0);
    // Both lists are sorted since the box may order its buttons differently from the table.
    shown.sort();
    texts.sort();
    QCOMPARE(shown, texts);
}

QTEST_MAIN(Translated)
#include "test_translations.moc"
