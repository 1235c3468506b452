#pragma once

// Finds duplicate folders among the scanned files of a local run. Two folders
// are duplicates when each holds scanned files directly, every entry below
// them took part in the scan, and their whole subtrees hold identical content: the same file sizes and
// contents, the same subfolder counts and subfolders of identical content, folder by folder. Names are not
// compared. Run roots, the home and desktop folders, volume roots and symbolic links are never reported.

#include <cstdint>
#include <string>
#include <vector>

#include "core/common_unit.h"
#include "core/result_group_records.h"
#include "core/scanned_file.h"
#include "core/scans_progress.h"

namespace DP {

class DFFolderHasher {
public:
    // Fills `groups`, ordered by each group's first path (byte-wise). Hashes of
    // the files it needs are written into `files`. Progress goes to the stage
    // "folder_hash" (10..90 while hashing, 100 at the end); a cancel leaves
    // `groups` empty.
    // `notes` (may be null) are what the walk saw of the folders: folders without files count as
    // structure, and a folder holding anything the run left out is never part of a group.
    // `unreadableFiles` (may be null): the run's files that could not be read, as HashCandidateFiles keeps
    // it.
    void computeFolderHashes(std::int32_t hashThreads, CommonUnit::StorageProfile profile,
                             std::vector<ScannedFile>& files, ScansProgress* progress,
                             const std::vector<std::string>& roots, const ScanFolderNotes* notes = nullptr,
                             std::vector<std::size_t>* unreadableFiles = nullptr);

    std::vector<FolderDuplicateGroupInfo> groups;
};

// The text under which folders are compared: the lexically normal path without
// trailing separators ("/a/b/" and "/a/./b" give "/a/b"); case is kept.
std::string NormalizeFolderKey(const std::string& folderUtf8);

}  // namespace DP
