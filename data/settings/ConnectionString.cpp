// The register's ODBC connection string and the reading of its entries.

#include "ConnectionString.h"

#include "Exceptions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <utility>

namespace
{

// A value that could end its entry early or start a braced value is written in braces,
// with "}" doubled, so that no value can add entries of its own.
bool needsBraces(const QString &value)
{
    if (value.isEmpty())
        return false;
    return value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) ||
           value.contains(QLatin1Char('}')) || value.front().isSpace() || value.back().isSpace();
}

QString braced(QString value)
{
    return QLatin1Char('{') + value.replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

QString entryValue(const QString &value)
{
    return needsBraces(value) ? braced(value) : value;
}

// Reads one entry starting at `pos`; leaves `pos` after its ";".
void readEntry(const QString &text, qsizetype &pos, QString &name, QString &value)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='), pos);
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), pos);
    if (equals < 0 || (semicolon >= 0 && semicolon < equals)) { // an entry without "="
        name = text.mid(pos, semicolon < 0 ? -1 : semicolon - pos).trimmed();
        value.clear();
        pos = semicolon < 0 ? text.size() : semicolon + 1;
        return;
    }
    name = text.mid(pos, equals - pos).trimmed();
    pos = equals + 1;
    while (pos < text.size() && text.at(pos) == QLatin1Char(' '))
        ++pos;
    value.clear();
    const bool isBraced = pos < text.size() && text.at(pos) == QLatin1Char('{');
    if (isBraced) {
        ++pos;
        while (pos < text.size()) {
            const QChar c = text.at(pos++);
            if (c != QLatin1Char('}')) {
                value += c;
            } else if (pos < text.size() && text.at(pos) == QLatin1Char('}')) {
                value += c;
                ++pos;
            } else {
                break;
            }
        }
    }
    const qsizetype end = text.indexOf(QLatin1Char(';'), pos);
    if (!isBraced)
        value = text.mid(pos, end < 0 ? -1 : end - pos).trimmed();
    pos = end < 0 ? text.size() : end + 1;
}

// Whether the backend's connection string is the whole login, password and port included
// (ODBC's, which the driver reads); the other engines take theirs from the settings.
bool carriesLogin(Backend backend)
{
    switch (backend) {
    case Backend::Odbc:
        return true;
    case Backend::Sqlite:
    case Backend::Postgres:
        return false;
    }
    return false;
}

} // namespace

// The password is an entry of the ODBC register's text only: the other engines take the
// login from the settings, so their text never holds it.
QString buildConnectionString(const ConnectionSettings &settings, const QString &database)
{
    const bool withLogin = carriesLogin(settings.backend);
    const QString password = withLogin ? settings.password : QString();
    QString text = QStringLiteral("Driver=") + braced(settings.odbcDriver) + QStringLiteral(";Server=") +
                   entryValue(settings.server) + QStringLiteral(";Database=") + entryValue(database) +
                   QStringLiteral(";User_Name=") + entryValue(settings.user) + QStringLiteral("; Password=") +
                   entryValue(password) + QLatin1Char(';');
    if (withLogin && settings.port)
        text += QStringLiteral("Port=") + QString::number(*settings.port) + QLatin1Char(';');
    return text;
}

