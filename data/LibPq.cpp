/*
 * Resolves libpq's functions by name with dlsym from a libpq that is already loaded, once, and
 * keeps the resulting table in function-local statics.
 */
#include "LibPq.h"

#include <dlfcn.h>

namespace
{

template <class Function> bool resolve(void *library, const char *name, Function &function)
{
    // dlsym returns void*, which is cast to the member's exact function-pointer type.
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

bool resolveAll(void *library, LibPq &pq)
{
    // && stops at the first missing symbol, and then libPq() returns nullptr.
    return resolve(library, "PQstatus", pq.status) &&
           resolve(library, "PQtransactionStatus", pq.transactionStatus) &&
           resolve(library, "PQerrorMessage", pq.errorMessage) &&
           resolve(library, "PQsendQueryParams", pq.sendQueryParams) &&
           resolve(library, "PQsetSingleRowMode", pq.setSingleRowMode) &&
           resolve(library, "PQgetResult", pq.getResult) && resolve(library, "PQclear", pq.clear) &&
           resolve(library, "PQresultStatus", pq.resultStatus) &&
           resolve(library, "PQresultErrorMessage", pq.resultErrorMessage) &&
           resolve(library, "PQnfields", pq.nfields) && resolve(library, "PQfname", pq.fname) &&
           resolve(library, "PQftype", pq.ftype) && resolve(library, "PQgetisnull", pq.getisnull) &&
           resolve(library, "PQgetvalue", pq.getvalue) && resolve(library, "PQgetlength", pq.getlength) &&
           resolve(library, "PQsocket", pq.socket) && resolve(library, "PQgetCancel", pq.getCancel) &&
           resolve(library, "PQcancel", pq.cancel) && resolve(library, "PQfreeCancel", pq.freeCancel);
}

} // namespace

const LibPq *libPq()
{
    static LibPq functions;
    // resolved becomes true only after every symbol was found, so a call made before libpq is
    // loaded, or one that fails, is tried again on the next call.
    static bool resolved = false;
    if (resolved)
        return &functions;
    // Only a libpq that is already loaded (by Qt's QPSQL driver); never loads one.
    void *library = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    // The reference stays: the functions must outlive any unloading of the driver.
    resolved = resolveAll(library, functions);
    return resolved ? &functions : nullptr;
}
