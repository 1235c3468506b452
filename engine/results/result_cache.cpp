/*
 * Keeps recently read group item pages in one process-wide list guarded by a mutex, together with
 * per-session generation counters that every invalidation raises. A reader takes
 * ResultCacheGeneration before querying. InsertResultCachePage then stores the page only if that
 * counter is unchanged, so a page read across an invalidation is discarded rather than cached.
 * Lookups scan the list linearly and copy the items out. Eviction removes the oldest insertion,
 * because lookups never reorder the list.
 */
#include "results/result_cache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "core/engine_log.h"
#include "results/group_filter.h"

namespace DP {
namespace {

struct CachedPage {
    ResultCachePageKey key;
    std::vector<DpuiGroupItemView> items;
};

struct ResultCache {
    std::mutex mutex;
    std::list<CachedPage> pages;  // in insertion order, oldest first
    // Sessions never invalidated have no entry and read as generation 0. Entries are never erased,
    // so a session's count only grows.
    std::unordered_map<int64_t, uint64_t> generations;
};

ResultCache& Cache() {
    static ResultCache cache;
    return cache;
}

bool SameKey(const ResultCachePageKey& a, const ResultCachePageKey& b) {
    return a.sessionId == b.sessionId && a.groupType == b.groupType && a.groupId == b.groupId &&
           a.request == b.request && a.database == b.database;
}

// Raises the generation even when no page matches, so an insert prepared before this call is still
// refused. The caller holds the mutex.
template <typename Predicate>
void DropPages(ResultCache& cache, int64_t sessionId, Predicate matches) {
    ++cache.generations[sessionId];
    cache.pages.remove_if(
        [&](const CachedPage& page) { return page.key.sessionId == sessionId && matches(page); });
}

}  // namespace

std::string DatabaseIdentity(sqlite3* db) {
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    std::string identity = name ? name : "";
    struct statx info {};
    // Without a name (no connection, or an empty filename), or when statx fails, the identity is
    // just the path, possibly empty. Device and inode tell apart two files that have stood at the
    // same path.
    if (name && *name && ::statx(AT_FDCWD, name, 0, STATX_INO | STATX_BTIME, &info) == 0) {
        identity += "|" + std::to_string(info.stx_dev_major) + "," + std::to_string(info.stx_dev_minor) +
                    ":" + std::to_string(info.stx_ino);
        // Birth time is appended only when the file system reports it in stx_mask.
        if (info.stx_mask & STATX_BTIME)
            identity +=
                ":" + std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
    }
    return identity;
}

std::string BuildGroupItemsCacheKey(int64_t sessionId, int32_t groupType, int64_t groupId,
                                    const DpuiItemFilter& filter, const DpuiSortOption& sort,
                                    const DpuiPageOption& page) {
    std::ostringstream key;
    key << sessionId << '|' << GroupTypeWord(groupType) << '|' << groupId << '|'
        << (filter.onlySelected ? 1 : 0) << '|' << (filter.onlyIgnored ? 1 : 0) << '|'
        << (filter.useMinScore ? 1 : 0) << '|' << filter.minScore << '|' << sort.field << '|' << sort.order
        << '|' << page.offset << '|' << page.limit;
    return key.str();
}

// The separator ends the prefix, so "1|" does not match the keys of session 12, which start with
// "12|".
std::string BuildSessionCacheKeyPrefix(int64_t sessionId) {
    return std::to_string(sessionId) + "|";
}

uint64_t ResultCacheGeneration(int64_t sessionId) {
    auto& cache = Cache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.generations.find(sessionId);
    return it == cache.generations.end() ? 0 : it->second;
}

bool LookupResultCachePage(const ResultCachePageKey& key, std::vector<DpuiGroupItemView>* out) {
    auto& cache = Cache();
    std::lock_guard lock(cache.mutex);
    for (const CachedPage& page : cache.pages) {
        if (SameKey(page.key, key)) {
            // A null `out` only asks whether the page is present.
            if (out)
                *out = page.items;
            return true;
        }
    }
    return false;
}

void InsertResultCachePage(const ResultCachePageKey& key, const std::vector<DpuiGroupItemView>& items,
                           uint64_t generation) {
    auto& cache = Cache();
    std::lock_guard lock(cache.mutex);
    auto it = cache.generations.find(key.sessionId);
    // Example: generation 3 was taken and an invalidation in between raised it to 4, so the page
    // is dropped unseen.
    if ((it == cache.generations.end() ? 0 : it->second) != generation)
        return;
    // Replacing a page moves it to the back, so it counts as the newest.
    cache.pages.remove_if([&](const CachedPage& page) { return SameKey(page.key, key); });
    cache.pages.push_back(CachedPage{key, items});
    // With capacity 20, the 21st distinct insert evicts the page inserted first, even if that page
    // was just looked up.
    while (cache.pages.size() > kResultCacheCapacity)
        cache.pages.pop_front();
}

void InvalidateResultCacheForSession(int64_t sessionId) {
    auto& cache = Cache();
    {
        std::lock_guard lock(cache.mutex);
        DropPages(cache, sessionId, [](const CachedPage&) { return true; });
    }
    LogInfo("[Phase5][cache] invalidate kind=session session_id={}", sessionId);
}

void InvalidateResultCacheForGroup(int64_t sessionId, int32_t groupType, int64_t groupId) {
    auto& cache = Cache();
    // Pages are matched by flag rather than by raw type, so every groupType value with the same
    // flag loses its pages.
    const int32_t flag = GroupTypeFlag(groupType);
    {
        std::lock_guard lock(cache.mutex);
        DropPages(cache, sessionId, [&](const CachedPage& page) {
            return GroupTypeFlag(page.key.groupType) == flag && page.key.groupId == groupId;
        });
    }
    LogInfo("[Phase5][cache] invalidate kind=group session_id={} group_type={} group_id={}", sessionId,
            GroupTypeWord(groupType), groupId);
}

}  // namespace DP
