// Thumbnail URL fetch: folder listings or single-item requests on worker threads, then one URL write.
#include "cloudscan/cloud_thumbnail_urls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_provider.h"
#include "cloud/json_fields.h"
#include "cloud/onedrive_requests.h"
#include "core/cloud_database_manager.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_options.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace {

// Attempts per request in RequestWithRetries, used both as the loop bound and in the retry logs.
constexpr int kAttempts = 3;
constexpr RunPhase kStage = RunPhase::FetchThumbnailUrl;

// A plain substring test, used to classify error texts by status codes or provider words.
bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The state the workers of one call share.
struct UrlFetchShared {
    // Starts as the silent channel, so Canceled and CountDone are usable before FetchThumbnailUrls
    // installs the real one.
    ProgressChannel* progress = &SilentProgressChannel();
    DpCloudProvider* provider = nullptr;
    std::string providerKey;
    std::string accountId;
    CloudTokenRefresher refresh;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::deque<ThumbnailUrlWorkItem> queue;
    // Counts items being worked on. A worker that finds the queue empty waits while this is
    // non-zero and leaves once it drops to zero or stop is set.
    std::atomic<int> busy{0};
    std::atomic<bool> stop{false};

    std::mutex limiterMutex;  // the limiter's permits and back-offs, and the token copy
    CloudRateLimiter limiter;
    std::string limiterKey;
    std::string token;

    std::mutex resultMutex;
    std::unordered_map<std::string, std::string> urls;  // file id -> large-thumbnail URL

    std::atomic<std::uint64_t> done{0};
    // Set from the plan before any worker starts, and only read afterwards.
    std::uint64_t total = 0;

    bool Canceled() const { return progress->Cancelled(); }
    void Stop() {
        // The notify happens under queueMutex, so a worker between its predicate check and its
        // wait cannot miss the wake-up.
        stop.store(true);
        std::lock_guard lock(queueMutex);
        wake.notify_all();
    }
    std::string Token() {
        std::lock_guard lock(limiterMutex);
        return token;
    }
    void WaitForPermit() {
        std::lock_guard lock(limiterMutex);
        limiter.WaitForPermit(limiterKey);
    }
    void CountDone() {
        // fetch_add returns the old value; adding one reports the count that includes this
        // request.
        const std::uint64_t now = done.fetch_add(1) + 1;
        progress->ReportCounts(kStage, now, total);
    }
};

// One request with up to three attempts: a throttled answer backs the call's key off (2, 4, 6 s), a
// rejected token is refreshed, a server error waits (0.5, 1, 1.5 s); other failures end at once. False
// with the last error text when no attempt succeeded.
bool RequestWithRetries(UrlFetchShared& s, bool folder, const std::string& id,
                        const std::function<bool(const std::string& token, std::string* error)>& request,
                        std::string* error) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (s.stop.load()) {
            if (error->empty())
                *error = "stopped";
            return false;
        }
        error->clear();
        // Each attempt reads the current shared token, so a refresh done by another worker is
        // picked up.
        if (request(s.Token(), error))
            return true;
        if (Contains(*error, "429") || Contains(*error, "Too Many Requests")) {
            if (folder)
                LogWarn("[CloudScan][fetch_thumbnail_urls] 429 dir parent_id={} retry={}/{}", LogSafe(id),
                        attempt, kAttempts);
            else
                LogWarn("[CloudScan][fetch_thumbnail_urls] 429 file file_id={} retry={}/{}", LogSafe(id),
                        attempt, kAttempts);
            std::lock_guard lock(s.limiterMutex);
            // The shared key is backed off by 2, 4 then 6 on attempts 1 to 3. The next permit of
            // every worker waits, not only this one's.
            s.limiter.Backoff(s.limiterKey, 2 * attempt);
        } else if (Contains(*error, "InvalidAuthenticationToken") || Contains(*error, "unauthenticated")) {
            std::string fresh;
            std::string refreshError;
            // A failed refresh or an empty new token ends the request without further attempts.
            if (!s.refresh(s.providerKey, s.accountId, &fresh, &refreshError) || fresh.empty()) {
                if (!refreshError.empty())
                    *error += " (token refresh failed: " + refreshError + ")";
                return false;
            }
            std::lock_guard lock(s.limiterMutex);
            // The fresh token is stored for every worker; the next attempt uses it.
            s.token = fresh;
        } else if (Contains(*error, "500") || Contains(*error, "502") || Contains(*error, "503")) {
            if (folder)
                LogWarn("[CloudScan][fetch_thumbnail_urls] 5xx dir parent_id={} retry={}/{}", LogSafe(id),
                        attempt, kAttempts);
            else
                LogWarn("[CloudScan][fetch_thumbnail_urls] 5xx file file_id={} retry={}/{}", LogSafe(id),
                        attempt, kAttempts);
            // Waits 500, 1000 then 1500 ms; this sleep does not touch the limiter.
            CloudSleepFor(std::chrono::milliseconds(500 * attempt));
        } else {
            // Any other error, such as a missing item, is not retried.
            return false;
        }
    }
    return false;
}

