#pragma once
// The benchmark's register: N airline rows with realistic cities and airports (6 to 30
// characters, some accented), the same rows every time (fixed seed), written to an SQLite
// file and into a PostgreSQL database with the program's shipped schema.
//
// Besides the random rows, every register holds exactly `probeHits` rows with the probe
// code and `probeHits` rows in the probe city, spread over the register: a search for
// them finds the same number of rows at every size, so that its cost shows only how the
// lookup grows with the register.

#include <QString>
#include <cstdint>
#include <string>

namespace benchdata
{

constexpr int probeHits = 20;
constexpr std::int32_t probeCode = 77777; // random codes stay below 10,000
const std::string &probeCity();           // a city that random rows never take

struct Row {
    std::int32_t id;
    std::int32_t codigo;
    std::string cidadeSede;
    std::string aeroportoSede;
    std::int32_t quantidadeDeAvioes;
};

// Yields rows 1..N in id order.
class RowSource
{
public:
    explicit RowSource(int rowCount);
    bool next(Row &row);

private:
    int m_rowCount;
    int m_next = 1;
    std::uint64_t m_state;
};

// Where the PostgreSQL test server listens (the tests' environment:
// CADASTRO_TEST_PG_PORT, login sa as in the settings defaults).
struct PgServer {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString user = QStringLiteral("sa");
    QString password = QStringLiteral("vopu");
    static bool fromEnvironment(PgServer &server); // false when no test server is set
    std::string conninfo(const QString &database) const;
};

QString sqliteFileName(int rowCount); // "cadastro_<N>.sqlite"
QString pgDatabaseName(int rowCount); // "cadastro_bench_<N>"

// Writes a new file (an existing one is replaced). Throws std::runtime_error.
void writeSqlite(const QString &path, int rowCount);
// The register of the sample rows that the program ships (sql/sqlite/samples.sql).
void writeSqliteSamples(const QString &path);
// (Re)creates the database and fills it. Throws std::runtime_error.
void writePostgres(const PgServer &server, int rowCount);

} // namespace benchdata
