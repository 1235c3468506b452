#pragma once

// What a local delete run and the repair of a run that never ended see of a folder on disk: whether it is
// reached without a link below its scanned root, and the regular files directly in it. Both decide from
// these, so that the repair never takes for emptied a folder that the run could not have emptied.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace DP {

// The scanned roots of a session ("root_path": the roots with links resolved, separated by ';'). Saved
// paths keep a root as it was given, which may be a link to the scanned folder.
class SessionRoots {
public:
    explicit SessionRoots(const std::string& rootPathText);

    enum class Walk { Real, Linked, Missing, Unreadable };
    // Whether the folder is reached without a link below its root: its resolved path is the resolved root
    // followed by the rest of the path (a path under no root must resolve to itself). The root as given
    // is the outermost folder of the path that resolves to a root. Missing when a folder of the path does
    // not exist (ENOENT); Unreadable with *error for any other failure. *resolved (when given) receives the
    // resolved path, which has no link in it.
    Walk FolderWalk(const std::string& folder, int* error, std::string* resolved = nullptr) const;

private:
    const std::pair<std::string, std::string>* RootOf(const std::string& path) const;

    std::vector<std::string> resolvedRoots_;
    // (root as given, resolved): the roots themselves, and the forms found in paths so far.
    mutable std::vector<std::pair<std::string, std::string>> givenRoots_;
};

struct DirectFile {
    std::string path;
    struct stat st;
};

// Why a listing of a folder's direct files failed: the errno value, at which step, and the entry's name
// when one entry could not be examined.
struct DirectFilesFailure {
    enum class Step { Open, Read, Entry };
    Step step = Step::Open;
    int error = 0;
    std::string entry;
};

// The regular files directly in the folder, in listing order. With followLinks a link to a regular file is
// a file (listed under its own name), and a link that leads nowhere that can be examined (dangling, a loop,
// through a folder that cannot be searched) is left out; without, links are no files. An entry that
// vanished between the listing and its examination (ENOENT) is left out; any other entry that cannot be
// examined fails the listing, as a folder that cannot be opened or read does: its files cannot be told
// apart from the rest.
// readFault (tests): before entry number `index` (from 0) is read, 0 to go on or an errno value that fails
// the reading there.
bool ListDirectFiles(const std::string& folder, bool followLinks, std::vector<DirectFile>* files,
                     DirectFilesFailure* failure,
                     const std::function<int(std::size_t index)>& readFault = {});
// The same for the folder open at folderFd (an O_PATH descriptor will do; AT_FDCWD: the folder at the
// path), its files' paths beginning with folder.
bool ListDirectFilesAt(int folderFd, const std::string& folder, bool followLinks,
                       std::vector<DirectFile>* files, DirectFilesFailure* failure,
                       const std::function<int(std::size_t index)>& readFault = {});

}  // namespace DP