void FetchFileUrl(UrlFetchShared& s, const std::string& fileId) {
    if (s.Canceled()) {
        s.Stop();
        return;
    }
    // One permit per request. Retries inside RequestWithRetries take no further permit.
    s.WaitForPermit();
    std::string url;
    std::string error;
    const bool ok = RequestWithRetries(
        s, false, fileId,
        [&](const std::string& token, std::string* err) {
            // Cleared on each attempt, so output from a failed attempt is not kept.
            url.clear();
            return s.provider->FetchItemThumbnailUrl(token, fileId, &url, err);
        },
        &error);
    // A success with an empty URL stores nothing and logs nothing.
    if (ok && !url.empty()) {
        std::lock_guard lock(s.resultMutex);
        s.urls[fileId] = url;
    } else if (!ok) {
        LogWarn("[CloudScan][fetch_thumbnail_urls] file failed file_id={} err={}", LogSafe(fileId),
                LogSafe(error));
    }
    // Counted whether or not it succeeded, so progress advances for every file request.
    s.CountDone();
}

// Each entry's own top-level id and its large thumbnail's URL.
void StoreEntryUrls(UrlFetchShared& s, const std::vector<std::string>& entries) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& entry : entries) {
        // Parsing happens outside the lock; the results are inserted under resultMutex in one
        // batch.
        const auto parsed = ParseCloudJson(entry);
        if (!parsed || !parsed->is_object())
            continue;
        const auto id = parsed->find("id");
        // Entries without a non-empty string id are skipped, since the URL map is keyed by id.
        if (id == parsed->end() || !id->is_string() || id->get_ref<const std::string&>().empty())
            continue;
        std::string url = LargeThumbnailUrlOf(*parsed);
        if (!url.empty())
            found.emplace_back(id->get<std::string>(), std::move(url));
    }
    std::lock_guard lock(s.resultMutex);
    for (auto& [id, url] : found)
        s.urls[id] = std::move(url);
}

void ListFolderUrls(UrlFetchShared& s, const std::string& folderId) {
    std::string cursor;
    for (;;) {
        if (s.stop.load())
            return;
        if (s.Canceled()) {
            s.Stop();
            return;
        }
        s.WaitForPermit();
        DpCloudListResult page;
        std::string error;
        const bool ok = RequestWithRetries(
            s, true, folderId,
            [&](const std::string& token, std::string* err) {
                // The page is reset on each attempt, so entries from a failed attempt are not
                // mixed in.
                page = DpCloudListResult{};
                // The first request lists the folder; later ones continue from the page's cursor.
                return cursor.empty() ? s.provider->ListThumbnailUrls(token, folderId, &page, err)
                                      : s.provider->ListThumbnailUrlsContinue(token, cursor, &page, err);
            },
            &error);
        if (!ok) {
            LogWarn("[CloudScan][fetch_thumbnail_urls] dir failed parent_id={} err={}", LogSafe(folderId),
                    LogSafe(error));
            // A failed page ends this folder. URLs from earlier pages are kept, and the pages not
            // fetched are never counted.
            return;
        }
        StoreEntryUrls(s, page.entries);
        // One count per page fetched.
        s.CountDone();
        // A page that claims more without a cursor would start the listing over.
        if (!page.has_more || page.cursor.empty())
            return;
        cursor = page.cursor;
    }
}

