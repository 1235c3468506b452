#pragma once

// Steps every result-service read and write begins with: choosing the connection and preparing a
// statement, each failing with the error record filled.

#include <cstdint>
#include <string>

#include "core/sqlite_access.h"
#include "deruravad/dpui_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace DP {

inline constexpr const char* kDatabaseNotOpen = "database is not open";

// The handle `db` points to when there is one, else the thread's query connection; null with DbError
// "database is not open" when neither is open.
sqlite3* QueryConnection(sqlite3* const* db, DpuiError* error);
// The thread's connections, or null with DbError "database is not open".
sqlite3* RequireCurrentQueryDb(DpuiError* error);
sqlite3* RequireCurrentMutationDb(DpuiError* error);

struct SessionSource;

// The first steps of a page query: an output is required ("items output is null"), then the connection
// (QueryConnection), then the session's source. Null when one of them failed.
sqlite3* StartPageQuery(sqlite3* const* db, bool hasOutput, int64_t sessionId, SessionSource* source,
                        DpuiError* error);

// The prepared statement, or null with DbError `message` and SQLite's text.
SqliteStatement PrepareOrFail(sqlite3* db, const char* sql, const char* message, DpuiError* error);
inline SqliteStatement PrepareOrFail(sqlite3* db, const std::string& sql, const char* message,
                                     DpuiError* error) {
    return PrepareOrFail(db, sql.c_str(), message, error);
}

// One step of a lookup that wants a single row: true on a row; false with NotFound `notFound` (empty
// detail) when the query finished without one, or DbError `failed` with SQLite's text when the step failed.
bool StepForRow(sqlite3* db, sqlite3_stmt* stmt, const char* failed, const char* notFound, DpuiError* error);

// True when the schema was read and lists no table `table`: a database without results yet (new, or
// holding only accounts). False when the table is there or the schema cannot be read.
bool TableIsMissing(sqlite3* db, const char* table);

}  // namespace DP
