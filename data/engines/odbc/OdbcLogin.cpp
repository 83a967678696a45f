#include "OdbcLogin.h"

#include "ConnectionString.h"
#include "Exceptions.h"

#include <QByteArray>
#include <QCoreApplication>
#include <odbcinst.h>

namespace
{

// The library that odbcinst.ini registers under a driver name; the name itself when it is
// a library's path (unixODBC takes those too), empty when unknown.
QString driverLibrary(const QString &driverName)
{
    if (driverName.startsWith(QLatin1Char('/')))
        return driverName;
    char library[4096] = {};
    const QByteArray section = driverName.toUtf8();
    SQLGetPrivateProfileString(section.constData(), "Driver", "", library, sizeof library, "ODBCINST.INI");
    return QString::fromUtf8(library);
}

// Whether unixODBC's trace is on (Trace in odbcinst.ini's [ODBC] section, as it reads it).
bool driverManagerTraceIsOn()
{
    char trace[16] = {};
    SQLGetPrivateProfileString("ODBC", "Trace", "No", trace, sizeof trace, "ODBCINST.INI");
    const QByteArray value = QByteArray(trace).trimmed().toLower();
    return value.startsWith('y') || value == "1" || value == "on";
}

// unixODBC's trace writes the connection string with PWD's value hidden only up to its
// first ";": a password holding one would reach the trace file in part.
void refusePasswordTheTraceWouldShow(const QString &password)
{
    if (password.contains(QLatin1Char(';')) && driverManagerTraceIsOn())
        throw EDatabaseError(QCoreApplication::translate(
            "OdbcEngine", "unixODBC's trace is on (Trace in the [ODBC] section of "
                          "odbcinst.ini), and it would write the part of "
                          "the password after its first ';' to the trace file. Nothing was "
                          "sent; turn the trace off, or choose "
                          "a password without ';'."));
}

} // namespace

QString odbcLoginString(const QString &registerString, const ConnectionSettings &settings)
{
    refusePasswordTheTraceWouldShow(settings.password);
    const OdbcValueRule rule = odbcValueRuleFor(driverLibrary(settings.odbcDriver));
    return odbcDriverConnectionString(registerString, settings, rule);
}
