#pragma once

// What a delete run reads of a result before it touches a target: the session's scanned roots, the size
// and modification time the result recorded for a file item, and the members of a group (the copies it
// keeps). A file's `files` row is shared by every result and rewritten by each scan; an item keeps what its
// own scan saw (the time from the `files` row only for items saved before items kept it).

#include <cstdint>
#include <string>
#include <vector>

#include "core/sqlite_access.h"

struct sqlite3;

namespace DP {

class KeptCopyRows {
public:
    struct Recorded {
        std::int64_t size = 0;
        std::int64_t mtime = 0;
    };
    struct Member {
        std::int64_t itemIndex = 0;
        std::string path;   // a folder member's folder
        Recorded recorded;  // zero for a folder member
    };

    // A cloud file member and the provider file it stands for.
    struct CloudMember {
        std::int64_t groupId = 0;
        std::int64_t itemIndex = 0;
        std::string provider;
        std::string accountId;
        std::string fileId;
    };

    explicit KeptCopyRows(sqlite3* db);

    // The session's "root_path"; empty when it cannot be read.
    std::string SessionRootPath(std::int64_t sessionId) const;
    // The size and mtime the session recorded for its file item at (groupId, itemIndex) tied to the file
    // id; false when there is none or it cannot be read.
    bool RecordedFile(std::int64_t sessionId, int groupType, std::int64_t groupId, std::int64_t itemIndex,
                      std::int64_t fileId, Recorded* recorded);
    // The file members (item_kind 'file', with their `files` row) or the folder members (item_kind
    // 'folder', with a folder name) of a group, appended to *members as they are read. False when they
    // cannot all be read.
    bool FileMembers(std::int64_t sessionId, int groupType, std::int64_t groupId,
                     std::vector<Member>* members);
    bool FolderMembers(std::int64_t sessionId, int groupType, std::int64_t groupId,
                       std::vector<Member>* members);

    // The cloud file members of every group of the session and type (with their cloud_files row). False
    // when they cannot all be read.
    bool CloudFileMembers(std::int64_t sessionId, int groupType, std::vector<CloudMember>* members);

private:
    sqlite3* db_;
    SqliteStatement recorded_;
    SqliteStatement files_;
    SqliteStatement folders_;
};

}  // namespace DP
