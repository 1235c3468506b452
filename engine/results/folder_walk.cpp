/*
 * Classifies session folders and lists their regular files. SessionRoots splits a
 * semicolon-separated list of absolute roots, keeps them normalized, and pairs each with a text
 * under which paths reach it; RootOf finds that pair, learning new pairs by resolving path
 * prefixes, and FolderWalk compares a folder's realpath with the path expected under its root to
 * tell a real folder from one reached through a link. ListDirectFilesAt reads one folder, stats
 * each entry, and collects regular files or reports the failing step with its errno.
 */
#include "results/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/no_link_open.h"

namespace DP {
namespace {

// Lexically normal, without a trailing slash (except "/").
std::string NormalFolder(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Root "/data" covers "/data" and "/data/x" but not "/database"; "/" covers every path.
bool Covers(const std::string& root, const std::string& path) {
    if (root == "/")
        return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Gives the realpath with error 0, or an empty string with errno in error.
std::string Resolved(const std::string& path, int* error) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        *error = errno;
        return {};
    }
    *error = 0;
    return resolved.get();
}

// The entry itself, not followed: a link, or gone since the listing.
bool IsLinkOrGone(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return S_ISLNK(st.st_mode);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A listing of the folder open at folderFd (AT_FDCWD: the folder at the path); null with errno.
DIR* OpenListing(int folderFd, const std::string& folder) {
    // AT_FDCWD opens by path; otherwise a reading descriptor is reopened from folderFd and
    // fdopendir takes it over, so it is released only on success and closed by UniqueFd on
    // failure.
    if (folderFd == AT_FDCWD)
        return ::opendir(folder.c_str());
    platform::UniqueFd reading;
    if (const int error = platform::ReopenFolderForReading(folderFd, &reading); error != 0) {
        errno = error;
        return nullptr;
    }
    DIR* dir = ::fdopendir(reading.get());
    if (dir)
        reading.release();
    return dir;
}

}  // namespace

// Empty pieces, as from ";;" or a trailing ';', and pieces not starting with '/' are dropped; each
// kept root is also stored as its own given pair.
SessionRoots::SessionRoots(const std::string& rootPathText) {
    std::size_t start = 0;
    while (start <= rootPathText.size()) {
        const std::size_t end = std::min(rootPathText.find(';', start), rootPathText.size());
        const std::string root = rootPathText.substr(start, end - start);
        if (!root.empty() && root.front() == '/') {
            resolvedRoots_.push_back(NormalFolder(root));
            givenRoots_.emplace_back(resolvedRoots_.back(), resolvedRoots_.back());
        }
        start = end + 1;
    }
}

// First the longest given root covering path; failing that, each prefix from the shortest, "/a"
// then "/a/b", is resolved and the first whose realpath equals a root is stored as a new pair. The
// pointer points into givenRoots_, which later calls may grow, so it must not be kept across
// calls.
const std::pair<std::string, std::string>* SessionRoots::RootOf(const std::string& path) const {
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& root : givenRoots_)
        if (Covers(root.first, path) && (!best || root.first.size() > best->first.size()))
            best = &root;
    if (best)
        return best;
    // The outermost folder of the path that resolves to a root is that root as given.
    std::string prefix;
    for (std::size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
        prefix = cut == std::string::npos ? path : path.substr(0, cut);
        int error = 0;
        const std::string resolved = Resolved(prefix, &error);
        if (!resolved.empty() &&
            std::find(resolvedRoots_.begin(), resolvedRoots_.end(), resolved) != resolvedRoots_.end()) {
            givenRoots_.emplace_back(prefix, resolved);
            return &givenRoots_.back();
        }
        if (cut == std::string::npos)
            return nullptr;
    }
}

SessionRoots::Walk SessionRoots::FolderWalk(const std::string& folder, int* error,
                                            std::string* resolvedPath) const {
    const std::string path = NormalFolder(folder);
    const std::string resolved = Resolved(path, error);
    if (resolvedPath)
        *resolvedPath = resolved;
    if (resolved.empty())
        return *error == ENOENT ? Walk::Missing : Walk::Unreadable;
    // Expected is the path with its given root replaced by the root it stands for: with "/mnt/d"
    // given for root "/data", "/mnt/d/photos" expects "/data/photos", so a matching realpath is
    // Real and anything else Linked.
    std::string expected = path;
    if (const auto* root = RootOf(path)) {
        const std::string rest = root->first == "/" ? path : path.substr(root->first.size());
        expected = root->second == "/" ? (rest.empty() ? root->second : rest) : root->second + rest;
    }
    return resolved == expected ? Walk::Real : Walk::Linked;
}

bool ListDirectFiles(const std::string& folder, bool followLinks, std::vector<DirectFile>* files,
                     DirectFilesFailure* failure, const std::function<int(std::size_t index)>& readFault) {
    return ListDirectFilesAt(AT_FDCWD, folder, followLinks, files, failure, readFault);
}

// Found files are appended to *files, which is not cleared; on failure those already found stay
// there and *failure holds the step, errno and, for an entry, its name.
bool ListDirectFilesAt(int folderFd, const std::string& folder, bool followLinks,
                       std::vector<DirectFile>* files, DirectFilesFailure* failure,
                       const std::function<int(std::size_t index)>& readFault) {
    const auto fail = [&](DirectFilesFailure::Step step, int error, std::string entry) {
        *failure = {step, error, std::move(entry)};
        return false;
    };
    std::unique_ptr<DIR, DirCloser> dir(OpenListing(folderFd, folder));
    if (!dir)
        return fail(DirectFilesFailure::Step::Open, errno, {});
    for (std::size_t index = 0;; ++index) {
        // readFault can inject an error before each read, by entry index.
        const int fault = readFault ? readFault(index) : 0;
        if (fault != 0)
            return fail(DirectFilesFailure::Step::Read, fault, {});
        // errno is cleared so a null readdir can be told apart as end of listing or read error.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0)
                return fail(DirectFilesFailure::Step::Read, errno, {});
            return true;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        DirectFile file;
        // Stats relative to the listing's descriptor; with followLinks a link to a regular file is
        // collected with its target's stat.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &file.st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) !=
            0) {
            const int error = errno;
            if (error == ENOENT)
                continue;  // gone since the listing, or a dangling link
            if (followLinks && IsLinkOrGone(::dirfd(dir.get()), entry->d_name))
                continue;  // a link that leads nowhere that can be examined, passed by as a dangling one
            return fail(DirectFilesFailure::Step::Entry, error, name);
        }
        if (S_ISREG(file.st.st_mode)) {
            // Joins without doubling the slash when folder already ends in one.
            file.path = folder.back() == '/' ? folder + name : folder + "/" + name;
            files->push_back(std::move(file));
        }
    }
}

}  // namespace DP
