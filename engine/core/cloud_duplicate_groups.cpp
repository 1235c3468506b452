// Reads of cloud_files for a run: duplicate groups by provider hash, hash kind and size, and the image
// candidates of scopes and sessions.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cloud_database_manager.h"
#include "core/engine_log.h"
#include "core/result_db_detail.h"

namespace DP {
namespace {

using namespace ResultDbDetail;

// The column order is fixed because CollectGroups reads by index. The columns are 0 hash, 1 hash
// kind, 2 size, 3 display path, 4 extension, 5 mime type (not read), 6 thumbnail cache path, 7
// provider, 8 account and 9 file id.
#define DP_GROUP_SELECT                                                                                    \
    "SELECT provider_hash, provider_hash_kind, size_bytes, display_path_utf8, extension, mime_type,   "    \
    "thumbnail_cache_path_utf8, provider, account_id, file_id FROM cloud_files WHERE "

// There are six placeholders: 1 to 3 bind the outer scope and 4 to 6 the subquery. The subquery
// keeps only the hash, kind and size keys that have two or more normal rows in the scope. The
// ORDER BY puts the rows of each key next to each other, ordered by path.
constexpr const char* kScopeGroupsSql =
    DP_GROUP_SELECT
    "provider=? AND account_id=? AND root_id=? AND file_state='normal' AND provider_hash != '' AND size_bytes > 0 "
    "AND (provider_hash, provider_hash_kind, size_bytes) IN (  SELECT provider_hash, provider_hash_kind, "
    "size_bytes FROM cloud_files   WHERE provider=? AND account_id=? AND root_id=? AND file_state='normal'   AND "
    "provider_hash != '' AND size_bytes > 0  GROUP BY provider_hash, provider_hash_kind, size_bytes HAVING "
    "COUNT(*) > 1) ORDER BY provider_hash, provider_hash_kind, size_bytes, display_path_utf8;";
// Both placeholders take the same scan session id. This matches only the rows whose last sighting
// was that session, from any scope.
constexpr const char* kSessionGroupsSql =
    DP_GROUP_SELECT
    "last_seen_scan_session_id = ? AND file_state = 'normal' AND provider_hash != '' AND size_bytes > 0 AND "
    "(provider_hash, provider_hash_kind, size_bytes) IN (  SELECT provider_hash, provider_hash_kind, size_bytes "
    "FROM cloud_files   WHERE last_seen_scan_session_id = ? AND file_state = 'normal' AND provider_hash != '' "
    "AND size_bytes > 0  GROUP BY provider_hash, provider_hash_kind, size_bytes HAVING COUNT(*) > 1) ORDER BY "
    "provider_hash, provider_hash_kind, size_bytes, display_path_utf8;";
#undef DP_GROUP_SELECT

// There are 29 columns in all. Column 0 is id, which ReadSnapshot skips, and columns 1 to 28
// follow the order ReadSnapshot reads them in.
#define DP_CANDIDATE_SELECT                                                                                \
    "SELECT id, provider, account_id, file_id, parent_id, cloud_path_utf8, display_path_utf8, file_name, "  \
    "extension, mime_type, size_bytes, image_width, image_height, mtime, provider_hash, provider_hash_kind, "  \
    "etag, revision, thumbnail_capability, thumbnail_large_url, thumbnail_state, thumbnail_cache_path_utf8, "  \
    "thumbnail_error, thumbnail_source, thumbnail_http_status, thumbnail_retry_after_sec, web_url, "          \
    "file_state, root_id FROM cloud_files WHERE "

constexpr const char* kScopeCandidatesSql =
    DP_CANDIDATE_SELECT "provider=? AND account_id=? AND root_id=? AND file_state='normal' ORDER BY "
                        "display_path_utf8;";
// There is no placeholder: this selects every normal row of every scope and session.
constexpr const char* kAllCandidatesSql = DP_CANDIDATE_SELECT "file_state = 'normal' ORDER BY display_path_utf8;";
// The image filter (mime prefix or extension list) applies only to the outer rows. The HAVING
// counts every normal row of the key in the session, so one image can be returned when its only
// twin fails the image filter. Both placeholders take the session id. Rows come back ordered by
// path, not grouped by key.
constexpr const char* kDuplicateCandidatesSql =
    DP_CANDIDATE_SELECT
    "file_state = 'normal' AND last_seen_scan_session_id = ? AND provider_hash != '' AND size_bytes > 0 AND "
    "(mime_type LIKE 'image/%' OR extension IN ('.jpg', '.jpeg', '.png', '.webp', '.bmp', '.gif', '.tif', "
    "'.tiff', '.heic', '.heif', '.raw', '.dng')) AND (provider_hash, provider_hash_kind, size_bytes) IN (  "
    "SELECT provider_hash, provider_hash_kind, size_bytes FROM cloud_files   WHERE last_seen_scan_session_id = "
    "? AND file_state = 'normal' AND provider_hash != '' AND size_bytes > 0   GROUP BY provider_hash, "
    "provider_hash_kind, size_bytes HAVING COUNT(*) > 1) ORDER BY display_path_utf8;";
#undef DP_CANDIDATE_SELECT

using IgnoreSet = std::unordered_set<std::string>;

// Only enabled exact-path rules are read, and empty values are skipped. If the prepare fails, the
// set is empty, so nothing is ignored and no error is reported.
IgnoreSet ReadIgnoreSet(sqlite3* db) {
    IgnoreSet set;
    const SqliteStatement stmt =
        PrepareStatement(db, "SELECT match_value FROM ignore_rules WHERE rule_type='file_path' AND is_enabled=1;");
    if (!stmt)
        return set;
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        std::string text = ColumnText(stmt.get(), 0);
        if (!text.empty())
            set.insert(std::move(text));
    }
    return set;
}

void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

// stable_sort keeps the first-seen order among groups of equal size. This call re-sorts everything
// in the vector, including groups that were already in it.
void SortLargestFirst(std::vector<DPSimilarGroup>* groups) {
    std::stable_sort(groups->begin(), groups->end(),
                     [](const DPSimilarGroup& a, const DPSimilarGroup& b) { return a.files.size() > b.files.size(); });
}

// Runs a prepared and bound group statement into groups. False when a step failed (the partial rows are
// dropped: an incomplete answer must not pass for the whole one).
bool CollectGroups(sqlite3* db, sqlite3_stmt* stmt, const std::string& rootId, std::uint32_t typeMask,
                   const IgnoreSet& ignored, std::vector<DPSimilarGroup>* out, std::string* error) {
    // Rows are bucketed by "hash|kind|size". For example, a hash h, a kind k and 2048 bytes give
    // the key "h|k|2048".
    std::unordered_map<std::string, std::vector<DPSimilarGroupItem>> buckets;
    std::vector<std::string> order;  // first-seen key order keeps the output stable
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (sqlite3_column_type(stmt, 0) == SQLITE_NULL || sqlite3_column_type(stmt, 3) == SQLITE_NULL)
            continue;
        DPSimilarGroupItem item;
        item.path_utf8 = ColumnText(stmt, 3);
        // Ignore rules match the display path exactly, and the type mask is checked on the
        // extension. This filtering happens after SQL has counted the rows, so a key with three
        // rows, two of them ignored, is left with one row and is dropped at the size check below.
        if (ignored.count(item.path_utf8) || !CloudTypeMaskAdmits(typeMask, ColumnText(stmt, 4)))
            continue;
        item.size_bytes = sqlite3_column_int64(stmt, 2);
        item.thumbnail_cache_path_utf8 = ColumnText(stmt, 6);
        item.provider = ColumnText(stmt, 7);
        item.account_id = ColumnText(stmt, 8);
        // The root comes from the caller, not from the row; session queries pass an empty root.
        item.root_id = rootId;
        item.file_id = ColumnText(stmt, 9);
        std::string key = ColumnText(stmt, 0) + "|" + ColumnText(stmt, 1) + "|" + std::to_string(item.size_bytes);
        auto [it, inserted] = buckets.try_emplace(key);
        if (inserted)
            order.push_back(key);
        it->second.push_back(std::move(item));
    }
    // Any end other than SQLITE_DONE counts as a failure. Nothing has been appended to out yet, so
    // out keeps only what the caller had put in it.
    if (rc != SQLITE_DONE) {
        SetError(error, "cloud duplicate groups query failed: " + ErrorText(db));
        return false;
    }
    for (const std::string& key : order) {
        auto& items = buckets[key];
        // Only buckets that still hold two or more rows after filtering become groups. Each group
        // gets score 1.0, since its members share hash, kind and size.
        if (items.size() > 1)
            out->push_back(DPSimilarGroup{std::move(items), 1.0f});
    }
    SortLargestFirst(out);
    return true;
}

