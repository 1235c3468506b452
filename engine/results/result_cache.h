#pragma once

// The process-wide cache of group item pages (the last 20 pages inserted). Pages are keyed by the
// database they came from (path and file identity) and the request; each session has a generation that
// every invalidation raises, and a page read before an invalidation is never inserted after it.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_result_records.h"

struct sqlite3;

namespace DP {

inline constexpr size_t kResultCacheCapacity = 20;

// "<path>|<device>:<inode>:<birth time>" of the connection's main database; a database replaced at the
// same path has another identity.
std::string DatabaseIdentity(sqlite3* db);

// The request part of a key: "12|duplicate|7|0|0|0|0|0|0|0|200".
std::string BuildGroupItemsCacheKey(int64_t sessionId, int32_t groupType, int64_t groupId,
                                    const DpuiItemFilter& filter, const DpuiSortOption& sort,
                                    const DpuiPageOption& page);
std::string BuildSessionCacheKeyPrefix(int64_t sessionId);

struct ResultCachePageKey {
    std::string database;  // DatabaseIdentity
    int64_t sessionId = 0;
    int32_t groupType = 0;
    int64_t groupId = 0;
    std::string request;  // BuildGroupItemsCacheKey
};

// The session's current generation; take it before reading the page that will be inserted.
uint64_t ResultCacheGeneration(int64_t sessionId);
bool LookupResultCachePage(const ResultCachePageKey& key, std::vector<DpuiGroupItemView>* out);
// Inserts (or replaces) the page unless the session was invalidated since `generation`.
void InsertResultCachePage(const ResultCachePageKey& key, const std::vector<DpuiGroupItemView>& page,
                           uint64_t generation);

// Drop the matching pages of every database.
void InvalidateResultCacheForSession(int64_t sessionId);
void InvalidateResultCacheForGroup(int64_t sessionId, int32_t groupType, int64_t groupId);

}  // namespace DP
