#pragma once
// Reading a result through one of Qt's SQL drivers (RowLoader.h says what every loader
// does).

#include "RowLoader.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>

namespace rowload
{
// Runs the request through a forward-only QSqlQuery and returns the rows; the hooks run
// just before and after its execution. Driver and server failures throw EDatabaseError
// with their own message; a refused result throws ELoadRefused.
using QueryHook = std::function<void(QSqlQuery &)>;
RowSnapshot loadWithQuery(const QSqlDatabase &database, const LoadRequest &request,
                          const QueryHook &beforeExecute = {}, const QueryHook &afterExecute = {});
} // namespace rowload
