/*
 * Parses a ';'-separated root list into usable scan roots, recording per root why it was unusable
 * or which other root covers it. ParseScanRoots resolves each piece, checks it on disk, then sorts
 * by canonical path and drops repeats and nested roots; the ScanRoots methods read the resulting
 * record.
 */
#include "scan/scan_roots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace DP {

std::vector<std::string> SplitRootList(const std::string& rootList) {
    std::vector<std::string> roots;
    std::size_t start = 0;
    // The loop runs while start <= size so the last piece is taken; a trailing ';' moves start
    // past the end and stops it.
    while (start <= rootList.size()) {
        // find returns npos on the last piece, which min clamps to the text's end; "a;;b" yields
        // "a" and "b".
        const std::size_t end = std::min(rootList.find(';', start), rootList.size());
        if (end > start)
            roots.push_back(rootList.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

namespace {

bool IsBelowOrSame(const std::string& path, const std::string& base) {
    if (path == base)
        return true;
    // Root "/" needs a special case because adding '/' after it would demand "//".
    if (base == "/")
        return !path.empty() && path.front() == '/';
    // Matches on whole segments: "/a/b" lies below "/a", but "/ab" does not.
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

}  // namespace

std::string JoinRootTexts(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    // unique only removes adjacent repeats, so it depends on the sort before it.
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::string text;
    for (const std::string& part : texts) {
        if (!text.empty())
            text += ';';
        text += part;
    }
    return text;
}

std::vector<std::string> ScanRoots::Paths() const {
    std::vector<std::string> paths;
    paths.reserve(roots.size());
    for (const ScanRoot& root : roots)
        paths.push_back(root.path);
    return paths;
}

std::string ScanRoots::Joined() const {
    if (roots.empty())
        return given;
    std::vector<std::string> canonical;
    for (const ScanRoot& root : roots)
        canonical.push_back(root.canonical);
    return JoinRootTexts(std::move(canonical));
}

std::string ScanRoots::ProblemText() const {
    // A list holding only ';' and white space names no root, even though it is not empty.
    const bool named = std::any_of(given.begin(), given.end(), [](char c) {
        return c != ';' && !std::isspace(static_cast<unsigned char>(c));
    });
    if (!named)
        return "No scan root given";
    if (problems.empty())
        return roots.empty() ? "No scan root given" : std::string();
    const ScanRootProblem& p = problems.front();
    if (p.notFolder)
        return "Scan root is not a folder: " + p.given;
    if (p.error == ENOENT || p.error == ENOTDIR)
        return "Scan root does not exist: " + p.given;
    // A root that exists but fails for another reason, such as EACCES, reports the errno message.
    return "Scan root cannot be read: " + p.given + " (" + std::generic_category().message(p.error) + ")";
}

std::uint64_t ScanRoots::UnreadableCount() const {
    return static_cast<std::uint64_t>(
        std::count_if(problems.begin(), problems.end(),
                      [](const ScanRootProblem& p) { return p.error != ENOENT && p.error != ENOTDIR; }));
}

ScanRoots ParseScanRoots(const std::string& rootList) {
    ScanRoots result;
    result.given = rootList;
    std::vector<ScanRoot> found;
    std::size_t order = 0;
    for (const std::string& token : SplitRootList(rootList)) {
        std::error_code ec;
        std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(token), ec);
        // If the path cannot be made absolute, the token itself is used as given.
        if (ec)
            path = std::filesystem::path(token);
        std::string normal = path.lexically_normal().string();
        // Strips trailing separators, but keeps a lone "/".
        while (normal.size() > 1 && normal.back() == '/')
            normal.pop_back();

        struct stat st {};
        // stat follows symbolic links, so a link to a folder counts as a folder.
        if (::stat(normal.c_str(), &st) != 0) {
            result.problems.push_back({token, errno, false});
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            result.problems.push_back({token, ENOTDIR, true});
            continue;
        }
        // Opening the folder proves it can be read; the descriptor is closed at once.
        const int dir = ::open(normal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            result.problems.push_back({token, errno, false});
            continue;
        }
        ::close(dir);
        std::string canonical = normal;
        // realpath resolves links for the identity check; on failure the normal path serves as
        // canonical.
        if (char* real = ::realpath(normal.c_str(), nullptr)) {
            canonical = real;
            std::free(real);
        }
        found.push_back(ScanRoot{std::move(normal), std::move(canonical), order++,
                                 static_cast<std::uint64_t>(st.st_dev),
                                 static_cast<std::uint64_t>(st.st_ino)});
    }

    // Sorting by canonical path puts a parent before its children, and stability keeps given order
    // among equal paths, so the first given of a repeat is the one kept.
    std::stable_sort(found.begin(), found.end(),
                     [](const ScanRoot& a, const ScanRoot& b) { return a.canonical < b.canonical; });
    for (ScanRoot& root : found) {
        const ScanRoot* cover = nullptr;
        // Every kept root is checked; the last one found that covers this root is named as its
        // cover.
        for (const ScanRoot& kept : result.roots)
            if (IsBelowOrSame(root.canonical, kept.canonical))
                cover = &kept;
        if (cover) {
            result.covered.push_back({root.path, cover->path});
            continue;
        }
        result.roots.push_back(std::move(root));
    }
    return result;
}

}  // namespace DP
