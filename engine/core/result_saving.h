#pragma once

// Writing a run's result into the result database: the session draft in one savepoint, and the
// group writers for group lists of the flows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/file_rows.h"
#include "core/file_rows_ahead.h"
#include "core/result_session_draft.h"

struct sqlite3;
struct ScansProgress;
struct SimilarImageGroup;
struct FolderDuplicateGroupInfo;

namespace DP {

// The four texts that identify a cloud file (the unique key of `cloud_files`).
struct CloudFileIdentity {
    std::string provider;
    std::string accountId;
    std::string rootId;
    std::string fileId;

    bool operator==(const CloudFileIdentity&) const = default;
};

struct CloudFileIdentityHash {
    size_t operator()(const CloudFileIdentity& identity) const noexcept;
};

using CloudFileIdMap = std::unordered_map<CloudFileIdentity, int64_t, CloudFileIdentityHash>;

// Output of `insertScanFileMappings`.
struct SaveScanFilesResult {
    std::vector<SavedFileMapping> mappings;
    std::unordered_map<std::string, int64_t> fileIdByPath;
    std::unordered_map<std::string, int64_t> entityIdByPath;
};

namespace ResultDbOps {

// Saves the draft as one unit under the savepoint "save_result_session". A session id of 0 or
// less creates the session; `result` gets its id. On failure nothing of the savepoint stays.
// `ahead`, when it holds an open transaction, is taken over as the save's own (its rows used when they
// match the draft's, else rolled back first). `failure`, when given, gets SQLite's reason of a failed save.
bool SaveResultSessionToDb(sqlite3* db, const ResultSessionDraft& draft, SaveResultSessionResult* result,
                           ScansProgress* progress, int64_t sessionId, FileRowsAhead* ahead = nullptr,
                           std::string* failure = nullptr);

bool replaceResultGroups(sqlite3* db, int64_t sessionId, const std::string& groupType, float threshold,
                         const std::vector<SimilarImageGroup>& groups,
                         const std::unordered_map<std::string, int64_t>& fileIdByPath,
                         ScansProgress* progress);

// Replaces the folder groups of one group type in one transaction (no folder-item rows).
bool replaceFolderResultGroups(sqlite3* db, int64_t sessionId, const std::string& groupType,
                               int32_t firstGroupId, const std::vector<FolderDuplicateGroupInfo>& groups);

bool insertScanFileMappings(sqlite3* db, int64_t sessionId, const std::vector<SavedFileMapping>& mappings,
                            const std::string& sourceType, const std::string& storageKind,
                            SaveScanFilesResult* out, ScansProgress* progress);

CloudFileIdMap resolveCloudFileIds(sqlite3* db, const std::vector<CloudFileIdentity>& identities);

// "image", "document", "music", "video" or "other" for the files of a group.
std::string categoryOfGroup(const SimilarImageGroup& group);

std::string cloudFileName(sqlite3* db, int64_t cloudFileId);
std::string cloudThumbnailCachePath(sqlite3* db, int64_t cloudFileId);

}  // namespace ResultDbOps
}  // namespace DP
