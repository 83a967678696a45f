#pragma once
// Reading an executed ODBC statement's result straight into a RowSnapshot, with the checks
// every loader makes (RowLoader.h): each requested column taken from the result column of
// the same name, each value fitting its column's type, the rows within the memory bound.

#include "Commands.h"
#include "OdbcStatement.h"
#include "RowSnapshot.h"

// Fetches every row of `statement`'s result. Throws ELoadRefused for a result the request
// cannot take, EDatabaseError with the driver's message when a fetch fails or the
// statement returns no rows.
RowSnapshot readOdbcRows(const OdbcStatement &statement, const LoadRequest &request);
