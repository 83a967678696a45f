/*
 * Builds and drives the program's register dataset for the benchmark. The constructor wires the
 * connection, the query, its fields and the data source, then connects. The searches and selectAll
 * swap the query's SQL text the way the search form does. selectAll leaves the query closed, so
 * the caller decides when to Open. serverProcess asks PostgreSQL for the backend process id.
 */
#include "ProgramDesk.h"

#include "ConnectionString.h"

namespace
{

const QString selectRegister = QStringLiteral("select * from CadastroCompanhiaAerea2");

} // namespace

ProgramDesk::ProgramDesk(const ConnectionSettings &settings, const QString &databaseName)
    : connection(settings), query(QStringLiteral("Q_Cadastro"))
{
    connection.LoginPrompt = false;
    connection.setConnectionString(buildConnectionString(settings, databaseName));
    query.setConnection(&connection);
    query.SQL().Add(selectRegister);
    // The field pointers are kept so that callers can read and write columns directly; both string
    // fields take a size of 100.
    id = query.addIntegerField(QStringLiteral("id"));
    codigo = query.addIntegerField(QStringLiteral("codigo"));
    cidade = query.addStringField(QStringLiteral("cidadeSede"), 100);
    aeroporto = query.addStringField(QStringLiteral("aeroportoSede"), 100);
    quantidade = query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
    source.setDataSet(&query);
    // Connecting comes last, after the query text, its fields and the data source are all in
    // place.
    connection.Open();
}

ProgramDesk::~ProgramDesk()
{
    query.Close();
    source.setDataSet(nullptr);
}

void ProgramDesk::searchByCode(std::int32_t code)
{
    // Close, clear the old parameters and text, add the two lines whose second names :cod, then
    // set cod and Open; searchByCity keeps the same order with :pcidadeSede.
    query.Close();
    query.Parameters().Clear();
    query.SQL().Clear();
    query.SQL().Add(QStringLiteral("select *from CadastroCompanhiaAerea2"));
    query.SQL().Add(QStringLiteral("WHERE codigo = :cod"));
    query.Parameters().ParamByName(QStringLiteral("cod")).setValue(QVariant::fromValue<qint32>(code));
    query.Open();
}

void ProgramDesk::searchByCity(const QString &city)
{
    query.Close();
    query.Parameters().Clear();
    query.SQL().Clear();
    query.SQL().Add(QStringLiteral("select *from CadastroCompanhiaAerea2"));
    query.SQL().Add(QStringLiteral("WHERE cidadeSede = :pcidadeSede"));
    query.Parameters().ParamByName(QStringLiteral("pcidadeSede")).setValue(QVariant::fromValue(city));
    query.Open();
}

// Unlike the searches, this does not Open: the desk is left closed with the register's own text.
void ProgramDesk::selectAll()
{
    query.Close();
    query.Parameters().Clear();
    query.SQL().Clear();
    query.SQL().Add(selectRegister);
}

pid_t ProgramDesk::serverProcess()
{
    if (connection.backend() != Backend::Postgres)
        return 0;
    const RowSnapshot rows = connection.Load({QStringLiteral("SELECT pg_backend_pid() AS pid"),
                                              {},
                                              {{QStringLiteral("pid"), TFieldType::Integer}}});
    // Returns 0 for an engine other than PostgreSQL, and also when the answer is not exactly one
    // row.
    return rows.rowCount() == 1 ? static_cast<pid_t>(rows.intValue(0, 0)) : 0;
}
