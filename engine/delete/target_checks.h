#pragma once

// The checks a local target passes before any policy touches it: it is still what the result recorded
// (a regular file of the recorded size and modification time, or a real folder), no folder of its path
// below the scanned root is a link, and a copy the user keeps is still there and is not the target itself.
// Members marked deleted or ignored are members too: a run chosen before another run removed the group's
// other copies must not take the last one. The target's folder (a folder target and its kept folder) is
// opened without following a link and examined through that descriptor, which the removal then uses.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "delete/removal_source.h"
#include "deruravad/delete_records.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "platform/unique_fd.h"
#include "results/folder_walk.h"

struct sqlite3;

namespace DP::delete_detail {

inline constexpr const char* kKeptCopyMissing = "kept copy missing";

// What the run does with a target.
enum class TargetCheck {
    Proceed,  // hand it to the policy
    Absent,   // lstat: no such file; the policy reports it (the trash counts it as already gone)
    Refused,  // fails with the outcome filled in; nothing is touched
};

// What the checks of a target examined, held until its removal.
struct HeldTarget {
    platform::UniqueFd folder;      // a file target's folder, or a folder target itself; none when absent
    std::string folderPath;         // the path that led to it without a link
    std::string name;               // a file target's name in folder
    struct stat st {};              // a file target as checked
    platform::UniqueFd keptFolder;  // a folder target's kept folder
    std::string keptFolderPath;     // as the result names it

    // A file target's removal source: the held file, or nothing when the checks found none.
    RemovalSource File(const std::string& path) const;
};

class TargetGuard {
public:
    // boundGroupType: 0 exact duplicates, 1 similar images.
    TargetGuard(sqlite3* db, std::int64_t sessionId, int boundGroupType,
                const std::vector<DpuiResultMutationService::DeleteTarget>& targets);

    // *held receives what was examined; for a folder target also the kept folder whose files its files
    // are matched against.
    TargetCheck Check(const DpuiResultMutationService::DeleteTarget& target, DeleteItemProgress* refusal,
                      HeldTarget* held) const;

private:
    struct Recorded {
        std::int64_t size = 0;
        std::int64_t mtimeMs = 0;
    };
    struct Member {
        std::string path;
        Recorded recorded;
    };
    TargetCheck CheckFile(const DpuiResultMutationService::DeleteTarget& target, DeleteItemProgress* refusal,
                          HeldTarget* held) const;
    TargetCheck CheckFolder(const DpuiResultMutationService::DeleteTarget& target,
                            DeleteItemProgress* refusal, HeldTarget* held) const;
    bool RealFile(const std::string& path, const Recorded& recorded, bool compareTime, struct stat* st) const;
    bool Unreadable(std::int64_t groupId) const { return unreadableGroups_.count(groupId) > 0; }

    SessionRoots roots_;
    std::map<std::pair<std::int64_t, std::int64_t>, Recorded> recordedTargets_;  // by group and item index
    std::unordered_map<std::int64_t, std::vector<Member>> keptFiles_;
    std::unordered_map<std::int64_t, std::vector<std::string>> keptFolders_;
    std::set<std::int64_t> unreadableGroups_;
    bool compareKeptTime_;
};

// The folder policy with a kept counterpart, on the held folder and kept folder: each direct regular file
// of the folder goes through the single-file operation only when the kept folder holds a direct regular
// file with the same bytes (each kept file matched once, never a file with itself). Files without such a
// match, links and sub-folders stay. A folder whose entries cannot all be examined fails before anything
// goes. A failed file ends the walk and becomes the outcome; files that stay make it fail as "changed
// since the scan". A folder the checks found absent: "not_found" "folder not found".
DeleteItemProgress RemoveMatchedDirectFiles(
    const std::string& folder, const HeldTarget& held,
    const std::function<DeleteItemProgress(const RemovalSource&)>& fileOperation);

// True when lstat says nothing is at path (ENOENT).
bool AbsentPath(const std::string& path);

}  // namespace DP::delete_detail
