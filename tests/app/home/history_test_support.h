/*
 * Builds result databases for the history tests. MakeResultDb runs a real duplicate scan of a
 * generated three-file tree, so the database has the engine's own schema and one session.
 * AddSession then inserts further scan_sessions rows through Exec, with text values escaped by
 * Quote. UtcText gives the timestamp text those rows use, and SessionCount reads the number of
 * sessions back.
 */
#pragma once

// Result databases for the history tests: one real scan of a generated tree makes the database, and
// further session rows are written beside its session.
#include <sqlite3.h>

#include <QDateTime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "deruravad/run_interface.h"
#include "scan_home_test_support.h"

namespace hometest {

// The defaults describe a completed duplicate scan with 3 matched files in 1 group. The other
// columns are fixed by AddSession.
struct SessionRow {
    std::string status = "completed";
    int64_t matched = 3;
    int64_t groups = 1;
    std::string root = "/data/Photos";
    std::string updatedAt;  // "YYYY-MM-DD HH:MM:SS" UTC; empty: now
    std::string mode = "duplicate";
};

// Converts to UTC before formatting, so a local time and its UTC form give the same text.
inline std::string UtcText(const QDateTime& utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// A result database made by a real duplicate scan of three files (one session with one group).
inline void MakeResultDb(const fs::path& db) {
    dptest::TempDir tree;
    MakeThreeFiles(tree.path());
    fs::create_directories(db.parent_path());
    // The strings are kept in locals so that the c_str pointers stored in the options stay valid
    // through the run call.
    const std::string root = tree.path().string(), dbText = db.string(), logs = (db.parent_path() / "logs").string();
    DP::DeruravadRunOptions o;
    DP::DeruravadInitRunOptions(&o);
    o.mode = "duplicate";
    o.root = root.c_str();
    o.db_path = dbText.c_str();
    o.report_path = "";
    o.log_dir = logs.c_str();
    DP::DeruravadRunResult result{};
    // A nonzero return becomes an exception carrying the engine's message.
    if (DP::DeruravadRunWithContext(nullptr, &o, &result, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("scan failed: ") + result.message);
}

// Opens a new connection for each call. The error text is copied, then freed, and the handle is
// closed before any throw, so a failing statement leaves nothing open.
inline void Exec(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK)
        throw std::runtime_error("open " + db.string());
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(handle);
    if (rc != SQLITE_OK)
        throw std::runtime_error(message + " in " + sql);
}

// Wraps the text in single quotes and doubles each quote inside it: it's becomes 'it''s'.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

inline void AddSession(const fs::path& db, const SessionRow& row) {
    // An empty updatedAt means now. The same value fills both created_at and updated_at. The
    // scanned count (10), the byte total (4096) and the elapsed time (1500 ms) are the same for
    // every added row.
    const std::string updated = row.updatedAt.empty() ? UtcText(QDateTime::currentDateTimeUtc()) : row.updatedAt;
    Exec(db, "INSERT INTO scan_sessions (mode, root_path, status, scanned_file_count, result_group_count, "
             "matched_file_count, matched_total_bytes, created_at, updated_at, elapsed_ms) VALUES (" +
                 Quote(row.mode) + "," + Quote(row.root) + "," + Quote(row.status) + ",10," +
                 std::to_string(row.groups) + "," + std::to_string(row.matched) + ",4096," + Quote(updated) + "," +
                 Quote(updated) + ",1500);");
}

inline int64_t SessionCount(const fs::path& db) {
    // Takes the first cell of the first row that Rows returns.
    return std::stoll(Rows(db, "SELECT count(*) FROM scan_sessions;")[0][0]);
}

}  // namespace hometest