CloudFileSnapshot ReadSnapshot(sqlite3_stmt* stmt) {
    CloudFileSnapshot s;
    // Reading starts at 1 so the id column is skipped; the row id is not stored in the snapshot.
    int c = 1;
    for (std::string* text : {&s.provider, &s.account_id, &s.file_id, &s.parent_id, &s.cloud_path_utf8,
                              &s.display_path_utf8, &s.file_name, &s.extension, &s.mime_type})
        *text = ColumnText(stmt, c++);
    s.size_bytes = sqlite3_column_int64(stmt, c++);
    s.image_width = sqlite3_column_int(stmt, c++);
    s.image_height = sqlite3_column_int(stmt, c++);
    s.mtime = sqlite3_column_int64(stmt, c++);
    for (std::string* text : {&s.provider_hash, &s.provider_hash_kind, &s.etag, &s.revision,
                              &s.thumbnail_capability, &s.thumbnail_large_url, &s.thumbnail_state,
                              &s.thumbnail_cache_path_utf8, &s.thumbnail_error, &s.thumbnail_source})
        *text = ColumnText(stmt, c++);
    s.thumbnail_http_status = sqlite3_column_int(stmt, c++);
    s.thumbnail_retry_after_sec = sqlite3_column_int(stmt, c++);
    s.web_url = ColumnText(stmt, c++);
    s.file_state = ColumnText(stmt, c++);
    s.root_id = ColumnText(stmt, c++);
    return s;
}

