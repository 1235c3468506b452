#pragma once

// Small statement helpers shared by the result-database writers (file rows,
// result sessions, result saving). Not part of the engine's interface.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "core/dp_log_manager.h"
#include "core/sqlite_access.h"

namespace DP::ResultDbDetail {

inline std::string ErrorText(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "";
}

// One sqlite3_exec without retry.
inline bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Binds a copy of the text (an empty view binds '' rather than NULL).
inline void BindText(sqlite3_stmt* stmt, int index, std::string_view text) {
    sqlite3_bind_text(stmt, index, text.data() ? text.data() : "", static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

// The current time as CURRENT_TIMESTAMP writes it ("YYYY-MM-DD HH:MM:SS", UTC). Taken once for a batch of
// rows: SQLite formats CURRENT_TIMESTAMP again for every row that names it.
inline std::string CurrentTimestampText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const std::size_t size = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
    return std::string(text, size);
}

// Binds the text without copying: it must stay unchanged until the statement is reset.
inline void BindTextNoCopy(sqlite3_stmt* stmt, int index, std::string_view text) {
    sqlite3_bind_text(stmt, index, text.data() ? text.data() : "", static_cast<int>(text.size()),
                      SQLITE_STATIC);
}

inline std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text)
        return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

inline void ResetStatement(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

// "?, ?, ?" style lists and repeated row groups for multi-row statements.
inline std::string RepeatJoined(std::string_view part, size_t count, std::string_view separator) {
    std::string text;
    text.reserve(count * (part.size() + separator.size()));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text.append(separator);
        text.append(part);
    }
    return text;
}

// Statements of multi-row chunks: the one of a full chunk is prepared once and reset for each use, the
// shorter last chunk gets its own. `makeSql(rows)` gives the text for a chunk of `rows` rows.
class ChunkStatements {
public:
    explicit ChunkStatements(size_t fullRows) : fullRows_(fullRows) {}

    template <typename MakeSql>
    sqlite3_stmt* For(sqlite3* db, size_t rows, MakeSql makeSql) {
        if (rows == fullRows_ && full_) {
            ResetStatement(full_.get());
            return full_.get();
        }
        SqliteStatement& stmt = rows == fullRows_ ? full_ : tail_;
        stmt = PrepareStatement(db, std::string(makeSql(rows)).c_str());
        return stmt.get();
    }

private:
    size_t fullRows_;
    SqliteStatement full_;
    SqliteStatement tail_;
};

// Writes `count` rows with statements of up to `rowsPerStatement` rows each: `head` followed by `rowText`
// repeated. The rows of one statement share its open table and index cursors, which single-row
// statements would open and position again for every row. `bindRow(stmt, firstParameter, row)` binds the
// row of that index; `afterStatement(rowsWritten)` runs after each statement, and false from it stops
// the writing (the call then returns false).
template <typename BindRow, typename AfterStatement>
bool InsertRowsChunked(sqlite3* db, std::string_view head, std::string_view rowText, int paramsPerRow,
                       size_t count, size_t rowsPerStatement, BindRow bindRow,
                       AfterStatement afterStatement) {
    ChunkStatements statements(rowsPerStatement);
    for (size_t begin = 0; begin < count; begin += rowsPerStatement) {
        const size_t rows = std::min(rowsPerStatement, count - begin);
        sqlite3_stmt* stmt = statements.For(db, rows, [&](size_t n) {
            std::string sql(head);
            sql += RepeatJoined(rowText, n, ", ");
            sql += ';';
            return sql;
        });
        if (!stmt)
            return false;
        for (size_t k = 0; k < rows; ++k)
            bindRow(stmt, static_cast<int>(k) * paramsPerRow + 1, begin + k);
        if (StepWithBusyRetry(db, stmt, "insert rows") != SQLITE_DONE || !afterStatement(begin + rows))
            return false;
    }
    return true;
}

// The last element of a path as std::filesystem::path::filename() gives it on this OS: the text after
// the last '/', empty after a trailing '/'.
inline std::string FileNamePart(std::string_view pathUtf8) {
    const size_t slash = pathUtf8.rfind('/');
    return std::string(slash == std::string_view::npos ? pathUtf8 : pathUtf8.substr(slash + 1));
}

}  // namespace DP::ResultDbDetail
