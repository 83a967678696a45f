// cadastro_load_desk: one desk of the load run (see LoadDesk.h), started by the load
// runner with its settings in CADASTRO_* and these arguments:
//
//   cadastro_load_desk --database NAME --desk N --seconds S [--hot ROWS] [--first-id ID]
//                      [--pause-us US] [--seed SEED]

#include "LoadDesk.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <stdexcept>

namespace
{

load::DeskOptions parse(const QStringList &arguments)
{
    load::DeskOptions options;
    // Arguments are read as name/value pairs starting at index 1; a name given last, without a
    // value, stops parsing.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments[i];
        if (i + 1 >= arguments.size())
            throw std::runtime_error(name.toStdString() + " needs a value");
        const QString value = arguments[++i];
        // ok starts true, so --database, which takes text, always passes the number check.
        bool ok = true;
        if (name == QLatin1String("--database"))
            options.databaseName = value;
        else if (name == QLatin1String("--desk"))
            options.desk = value.toInt(&ok);
        else if (name == QLatin1String("--seconds"))
            options.seconds = value.toDouble(&ok);
        else if (name == QLatin1String("--hot"))
            options.hotRows = value.toInt(&ok);
        else if (name == QLatin1String("--first-id"))
            options.firstOwnId = value.toInt(&ok);
        else if (name == QLatin1String("--pause-us"))
            options.pauseMicroseconds = value.toInt(&ok);
        else if (name == QLatin1String("--seed"))
            options.seed = value.toUInt(&ok);
        else
            throw std::runtime_error("unknown argument " + name.toStdString());
        if (!ok)
            throw std::runtime_error(name.toStdString() + " takes a number");
    }
    // Options that are not given keep their DeskOptions defaults (e.g. 10 seconds, 50 hot rows).
    // hotRows must be at least 1, because increment draws ids from 1..hotRows.
    if (options.databaseName.isEmpty() || options.hotRows < 1)
        throw std::runtime_error("--database and a hot set of at least one row are needed");
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    try {
        // The status comes from runDesk, 0 or 1; a parse error lands in the catch below and ends
        // with 2.
        return load::runDesk(parse(QCoreApplication::arguments()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "cadastro_load_desk: %s\n", error.what());
    }
    return 2;
}
