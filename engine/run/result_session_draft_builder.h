#pragma once

// Turns the groups of a finished run into the result session draft that is saved, with the initial
// selection already applied.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result_group_records.h"
#include "core/result_session_draft.h"
#include "run/run_records.h"

namespace DP {

// Fewest members a group of copies has.
constexpr std::size_t kMinGroupMembers = 2;

class DPDatabaseManager;

// Draft of a local run: file groups of two or more records, then folder groups of two or more folders.
ResultSessionDraft BuildLocalResultSessionDraft(const CliOptions& options,
                                                const std::vector<SimilarImageGroup>& groups,
                                                const std::vector<FolderDuplicateGroupInfo>& folderGroups,
                                                int32_t scanTick, uint64_t scannedFileCount);

// Draft of a cloud run: paths use "/" and items carry the cloud identity of their file.
ResultSessionDraft BuildCloudResultSessionDraft(const CliOptions& options,
                                                const std::vector<SimilarImageGroup>& groups,
                                                int32_t scanTick, uint64_t scannedFileCount,
                                                const std::string& rootPath, const std::string& provider,
                                                const std::string& accountId);

// Fills an empty `fileName` and `folder` from `pathUtf8`, and copies time and dimensions of the record.
void FillDraftItemFileFields(ResultItemDraft& item, const DPFileRecord& record);

// Status codes of a finished session: 0 "completed", 1 "canceled", any other "interrupted".
inline constexpr int32_t kSessionStatusCompleted = 0;
inline constexpr int32_t kSessionStatusCanceled = 1;
inline constexpr int32_t kSessionStatusInterrupted = 2;

// Stores the session's final status; nothing for a session id of 0 or less or without a manager.
void SetResultSessionStatus(DPDatabaseManager* db, int64_t sessionId, int32_t statusCode, int64_t elapsedMs);

}  // namespace DP
