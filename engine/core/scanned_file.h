#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace DP {

// A content hash text held inside its record, without an allocation of its own. A text longer than the
// capacity is refused (std::length_error), never cut.
class HashText {
public:
    static constexpr std::size_t kCapacity = 23;

    HashText() = default;
    HashText(std::string_view text) { assign(text); }  // NOLINT(google-explicit-constructor)
    HashText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

    void assign(std::string_view text) {
        if (text.size() > kCapacity)
            throw std::length_error("hash text longer than " + std::to_string(kCapacity) + " bytes");
        std::memcpy(text_, text.data(), text.size());
        size_ = static_cast<unsigned char>(text.size());
    }
    void clear() noexcept { size_ = 0; }
    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }
    const char* data() const noexcept { return text_; }
    std::string_view view() const noexcept { return {text_, size_}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)

    bool operator==(const HashText& other) const noexcept { return view() == other.view(); }
    bool operator==(std::string_view other) const noexcept { return view() == other; }
    friend std::ostream& operator<<(std::ostream& out, const HashText& text) { return out << text.view(); }

private:
    char text_[kCapacity] = {};
    unsigned char size_ = 0;
};

// One regular file found by the local scanner. Its fields and accessors bear the names of the `files`
// table columns they fill. The folder and the name are parts of `path`: set the three with SetPath.
struct ScannedFile {
    std::string path;      // full path, UTF-8
    std::string file_ext;  // lower-case extension without its dot, empty when none
    uint64_t size = 0;     // bytes
    int64_t mtime = 0;     // last write time, ms since 1970-01-01 UTC

    // Identity of the file's data: hard links share device and inode. Several records of one
    // inode are never copies of each other (removing one frees nothing).
    uint64_t device = 0;
    uint64_t inode = 0;

    int32_t flagtype = 0;  // 0 other, 1 image, 2 document, 3 music, 5 video
    int32_t status = 0;    // 0 not hashed, 1 hashed
    // Names the inode has (st_nlink); with one name no other record can share its identity.
    uint32_t linkCount = 1;
    // Which of the byte-different contents that share this file's size, kind, extension and hash text
    // the file holds (0 for the first; set when the group is confirmed byte for byte).
    uint32_t contentClass = 0;

    HashText hash;  // content hash text (16 lower-case hex digits), empty when not hashed

    // path = folder, a '/' unless the folder ends with one, and the name.
    void SetPath(std::string_view folder, std::string_view name) {
        path.clear();
        path.reserve(folder.size() + 1 + name.size());
        path.append(folder);
        if (folder.empty() || folder.back() != '/')
            path.push_back('/');
        path.append(name);
        folderLength_ = static_cast<uint32_t>(folder.size());
        nameStart_ = static_cast<uint32_t>(path.size() - name.size());
    }
    // A path whose folder and name are not known: both read empty.
    void SetPath(std::string fullPath) {
        path = std::move(fullPath);
        folderLength_ = 0;
        nameStart_ = kNoName;
    }

    // Parent folder (empty when not known); valid while the record and its path are unchanged.
    std::string_view folder() const noexcept {
        return std::string_view(path).substr(0, folderLength_ <= path.size() ? folderLength_ : 0);
    }
    // Last element of the path (empty when not known); valid while the record and its path are unchanged.
    std::string_view file_name() const noexcept {
        return nameStart_ <= path.size() ? std::string_view(path).substr(nameStart_) : std::string_view();
    }
    // The name as a C string (it ends the path).
    const char* file_name_c_str() const noexcept { return path.c_str() + (path.size() - file_name().size()); }

private:
    static constexpr uint32_t kNoName = UINT32_MAX;
    uint32_t folderLength_ = 0;
    uint32_t nameStart_ = kNoName;
};

// What a local walk saw of the folders: every folder it listed, and the folders that hold something the
// run did not include (a filtered, hidden, ignored, special or unreadable entry, a name that is not valid
// UTF-8, a folder that could not be opened). Folder duplicates are sought only among complete folders.
struct ScanFolderNotes {
    std::vector<std::string> walked;
    std::vector<std::string> incomplete;
    // Roots that could not be opened or listed, or that name another folder than at the start.
    std::vector<std::string> lostRoots;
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