bool CollectCandidates(sqlite3* db, sqlite3_stmt* stmt, const IgnoreSet& ignored,
                       std::vector<CloudFileSnapshot>* out, std::string* error) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        CloudFileSnapshot s = ReadSnapshot(stmt);
        if (!ignored.count(s.display_path_utf8))
            out->push_back(std::move(s));
    }
    if (rc == SQLITE_DONE)
        return true;
    SetError(error, "cloud image candidates query failed: " + ErrorText(db));
    // Rows read before the failing step are cleared, so a partial list is never returned.
    out->clear();
    return false;
}

// Ignore set, statement and rows of one candidate query; the prepare failure is logged with its text.
template <typename BindFn>
std::vector<CloudFileSnapshot> QueryCandidates(sqlite3* db, const char* sql, const char* prepareFailure,
                                               BindFn bind, std::string* error, bool* complete) {
    std::vector<CloudFileSnapshot> out;
    *complete = false;
    const IgnoreSet ignored = ReadIgnoreSet(db);
    const SqliteStatement stmt = PrepareStatement(db, sql);
    if (!stmt) {
        LogWarn("{}: {}", prepareFailure, ErrorText(db));
        SetError(error, std::string(prepareFailure) + ": " + ErrorText(db));
        return out;
    }
    // The bind callback runs only after a successful prepare, and it runs before any step.
    bind(stmt.get());
    *complete = CollectCandidates(db, stmt.get(), ignored, &out, error);
    return out;
}

