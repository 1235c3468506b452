#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DP {

// One regular file found by the local scanner. The first nine fields bear the names of the
// `files` table columns they fill.
struct ScannedFile {
    std::string path;       // full path, UTF-8
    uint64_t size = 0;      // bytes
    int64_t mtime = 0;      // last write time, ms since 1970-01-01 UTC
    std::string folder;     // parent path
    std::string file_name;  // last element of the path
    std::string file_ext;   // lower-case extension without its dot, empty when none
    int32_t flagtype = 0;   // 0 other, 1 image, 2 document, 3 music, 5 video
    int32_t status = 0;     // 0 not hashed, 1 hashed
    std::string hash;       // content hash text (16 lower-case hex digits), empty when not hashed

    // Identity of the file's data: hard links share device and inode. Several records of one
    // inode are never copies of each other (removing one frees nothing).
    uint64_t device = 0;
    uint64_t inode = 0;
    // Names the inode has (st_nlink); with one name no other record can share its identity.
    uint32_t linkCount = 1;

    // Which of the byte-different contents that share this file's size, kind, extension and hash text
    // the file holds (0 for the first; set when the group is confirmed byte for byte).
    uint32_t contentClass = 0;
};

// What a local walk saw of the folders: every folder it listed, and the folders that hold something the
// run did not include (a filtered, hidden, ignored, special or unreadable entry, a name that is not valid
// UTF-8, a folder that could not be opened). Folder duplicates are sought only among complete folders.
struct ScanFolderNotes {
    std::vector<std::string> walked;
    std::vector<std::string> incomplete;
};

// File kind stored in `flagtype`.
inline constexpr int32_t kFlagTypeOther = 0;
inline constexpr int32_t kFlagTypeImage = 1;
inline constexpr int32_t kFlagTypeDocument = 2;
inline constexpr int32_t kFlagTypeMusic = 3;
inline constexpr int32_t kFlagTypeVideo = 5;

// Hashing status stored in `status`.
inline constexpr int32_t kScannedFileNotHashed = 0;
inline constexpr int32_t kScannedFileHashed = 1;

}  // namespace DP
