/*
 * Chooses the SQLite connection a result query runs on, and wraps statement preparation and
 * single-row stepping so that each failure leaves a filled error record. A handle passed by the
 * caller is used before the thread's current query connection. All three resolvers go through one
 * null check, which reports the not-open error.
 */
#include "results/query_support.h"

#include "core/result_db_detail.h"
#include "results/db_slots.h"
#include "results/session_source.h"

namespace DP {
namespace {

sqlite3* OrNotOpen(sqlite3* db, DpuiError* error) {
    if (!db)
        SetDpuiError(error, DpuiErrorCode::DbError, kDatabaseNotOpen, "");
    return db;
}

}  // namespace

// A non-null pointer to a null handle also falls back. For example, `db` pointing at a nullptr
// uses CurrentQueryDb().
sqlite3* QueryConnection(sqlite3* const* db, DpuiError* error) {
    return OrNotOpen(db && *db ? *db : CurrentQueryDb(), error);
}

sqlite3* RequireCurrentQueryDb(DpuiError* error) {
    return OrNotOpen(CurrentQueryDb(), error);
}

sqlite3* RequireCurrentMutationDb(DpuiError* error) {
    return OrNotOpen(CurrentMutationDb(), error);
}

// The order matters: a missing output is reported before any connection lookup, and the session's
// source is resolved only once a connection exists.
sqlite3* StartPageQuery(sqlite3* const* db, bool hasOutput, int64_t sessionId, SessionSource* source,
                        DpuiError* error) {
    if (!hasOutput) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "items output is null", "");
        return nullptr;
    }
    sqlite3* connection = QueryConnection(db, error);
    if (!connection || !ResolveSessionSource(sessionId, source, error))
        return nullptr;
    return connection;
}

SqliteStatement PrepareOrFail(sqlite3* db, const char* sql, const char* message, DpuiError* error) {
    SqliteStatement stmt = PrepareStatement(db, sql);
    // PrepareStatement leaves the error record untouched, so the message and SQLite's text are
    // filled here.
    if (!stmt)
        SetDpuiError(error, DpuiErrorCode::DbError, message, ResultDbDetail::ErrorText(db));
    return stmt;
}

bool StepForRow(sqlite3* db, sqlite3_stmt* stmt, const char* failed, const char* notFound, DpuiError* error) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        SetDpuiError(error, DpuiErrorCode::NotFound, notFound, "");
    else
        SetDpuiError(error, DpuiErrorCode::DbError, failed, ResultDbDetail::ErrorText(db));
    return false;
}

bool TableIsMissing(sqlite3* db, const char* table) {
    SqliteStatement stmt =
        PrepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1;");
    if (!stmt)
        return false;
    ResultDbDetail::BindText(stmt.get(), 1, table);
    // Only DONE on the first step counts as missing. A found row gives false, and so does a failed
    // step.
    return sqlite3_step(stmt.get()) == SQLITE_DONE;
}

}  // namespace DP
