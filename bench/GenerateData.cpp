// Writes the benchmark's registers: cadastro_benchdata DIR N [N...]
// For each N, DIR/cadastro_<N>.sqlite and, when CADASTRO_TEST_PG_PORT names a
// PostgreSQL test server, the database cadastro_bench_<N> on it.

#include "DataGenerator.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <stdexcept>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name, a directory and at least one row count are needed; with fewer, nothing is
    // written and the status is 2.
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: cadastro_benchdata DIR N [N...]\n");
        return 2;
    }
    try {
        benchdata::PgServer server;
        // The environment is read once; when this is false, only the SQLite files are written, for
        // every size.
        const bool withPostgres = benchdata::PgServer::fromEnvironment(server);
        for (int i = 2; i < arguments.size(); ++i) {
            bool ok = false;
            const int n = arguments[i].toInt(&ok);
            // A bad count or a count below 1 stops the run at that argument, so the sizes listed
            // before it are already written.
            if (!ok || n < 1)
                throw std::runtime_error("not a row count: " + arguments[i].toStdString());
            // QDir::filePath joins the directory and the file name, e.g. DIR "out" with N 1000
            // gives "out/cadastro_1000.sqlite".
            const QString file = QDir(arguments[1]).filePath(benchdata::sqliteFileName(n));
            benchdata::writeSqlite(file, n);
            std::printf("%s: %d rows\n", qPrintable(file), n);
            if (withPostgres) {
                benchdata::writePostgres(server, n);
                std::printf("PostgreSQL %s: %d rows\n", qPrintable(benchdata::pgDatabaseName(n)), n);
            }
        }
    } catch (const EDatabaseError &e) {
        // Database errors are reported with their Message() text, any other std::exception with
        // what(); both end with status 1.
        std::fprintf(stderr, "cadastro_benchdata: %s\n", qPrintable(e.Message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cadastro_benchdata: %s\n", e.what());
        return 1;
    }
    return 0;
}
