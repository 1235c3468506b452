#pragma once

// Result groups as the flows hand them on: groups of files and groups of
// duplicate folders. Plain values, moved from the flow into the run output.

#include <cstdint>
#include <string>
#include <vector>

// One file of a result group. Paths are UTF-8 text (a path's native text on
// this system), kept as plain strings: groups can hold hundreds of thousands of
// members and a std::filesystem::path also keeps a parsed list of its parts.
// Build a std::filesystem::path where a filesystem call needs one.
struct DPFileRecord {
    std::string path;  // local path; for a cloud item its display path
    std::uint64_t size = 0;
    float score = 1.0f;      // similarity inside the group; 1.0 for exact copies
    std::int64_t mtime = 0;  // milliseconds since 1970-01-01 UTC for local files
    std::int32_t width = 0;  // pixels, 0 when absent
    std::int32_t height = 0;
    std::string thumbnailPath;  // cloud items: local thumbnail file
    std::string provider;       // cloud items only
    std::string accountId;
    std::string rootId;
    std::string fileId;
};

// One result group: members in presentation order, first member first.
struct SimilarImageGroup {
    std::vector<DPFileRecord> files;
    float score = 0.0f;  // 1.0 for exact duplicates
};

// One folder of a duplicate-folder group.
struct FolderDuplicateEntry {
    std::string path;         // UTF-8, exactly as the scanner stored the folder
    std::uint64_t bytes = 0;  // sizes of the files directly in the folder
};

// Two or more folders with identical content, ordered by path (byte-wise).
struct FolderDuplicateGroupInfo {
    std::vector<FolderDuplicateEntry> folders;
    std::uint64_t totalBytes = 0;
};