void FetchThumbnailUrlsWorker(UrlFetchShared& s) {
    if (s.stop.load())
        return;
    for (;;) {
        if (s.Canceled()) {
            s.Stop();
            return;
        }
        ThumbnailUrlWorkItem item;
        {
            std::unique_lock lock(s.queueMutex);
            // Waits only while the queue is empty, no stop is set and another worker is still
            // busy.
            while (s.queue.empty() && !s.stop.load() && s.busy.load() != 0)
                s.wake.wait(lock);
            // Exits on stop, or when the queue is empty and no worker is busy.
            if (s.stop.load() || s.queue.empty())
                return;
            item = std::move(s.queue.front());
            s.queue.pop_front();
            // Incremented inside the same lock as the pop, so no worker sees an empty queue with
            // busy at zero while an item is in flight.
            s.busy.fetch_add(1);
        }
        // Kind 1 asks for one file; any other kind lists a folder.
        if (item.kind == 1)
            FetchFileUrl(s, item.id);
        else
            ListFolderUrls(s, item.id);
        {
            std::lock_guard lock(s.queueMutex);
            // Decremented and notified under queueMutex, so waiting workers re-check and can leave
            // when the last item ends.
            s.busy.fetch_sub(1);
            s.wake.notify_all();
        }
        if (s.stop.load())
            return;
    }
}

}  // namespace

std::vector<ThumbnailUrlWorkItem> PlanThumbnailUrlWork(const std::vector<ThumbnailUrlFolderPlan>& plans,
                                                       std::uint64_t* total) {
    std::vector<ThumbnailUrlWorkItem> work;
    std::uint64_t requests = 0;
    for (const ThumbnailUrlFolderPlan& plan : plans) {
        // Ceiling division. Example: 2500 files give 3 pages; with 2 wanted files, 3 > 2, so 2
        // file requests; with 5 wanted, one listing of 3 requests.
        const std::uint64_t pages = (plan.fileCount + kThumbnailUrlPageEntries - 1) / kThumbnailUrlPageEntries;
        // On a tie the folder listing is chosen.
        if (pages > plan.wantedCount) {
            for (const std::string& fileId : plan.wantedFileIds)
                work.push_back({1, fileId});
            requests += plan.wantedFileIds.size();
        } else {
            work.push_back({0, plan.parentId});
            requests += pages;
        }
    }
    if (total)
        *total = requests;
    return work;
}

