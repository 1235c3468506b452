/*
 * Checks each delete target against the scan before anything is removed, and removes the files of
 * a folder target that match its kept copy. The TargetGuard constructor reads, once per run, each
 * file target's recorded size and time, plus the group members that are not targets, which are the
 * kept copies. Check walks the target's folders and opens its folder without following links into
 * a HeldTarget. It then compares the file with its record and requires a kept copy that still
 * exists as scanned and is not the target itself. The HeldTarget keeps the descriptors open until
 * removal, and HeldTarget::File turns it into a RemovalSource.
 */
#include "delete/target_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "delete/file_operation_outcome.h"
#include "platform/no_link_open.h"
#include "platform/unique_fd.h"
#include "results/kept_copy_rows.h"

namespace DP::delete_detail {
namespace {

using Target = DpuiResultMutationService::DeleteTarget;

// This is the read size for each step of the byte comparison, used per file.
constexpr std::size_t kCompareChunk = 64 * 1024;

std::int64_t MtimeMs(const struct stat& st) {
    // Milliseconds with the nanoseconds truncated. Example: 1 s and 999900000 ns give 1999.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ParentOf(const std::string& path) {
    // A path without a folder part yields "/" rather than the working directory.
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? std::string("/") : parent;
}

DeleteItemProgress ErrnoRefusal(const std::string& path, int error) {
    return MakeFailure(path, CategorizeWin32Error(error), FormatWin32Error("path_validation", error));
}

bool ReadFully(int fd, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // Short reads continue and EINTR is retried. End of file before size bytes, or any other
        // error, returns false.
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string NameOf(const DirectFile& file) {
    // With no '/', rfind returns npos, and npos + 1 wraps to 0, so the whole path is the name.
    return file.path.substr(file.path.rfind('/') + 1);
}

// A file listed in the folder open at folder, opened by its name without following a link; invalid when it
// is no longer the file listed.
platform::UniqueFd OpenListed(int folder, const DirectFile& file) {
    // O_NOFOLLOW refuses a link at the name, and the fstat comparison rejects a file replaced
    // since the listing.
    platform::UniqueFd fd(::openat(folder, NameOf(file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !SameObject(st, file.st)))
        fd.reset();
    return fd;
}

// Byte for byte, each through its folder's descriptor; a file that cannot be read matches nothing.
bool SameBytes(int folderA, const DirectFile& a, int folderB, const DirectFile& b) {
    // Differing listed sizes decide the result without opening either file.
    if (a.st.st_size != b.st.st_size)
        return false;
    const platform::UniqueFd fa = OpenListed(folderA, a);
    const platform::UniqueFd fb = OpenListed(folderB, b);
    if (!fa.valid() || !fb.valid())
        return false;
    std::vector<char> ba(kCompareChunk), bb(kCompareChunk);
    // Both files are read in equal steps of at most 64 KiB, up to a's listed size.
    for (auto left = static_cast<std::uint64_t>(a.st.st_size); left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCompareChunk));
        if (!ReadFully(fa.get(), ba.data(), n) || !ReadFully(fb.get(), bb.data(), n) ||
            std::memcmp(ba.data(), bb.data(), n) != 0)
            return false;
        left -= n;
    }
    return true;
}

// Opens the folder that a walk found real, at its resolved path, without following a link: 0, or the
// errno value with the refusal filled in (ELOOP: a link is on the way now); ENOENT (gone meanwhile) fills
// nothing.
int OpenFolder(const std::string& target, const std::string& resolved, platform::UniqueFd* folder,
               DeleteItemProgress* refusal) {
    // ENOENT comes back with no refusal, so the caller can treat the target as absent.
    const int error = platform::OpenFolderWithoutLinks(resolved, folder);
    if (error == ELOOP)
        *refusal = MakeFailure(target, kUnknown, kFolderIsLink);
    else if (error != 0 && error != ENOENT)
        *refusal = ErrnoRefusal(target, error);
    return error;
}

}  // namespace

TargetGuard::TargetGuard(sqlite3* db, std::int64_t sessionId, int boundGroupType,
                         const std::vector<Target>& targets)
    : roots_(KeptCopyRows(db).SessionRootPath(sessionId)), compareKeptTime_(boundGroupType == 0) {
    // targeted holds (group, item) pairs, which sort members into targets and kept copies. Each
    // target's isFolder puts its group into fileGroups or folderGroups.
    std::set<std::pair<std::int64_t, std::int64_t>> targeted;
    std::set<std::int64_t> fileGroups, folderGroups;
    for (const auto& t : targets) {
        targeted.insert({t.groupId, t.itemIndex});
        (t.isFolder ? folderGroups : fileGroups).insert(t.groupId);
    }

    KeptCopyRows rows(db);
    for (const auto& t : targets) {
        // Folder targets and targets without a file id get no record, so CheckFile refuses such a
        // file as changed whenever it is present.
        if (t.isFolder || t.entityFileId < 1)
            continue;
        if (KeptCopyRows::Recorded recorded;
            rows.RecordedFile(sessionId, boundGroupType, t.groupId, t.itemIndex, t.entityFileId, &recorded))
            recordedTargets_[{t.groupId, t.itemIndex}] = {recorded.size, recorded.mtime};
    }

    // The members that are not targets are the copies kept; a group whose members cannot all be read
    // confirms nothing, so nothing of it goes.
    std::vector<KeptCopyRows::Member> members;
    // Applied to each group's freshly read members: a failed read marks the group unreadable, and
    // targets are dropped so that only the kept copies remain.
    const auto kept = [&](std::int64_t group, bool read) {
        if (!read)
            unreadableGroups_.insert(group);
        std::erase_if(members, [&](const KeptCopyRows::Member& m) {
            return targeted.count({group, m.itemIndex});
        });
    };
    // A group left with no kept members gets no map entry. For files this lets the removal go on;
    // for folders it ends in a refusal.
    for (const std::int64_t group : fileGroups) {
        members.clear();
        kept(group, rows.FileMembers(sessionId, boundGroupType, group, &members));
        for (auto& m : members)
            keptFiles_[group].push_back({std::move(m.path), {m.recorded.size, m.recorded.mtime}});
    }
    for (const std::int64_t group : folderGroups) {
        members.clear();
        kept(group, rows.FolderMembers(sessionId, boundGroupType, group, &members));
        for (auto& m : members)
            keptFolders_[group].push_back(std::move(m.path));
    }
}

bool TargetGuard::RealFile(const std::string& path, const Recorded& recorded, bool compareTime,
                           struct stat* st) const {
    int error = 0;
    // The folders leading to the kept copy must walk as real. The copy itself must then be a
    // regular file, not a link, with the recorded size and, when asked, the recorded time.
    if (roots_.FolderWalk(ParentOf(path), &error) != SessionRoots::Walk::Real)
        return false;
    if (::lstat(path.c_str(), st) != 0 || !S_ISREG(st->st_mode) || st->st_size != recorded.size)
        return false;
    return !compareTime || MtimeMs(*st) == recorded.mtimeMs;
}

TargetCheck TargetGuard::Check(const Target& target, DeleteItemProgress* refusal, HeldTarget* held) const {
    if (target.path.empty())
        return TargetCheck::Proceed;  // the policy reports the empty path
    return target.isFolder ? CheckFolder(target, refusal, held) : CheckFile(target, refusal, held);
}

TargetCheck TargetGuard::CheckFile(const Target& target, DeleteItemProgress* refusal,
                                   HeldTarget* held) const {
    int error = 0;
    std::string resolved;
    const SessionRoots::Walk walk = roots_.FolderWalk(ParentOf(target.path), &error, &resolved);
    // A link on the way or an unreadable step refuses the target; a missing step makes it absent.
    if (walk == SessionRoots::Walk::Linked) {
        *refusal = MakeFailure(target.path, kUnknown, kFolderIsLink);
        return TargetCheck::Refused;
    }
    if (walk == SessionRoots::Walk::Unreadable) {
        *refusal = ErrnoRefusal(target.path, error);
        return TargetCheck::Refused;
    }
    bool absent = walk == SessionRoots::Walk::Missing;
    if (!absent) {
        // The folder is reopened without links at the path the walk resolved. ENOENT here means it
        // vanished after the walk, which makes the target absent.
        error = OpenFolder(target.path, resolved, &held->folder, refusal);
        if (error != 0 && error != ENOENT)
            return TargetCheck::Refused;
        absent = error == ENOENT;
    }
    const std::string name = std::filesystem::path(target.path).filename().string();
    struct stat st {};
    // The name is examined through the held folder, so the folder checked is the one the removal
    // later acts through.
    if (!absent && ::fstatat(held->folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            *refusal = ErrnoRefusal(target.path, errno);
            return TargetCheck::Refused;
        }
        absent = true;
    }
    if (!absent) {
        const auto recorded = recordedTargets_.find({target.groupId, target.itemIndex});
        // A present target must be a regular file whose size and millisecond time equal its
        // record, and a missing record refuses it as well.
        if (recorded == recordedTargets_.end() || !S_ISREG(st.st_mode) ||
            st.st_size != recorded->second.size || MtimeMs(st) != recorded->second.mtimeMs) {
            *refusal = MakeFailure(target.path, kUnknown, kChangedSinceScan);
            return TargetCheck::Refused;
        }
    }

    // A copy the user keeps must still be there as scanned, and must not be the target itself.
    if (Unreadable(target.groupId)) {
        *refusal = MakeFailure(target.path, kUnknown, kKeptCopyMissing);
        return TargetCheck::Refused;
    }
    const auto kept = keptFiles_.find(target.groupId);
    if (kept != keptFiles_.end()) {  // otherwise every member is a target: the user's explicit choice
        const bool present = std::any_of(kept->second.begin(), kept->second.end(), [&](const Member& m) {
            struct stat keptSt {};
            // An absent target skips the identity test. Otherwise a kept path that resolves to the
            // target's own device and inode, such as a hard link, does not count.
            return RealFile(m.path, m.recorded, compareKeptTime_, &keptSt) && (absent || !SameObject(keptSt, st));
        });
        if (!present) {
            *refusal = MakeFailure(target.path, kUnknown, kKeptCopyMissing);
            return TargetCheck::Refused;
        }
    }
    if (absent) {
        // An absent target still needed a kept copy. Dropping its folder makes HeldTarget::File
        // yield an Absent source.
        held->folder.reset();
        return TargetCheck::Absent;
    }
    // folderPath is the resolved path that Confirm later reopens, and st is the identity it
    // compares.
    held->folderPath = resolved;
    held->name = name;
    held->st = st;
    return TargetCheck::Proceed;
}

TargetCheck TargetGuard::CheckFolder(const Target& target, DeleteItemProgress* refusal,
                                     HeldTarget* held) const {
    int error = 0;
    std::string resolved;
    const SessionRoots::Walk walk = roots_.FolderWalk(target.path, &error, &resolved);
    if (walk == SessionRoots::Walk::Linked) {
        *refusal = MakeFailure(target.path, kUnknown, kFolderIsLink);
        return TargetCheck::Refused;
    }
    if (walk == SessionRoots::Walk::Unreadable) {
        *refusal = ErrnoRefusal(target.path, error);
        return TargetCheck::Refused;
    }
    struct stat st {};
    bool absent = walk == SessionRoots::Walk::Missing;
    if (!absent) {
        error = OpenFolder(target.path, resolved, &held->folder, refusal);
        // ENOTDIR means something other than a folder now stands at the path. A failed fstat on
        // the opened folder also counts as changed.
        if (error == ENOTDIR || (error == 0 && ::fstat(held->folder.get(), &st) != 0)) {
            *refusal = MakeFailure(target.path, kUnknown, kChangedSinceScan);
            return TargetCheck::Refused;
        }
        // OpenFolder has already filled the refusal for these errors.
        if (error != 0 && error != ENOENT)
            return TargetCheck::Refused;
        absent = error == ENOENT;
    }
    // The kept counterpart: a member of the group that is not a target and is still a real folder, other
    // than the target.
    const auto kept = keptFolders_.find(target.groupId);
    // The first kept folder that walks real, opens without links and is not the target's own inode
    // is kept open in keptFolder for the later matching.
    if (!Unreadable(target.groupId) && kept != keptFolders_.end()) {
        for (const std::string& path : kept->second) {
            struct stat keptSt {};
            int keptError = 0;
            std::string keptResolved;
            platform::UniqueFd keptFolder;
            if (roots_.FolderWalk(path, &keptError, &keptResolved) == SessionRoots::Walk::Real &&
                platform::OpenFolderWithoutLinks(keptResolved, &keptFolder) == 0 &&
                ::fstat(keptFolder.get(), &keptSt) == 0 && (absent || !SameObject(keptSt, st))) {
                held->keptFolder = std::move(keptFolder);
                held->keptFolderPath = path;
                if (absent) {
                    held->folder.reset();
                    return TargetCheck::Absent;
                }
                held->folderPath = resolved;
                return TargetCheck::Proceed;
            }
        }
    }
    *refusal = MakeFailure(target.path, kUnknown, kKeptCopyMissing);
    return TargetCheck::Refused;
}

RemovalSource HeldTarget::File(const std::string& path) const {
    // Without an open folder, the result is an Absent source that answers ENOENT.
    if (!folder.valid())
        return RemovalSource::Absent(path);
    return RemovalSource::Held(path, folder.get(), name, folderPath, st);
}

bool MatchDirectFiles(const std::string& folder, const HeldTarget& held, std::vector<DirectFile>* matched,
                      std::size_t* unmatched, DeleteItemProgress* failure) {
    std::vector<DirectFile> files, keptFiles;
    DirectFilesFailure listing;
    // Only the direct files are listed, each through its held descriptor: the target folder's
    // files, then the kept folder's.
    if (!ListDirectFilesAt(held.folder.get(), folder, false, &files, &listing)) {
        *failure = DirectFilesFailureOutcome(folder, listing);
        return false;
    }
    if (!ListDirectFilesAt(held.keptFolder.get(), held.keptFolderPath, false, &keptFiles, &listing)) {
        *failure = MakeFailure(folder, kUnknown,
                               std::string(kKeptCopyMissing) + ": " + SystemMessage(listing.error));
        return false;
    }
    // A kept file pairs with at most one target file, and used marks it as taken. A kept file with
    // the same inode as the target file is skipped. Example: target files a and b with equal bytes
    // and one kept copy k: a pairs with k, and b finds k used and counts as unmatched.
    std::vector<bool> used(keptFiles.size(), false);
    *unmatched = 0;
    for (const DirectFile& file : files) {
        bool found = false;
        for (std::size_t k = 0; k < keptFiles.size() && !found; ++k) {
            if (used[k] || SameObject(keptFiles[k].st, file.st) ||
                !SameBytes(held.folder.get(), file, held.keptFolder.get(), keptFiles[k]))
                continue;
            used[k] = true;
            found = true;
        }
        if (found)
            matched->push_back(file);
        else
            ++*unmatched;
    }
    return true;
}

DeleteItemProgress RemoveMatchedDirectFiles(
    const std::string& folder, const HeldTarget& held,
    const std::function<DeleteItemProgress(const RemovalSource&)>& fileOperation) {
    // Without a held folder, the result is the same as a failed open with ENOENT.
    if (!held.folder.valid())
        return DirectFilesFailureOutcome(folder, {DirectFilesFailure::Step::Open, ENOENT, {}});
    std::vector<DirectFile> matched;
    std::size_t unmatched = 0;
    DeleteItemProgress failure;
    if (!MatchDirectFiles(folder, held, &matched, &unmatched, &failure))
        return failure;
    for (const DirectFile& file : matched) {
        // Each matched file is removed as a held source in the target folder, so its checks go
        // through the folder descriptor and the listed stat.
        const DeleteItemProgress outcome = fileOperation(
            RemovalSource::Held(file.path, held.folder.get(), NameOf(file), held.folderPath, file.st));
        // FolderFileDone is called for each attempted file before its outcome is examined.
        FolderFileDone(file.path);
        // The first failing file stops the loop, and its category and message become the folder's.
        if (!outcome.success)
            return MakeFailure(folder, outcome.errorCategory, outcome.errorMessage);
    }
    // Unmatched files stay in place and turn the folder's result into a failure once the matches
    // are removed. Example: 2 unmatched files give a message ending in "2 files have no copy in
    // the kept folder".
    if (unmatched > 0)
        return MakeFailure(folder, kUnknown,
                           std::string(kChangedSinceScan) + ": " + std::to_string(unmatched) +
                               (unmatched == 1 ? " file has" : " files have") + " no copy in the kept folder");
    return MakeResult(folder, true, "", "");
}

bool AbsentPath(const std::string& path) {
    struct stat st {};
    // True only when lstat fails with ENOENT; any other lstat error reports the path as not
    // absent.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace DP::delete_detail
