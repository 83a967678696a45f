#pragma once
// The benchmark's command line (see main.cpp).

#include "DataGenerator.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace bench
{

struct Options {
    QString dataDir;
    std::vector<int> sizes{10000, 100000, 1000000};
    bool generate = false;
    bool smoke = false;
    QStringList parts{QStringLiteral("open"),    QStringLiteral("data"),   QStringLiteral("grid"),
                      QStringLiteral("startup"), QStringLiteral("load"),   QStringLiteral("roundtrips"),
                      QStringLiteral("standby"), QStringLiteral("notices")};
    double loadSeconds = 60;
    int loadPauseMs = 10;
    std::optional<benchdata::PgServer> pg;

    bool runs(const char *part) const { return parts.contains(QLatin1String(part)); }
};

// Throws std::runtime_error on an unknown argument or a missing value.
Options parseOptions(const QStringList &arguments);

// How many times an Open of `n` rows is timed.
int repetitionsFor(int n, const Options &options);

} // namespace bench
