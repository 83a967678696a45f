// libpq, loaded the first time the PostgreSQL engine calls it. The program does not link
// to libpq: a desk on SQLite or ODBC never maps it, nor its TLS, Kerberos and LDAP stacks,
// whose loading and relocation were a large share of the time to the first window.
//
// Each libpq function the engine calls is defined here under its own name and forwards to
// the library's own, which the first call loads (dlopen of its run-time name, every
// function looked up at once). A library that cannot be loaded, or that lacks one of the
// functions, fails that first call with EDatabaseError; the engine's first call is made by
// connect(), which reports it like any failure to connect. A program that links libpq
// itself (the tests' and the benchmark's checkers) reaches the same library through here.
//
// A libpq function the engine starts to call needs its line below; without it the
// program does not link.

#include "ConnectionHint.h"
#include "Exceptions.h"

#include <QCoreApplication>
#include <dlfcn.h>
#include <libpq-fe.h>

// Every function of libpq that the engine calls: its result, name, parameters and the
// arguments that pass them on.
// clang-format off
#if CADASTRO_LIBPQ_CHUNKED_ROWS
#define CADASTRO_LIBPQ_CHUNK_FUNCTIONS(X) X(int, PQsetChunkedRowsMode, (PGconn *c, int rows), (c, rows))
#else
#define CADASTRO_LIBPQ_CHUNK_FUNCTIONS(X)
#endif
// libpq 17's cancel requests, encrypted like the session they cancel.
#ifdef LIBPQ_HAS_ASYNC_CANCEL
#define CADASTRO_LIBPQ_CANCEL_FUNCTIONS(X) \
    X(PGcancelConn *, PQcancelCreate, (PGconn *c), (c)) \
    X(int, PQcancelStart, (PGcancelConn *c), (c)) \
    X(int, PQcancelBlocking, (PGcancelConn *c), (c)) \
    X(PostgresPollingStatusType, PQcancelPoll, (PGcancelConn *c), (c)) \
    X(ConnStatusType, PQcancelStatus, (const PGcancelConn *c), (c)) \
    X(int, PQcancelSocket, (const PGcancelConn *c), (c)) \
    X(char *, PQcancelErrorMessage, (const PGcancelConn *c), (c)) \
    X(void, PQcancelReset, (PGcancelConn *c), (c)) \
    X(void, PQcancelFinish, (PGcancelConn *c), (c))