// Binds three consecutive 1-based placeholders starting at first. For example, first 4 fills 4, 5
// and 6.
void BindScope(sqlite3_stmt* stmt, int first, const std::string& provider, const std::string& accountId,
               const std::string& rootId) {
    BindText(stmt, first, provider);
    BindText(stmt, first + 1, accountId);
    BindText(stmt, first + 2, rootId);
}

}  // namespace

std::vector<DPSimilarGroup> DpCloudDatabaseManager::GetDuplicateGroupsInScope(const std::string& provider,
                                                                              const std::string& accountId,
                                                                              const std::string& rootId,
                                                                              std::uint32_t typeMask,
                                                                              std::string* error) {
    std::lock_guard lock(mutex_);
    // The error is cleared on entry, so an empty text afterwards means the answer is complete.
    SetError(error, {});
    std::vector<DPSimilarGroup> groups;
    const IgnoreSet ignored = ReadIgnoreSet(db_);
    const SqliteStatement stmt = PrepareStatement(db_, kScopeGroupsSql);
    if (!stmt) {
        LogWarn("Prepare scope duplicate groups query failed: {}", ErrorText(db_));
        SetError(error, "Prepare scope duplicate groups query failed: " + ErrorText(db_));
        return groups;
    }
    BindScope(stmt.get(), 1, provider, accountId, rootId);
    BindScope(stmt.get(), 4, provider, accountId, rootId);
    if (!CollectGroups(db_, stmt.get(), rootId, typeMask, ignored, &groups, error)) {
        LogError("[Phase2][scope_cloud_duplicate_groups] provider={} account={} root={} failed: {}", provider,
                 accountId, rootId, ErrorText(db_));
        groups.clear();
    }
    return groups;
}

std::vector<DPSimilarGroup> DpCloudDatabaseManager::GetDuplicateGroupsInScopes(
    const std::string& provider, const std::string& accountId, const std::vector<std::string>& rootIds,
    std::uint32_t typeMask, std::string* error) {
    // There is no lock here: each scope call takes the non-recursive mutex itself, so taking it
    // here too would deadlock. Other calls can run between two scopes.
    SetError(error, {});
    std::vector<DPSimilarGroup> all;
    for (const std::string& rootId : rootIds) {
        std::string scopeError;
        auto groups = GetDuplicateGroupsInScope(provider, accountId, rootId, typeMask, &scopeError);
        if (!scopeError.empty()) {
            // The first scope that fails discards the groups already collected from earlier
            // scopes.
            SetError(error, scopeError);
            return {};
        }
        std::move(groups.begin(), groups.end(), std::back_inserter(all));
    }
    // Groups are merged from several scopes and then sorted again, so the largest come first
    // across all of them. A group never spans two scopes.
    SortLargestFirst(&all);
    return all;
}

std::vector<DPSimilarGroup> DpCloudDatabaseManager::GetDuplicateGroups(std::int64_t scanSessionId,
                                                                       std::uint32_t typeMask, std::string* error) {
    std::lock_guard lock(mutex_);
    SetError(error, {});
    std::vector<DPSimilarGroup> groups;
    const IgnoreSet ignored = ReadIgnoreSet(db_);
    const SqliteStatement stmt = PrepareStatement(db_, kSessionGroupsSql);
    if (!stmt) {
        LogWarn("Prepare cloud duplicate groups query failed: {}", ErrorText(db_));
        SetError(error, "Prepare cloud duplicate groups query failed: " + ErrorText(db_));
        return groups;
    }
    sqlite3_bind_int64(stmt.get(), 1, scanSessionId);
    sqlite3_bind_int64(stmt.get(), 2, scanSessionId);
    // The root id is empty because session groups can mix scopes.
    if (!CollectGroups(db_, stmt.get(), std::string(), typeMask, ignored, &groups, error)) {
        LogError("[Phase2][cloud_duplicate_groups] session_id={} failed: {}", scanSessionId, ErrorText(db_));
        return {};
    }
    LogInfo("[Phase2][cloud_duplicate_groups] session_id={} groups={}", scanSessionId, groups.size());
    return groups;
}