QString connectionStringEntry(const QString &connectionString, const QString &name)
{
    qsizetype pos = 0;
    QString entryName;
    QString value;
    while (pos < connectionString.size()) {
        readEntry(connectionString, pos, entryName, value);
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QString();
}

QString odbcAttributeValue(const QString &value)
{
    return entryValue(value);
}

namespace
{

// A value any driver reads as written, with no braces: no ";" to end it, no "{" to start
// a braced value, no blanks at its ends for a driver to drop.
bool readsAsWritten(const QString &value)
{
    if (value.isEmpty())
        return true;
    return !value.contains(QLatin1Char(';')) && !value.startsWith(QLatin1Char('{')) &&
           !value.front().isSpace() && !value.back().isSpace();
}

// What a setting is called in a refusal, from the name of its entry.
QString settingOfEntry(const QString &entry)
{
    static const QList<std::pair<QString, QString>> names = {
        {QStringLiteral("Driver"),
         QCoreApplication::translate("ConnectionString", "ODBC driver name (setting odbc_driver)")},
        {QStringLiteral("Server"),
         QCoreApplication::translate("ConnectionString", "server name (setting server)")},
        {QStringLiteral("User_Name"),
         QCoreApplication::translate("ConnectionString", "user name (setting user)")},
        {QStringLiteral("UID"), QCoreApplication::translate("ConnectionString", "user name (setting user)")},
        {QStringLiteral("PWD"),
         QCoreApplication::translate("ConnectionString", "password (setting password)")},
    };
    for (const auto &[name, setting] : names)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return setting;
    return QCoreApplication::translate("ConnectionString", "value of %1").arg(entry);
}

[[noreturn]] void refuse(const QString &driver, const QString &entry, const QString &why,
                         const QString &avoid)
{
    throw EDatabaseError(
        QCoreApplication::translate("ConnectionString",
                                    "The ODBC driver '%1' cannot be given this %2 in its connection string: "
                                    "%3. Nothing was sent to it; choose one without %4.")
            .arg(driver, settingOfEntry(entry), why, avoid));
}

// One entry's value as the driver reads it exactly, or a refusal.
QString valueFor(OdbcValueRule rule, const QString &driver, const QString &entry, const QString &value)
{
    const bool isDriver = entry.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0;
    const bool isPassword = entry.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0;
    if (rule == OdbcValueRule::Standard || (rule == OdbcValueRule::PsqlOdbc && isPassword))
        return isDriver ? braced(value) : entryValue(value);
    const bool needsBraces = isDriver || !readsAsWritten(value);
    if (!needsBraces)
        return value;
    if (rule == OdbcValueRule::FreeTds) {
        if (value.contains(QLatin1Char('}')))
            refuse(driver, entry,
                   QCoreApplication::translate("ConnectionString",
                                               "it ends a value in braces at a '}' followed by ';' and "
                                               "never reads '}}' as one '}'"),
                   QStringLiteral("'}'"));
        return QLatin1Char('{') + value + QLatin1Char('}');
    }
    if (isDriver && !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('}')))
        return QLatin1Char('{') + value + QLatin1Char('}'); // the driver manager alone reads it
    refuse(driver, entry,
           QCoreApplication::translate("ConnectionString",
                                       "it would read a ';', a '{' at the start or a blank at either end as "
                                       "something else than part of the value"),
           QCoreApplication::translate("ConnectionString", "them"));
}

bool isPasswordEntry(const QString &name)
{
    return name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0;
}

} // namespace

OdbcValueRule odbcValueRuleFor(const QString &driverLibrary)
{
    const QString name = QFileInfo(driverLibrary).fileName();
    if (name.startsWith(QLatin1String("libtdsodbc")))
        return OdbcValueRule::FreeTds;
    if (name.startsWith(QLatin1String("psqlodbc")))
        return OdbcValueRule::PsqlOdbc;
    if (name.startsWith(QLatin1String("libsqlite3odbc")) || name.startsWith(QLatin1String("libsqliteodbc")))
        return OdbcValueRule::SqliteOdbc;
    return OdbcValueRule::Standard;
}

QString odbcDriverConnectionString(const QString &registerString, const ConnectionSettings &settings,
                                   OdbcValueRule rule)
{
    QList<std::pair<QString, QString>> entries;
    qsizetype pos = 0;
    while (pos < registerString.size()) {
        QString name;
        QString value;
        readEntry(registerString, pos, name, value);
        if (!name.isEmpty() && !isPasswordEntry(name) &&
            name.compare(QLatin1String("UID"), Qt::CaseInsensitive))
            entries.append({name, value});
    }
    entries.append({QStringLiteral("UID"), settings.user});
    entries.append({QStringLiteral("PWD"), settings.password});
    QString text;
    for (const auto &[name, value] : std::as_const(entries))
        text += name + QLatin1Char('=') + valueFor(rule, settings.odbcDriver, name, value) + QLatin1Char(';');
    return text;
}