#else
#define CADASTRO_LIBPQ_CANCEL_FUNCTIONS(X)
#endif
#define CADASTRO_LIBPQ_FUNCTIONS(X) \
    CADASTRO_LIBPQ_CHUNK_FUNCTIONS(X) \
    CADASTRO_LIBPQ_CANCEL_FUNCTIONS(X) \
    X(PGconn *, PQconnectStartParams, (const char *const *k, const char *const *v, int e), (k, v, e)) \
    X(PostgresPollingStatusType, PQconnectPoll, (PGconn *c), (c)) \
    X(void, PQfinish, (PGconn *c), (c)) \
    X(PGcancel *, PQgetCancel, (PGconn *c), (c)) \
    X(void, PQfreeCancel, (PGcancel *c), (c)) \
    X(int, PQcancel, (PGcancel *c, char *buffer, int size), (c, buffer, size)) \
    X(ConnStatusType, PQstatus, (const PGconn *c), (c)) \
    X(PGTransactionStatusType, PQtransactionStatus, (const PGconn *c), (c)) \
    X(char *, PQerrorMessage, (const PGconn *c), (c)) \
    X(const char *, PQparameterStatus, (const PGconn *c, const char *name), (c, name)) \
    X(int, PQsocket, (const PGconn *c), (c)) \
    X(int, PQbackendPID, (const PGconn *c), (c)) \
    X(PGnotify *, PQnotifies, (PGconn *c), (c)) \
    X(void, PQfreemem, (void *p), (p)) \
    X(PGpipelineStatus, PQpipelineStatus, (const PGconn *c), (c)) \
    X(PQnoticeReceiver, PQsetNoticeReceiver, (PGconn *c, PQnoticeReceiver r, void *a), (c, r, a)) \
    X(int, PQsendQueryParams, (PGconn *c, const char *q, int n, const Oid *t, const char *const *v, \
                               const int *l, const int *f, int r), (c, q, n, t, v, l, f, r)) \
    X(int, PQsetSingleRowMode, (PGconn *c), (c)) \
    X(PGresult *, PQgetResult, (PGconn *c), (c)) \
    X(int, PQisBusy, (PGconn *c), (c)) \
    X(int, PQconsumeInput, (PGconn *c), (c)) \
    X(int, PQenterPipelineMode, (PGconn *c), (c)) \
    X(int, PQexitPipelineMode, (PGconn *c), (c)) \
    X(int, PQpipelineSync, (PGconn *c), (c)) \
    X(int, PQsetnonblocking, (PGconn *c, int arg), (c, arg)) \
    X(int, PQflush, (PGconn *c), (c)) \
    X(ExecStatusType, PQresultStatus, (const PGresult *r), (r)) \
    X(char *, PQresultErrorMessage, (const PGresult *r), (r)) \
    X(char *, PQresultErrorField, (const PGresult *r, int code), (r, code)) \
    X(int, PQntuples, (const PGresult *r), (r)) \
    X(int, PQnfields, (const PGresult *r), (r)) \
    X(char *, PQfname, (const PGresult *r, int field), (r, field)) \
    X(Oid, PQftype, (const PGresult *r, int field), (r, field)) \
    X(char *, PQcmdStatus, (PGresult *r), (r)) \
    X(char *, PQcmdTuples, (PGresult *r), (r)) \
    X(char *, PQgetvalue, (const PGresult *r, int row, int field), (r, row, field)) \
    X(int, PQgetlength, (const PGresult *r, int row, int field), (r, row, field)) \
    X(int, PQgetisnull, (const PGresult *r, int row, int field), (r, row, field)) \
    X(void, PQclear, (PGresult *r), (r)) \
    X(int, PQlibVersion, (), ())
// clang-format on

namespace
{

// libpq's run-time name (its soname, the same since PostgreSQL 8.0).
constexpr const char *libpqName = "libpq.so.5";

// clang-format off
#define CADASTRO_LIBPQ_POINTER(Result, name, parameters, arguments) decltype(&::name) name = nullptr;
struct Libpq {
    CADASTRO_LIBPQ_FUNCTIONS(CADASTRO_LIBPQ_POINTER)
};
#undef CADASTRO_LIBPQ_POINTER
// clang-format on

[[noreturn]] void notLoaded(const QString &reason)
{
    throw EDatabaseError(QCoreApplication::translate("PostgresEngine", libpqNotLoadedText)
                             .arg(QString::fromLatin1(libpqName), reason));
}

template <class Function> void lookUp(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        notLoaded(QString::fromLatin1(name));
}

Libpq load()
{
    // Never closed: results and connections may outlive any one engine.
    void *library = dlopen(libpqName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        notLoaded(QString::fromLocal8Bit(dlerror()));
    Libpq functions;
    // clang-format off
#define CADASTRO_LIBPQ_LOOK_UP(Result, name, parameters, arguments) lookUp(library, functions.name, #name);
    CADASTRO_LIBPQ_FUNCTIONS(CADASTRO_LIBPQ_LOOK_UP)
#undef CADASTRO_LIBPQ_LOOK_UP
    // clang-format on
    return functions;
}

// Loaded once, by the first call from any thread; a failed load is tried again next time.
const Libpq &libpq()
{
    static const Libpq functions = load();
    return functions;
}

} // namespace

// clang-format off
#define CADASTRO_LIBPQ_FORWARD(Result, name, parameters, arguments) \
    extern "C" Result name parameters { return libpq().name arguments; }
CADASTRO_LIBPQ_FUNCTIONS(CADASTRO_LIBPQ_FORWARD)
#undef CADASTRO_LIBPQ_FORWARD
// clang-format on
