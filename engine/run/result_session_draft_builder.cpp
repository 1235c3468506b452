/*
 * Turns the run's result groups into a ResultSessionDraft for a local or cloud source. Groups with
 * fewer than kMinGroupMembers members are dropped, and each kept group becomes a draft group whose
 * first item is its representative. ApplyInitialSelection then marks items according to the
 * selection rules taken from the options. Local drafts add the folder duplicate groups after the
 * file groups; cloud drafts carry provider identities, forward-slash paths and thumbnail covers.
 * SetResultSessionStatus maps a status code to the text stored for the session.
 */
#include "run/result_session_draft_builder.h"

#include <algorithm>
#include <vector>

#include "core/common_unit.h"
#include "core/database_manager.h"
#include "core/file_category_service.h"
#include "scan/initial_selection.h"
#include "scan/worker_threads.h"

namespace DP {
namespace {

constexpr const char* kSourceLocal = "local";
constexpr const char* kSourceCloud = "cloud";
constexpr const char* kModeDuplicate = "duplicate";
constexpr const char* kModeSimilar = "similar";
constexpr const char* kFolderCategory = "folder";
// Draft groups are built on this many threads once there are this many groups, a block at a time.
constexpr int kDraftThreads = 4;
constexpr size_t kParallelDraftGroups = 4096;
constexpr size_t kDraftBlock = 256;

bool IsSelectionRule(int32_t rule) {
    // The unsigned cast makes any negative rule fail the test, so only 0 through
    // kSelectionRuleSmart are accepted.
    return static_cast<uint32_t>(rule) <= static_cast<uint32_t>(kSelectionRuleSmart);
}

InitialSelectionOptions SelectionOptionsOf(const CliOptions& options) {
    InitialSelectionOptions selection;
    // The duplicate rule falls back to the general selection rule and then to none; the similar
    // rule has no fallback.
    if (IsSelectionRule(options.duplicate_selection_rule))
        selection.duplicate_rule = options.duplicate_selection_rule;
    else if (IsSelectionRule(options.selection_rule))
        selection.duplicate_rule = options.selection_rule;
    else
        selection.duplicate_rule = kSelectionRuleNone;
    selection.similar_rule =
        IsSelectionRule(options.similar_selection_rule) ? options.similar_selection_rule : kSelectionRuleNone;
    selection.rule_text = options.folder_priority_rules;
    return selection;
}

std::string CategoryOfPath(const std::string& pathUtf8) {
    return FileCategoryService::GetCategoryString(CommonUnit::LowerExtensionWithoutDotOfText(pathUtf8));
}

std::string CloudPathText(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

ResultSessionDraft NewDraft(const CliOptions& options, const char* sourceType, int32_t scanTick,
                            uint64_t scannedFileCount) {
    ResultSessionDraft draft;
    draft.sourceType = sourceType;
    // Any mode other than duplicate is stored as similar.
    draft.mode = options.mode == kModeDuplicate ? kModeDuplicate : kModeSimilar;
    draft.scanTick = static_cast<int64_t>(scanTick);
    draft.scannedFileCount = scannedFileCount;
    return draft;
}

// One draft group of the records; `cloud` switches to cloud paths, identities and thumbnail covers.
ResultGroupDraft FileGroupOf(const SimilarImageGroup& group, const std::string& mode, bool cloud) {
    ResultGroupDraft draft;
    draft.groupType = mode;
    draft.items.reserve(group.files.size());
    std::string thumbnailCover;
    for (const DPFileRecord& record : group.files) {
        ResultItemDraft item;
        item.pathUtf8 = cloud ? CloudPathText(record.path) : record.path;
        if (cloud) {
            item.cloudProviderId = record.provider;
            item.cloudAccount = record.accountId;
            item.cloudRootId = record.rootId;
            item.cloudFileId = record.fileId;
            // The cover is the first nonempty thumbnail in member order; without one, it is the
            // first item's path.
            if (thumbnailCover.empty() && !record.thumbnailPath.empty())
                thumbnailCover = CloudPathText(record.thumbnailPath);
        }
        item.sizeBytes = record.size;
        item.score = static_cast<double>(record.score);
        item.isRepresentative = draft.items.empty();
        FillDraftItemFileFields(item, record);
        draft.totalSizeBytes += record.size;
        draft.items.push_back(std::move(item));
    }
    draft.itemCount = draft.items.size();
    // front() requires at least one item. FileGroupsOf passes only groups that have at least
    // kMinGroupMembers records.
    draft.coverPathUtf8 = thumbnailCover.empty() ? draft.items.front().pathUtf8 : thumbnailCover;
    draft.category = CategoryOfPath(draft.items.front().pathUtf8);
    return draft;
}

// The draft groups of the groups with two members or more, in their order. Large results are built on a
// few threads: each group is built from its own records into its own place.
std::vector<ResultGroupDraft> FileGroupsOf(const std::vector<SimilarImageGroup>& groups,
                                           const std::string& mode, bool cloud) {
    std::vector<const SimilarImageGroup*> kept;
    kept.reserve(groups.size());
    for (const SimilarImageGroup& group : groups)
        if (group.files.size() >= kMinGroupMembers)
            kept.push_back(&group);
    // The output is sized up front so each index is written by exactly one task, and the vector
    // never grows while threads run.
    std::vector<ResultGroupDraft> out(kept.size());
    // Threads are used only from 4096 kept groups, and the work is handed out in blocks of 256
    // indexes.
    RunInBlocks(kept.size(), kept.size() >= kParallelDraftGroups ? kDraftThreads : 1, kDraftBlock,
                [&](std::size_t i) { out[i] = FileGroupOf(*kept[i], mode, cloud); });
    return out;
}

ResultGroupDraft FolderGroupOf(const FolderDuplicateGroupInfo& group, const std::string& mode) {
    ResultGroupDraft draft;
    draft.groupType = mode;
    draft.category = kFolderCategory;
    draft.totalSizeBytes = group.totalBytes;
    for (const FolderDuplicateEntry& folder : group.folders) {
        ResultItemDraft item;
        item.pathUtf8 = folder.path;
        item.folderNameUtf8 = folder.path;
        item.sizeBytes = folder.bytes;
        item.isRepresentative = draft.items.empty();
        draft.items.push_back(std::move(item));
    }
    draft.itemCount = draft.items.size();
    draft.coverPathUtf8 = draft.items.front().pathUtf8;
    return draft;
}

}  // namespace

void FillDraftItemFileFields(ResultItemDraft& item, const DPFileRecord& record) {
    // The path is split at most once, and only the name or folder that is still empty is filled
    // in.
    if (item.fileName.empty() || item.folder.empty()) {
        CommonUnit::PathParts parts = CommonUnit::SplitPath(item.pathUtf8);
        if (item.fileName.empty())
            item.fileName = std::move(parts.fileName);
        if (item.folder.empty())
            item.folder = std::move(parts.folder);
    }
    item.mtime = record.mtime;
    item.width = record.width;
    item.height = record.height;
}

ResultSessionDraft BuildLocalResultSessionDraft(const CliOptions& options,
                                                const std::vector<SimilarImageGroup>& groups,
                                                const std::vector<FolderDuplicateGroupInfo>& folderGroups,
                                                int32_t scanTick, uint64_t scannedFileCount) {
    ResultSessionDraft draft = NewDraft(options, kSourceLocal, scanTick, scannedFileCount);
    draft.rootPath = options.root;
    draft.groups = FileGroupsOf(groups, draft.mode, false);
    for (const FolderDuplicateGroupInfo& group : folderGroups) {
        // Folder groups use the same member threshold and are appended after all file groups.
        if (group.folders.size() >= kMinGroupMembers)
            draft.groups.push_back(FolderGroupOf(group, draft.mode));
    }
    ApplyInitialSelection(draft, SelectionOptionsOf(options));
    return draft;
}

ResultSessionDraft BuildCloudResultSessionDraft(const CliOptions& options,
                                                const std::vector<SimilarImageGroup>& groups,
                                                int32_t scanTick, uint64_t scannedFileCount,
                                                const std::string& rootPath, const std::string& provider,
                                                const std::string& accountId) {
    ResultSessionDraft draft = NewDraft(options, kSourceCloud, scanTick, scannedFileCount);
    draft.rootPath = rootPath;
    draft.cloudProvider = provider;
    draft.cloudAccountId = accountId;
    draft.cloudRootsJson = options.cloud_roots_json;
    draft.groups = FileGroupsOf(groups, draft.mode, true);
    ApplyInitialSelection(draft, SelectionOptionsOf(options));
    return draft;
}

void SetResultSessionStatus(DPDatabaseManager* db, int64_t sessionId, int32_t statusCode, int64_t elapsedMs) {
    // Without a database or with a session id of zero or less, nothing is updated.
    if (!db || sessionId <= 0)
        return;
    // Any code other than completed or canceled is stored as "interrupted".
    const char* status = statusCode == kSessionStatusCompleted  ? "completed"
                         : statusCode == kSessionStatusCanceled ? "canceled"
                                                                : "interrupted";
    db->updateResultSessionStatus(sessionId, status, elapsedMs);
}

}  // namespace DP
