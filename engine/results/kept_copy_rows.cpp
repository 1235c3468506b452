/*
 * Reads a result database's records of what a scan saw, for a delete run: a session's root path,
 * the size and time recorded for one file item, and a group's file, folder or cloud members. Each
 * KeptCopyRows object wraps a connection it does not open or close. Three of the lookups keep
 * their prepared statements in members across calls, and the other two prepare a fresh statement
 * each call. Member reads append to the caller's vector and report only whether every row was
 * read.
 */
#include "results/kept_copy_rows.h"

#include <sqlite3.h>

namespace DP {
namespace {

constexpr const char* kSessionRootSql = "SELECT root_path FROM scan_sessions WHERE session_id = ?;";
// The item's own mtime wins, and the shared `files` row's time is used only when the item holds
// NULL.
constexpr const char* kRecordedFileSql =
    "SELECT i.total_size_bytes, COALESCE(i.mtime, f.mtime) FROM result_group_items i "
    "JOIN files f ON f.id = i.entity_file_id WHERE i.session_id = ? AND i.group_type = ? AND "
    "i.group_id = ? AND i.item_index = ? AND i.item_kind = 'file' AND i.entity_file_id = ?;";
constexpr const char* kFileMembersSql =
    "SELECT i.item_index, f.path, i.total_size_bytes, COALESCE(i.mtime, f.mtime) FROM result_group_items i "
    "JOIN files f ON f.id = i.entity_file_id WHERE i.session_id = ? AND "
    "i.group_type = ? AND i.group_id = ? AND i.item_kind = 'file';";
// The two zero columns fill a folder member's Recorded fields.
constexpr const char* kFolderMembersSql =
    "SELECT item_index, folder_name_utf8, 0, 0 FROM result_group_items WHERE session_id = ? "
    "AND group_type = ? AND group_id = ? AND item_kind = 'folder' AND folder_name_utf8 <> '';";

constexpr const char* kCloudMembersSql =
    "SELECT i.group_id, i.item_index, c.provider, c.account_id, c.file_id FROM result_group_items i "
    "JOIN cloud_files c ON c.id = i.entity_file_id WHERE i.session_id = ? AND i.group_type = ? AND "
    "i.item_kind = 'file' AND i.source_type = 'cloud';";

std::string CStringColumn(sqlite3_stmt* stmt, int column) {
    // A NULL column becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? text : "";
}

// Prepared at its first use and reused after; null when it cannot be prepared.
sqlite3_stmt* Reused(sqlite3* db, SqliteStatement& stmt, const char* sql) {
    // A failed prepare leaves `stmt` empty, so the next call tries to prepare again. sqlite3_reset
    // keeps earlier bindings, but every caller rebinds all parameters.
    if (!stmt)
        stmt = PrepareStatement(db, sql);
    else
        sqlite3_reset(stmt.get());
    return stmt.get();
}

bool ReadMembers(sqlite3_stmt* stmt, std::int64_t sessionId, int groupType, std::int64_t groupId,
                 std::vector<KeptCopyRows::Member>* members) {
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, sessionId);
    sqlite3_bind_int(stmt, 2, groupType);
    sqlite3_bind_int64(stmt, 3, groupId);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        members->push_back({sqlite3_column_int64(stmt, 0),
                            CStringColumn(stmt, 1),
                            {sqlite3_column_int64(stmt, 2), sqlite3_column_int64(stmt, 3)}});
    // False on a step error. Rows read before it stay in *members.
    return rc == SQLITE_DONE;
}

}  // namespace

KeptCopyRows::KeptCopyRows(sqlite3* db) : db_(db) {}

std::string KeptCopyRows::SessionRootPath(std::int64_t sessionId) const {
    // Prepared anew on each call and finalized on return.
    SqliteStatement stmt = PrepareStatement(db_, kSessionRootSql);
    if (!stmt)
        return {};
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    return sqlite3_step(stmt.get()) == SQLITE_ROW ? CStringColumn(stmt.get(), 0) : "";
}

bool KeptCopyRows::RecordedFile(std::int64_t sessionId, int groupType, std::int64_t groupId,
                                std::int64_t itemIndex, std::int64_t fileId, Recorded* recorded) {
    sqlite3_stmt* stmt = Reused(db_, recorded_, kRecordedFileSql);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 1, sessionId);
    sqlite3_bind_int(stmt, 2, groupType);
    sqlite3_bind_int64(stmt, 3, groupId);
    sqlite3_bind_int64(stmt, 4, itemIndex);
    sqlite3_bind_int64(stmt, 5, fileId);
    // No row and a step error both return false, and *recorded is left unchanged.
    if (sqlite3_step(stmt) != SQLITE_ROW)
        return false;
    *recorded = {sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)};
    return true;
}

bool KeptCopyRows::FileMembers(std::int64_t sessionId, int groupType, std::int64_t groupId,
                               std::vector<Member>* members) {
    return ReadMembers(Reused(db_, files_, kFileMembersSql), sessionId, groupType, groupId, members);
}

bool KeptCopyRows::FolderMembers(std::int64_t sessionId, int groupType, std::int64_t groupId,
                                 std::vector<Member>* members) {
    return ReadMembers(Reused(db_, folders_, kFolderMembersSql), sessionId, groupType, groupId, members);
}

bool KeptCopyRows::CloudFileMembers(std::int64_t sessionId, int groupType,
                                    std::vector<CloudMember>* members) {
    // Not kept across calls, unlike the group lookups; it covers every group of the session and
    // type in one pass.
    SqliteStatement stmt = PrepareStatement(db_, kCloudMembersSql);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_int(stmt.get(), 2, groupType);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        members->push_back({sqlite3_column_int64(stmt.get(), 0), sqlite3_column_int64(stmt.get(), 1),
                            CStringColumn(stmt.get(), 2), CStringColumn(stmt.get(), 3),
                            CStringColumn(stmt.get(), 4)});
    return rc == SQLITE_DONE;
}

}  // namespace DP
