// The result schema step, and the program's ignored paths and folder priority rules, written to the result
// database before a scan.

#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/database_schema.h"
#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "deruravad/dpui_facade_service.h"
#include "results/db_slots.h"
#include "results/db_write_coordinator.h"
#include "results/facade_call.h"
#include "results/query_support.h"

namespace DP {
namespace {

using ResultDbDetail::BindText;
using ResultDbDetail::ErrorText;
using ResultDbDetail::ResetStatement;

// A folder and its priority, as parsed from one settings entry.
struct FolderRule {
    std::string folder;
    int32_t priority = 0;
};

// The leading decimal number of the text (white space and one sign allowed); 0 without digits.
int32_t LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            value = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// An entry "priority<TAB>folder" splits at its first tab, so "5\t/data" gives folder /data with
// priority 5; an entry without a tab is the whole folder, with its 1-based position as priority.
FolderRule ParseFolderRule(const std::string& entry, int32_t position) {
    const size_t tab = entry.find('\t');
    if (tab == std::string::npos)
        return {entry, position};
    return {entry.substr(tab + 1), LeadingInteger(entry.substr(0, tab))};
}

// Runs SQL that returns no rows; the error detail is SQLite's message when one was returned, else
// the connection's error text, and the message buffer is freed either way.
bool ExecOrFail(sqlite3* db, const char* sql, const char* message, DpuiError* error) {
    char* raw = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &raw) == SQLITE_OK)
        return true;
    SetDpuiError(error, DpuiErrorCode::DbError, message, raw ? std::string(raw) : ErrorText(db));
    sqlite3_free(raw);
    return false;
}

// Replaces only the 'file_path' ignore rules, keeping other rule types, and then all folder
// priority rules. Empty paths are passed over, and OR IGNORE skips a row a table constraint
// rejects instead of failing. The first statement lives in its own block, so its handle ends with
// the ignore-rule loop and its name can be reused.
bool WriteSettings(sqlite3* db, const std::vector<std::string>& ignoredPaths,
                   const std::vector<std::string>& folderRules, DpuiError* error) {
    if (!ExecOrFail(db, "DELETE FROM ignore_rules WHERE rule_type = 'file_path';",
                    "delete ignore rules failed", error))
        return false;
    {
        auto insert = PrepareOrFail(
            db,
            "INSERT OR IGNORE INTO ignore_rules(rule_type, match_value, created_at, updated_at, is_enabled) "
            "VALUES('file_path', ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 1);",
            "prepare ignore rules insert failed", error);
        if (!insert)
            return false;
        for (const std::string& path : ignoredPaths) {
            if (path.empty())
                continue;
            BindText(insert.get(), 1, path);
            if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                SetDpuiError(error, DpuiErrorCode::DbError, "insert ignore rule failed", ErrorText(db));
                return false;
            }
            ResetStatement(insert.get());
        }
    }
    if (!ExecOrFail(db, "DELETE FROM folder_priority_rules;", "delete priority rules failed", error))
        return false;
    auto insert = PrepareOrFail(
        db,
        "INSERT INTO folder_priority_rules(folder_path_utf8, priority, is_enabled, created_at, updated_at) "
        "VALUES(?, ?, 1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP);",
        "prepare priority rules insert failed", error);
    if (!insert)
        return false;
    // position counts every entry, including those with their own priority, so "/a", "3\t/b", "/c"
    // get 1, 3 and 3.
    int32_t position = 0;
    for (const std::string& entry : folderRules) {
        const FolderRule rule = ParseFolderRule(entry, ++position);
        BindText(insert.get(), 1, rule.folder);
        sqlite3_bind_int(insert.get(), 2, rule.priority);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            SetDpuiError(error, DpuiErrorCode::DbError, "insert priority rule failed", ErrorText(db));
            return false;
        }
        ResetStatement(insert.get());
    }
    return true;
}

bool InitializeSchema(sqlite3* db, DpuiError* error) {
    if (DPDatabaseSchema::initialize(db))
        return true;
    SetDpuiError(error, DpuiErrorCode::DbError, "initialize result schema failed", ErrorText(db));
    return false;
}

}  // namespace

// Runs the schema initialization on the mutation connection and reports Ok explicitly on success.
bool DpuiFacadeService::InitializeResultSchema(DpuiError* error) const {
    return GuardedFacadeCall("InitializeResultSchema", error, [&] {
        return WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            if (!InitializeSchema(db, error))
                return false;
            SetDpuiError(error, DpuiErrorCode::Ok, "", "");
            return true;
        });
    });
}

// Initializes the schema first so the rule tables exist, then writes both rule sets as one action
// of DpuiDbWriteCoordinator on the same connection; a failing delete or insert ends the action
// with its error.
bool DpuiFacadeService::SyncSettingsToDb(const std::vector<std::string>& ignoredPaths,
                                         const std::vector<std::string>& folderRules,
                                         DpuiError* error) const {
    return GuardedFacadeCall("SyncSettingsToDb", error, [&] {
        return WithMutationDb(error, [&](sqlite3*, sqlite3* db) {
            if (!InitializeSchema(db, error))
                return false;
            DpuiDbWriteCoordinator coordinator(db);
            return coordinator.ExecuteWrite(
                "SyncSettingsToDb",
                [&](sqlite3* conn, DpuiError* actionError) {
                    return WriteSettings(conn, ignoredPaths, folderRules, actionError);
                },
                error);
        });
    });
}

}  // namespace DP
