/*
 * Two services sit between the UI and the cloud account calls. The connect service runs
 * ConnectCloudAccount while holding no lock. It keeps the current cancel token under a mutex so
 * that CancelConnect, called from another thread, can reach the connection in progress. The browse
 * service lists accounts and folders through the Deruravad C calls, turns each returned list into
 * entries and frees it, and keeps folder listings in an ordered cache for 60 seconds.
 * InvalidateCache and ClearCache rely on keys that begin with provider:account:, so that they can
 * erase a whole range of the cache found with lower_bound.
 */
#include "deruravad/dpui_cloud_services.h"

#include <cstring>
#include <utility>

#include "cloud/cloud_accounts.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "deruravad/cloud_account_interface.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace {

constexpr std::size_t kErrorBufferSize = 1024;
// 60 seconds in nanoseconds; a cached listing at least this old is fetched again.
constexpr std::int64_t kCacheLifetimeNs = 60'000'000'000;
// Only the first five entries of a listing go into the logged sample.
constexpr std::size_t kSampleEntries = 5;

// Stores the message only when the caller asked for one, so each failure path is a single return
// of false.
bool Fail(std::string* error, const char* text) {
    if (error)
        *error = text;
    return false;
}

// steady_clock's epoch is unspecified, so these values only mean something as differences, such as
// the cache age.
std::int64_t ToNs(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

// ---- connect ----

DpuiCloudConnectService::DpuiCloudConnectService() = default;
DpuiCloudConnectService::~DpuiCloudConnectService() = default;

bool DpuiCloudConnectService::ConnectAccount(const std::string& provider, bool printToConsole,
                                             DpuiCloudConnectedAccount* account, std::string* error) {
    if (account == nullptr)
        return Fail(error, "account output is null");
    if (provider.empty())
        return Fail(error, "provider is required");
    // Each call gets a fresh token, and it is published under the mutex before the blocking
    // connect begins.
    auto token = std::make_shared<CloudAuthCancelToken>();
    {
        std::lock_guard lock(mutex);
        activeToken = token;
    }
    CloudAccountRecord record;
    std::string text;
    const bool ok = ConnectCloudAccount(provider, printToConsole, token, &record, &text);
    {
        std::lock_guard lock(mutex);
        // The slot is cleared only if it still holds this call's token, so a ConnectAccount
        // started meanwhile stays cancellable.
        if (activeToken == token)
            activeToken.reset();
    }
    if (!ok) {
        if (error)
            *error = text;
        return false;
    }
    *account = {record.provider, record.account_id, record.display_name, record.email, record.status};
    return true;
}

// Returns false when no connect is in progress. The token is copied under the lock and cancelled
// outside it; the shared_ptr keeps it alive even if ConnectAccount clears the slot meanwhile.
bool DpuiCloudConnectService::CancelConnect() {
    std::shared_ptr<CloudAuthCancelToken> token;
    {
        std::lock_guard lock(mutex);
        token = activeToken;
    }
    if (!token)
        return false;
    token->Cancel();
    return true;
}

// ---- browse ----

DpuiCloudBrowseService::DpuiCloudBrowseService() = default;
DpuiCloudBrowseService::~DpuiCloudBrowseService() = default;
DpuiCloudBrowseService::DpuiCloudBrowseService(const DpuiCloudBrowseService&) = default;
DpuiCloudBrowseService::DpuiCloudBrowseService(DpuiCloudBrowseService&&) noexcept = default;
DpuiCloudBrowseService& DpuiCloudBrowseService::operator=(const DpuiCloudBrowseService&) = default;
DpuiCloudBrowseService& DpuiCloudBrowseService::operator=(DpuiCloudBrowseService&&) noexcept = default;

void DpuiCloudBrowseService::SetClock(Clock clock) {
    clock_ = std::move(clock);
}

// provider:account:path, then NUL and the folder id when one is given: two folders that share a path
// (Drive allows equal names) are cached apart. A path never holds NUL.
std::string DpuiCloudBrowseService::MakeCacheKey(const std::string& provider, const std::string& accountId,
                                                 const std::string& folderPath, const std::string& folderId) {
    // With folder id abc the key becomes the base key, a NUL and abc. With no id it is the base
    // key alone, which is what InvalidateCache looks for.
    std::string key = MakeCloudRateLimitKey(provider, accountId, folderPath);
    if (!folderId.empty()) {
        key.push_back('\0');
        key += folderId;
    }
    return key;
}

bool DpuiCloudBrowseService::ListAccounts(std::vector<CloudAccountEntry>* accounts, std::string* error) {
    if (accounts == nullptr)
        return Fail(error, "accounts output is null");
    DpCloudAccountList list{};
    char buffer[kErrorBufferSize] = {};
    // On any return other than kCloudCallOk, the text the call wrote into buffer becomes the
    // error.
    if (DeruravadCloudListAccounts(&list, buffer, sizeof(buffer)) != kCloudCallOk)
        return Fail(error, buffer);
    // The caller's vector is cleared only after the call succeeds, so a failure leaves it as it
    // was.
    accounts->clear();
    accounts->reserve(list.count);
    for (std::uint64_t i = 0; i < list.count; ++i) {
        const DpCloudAccountItem& item = list.items[i];
        accounts->push_back({item.provider, item.account_id, item.display_name, item.email, item.status});
    }
    DeruravadCloudFreeAccountList(&list);
    return true;
}

bool DpuiCloudBrowseService::BrowseFolder(const std::string& provider, const std::string& accountId,
                                          const std::string& folderPath, const std::string& folderId,
                                          CloudBrowseResult* result, std::string* error) {
    if (result == nullptr)
        return Fail(error, "result output is null");
    const std::string key = MakeCacheKey(provider, accountId, folderPath, folderId);
    // A clock given to SetClock decides cache age in place of steady_clock.
    const std::int64_t now = ToNs(clock_ ? clock_() : std::chrono::steady_clock::now());
    // A listing is served from the cache while it is younger than the lifetime. For example, a
    // listing fetched at 10 s is returned at 69.9 s and fetched again at 70 s.
    if (const auto it = cache_.find(key); it != cache_.end() && now - it->second.fetched_at < kCacheLifetimeNs) {
        *result = it->second.result;
        return true;
    }
    DpCloudFolderList list{};
    char buffer[kErrorBufferSize] = {};
    // The root is asked for with empty path and id strings, as BrowseRoot passes.
    const std::int32_t rc = DeruravadCloudListFolder(provider.c_str(), accountId.c_str(), folderPath.c_str(),
                                                     folderId.c_str(), &list, buffer, sizeof(buffer));
    if (rc != kCloudCallOk) {
        LogLine(
            spdlog::level::warn,
            "[CloudBrowse] folder browse failed provider={} account_id={} folder_path={} folder_id={} rc={} "
            "err={}",
            LogSafe(provider), LogSafe(accountId), LogSafe(folderPath), LogSafe(folderId), rc,
            LogSafe(buffer));
        return Fail(error, buffer);
    }
    // The result is overwritten only after a successful call, so a failed browse leaves it
    // untouched.
    result->entries.clear();
    result->entries.reserve(list.count);
    std::string sample;
    std::size_t folders = 0;
    for (std::uint64_t i = 0; i < list.count; ++i) {
        const DpCloudFolderEntry& e = list.items[i];
        result->entries.push_back({e.id, e.name, e.path, e.is_dir != 0, e.has_children != 0});
        const bool folder = e.is_dir != 0;
        folders += folder ? 1 : 0;
        // Builds a sample such as a.jpg[F], photos[D] from at most five entries.
        if (i < kSampleEntries) {
            if (i > 0)
                sample += ", ";
            sample += e.name;
            sample += folder ? "[D]" : "[F]";
        }
    }
    result->cursor = list.cursor;
    result->has_more = list.has_more != 0;
    DeruravadCloudFreeFolderList(&list);
    // The entry is stamped with the time taken before the remote call, so its lifetime counts from
    // the start of the fetch.
    cache_[key] = CachedListing{*result, now};
    LogLine(spdlog::level::info,
            "[CloudBrowse] folder={} provider={} entries={} folders={} hasMore={} sample={}",
            LogSafe(folderPath), LogSafe(provider), result->entries.size(), folders, result->has_more,
            LogSafe(sample));
    return true;
}

bool DpuiCloudBrowseService::BrowseRoot(const std::string& provider, const std::string& accountId,
                                        CloudBrowseResult* result, std::string* error) {
    return BrowseFolder(provider, accountId, std::string(), std::string(), result, error);
}

void DpuiCloudBrowseService::InvalidateCache(const std::string& provider, const std::string& accountId,
                                             const std::string& folderPath) {
    const std::string path = MakeCacheKey(provider, accountId, folderPath, std::string());
    // Every key that starts with the path key sorts after lower_bound, and the loop ends at the
    // first key that does not. For path a, the key of path ab shares that text but fails the NUL
    // check below and is kept.
    for (auto it = cache_.lower_bound(path); it != cache_.end() && it->first.compare(0, path.size(), path) == 0;) {
        // The path's own key, or the path's key followed by NUL and a folder id.
        if (it->first.size() == path.size() || it->first[path.size()] == '\0')
            it = cache_.erase(it);
        else
            ++it;
    }
}

void DpuiCloudBrowseService::ClearCache(const std::string& provider, const std::string& accountId) {
    // Drops every listing of one account, whatever its path or folder id.
    const std::string prefix = provider + ":" + accountId + ":";
    for (auto it = cache_.lower_bound(prefix); it != cache_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
        it = cache_.erase(it);
}

}  // namespace DP
