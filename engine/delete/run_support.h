#pragma once

// Helpers of the local delete run: the check that a copy the user keeps is still there, the removal of
// removed files' cached thumbnails, and the seam through which tests make the worker thread fail to start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "deruravad/dpui_result_mutation_service.h"

struct sqlite3;

namespace DP::delete_detail {

// Before a target of a group in which the user keeps a member (a file item that is not a target) goes,
// at least one kept member must still be a regular file of its recorded size (and, in exact-duplicate
// groups, modification time). Groups whose members are all targets are the user's explicit choice.
class KeptCopyGuard {
public:
    KeptCopyGuard(sqlite3* db, std::int64_t sessionId, int boundGroupType,
                  const std::vector<DpuiResultMutationService::DeleteTarget>& targets);
    // False when the target's group keeps members and none of them is still there as recorded.
    bool KeptCopyPresent(const DpuiResultMutationService::DeleteTarget& target) const;

private:
    struct Member {
        std::string path;
        std::int64_t size = 0;
        std::int64_t mtimeMs = 0;
    };
    std::unordered_map<std::int64_t, std::vector<Member>> keptByGroup_;
    std::vector<std::int64_t> unreadableGroups_;
    bool compareModificationTime_;
};

// Removes the cached thumbnails ("v2_<file id>_…") of removed files from the four cache folders of the
// session, listing each folder once per run.
class ThumbnailCleaner {
public:
    ThumbnailCleaner(std::filesystem::path cacheRoot, std::int64_t sessionId);
    void RemoveFor(std::int64_t fileId);

private:
    void ListOnce();
    std::filesystem::path cacheRoot_;
    std::int64_t sessionId_;
    bool listed_ = false;
    std::unordered_map<std::int64_t, std::vector<std::filesystem::path>> files_;
};

// The thumbnail cache root for a run: empty stays empty; a relative folder lies beside the database.
std::filesystem::path ResolveThumbnailCacheRoot(const std::string& folderUtf8, const std::string& dbPathUtf8);

using WorkerStarter = std::function<std::thread(std::function<void()>)>;
// Replaces how the orchestrator starts its worker thread (tests make it fail); empty restores std::thread.
void SetWorkerStarterForTesting(WorkerStarter starter);
std::thread StartWorker(std::function<void()> body);

}  // namespace DP::delete_detail
