#pragma once
// The program's own register dataset, built as the record form builds it: the connection,
// `Q_Cadastro` with its five fields, and `Ds_cadastro`.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "DataSource.h"
#include "Field.h"

#include <QString>
#include <sys/types.h>

struct ProgramDesk {
    ProgramDesk(const ConnectionSettings &settings, const QString &databaseName);
    ~ProgramDesk();

    // What the search form does: a new SQL text with one condition, its parameter, Open.
    void searchByCode(std::int32_t code);
    void searchByCity(const QString &city);
    void selectAll(); // back to the register's own text (closed)
    // The server process that answers this connection; 0 when the engine runs in-process.
    pid_t serverProcess();

    TADOConnection connection;
    TADOQuery query;
    TIntegerField *id;
    TIntegerField *codigo;
    TStringField *cidade;
    TStringField *aeroporto;
    TIntegerField *quantidade;
    TDataSource source;
};
