// Cloud groups written as result groups of a result session, each member resolved to its cloud_files row.
#include <sqlite3.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/file_category_service.h"
#include "core/result_db_detail.h"
#include "core/result_group_records.h"
#include "core/result_saving.h"

namespace DP {
namespace {

using namespace ResultDbDetail;

// Finds a member's row by its full identity, only among rows of the lookup scan session still in
// the 'normal' state. Both lookups return the same seven columns in the same order (id, file_id,
// thumbnail, display path, extension, mime type, file name), so columns 0 to 6 are read the same
// way whichever one ran.
constexpr const char* kLookupByIdentitySql =
    "SELECT id, file_id, thumbnail_cache_path_utf8, display_path_utf8, extension, mime_type, file_name FROM "
    "cloud_files WHERE last_seen_scan_session_id = ? AND file_state = 'normal' AND provider = ? AND account_id = ? "
    "AND root_id = ? AND file_id = ? LIMIT 1;";
// The file-name match is literal: "%", "_" and "\" of the name are escaped.
constexpr const char* kLookupByPathSql =
    "SELECT id, file_id, thumbnail_cache_path_utf8, display_path_utf8, extension, mime_type, file_name FROM "
    "cloud_files WHERE last_seen_scan_session_id = ? AND file_state = 'normal' AND (display_path_utf8 = ? OR "
    "cloud_path_utf8 = ? OR thumbnail_cache_path_utf8 LIKE '%' || ? ESCAPE '\\') LIMIT 1;";
// The nine placeholders take session, type number, group id, category, member count, size sum,
// cover row id, cover path and title. The state and both timestamps are fixed by the statement.
constexpr const char* kGroupInsertSql =
    "INSERT INTO result_groups(session_id, group_type, group_id, category, item_count, total_size_bytes, "
    "cover_file_id, cover_path_utf8, cover_title, group_state, created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, "
    "?, ?, 'active', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP);";
// Cloud rows: the result services and the delete engine tell them from local files by their source type.
constexpr const char* kItemInsertSql =
    "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, source_type, "
    "entity_file_id, "
    "score, is_ignored, is_selected_for_delete) VALUES(?, ?, ?, ?, 'cloud', ?, ?, 0, 0);";

// A group member after lookup: the cloud_files row it resolved to and the display path used for
// its mapping. It also holds a non-owning pointer back into the caller's groups, read later for
// the score, so it is valid only during the call.
struct ResolvedMember {
    std::string displayPath;
    // Stays 0 only in a default object; a member is kept only when its looked-up id is at least 1.
    std::int64_t cloudFileId = 0;
    const DPFileRecord* member = nullptr;
};

// One group ready to write. Category, cover path and title come from the first member that
// resolved, and sizeSum adds the caller's size of every resolved member.
struct PreparedGroup {
    std::string category;
    std::string coverPath;
    std::string title;
    std::vector<ResolvedMember> members;
    std::uint64_t sizeSum = 0;
};

// Puts a backslash before each LIKE wildcard and before a backslash itself, to match the ESCAPE
// '\' of the path lookup. For example "a_b%.jpg" becomes "a\_b\%.jpg".
std::string EscapeLike(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The part after the last "/" or "\".
std::string MemberFileName(const DPFileRecord& member) {
    // Prefers the thumbnail path over the main path. For example the thumbnail "cache/x/p.jpg"
    // yields "p.jpg", which the lookup then matches against the end of thumbnail_cache_path_utf8.
    const std::string& path = member.thumbnailPath.empty() ? member.path : member.thumbnailPath;
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The MIME type takes precedence over the extension: "IMAGE/PNG" lowercases to "image/png" and
// gives "image" whatever the extension is. An empty or non-image type leaves the choice to the
// extension.
std::string CategoryOf(const std::string& extension, const std::string& mimeType) {
    const std::string mime = CommonUnit::ToLowerAscii(mimeType);
    if (mime.size() >= 6 && mime.rfind("image/", 0) == 0)
        return "image";
    return FileCategoryService::GetCategoryString(extension);
}

// All four parts must be non-empty; if any one is missing, the member goes to the path lookup.
bool HasIdentity(const DPFileRecord& m) {
    return !m.provider.empty() && !m.accountId.empty() && !m.rootId.empty() && !m.fileId.empty();
}

}  // namespace

// Resolves every member to a cloud_files row while holding the manager mutex, then registers the
// resolved rows as scan file mappings. Then, inside one transaction, it deletes the old groups of
// this session and type and inserts the new ones. It logs and returns false at the first failure.
bool DpCloudDatabaseManager::ReplaceResultGroups(std::int64_t resultSessionId, const std::string& groupType,
                                                 float threshold, const std::vector<SimilarImageGroup>& groups,
                                                 std::int64_t cloudScanSessionId) {
    std::lock_guard lock(mutex_);
    // Rows are looked up in the cloud scan session when a positive one is given; otherwise the
    // result session id itself is used as the scan session id.
    const std::int64_t lookupSession = cloudScanSessionId > 0 ? cloudScanSessionId : resultSessionId;
    // "similar" maps to 1 and every other type string maps to 0, so all other types share the same
    // rows.
    const int groupTypeNumber = groupType == "similar" ? 1 : 0;

    std::vector<PreparedGroup> prepared;
    std::vector<SavedFileMapping> mappings;
    {
        // Each lookup statement is prepared once and rebound for every member.
        const SqliteStatement byIdentity = PrepareStatement(db_, kLookupByIdentitySql);
        const SqliteStatement byPath = PrepareStatement(db_, kLookupByPathSql);
        if (!byIdentity || !byPath) {
            LogError("ReplaceCloudResultGroups lookup prepare failed: {}", ErrorText(db_));
            return false;
        }
        // Holds the row ids already added to mappings. A row that appears in several groups is
        // mapped only once, but it still becomes an item in each group.
        std::unordered_set<std::int64_t> mapped;
        for (const SimilarImageGroup& group : groups) {
            PreparedGroup pg;
            for (const DPFileRecord& member : group.files) {
                const std::string& mainPath = member.path;
                // A member that carries its identity is its row; the path is only a fallback, since equal
                // display paths of two roots would pick either row.
                sqlite3_stmt* stmt = HasIdentity(member) ? byIdentity.get() : byPath.get();
                sqlite3_bind_int64(stmt, 1, lookupSession);
                if (stmt == byIdentity.get()) {
                    BindText(stmt, 2, member.provider);
                    BindText(stmt, 3, member.accountId);
                    BindText(stmt, 4, member.rootId);
                    BindText(stmt, 5, member.fileId);
                } else {
                    // The main path is tried against both the display and cloud path columns. The
                    // escaped file name is tried as a suffix of the thumbnail cache path.
                    BindText(stmt, 2, mainPath);
                    BindText(stmt, 3, mainPath);
                    BindText(stmt, 4, EscapeLike(MemberFileName(member)));
                }
                // A row with an id below 1 counts as a miss. A missed member is logged and
                // dropped, so item_count and sizeSum count only resolved members.
                const bool found = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int64(stmt, 0) >= 1;
                if (!found) {
                    LogWarn("ReplaceCloudResultGroups lookup miss session_id={} path={}", lookupSession, mainPath);
                    // Reset before continuing, so the statement can be rebound for the next
                    // member.
                    ResetStatement(stmt);
                    continue;
                }
                const std::int64_t id = sqlite3_column_int64(stmt, 0);
                // When the row has no display path, the caller's path is used instead.
                std::string display = ColumnText(stmt, 3);
                if (display.empty())
                    display = mainPath;
                // Only the first resolved member sets the group's metadata. For example, with
                // members A (a miss), B and C, B supplies the category, cover and title.
                if (pg.members.empty()) {
                    pg.category = CategoryOf(ColumnText(stmt, 4), ColumnText(stmt, 5));
                    const std::string thumbnail = ColumnText(stmt, 2);
                    pg.coverPath = thumbnail.empty() ? display : thumbnail;
                    pg.title = ColumnText(stmt, 6);
                }
                pg.sizeSum += member.size;
                if (mapped.insert(id).second)
                    mappings.push_back({display, id, 0});
                // display is moved only after the mapping above has copied it.
                pg.members.push_back({std::move(display), id, &member});
                ResetStatement(stmt);
            }
            // A group with no resolved member is not kept, so it takes no group id below.
            if (!pg.members.empty())
                prepared.push_back(std::move(pg));
        }
    }
    SaveScanFilesResult saved;
    // Mappings are written by this separate call before the transaction below is begun.
    if (!ResultDbOps::insertScanFileMappings(db_, resultSessionId, mappings, "cloud", "cloud", &saved, nullptr)) {
        LogError("ReplaceCloudResultGroups scan_files mapping failed: {}", ErrorText(db_));
        return false;
    }

    ScopedTransaction transaction(db_, kDeferredTransaction);
    if (const TransactionStep begun = transaction.Begin(); !begun) {
        LogError("ReplaceCloudResultGroups begin failed: {}", begun.message);
        return false;
    }
    const std::string session = std::to_string(resultSessionId);
    const std::string type = std::to_string(groupTypeNumber);
    // Clears the previous rows of this session and type: every item, but only groups whose
    // category is not 'folder'. A NULL category counts as non-folder.
    for (const std::string& sql :
         {"DELETE FROM result_group_items WHERE session_id = " + session + " AND group_type = '" + type + "';",
          "DELETE FROM result_groups WHERE session_id = " + session + " AND group_type = '" + type +
              "' AND (category <> 'folder' OR category IS NULL);"}) {
        if (!Exec(db_, sql.c_str())) {
            LogError("ReplaceCloudResultGroups exec failed: {} sql={}", ErrorText(db_), sql);
            return false;
        }
    }
    std::int32_t written = 0;
    {
        const SqliteStatement groupInsert = PrepareStatement(db_, kGroupInsertSql);
        // The item statement is prepared only if the group statement succeeded.
        const SqliteStatement itemInsert = groupInsert ? PrepareStatement(db_, kItemInsertSql) : SqliteStatement();
        if (!groupInsert || !itemInsert) {
            LogError("ReplaceCloudResultGroups prepare failed: {}", ErrorText(db_));
            return false;
        }
        // Group ids are numbered 1, 2, 3 and so on over the written groups, starting again at 1 on
        // each call.
        std::int32_t groupId = 1;
        for (const PreparedGroup& pg : prepared) {
            // Each member keeps the row it resolved to (two rows may share a display path).
            const std::int64_t coverId = pg.members.front().cloudFileId;
            sqlite3_bind_int64(groupInsert.get(), 1, resultSessionId);
            sqlite3_bind_int(groupInsert.get(), 2, groupTypeNumber);
            sqlite3_bind_int(groupInsert.get(), 3, groupId);
            BindText(groupInsert.get(), 4, pg.category);
            sqlite3_bind_int(groupInsert.get(), 5, static_cast<int>(pg.members.size()));
            sqlite3_bind_int64(groupInsert.get(), 6, static_cast<std::int64_t>(pg.sizeSum));
            sqlite3_bind_int64(groupInsert.get(), 7, coverId);
            BindText(groupInsert.get(), 8, pg.coverPath);
            BindText(groupInsert.get(), 9, pg.title);
            if (sqlite3_step(groupInsert.get()) != SQLITE_DONE) {
                LogError("ReplaceCloudResultGroups group insert failed: {}", ErrorText(db_));
                return false;
            }
            ResetStatement(groupInsert.get());
            // item_index follows member order within the group and starts at 0.
            int index = 0;
            for (const ResolvedMember& m : pg.members) {
                sqlite3_bind_int64(itemInsert.get(), 1, resultSessionId);
                sqlite3_bind_int(itemInsert.get(), 2, groupTypeNumber);
                sqlite3_bind_int(itemInsert.get(), 3, groupId);
                sqlite3_bind_int(itemInsert.get(), 4, index++);
                sqlite3_bind_int64(itemInsert.get(), 5, m.cloudFileId);
                sqlite3_bind_double(itemInsert.get(), 6, m.member->score);
                if (sqlite3_step(itemInsert.get()) != SQLITE_DONE) {
                    LogError("ReplaceCloudResultGroups item insert failed: {}", ErrorText(db_));
                    return false;
                }
                ResetStatement(itemInsert.get());
            }
            ++groupId;
            // Counts inserted groups; it is only reported in the log line, next to the threshold.
            ++written;
        }
    }
    if (const TransactionStep committed = transaction.Commit(); !committed) {
        LogError("ReplaceCloudResultGroups commit failed: {}", committed.message);
        return false;
    }
    LogInfo("[Phase2][cloud_groups] session_id={} group_type={} groups={} threshold={}", resultSessionId, groupType,
            written, threshold);
    return true;
}

}  // namespace DP