bool FetchThumbnailUrls(const CliOptions& options, ProgressChannel* channel,
                        DpCloudDatabaseManager* manager, std::int64_t sessionId, const std::string& provider,
                        const std::string& accountId, const std::vector<std::string>& rootIds,
                        DpCloudProvider* providerObject, const std::string& accessToken,
                        const std::vector<SimilarImageGroup>& groups, std::string* error, bool fallback,
                        CloudTokenRefresher refresh) {
    if (!manager || !providerObject) {
        if (error)
            *error = "Missing required context for thumbnail URL fetch";
        return false;
    }
    // An empty token returns true with nothing fetched and nothing written.
    if (accessToken.empty())
        return true;
    // Dropbox is skipped with success.
    if (provider == "dropbox") {
        LogInfo("[CloudScan][fetch_thumbnail_urls] skipped provider={} session_id={}", provider, sessionId);
        return true;
    }
    ProgressChannel* progress = channel ? channel : &SilentProgressChannel();
    const auto canceled = [progress] { return progress->Cancelled(); };
    if (canceled())
        return true;

    // Keys combine root id and file id, so the same file id under two roots counts as two files.
    std::unordered_set<std::string> wanted;
    for (const auto& group : groups) {
        for (const auto& member : group.files) {
            if (!member.fileId.empty())
                wanted.insert(CloudFileKey(member.rootId, member.fileId));
        }
    }
    std::string readError;
    // A read error is only logged; whatever files were returned are still used.
    std::vector<CloudFileSnapshot> files = manager->GetImageCandidatesInScopes(provider, accountId, rootIds, &readError);
    if (!readError.empty())
        LogWarn("[CloudScan][fetch_thumbnail_urls] reading scope files failed: {}", LogSafe(readError));
    // Fallback applies only when no group member has a file id.
    if (wanted.empty() && fallback) {
        for (const auto& file : files) {
            if (IsCloudThumbnailCandidate(file))
                wanted.insert(CloudFileKey(file.root_id, file.file_id));
        }
    }
    if (wanted.empty())
        return true;

    // Plans in order of first appearance.
    std::vector<ThumbnailUrlFolderPlan> plans;
    std::unordered_map<std::string, std::size_t> planAt;
    for (const auto& file : files) {
        // planAt maps a parent id to its index in plans; try_emplace keeps the order of first
        // appearance.
        const auto [it, added] = planAt.try_emplace(file.parent_id, plans.size());
        if (added)
            plans.push_back(ThumbnailUrlFolderPlan{file.parent_id, 0, 0, {}});
        ThumbnailUrlFolderPlan& plan = plans[it->second];
        // Every scope file counts towards the folder's size, because the page estimate needs them
        // all, not just the images.
        ++plan.fileCount;
        if (wanted.count(CloudFileKey(file.root_id, file.file_id)) && IsCloudThumbnailCandidate(file)) {
            ++plan.wantedCount;
            plan.wantedFileIds.push_back(file.file_id);
        }
    }
    // Folders without a wanted file are dropped after counting.
    std::erase_if(plans, [](const ThumbnailUrlFolderPlan& plan) { return plan.wantedCount == 0; });
    if (plans.empty())
        return true;
    LogInfo("[CloudScan][fetch_thumbnail_urls] session_id={} dirs={} group_files={} fallback={}", sessionId,
            plans.size(), wanted.size(), fallback);

    UrlFetchShared shared;
    const auto work = PlanThumbnailUrlWork(plans, &shared.total);
    shared.queue.assign(work.begin(), work.end());
    progress->BeginPhase(kStage, "Fetching thumbnail URLs...");
    progress->ReportCounts(kStage, 0, shared.total);

    shared.progress = progress;
    shared.provider = providerObject;
    shared.providerKey = provider;
    shared.accountId = accountId;
    // An empty refresher is replaced by the default one.
    shared.refresh = refresh ? std::move(refresh) : DefaultCloudTokenRefresher();
    shared.limiterKey = MakeCloudRateLimitKey(provider, accountId, "fetch_thumbnail_url");
    shared.token = accessToken;
    // Four threads when the option is not positive.
    const int threads = options.cloud_thumbnail_threads > 0 ? options.cloud_thumbnail_threads : 4;
    {
        // The jthreads join when this block ends. Every line below therefore runs after all
        // workers have finished, and urls is read without its lock.
        std::vector<std::jthread> workers;
        workers.reserve(static_cast<std::size_t>(threads));
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&shared] { FetchThumbnailUrlsWorker(shared); });
    }

    // After a cancel nothing is written, yet the function still returns true.
    if (!shared.urls.empty() && !canceled()) {
        std::vector<CloudFileSnapshot> updated;
        for (auto& file : files) {
            // Looked up by file id alone, so files sharing an id across roots receive the same
            // URL.
            const auto it = shared.urls.find(file.file_id);
            if (it == shared.urls.end())
                continue;
            file.thumbnail_large_url = it->second;
            updated.push_back(file);
        }
        if (!updated.empty()) {
            if (!manager->UpdateCloudThumbnailUrlBatch(updated)) {
                LogError("[CloudScan][fetch_thumbnail_urls] UpsertFileBatch failed count={}", updated.size());
                if (error)
                    *error = "Failed to update thumbnail URLs in cloud_files";
                return false;
            }
            LogInfo("[CloudScan][fetch_thumbnail_urls] updated {} cloud_files with thumbnail URLs", updated.size());
        }
    }
    // Progress is set to total even when requests failed or listings stopped early.
    progress->ReportCounts(kStage, shared.total, shared.total);
    return true;
}

std::string CloudFileKey(const std::string& rootId, const std::string& fileId) {
    // The "|" separator assumes neither id contains it for keys to stay distinct.
    return rootId + "|" + fileId;
}

}  // namespace DP
