#pragma once
// libpq's functions as the data layer calls them on the connections of Qt's QPSQL
// driver. They are taken from the libpq that the driver itself loaded (dlopen with
// RTLD_NOLOAD), so the program does not load libpq and its many dependencies at start-up
// when it works with another engine, and always calls the very copy that owns the
// driver's PGconn.

#include <libpq-fe.h>

struct LibPq {
    decltype(&PQstatus) status;
    decltype(&PQtransactionStatus) transactionStatus;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQsendQueryParams) sendQueryParams;
    decltype(&PQsetSingleRowMode) setSingleRowMode;
    decltype(&PQgetResult) getResult;
    decltype(&PQclear) clear;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQnfields) nfields;
    decltype(&PQfname) fname;
    decltype(&PQftype) ftype;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQgetlength) getlength;
    decltype(&PQsocket) socket;
    decltype(&PQgetCancel) getCancel;
    decltype(&PQcancel) cancel;
    decltype(&PQfreeCancel) freeCancel;
};

// The functions, or nullptr when no libpq is loaded in this process (then there is no
// QPSQL connection either).
const LibPq *libPq();
