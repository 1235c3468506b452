#pragma once

// Recomputing a result group's aggregate columns (counts, bytes, cover, state) from its items, and the
// session's selected totals from its groups; both run inside the caller's transaction.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/sqlite_access.h"
#include "deruravad/dpui_error.h"

struct sqlite3;

namespace DP {

enum class GroupAggregateMode : std::int32_t {
    Full = 0,           // counts, bytes, selection, cover and state
    SelectionOnly = 1,  // selected_count and selected_bytes
    IgnoredGroup = 2,   // everything zero or empty, state 'ignored'
};

// One UPDATE of the group's row (mode Full: then the items of a resolved group are unselected); false with
// SQLite's text in *detail (when given) when it fails. A group without a row updates nothing and answers true.
bool RefreshGroupAggregates(sqlite3* db, std::int64_t sessionId, int boundGroupType, std::int64_t groupId,
                            GroupAggregateMode mode, std::string* detail);

// Refreshes many groups of one session and group type, each statement prepared once.
class GroupAggregateRefresher {
public:
    GroupAggregateRefresher(sqlite3* db, std::int64_t sessionId, int boundGroupType, GroupAggregateMode mode);
    ~GroupAggregateRefresher();
    GroupAggregateRefresher(const GroupAggregateRefresher&) = delete;
    GroupAggregateRefresher& operator=(const GroupAggregateRefresher&) = delete;
    // As RefreshGroupAggregates for one group.
    bool Refresh(std::int64_t groupId, std::string* detail);

private:
    struct Prepared {
        SqliteStatement stmt;
        int subSelects = 0;
    };
    bool IsFolderGroup(std::int64_t groupId);
    // A group left with fewer than two copies leaves the list: none of its items stays selected.
    bool ClearResolvedSelection(std::int64_t groupId, std::string* detail);

    sqlite3* db_;
    std::int64_t sessionId_;
    int type_;
    GroupAggregateMode mode_;
    SqliteStatement folderTest_;
    SqliteStatement clearResolved_;
    SqliteStatement clearResolvedSums_;
    Prepared statements_[2];  // file groups, folder groups
    bool cloudKnown_ = false;
    bool cloud_ = false;
};

// Selected files and bytes per category, as a change to the session's cached statistics.
using CategorySelection = std::map<std::string, std::pair<std::int64_t, std::int64_t>>;

// selected_count and selected_bytes of many groups of one session and type, recomputed together: the ids go
// to a temporary table, one aggregate per group kind reads their items, and only the rows whose sums move
// are written. What the sums change is added to `change` by category. `noFileSelected` tells that no file
// item of the groups is selected (after a clear): their file groups' sums are zero without reading the items.
// False with SQLite's text in *detail.
bool RefreshGroupSelectionsTogether(sqlite3* db, std::int64_t sessionId, int boundGroupType,
                                    const std::vector<std::int64_t>& groupIds, bool noFileSelected,
                                    CategorySelection* change, std::string* detail);

// True when cloud_files has the column file_state.
bool CloudFilesHasFileState(sqlite3* db);

// scan_sessions.current_selected_files/bytes = the sums over the session's groups.
bool RefreshSessionSelectionStats(sqlite3* db, std::int64_t sessionId, DpuiError* error);

}  // namespace DP