std::vector<CloudFileSnapshot> DpCloudDatabaseManager::GetImageCandidatesInScope(const std::string& provider,
                                                                                 const std::string& accountId,
                                                                                 const std::string& rootId,
                                                                                 std::string* error) {
    std::lock_guard lock(mutex_);
    SetError(error, {});
    bool complete = false;
    auto out = QueryCandidates(
        db_, kScopeCandidatesSql, "Prepare scope image candidates query failed",
        [&](sqlite3_stmt* stmt) { BindScope(stmt, 1, provider, accountId, rootId); }, error, &complete);
    if (complete)
        LogInfo("[Phase2][scope_cloud_image_candidates] provider={} account={} root={} count={}", provider,
                accountId, rootId, out.size());
    return out;
}

std::vector<CloudFileSnapshot> DpCloudDatabaseManager::GetImageCandidatesInScopes(
    const std::string& provider, const std::string& accountId, const std::vector<std::string>& rootIds,
    std::string* error) {
    // Like the groups form, this takes no lock of its own. The results are concatenated in rootIds
    // order, each scope ordered by path, with no re-sort.
    SetError(error, {});
    std::vector<CloudFileSnapshot> all;
    for (const std::string& rootId : rootIds) {
        std::string scopeError;
        auto part = GetImageCandidatesInScope(provider, accountId, rootId, &scopeError);
        if (!scopeError.empty()) {
            SetError(error, scopeError);
            return {};
        }
        std::move(part.begin(), part.end(), std::back_inserter(all));
    }
    return all;
}

std::vector<CloudFileSnapshot> DpCloudDatabaseManager::GetImageCandidates(std::int64_t scanSessionId,
                                                                          std::string* error) {
    std::lock_guard lock(mutex_);
    SetError(error, {});
    bool complete = false;
    // scanSessionId is not bound, because the query has no placeholder; the id only appears in the
    // log.
    auto out = QueryCandidates(
        db_, kAllCandidatesSql, "Prepare cloud image candidates query failed", [](sqlite3_stmt*) {}, error,
        &complete);
    if (complete)
        LogInfo("[Phase2][cloud_image_candidates] session_id={} count={}", scanSessionId, out.size());
    return out;
}

std::vector<CloudFileSnapshot> DpCloudDatabaseManager::GetDuplicateImageCandidates(std::int64_t scanSessionId,
                                                                                   std::uint32_t typeMask,
                                                                                   std::string* error) {
    std::lock_guard lock(mutex_);
    SetError(error, {});
    // In the header's mask bits, 1 selects every file and 2 selects images. When neither is set,
    // the result is empty and the error text stays empty.
    if ((typeMask & 3u) == 0) {
        LogInfo("[Phase2][cloud_duplicate_image_candidates] session_id={} count=0 reason=image_not_selected",
                scanSessionId);
        return {};
    }
    bool complete = false;
    auto out = QueryCandidates(
        db_, kDuplicateCandidatesSql, "Prepare cloud duplicate image candidates query failed",
        [&](sqlite3_stmt* stmt) {
            sqlite3_bind_int64(stmt, 1, scanSessionId);
            sqlite3_bind_int64(stmt, 2, scanSessionId);
        },
        error, &complete);
    // The count is logged only when the rows were read through; a failure leaves the log silent
    // here.
    if (complete)
        LogInfo("[Phase2][cloud_duplicate_image_candidates] session_id={} count={}", scanSessionId, out.size());
    return out;
}

}  // namespace DP
