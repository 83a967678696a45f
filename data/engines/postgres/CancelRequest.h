#pragma once
// Asking the server to stop a session's running statement, before the session is closed:
// a connection pooler drops the cancel of a client that is gone, and the server would go
// on with the statement.
//
// With libpq 17 or newer the request goes from the calling thread, without blocking
// (PQcancelCreate, PQcancelStart, PQcancelPoll), encrypted when the session is. Before,
// PQcancel blocks until the server took the request, which a frozen server may never do:
// it runs on a helper thread of its own, at most cancelHelperLimit of them alive at once
// (a request beyond that is skipped: closing the session ends the statement on the
// server too, once the server answers again).
//
// Either way the caller waits for the server to take the request at most
// cancelAnswerWait, and closes the session afterwards.

#include <chrono>

struct pg_conn; // libpq's PGconn

inline constexpr std::chrono::seconds cancelAnswerWait{1};
inline constexpr int cancelHelperLimit = 4;

void cancelRunningStatement(pg_conn *connection) noexcept;
