/*
 * Reads the command line with a QCommandLineParser that knows -h/--help, -v/--version and, hidden
 * from its help, each of Qt's GUI options. The constructor settles one Request, with an error text
 * when it is Error, and leaves argv as it was. RunsProgram then says whether to go on, and Answer
 * prints the help, the version or the error and returns the exit status. The help and error texts
 * go through translated, whose catalogue is loaded on its first call because no application object
 * exists yet to install one.
 */
#include "CommandLine.h"

#include "Settings.h"
#include "Translations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <memory>

namespace
{

// The options of every Qt GUI program (QGuiApplication, QApplication and the X11
// platform plugin), named so that the parser lets them through; the application object
// acts on them. Most take a value: "-platform offscreen" or "-style=fusion".
const char *const qtOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
    "display",     "geometry",           "title",         "icon",   "name",
    "dialogs",     "fontengine",         "qmljsdebugger",
};
// Qt's options that take no value. hiddenQtOption gives them no value name, so '-reverse' is
// parsed as a flag and the argument after it is left alone.
const char *const qtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// Filled into the help's %1. The line breaks and two-space indents keep the list inside the help's
// indented Settings paragraph.
const char *const settingVariables = "CADASTRO_BACKEND, CADASTRO_SERVER, CADASTRO_PORT, CADASTRO_USER,\n"
                                     "  CADASTRO_PASSWORD, CADASTRO_ODBC_DRIVER, CADASTRO_SQLITE_FILE,\n"
                                     "  CADASTRO_COMMAND_TIMEOUT, CADASTRO_SSLMODE, CADASTRO_SSLROOTCERT,\n"
                                     "  CADASTRO_SERVICE, CADASTRO_REQUIRE_AUTH";
// The last of them, after the help's own word for "and".
const char *const lastSettingVariable = "CADASTRO_RESULT_MEMORY_MB";

// The program's texts before the application object exists: looked up in the catalogue
// for the desktop's language directly.
QString translated(const char *context, const char *text)
{
    // Loaded on the first call and kept for the rest of the program. When there is no catalogue,
    // or it has no entry for the text, the UTF-8 source text is returned instead, so the result is
    // never empty for a non-empty text.
    static const std::unique_ptr<QTranslator> catalogue = Translations::load();
    const QString found = catalogue ? catalogue->translate(context, text) : QString();
    return found.isEmpty() ? QString::fromUtf8(text) : found;
}

// The system-wide settings file that is read, or where none was found.
QString systemSettingsFileText()
{
    // An empty path means no system-wide file was found. The text then names the folders that were
    // searched, joined by ':' as $XDG_CONFIG_DIRS is; folders A and B give the translated 'none in
    // ' followed by 'A:B'.
    const QString path = ConnectionSettings::systemSettingsFilePath();
    if (!path.isEmpty())
        return path;
    return translated("TCommandLine", QT_TRANSLATE_NOOP("TCommandLine", "none in ")) +
           ConnectionSettings::systemSettingsFolders().join(QLatin1Char(':'));
}

// The value name is what makes the parser expect a value ("-style fusion" or "-style=fusion");
// without one the option is a flag. The parser only checks the option, and the application object
// reads it from argv later.
QCommandLineOption hiddenQtOption(const char *name, bool takesValue)
{
    QCommandLineOption option(QString::fromLatin1(name));
    if (takesValue)
        option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// The four-string .arg fills %1 to %4 in one pass, in that order. The catalogue is keyed by the
// whole source text, so changing that text needs a new translation, and a translation has to keep
// all four placeholders.
QString helpText()
{
    return translated(
               "TCommandLine",
               QT_TRANSLATE_NOOP("TCommandLine",
                                 "Usage: cadastro [options]\n"
                                 "Cadastro de Companhia Aérea: the register of airline companies, kept in\n"
                                 "SQLite, PostgreSQL or, through ODBC, Microsoft SQL Server.\n"
                                 "\n"
                                 "Options:\n"
                                 "  -h, --help     Show this help and exit.\n"
                                 "  -v, --version  Show the version and exit.\n"
                                 "The options of every Qt program are accepted too, such as -platform NAME,\n"
                                 "-style NAME and -reverse.\n"
                                 "\n"
                                 "Settings:\n"
                                 "  The connection settings are read at start-up from the environment\n"
                                 "  variables %1 and %4,\n"
                                 "  else from your settings file $XDG_CONFIG_HOME/cadastro/cadastro.ini\n"
                                 "  (here: %2),\n"
                                 "  else from the system-wide settings file cadastro/cadastro.ini in the\n"
                                 "  first folder of $XDG_CONFIG_DIRS that has one (here: %3),\n"
                                 "  else from their defaults. To try the program without a database server:\n"
                                 "    CADASTRO_BACKEND=sqlite cadastro\n"
                                 "\n"
                                 "'man cadastro' describes every setting, its default, and examples.\n"))
        .arg(QLatin1String(settingVariables), ConnectionSettings::settingsFilePath(),
             systemSettingsFileText(), QLatin1String(lastSettingVariable));
}

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

// argv[0] is the program's own name, so an argc of 1 means there are no arguments. In that case
// m_request stays Run and no parser is built.
TCommandLine::TCommandLine(int argc, char **argv)
{
    if (argc > 1)
        parse(argc, argv);
}

void TCommandLine::parse(int argc, char **argv)
{
    // argv[0] is kept because QCommandLineParser::parse takes the first element as the program
    // name and parses only the rest.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // Qt's options are single-dash words ("-platform"), never bundles of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // -h and -v are the only options acted on. The Qt options below are registered just so the
    // parser does not report them as unknown.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(version);
    for (const char *name : qtOptionsWithValue)
        parser.addOption(hiddenQtOption(name, true));
    for (const char *name : qtFlags)
        parser.addOption(hiddenQtOption(name, false));

    // The order of the tests sets precedence. A parse error (an unknown option, a missing value)
    // wins first, then a stray argument, then help over version, so 'cadastro -v -h' prints the
    // help. With only Qt options no branch is taken and m_request stays Run.
    if (!parser.parse(arguments)) {
        m_request = Request::Error;
        m_error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        m_request = Request::Error;
        m_error =
            translated("TCommandLine",
                       QT_TRANSLATE_NOOP("TCommandLine", "Unexpected argument '%1': the program takes none."))
                .arg(parser.positionalArguments().constFirst());
    } else if (parser.isSet(help)) {
        m_request = Request::Help;
    } else if (parser.isSet(version)) {
        m_request = Request::Version;
    }
}

// Run prints nothing and returns 0. Callers check RunsProgram first, as main does.
int TCommandLine::Answer() const
{
    switch (m_request) {
    case Request::Help:
        print(stdout, helpText());
        return 0;
    case Request::Version:
        // CADASTRO_VERSION is joined to the surrounding literals at compile time, so it has to be
        // a string literal. This text is not translated.
        print(stdout, QStringLiteral("cadastro " CADASTRO_VERSION "\n"));
        return 0;
    case Request::Error:
        print(stderr,
              translated("TCommandLine",
                         QT_TRANSLATE_NOOP("TCommandLine",
                                           "cadastro: %1\nTry 'cadastro --help' for more information.\n"))
                  .arg(m_error));
        return UsageError;
    case Request::Run:
        break;
    }
    return 0;
}
