#pragma once

// The root list of a run (UTF-8 folder paths separated by ';'), parsed once into the record that the
// walk, the folder grouping, the storage sizing, the session's root text and the tuning keys read.

#include <cstdint>
#include <string>
#include <vector>

namespace DP {

// A root as the walk uses it.
struct ScanRoot {
    std::string path;       // absolute, normal, no trailing separator: prefix of every listed path
    std::string canonical;  // symbolic links resolved: identity for nesting and repeats
    std::size_t order = 0;  // position in the given list
    // The folder found at the start: the walk fails when the path names another one (or none) later.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// A root that could not be used: errno of its stat (ENOENT / ENOTDIR: it does not exist) or of
// opening it; `notFolder` when it exists and is not a folder.
struct ScanRootProblem {
    std::string given;
    int error = 0;
    bool notFolder = false;
};

// A root left out because it repeats or lies inside another root.
struct ScanRootCovered {
    std::string path;
    std::string coveredBy;
};

struct ScanRoots {
    std::string given;            // the list as given
    std::vector<ScanRoot> roots;  // usable roots, by canonical path, none inside another
    std::vector<ScanRootProblem> problems;
    std::vector<ScanRootCovered> covered;

    std::vector<std::string> Paths() const;
    // The canonical paths joined with ';' in byte order (the session's root text and the text that
    // tuning keys and storage sizing read); the given text when no root is usable.
    std::string Joined() const;
    // Problems other than a missing root.
    std::uint64_t UnreadableCount() const;
    // The first problem as a message naming the root ("Scan root does not exist: /x"); "No scan root
    // given" when the list names none (only ';' and white space); empty when every root is usable.
    std::string ProblemText() const;
};

// The texts in byte order, without repeats, joined with ';' (the root text of a session of several roots).
std::string JoinRootTexts(std::vector<std::string> texts);

// Pieces between ';', empty pieces dropped, no trimming.
std::vector<std::string> SplitRootList(const std::string& rootList);

// Each piece made absolute and normal without trailing separator, then checked on disk.
ScanRoots ParseScanRoots(const std::string& rootList);

}  // namespace DP
