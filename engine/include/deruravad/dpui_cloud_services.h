#pragma once

// The program's cloud account services: connecting an account through the browser sign-in (cancellable
// from another thread) and browsing an account's folders with a short-lived listing cache.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "deruravad/cloud_auth.h"
#include "deruravad/export.h"

namespace DP {

struct DpuiCloudConnectedAccount {
    std::string provider;
    std::string account_id;
    std::string display_name;
    std::string email;
    std::string status;
};

class DP_API DpuiCloudConnectService {
public:
    DpuiCloudConnectService();
    ~DpuiCloudConnectService();
    DpuiCloudConnectService(const DpuiCloudConnectService&) = delete;
    DpuiCloudConnectService& operator=(const DpuiCloudConnectService&) = delete;

    // Runs the browser sign-in of the provider and stores the account; blocks until the sign-in ends.
    // printToConsole prints the sign-in's hints on standard output.
    bool ConnectAccount(const std::string& provider, bool printToConsole, DpuiCloudConnectedAccount* account,
                        std::string* error);
    // Cancels the running connect (the last one started); false when none runs.
    bool CancelConnect();

private:
    std::mutex mutex;
    std::shared_ptr<CloudAuthCancelToken> activeToken;
};

struct CloudAccountEntry {
    std::string provider;
    std::string account_id;
    std::string display_name;
    std::string email;
    std::string status;
};

struct CloudBrowseEntry {
    std::string id;
    std::string name;
    std::string path;
    bool is_folder = false;
    bool has_children = false;
};

struct CloudBrowseResult {
    std::vector<CloudBrowseEntry> entries;
    std::string cursor;
    bool has_more = false;
};

// Not thread-safe: one object serves one thread.
class DP_API DpuiCloudBrowseService {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    DpuiCloudBrowseService();
    ~DpuiCloudBrowseService();
    DpuiCloudBrowseService(const DpuiCloudBrowseService&);
    DpuiCloudBrowseService(DpuiCloudBrowseService&&) noexcept;
    DpuiCloudBrowseService& operator=(const DpuiCloudBrowseService&);
    DpuiCloudBrowseService& operator=(DpuiCloudBrowseService&&) noexcept;

    bool ListAccounts(std::vector<CloudAccountEntry>* accounts, std::string* error);
    // A listing younger than 60 seconds of the same folder (path and id) is served from the cache.
    bool BrowseFolder(const std::string& provider, const std::string& accountId, const std::string& folderPath,
                      const std::string& folderId, CloudBrowseResult* result, std::string* error);
    bool BrowseRoot(const std::string& provider, const std::string& accountId, CloudBrowseResult* result,
                    std::string* error);
    // Drops the cached listings of the folder path (whatever their folder id).
    void InvalidateCache(const std::string& provider, const std::string& accountId, const std::string& folderPath);
    // Drops every cached listing of the account.
    void ClearCache(const std::string& provider, const std::string& accountId);

    // Replaces the steady clock (tests).
    void SetClock(Clock clock);

private:
    struct CachedListing {
        CloudBrowseResult result;
        std::int64_t fetched_at = 0;  // steady clock, nanoseconds
    };
    static std::string MakeCacheKey(const std::string& provider, const std::string& accountId,
                                    const std::string& folderPath, const std::string& folderId);

    std::map<std::string, CachedListing> cache_;
    Clock clock_;
};

}  // namespace DP
