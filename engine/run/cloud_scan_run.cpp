// The cloud scan run: session row, provider session, listing of every root, reconcile, hash groups.
#include "run/cloud_scan_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "cloud/cli_cloud_auth_callback.h"
#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_provider.h"
#include "cloud/cloud_session.h"
#include "cloud/dropbox_requests.h"
#include "cloudscan/cloud_scan_tree.h"
#include "cloudscan/cloud_scope_thumbnails.h"
#include "cloudscan/cloud_thumbnail_urls.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "deruravad/cloud_auth.h"
#include "deruravad/cloud_rate_limiter.h"
#include "run/flow_steps.h"
#include "run/run_logs.h"
#include "scan/result_group_assembly.h"

namespace DP {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> g_runGeneration{0};

// Cancels the sign-in of a session preparation when the run is canceled.
class SignInCancelWatch {
public:
    SignInCancelWatch(std::shared_ptr<CloudAuthCancelToken> token, std::function<bool()> canceled)
        : token_(std::move(token)), canceled_(std::move(canceled)) {
        if (canceled_)
            thread_ = std::thread([this] { Watch(); });
    }
    ~SignInCancelWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; })) {
            if (canceled_()) {
                token_->Cancel();
                return;
            }
        }
    }

    std::shared_ptr<CloudAuthCancelToken> token_;
    std::function<bool()> canceled_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

class CloudScanRun {
public:
    CloudScanRun(const CloudScanRunRequest& request, ProgressChannel& channel, CloudScanRunResult* result,
                 DpCloudProvider* provider)
        : request_(request),
          channel_(channel),
          result_(*result),
          provider_(provider),
          manager_(request.database) {}
    // Unties progress from the session row before the manager goes.
    ~CloudScanRun() {
        if (attached_)
            channel_.AttachCloudSession(nullptr, 0);
    }
    CloudScanRun(const CloudScanRun&) = delete;
    CloudScanRun& operator=(const CloudScanRun&) = delete;

    std::int32_t Run();

private:
    bool Canceled() const { return FlowCancelled(channel_); }
    std::int32_t Fail(std::int32_t code, const std::string& message) {
        result_.code = code;
        result_.message = message;
        result_.failed = true;
        return code;
    }
    void FinishProgress(const std::string& status) { channel_.FinishCloudSession(status); }
    // Ends the run with the session row's status.
    std::int32_t FailSession(const char* status, std::int32_t code, const std::string& message) {
        FinishProgress(status);
        session_.status = status;
        manager_.UpdateScanSession(session_);
        return Fail(code, message);
    }
    void Checkpoint();

    // Stages, in run order.
    std::int32_t OpenSession();
    std::int32_t SignIn();
    std::int32_t ResolveRootPaths();
    std::int32_t ListScopes();
    std::int32_t GroupByHash();
    std::int32_t GroupByMode();
    std::int32_t Finish();

    bool PrepareProviderSession(std::string* error);
    // A root listed completely by this run and the files its listing counted.
    struct ListedRoot {
        const CloudScanRoot* root;
        std::uint64_t scanned;
    };
    std::vector<const CloudScanRoot*> ListingOrder() const;
    bool ListRoots();
    void DropRootsHeldByOthers(std::vector<ListedRoot>* listed);
    bool FetchGroupThumbnailUrls(const std::vector<SimilarImageGroup>& groups, bool fallback,
                                 std::string* error);
    void FetchGroupThumbnails();
    void RunSimilar(std::vector<SimilarImageGroup> hashGroups);

    const CloudScanRunRequest& request_;
    ProgressChannel& channel_;
    CloudScanRunResult& result_;
    DpCloudProvider* provider_;
    DpCloudDatabaseManager manager_;
    std::string providerKey_;
    std::string account_;
    std::vector<CloudScanRoot> roots_;
    std::vector<std::string> listedRootIds_;  // roots this run listed completely
    CloudScanSessionRecord session_;
    std::string token_;
    CloudScanTaskState taskState_;
    std::uint64_t generation_ = 0;
    bool success_ = true;
    std::string lastError_;
    std::string savedCursor_;
    bool attached_ = false;
    Clock::time_point start_;
    std::vector<SimilarImageGroup> hashGroups_;
    bool hashGroupsRead_ = false;  // the hash groups of the listed roots were read
};

void CloudScanRun::Checkpoint() {
    if (!Canceled())
        return;
    taskState_.cancel_requested.store(true);
    taskState_.cancel_observed.store(true);
    session_.status = "canceling";
    session_.scanned_object_count = static_cast<std::int64_t>(result_.scanned);
    session_.matched_group_count = static_cast<std::int64_t>(result_.groups.size());
    session_.report_path_utf8 = request_.reportPath;
    manager_.UpdateScanSession(session_);
}

bool CloudScanRun::PrepareProviderSession(std::string* error) {
    auto cancelToken = std::make_shared<CloudAuthCancelToken>();
    CloudAuthCallback callback = MakeCliCloudAuthCallback(cancelToken, request_.printToConsole);
    callback.onProgress = [](CloudSessionState, const std::string&) {};
    CloudSessionContext context;
    LogWarn("[CloudScanOrchestrator] before PrepareSession");
    bool prepared = false;
    try {
        SignInCancelWatch watch(cancelToken, [this] { return Canceled(); });
        prepared = PrepareSession(&manager_, providerKey_, account_, request_.printToConsole, &callback,
                                  &context, error);
    } catch (const std::exception& e) {
        LogError("[CloudScanOrchestrator] PrepareSession exception: {}", LogSafe(e.what()));
        *error = std::string("PrepareSession exception: ") + e.what();
        return false;
    }
    if (!prepared) {
        if (error->empty())
            *error = "Failed to prepare cloud session";
        if (Canceled())
            *error = "canceled";
        return false;
    }
    token_ = context.token.access_token;
    if (!context.account.account_id.empty() && context.account.account_id != account_) {
        LogInfo("[CloudScanOrchestrator] resolved account identity requested={} account_id={}",
                LogSafe(account_), LogSafe(context.account.account_id));
        account_ = context.account.account_id;
        session_.account_id = account_;
        manager_.UpdateScanSession(session_);
    }
    LogWarn("[CloudScanOrchestrator] after PrepareSession token_len={}", token_.size());
    return true;
}

// A root given by its id alone is listed from its folder's path, so that its items show their place in
// the drive: Dropbox, which lists by path, names such a root by that path; OneDrive and Google Drive folders
// keep their ids as their names. A OneDrive or Google Drive folder whose place in the drive is unknown is
// listed under its own "/id:<id>" path, which no file of the drive has, so that nothing made from its items
// (an ignore, a rescan) matches another file. The look-ups wait, retry and refresh the token as the
// listing's requests do; one that fails after that ends the run.
std::int32_t CloudScanRun::ResolveRootPaths() {
    using FolderPathLookUp =
        bool (*)(const CloudRequestSender&, const std::string&, std::string*, std::string*);
    const bool dropbox = providerKey_ == "dropbox";
    const FolderPathLookUp lookUp = dropbox                         ? DropboxFolderPathOfId
                                    : providerKey_ == "googledrive" ? GoogleDriveFolderPathOfId
                                    : providerKey_ == "onedrive"    ? OneDriveFolderPathOfId
                                                                    : nullptr;
    if (!lookUp)
        return RunStatus::Ok;
    CloudRateLimiter limiter;
    std::mutex tokenMutex;
    CloudListingCall call;
    call.provider = provider_;
    call.providerKey = providerKey_;
    call.accountId = account_;
    call.sessionId = session_.session_id;
    call.limiter = &limiter;
    call.progress = &channel_;
    call.taskState = &taskState_;
    call.generation = generation_;
    call.token = &token_;
    call.tokenMutex = &tokenMutex;
    call.refresh = DefaultCloudTokenRefresher();
    const std::string key = MakeCloudRateLimitKey(providerKey_, account_, "folder_lookup");
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        CloudScanRoot& root = roots_[i];
        if (root.root_id.empty() || root.root_id == "root" || root.root_path != "/")
            continue;
        const CloudRequestSender send = [&](const CloudTokenRequest& request, std::string* error) {
            return RequestWithListingRetry(call, key, root.root_id, request, error);
        };
        std::string path;
        std::string failure;
        if (!lookUp(send, root.root_id, &path, &failure)) {
            if (Canceled())
                return FailSession("canceled", RunStatus::Canceled, "canceled");
            const std::string error = "folder_not_resolved: provider=" + providerKey_ +
                                      " folder_id=" + LogSafe(root.root_id) + " " +
                                      SummarizeErrorBody(failure);
            LogWarn("[CloudScanOrchestrator] {}", LogSafe(error));
            return FailSession("failed", RunStatus::DbOpenFailed, error);
        }
        if (path.empty() && !dropbox)
            path = CloudFolderIdPath(root.root_id);
        LogInfo("[CloudScanOrchestrator] {} root id={} path={}", providerKey_, LogSafe(root.root_id),
                LogSafe(path));
        if (path.empty())
            continue;
        root.root_path = path;
        if (dropbox)
            result_.roots[i].root_path = path;
    }
    if (dropbox && roots_.size() == 1 && session_.root_path_utf8 != roots_.front().root_path) {
        session_.root_path_utf8 = roots_.front().root_path;
        manager_.UpdateScanSession(session_);
    }
    return RunStatus::Ok;
}

namespace {

// The root's path when it is known before listing: always on Dropbox, which lists by path; elsewhere unless
// the folder was given by id alone and its place in the drive was not learnt.
std::optional<std::string> KnownRootPath(const std::string& provider, const CloudScanRoot& root) {
    if (provider != "dropbox" && ((root.root_path == "/" && root.root_id != "root") ||
                                  root.root_path == CloudFolderIdPath(root.root_id)))
        return std::nullopt;
    return CommonUnit::ToLowerAscii(root.root_path);
}

// True when the folder at `outer` holds the one at `inner`, a different one (whole path segments).
bool HoldsPath(const std::string& outer, const std::string& inner) {
    return outer != inner &&
           (outer == "/" || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                             inner[outer.size()] == '/'));
}

}  // namespace

// The roots in listing order: a root whose known path holds the path of a root given before it goes before
// that root, so that the inner folder is met within the outer listing and not listed again.
std::vector<const CloudScanRoot*> CloudScanRun::ListingOrder() const {
    std::vector<const CloudScanRoot*> order;
    for (const CloudScanRoot& root : roots_) {
        const auto path = KnownRootPath(providerKey_, root);
        auto at = order.end();
        if (path)
            at = std::find_if(order.begin(), order.end(), [&](const CloudScanRoot* earlier) {
                const auto inner = KnownRootPath(providerKey_, *earlier);
                return inner && HoldsPath(*path, *inner);
            });
        order.insert(at, &root);
    }
    return order;
}

// A folder given twice, or inside another root, is held once, as part of the outer root: a root whose
// folder an earlier listing of the run already listed is not listed; a listed root whose files another
// listed root holds too is dropped afterwards (DropRootsHeldByOthers).
bool CloudScanRun::ListRoots() {
    DpCloudScanTree tree(provider_, &manager_);
    std::unordered_set<std::string> listedFolders;
    tree.SetListedFolderKeys(&listedFolders);
    std::vector<ListedRoot> listedRoots;
    bool listedAny = false;
    for (const CloudScanRoot* next : ListingOrder()) {
        const CloudScanRoot& root = *next;
        if (root.root_id.empty())
            continue;
        if (Canceled()) {
            success_ = false;
            break;
        }
        const bool sameScope =
            std::any_of(listedRoots.begin(), listedRoots.end(),
                        [&](const ListedRoot& earlier) { return earlier.root->root_id == root.root_id; });
        if (sameScope || listedFolders.count(CloudFolderKey(providerKey_, root.root_path, root.root_id))) {
            LogInfo("[CloudScanOrchestrator] root already listed within another root root_id={} path={}",
                    LogSafe(root.root_id), LogSafe(root.root_path));
            continue;
        }
        const CloudScanScopeRecord scope =
            manager_.GetOrCreateScanScope(providerKey_, account_, root.root_id, root.root_path);
        if (scope.delta_token.empty())
            LogInfo("[CloudScanOrchestrator] first scan for scope={}/{}/{}", providerKey_, LogSafe(account_),
                    LogSafe(root.root_id));
        else
            LogInfo("[CloudScanOrchestrator] delta probe skipped provider={} scope={}/{}/{} token_len={}",
                    providerKey_, providerKey_, LogSafe(account_), LogSafe(root.root_id),
                    scope.delta_token.size());
        channel_.BeginPhase(RunPhase::Scan, "Stage start: cloud snapshot scan");
        tree.SetTaskState(&taskState_, generation_);
        tree.SetFileTypeMask(request_.typeMask);
        tree.SetWorkerCount(request_.listingWorkers);
        if (request_.mode != "full" && roots_.size() == 1 &&
            !ShouldUseCloudScanTreeResumeCursor(providerKey_))
            LogInfo("[CloudScanOrchestrator] scan tree resume cursor skipped provider={} session_id={}",
                    providerKey_, session_.session_id);
        LogInfo("[CloudScanOrchestrator] calling ScanTree session_id={} root_id={} token_len={}",
                session_.session_id, LogSafe(root.root_id), token_.size());
        CloudScanTreeResult listed;
        std::string error;
        const bool ok = tree.ScanTree(token_, providerKey_, account_, session_.session_id, {root}, &channel_,
                                      &listed, &error);
        LogWarn("[CloudScanOrchestrator] after ScanTree root_id={} ok={} scanned={} err={}",
                LogSafe(root.root_id), ok, listed.scanned, LogSafe(error));
        result_.scanned += listed.scanned;
        savedCursor_ = tree.GetSavedCursor();
        listedAny = true;
        Checkpoint();
        if (!ok) {
            success_ = false;
            lastError_ = error;
            break;
        }
        if (!listed.complete || Canceled())
            continue;
        const bool reconciled =
            (request_.typeMask & 1u)
                ? manager_.ReconcileMissingFilesInScope(providerKey_, account_, root.root_id,
                                                        session_.session_id)
                : manager_.ReconcileMissingFilesInScopeByTypeMask(providerKey_, account_, root.root_id,
                                                                  session_.session_id, request_.typeMask);
        if (!reconciled) {
            success_ = false;
            lastError_ = (request_.typeMask & 1u) ? "Failed to reconcile missing cloud files"
                                                  : "Failed to reconcile filtered cloud files";
            break;
        }
        listedRoots.push_back({&root, listed.scanned});
    }
    DropRootsHeldByOthers(&listedRoots);
    // Grouped in the order the roots were given.
    for (const CloudScanRoot& root : roots_)
        if (std::any_of(listedRoots.begin(), listedRoots.end(),
                        [&](const ListedRoot& r) { return r.root == &root; }))
            listedRootIds_.push_back(root.root_id);
    return listedAny;
}

// What the folder keys cannot tell before a listing (an inner folder listed before its outer one, a folder
// known by two ids, a Dropbox path whose case differs beyond ASCII letters) the listed files tell: a root
// whose files, by provider id, another listed root holds too is dropped, with the files it counted. Of two
// roots that hold the same files the one listed first stays.
void CloudScanRun::DropRootsHeldByOthers(std::vector<ListedRoot>* listed) {
    for (std::size_t i = listed->size(); i-- > 0;) {
        for (std::size_t j = 0; j < listed->size(); ++j) {
            bool held = false;
            if (j == i ||
                !manager_.ScopeFilesHeldByScope(providerKey_, account_, (*listed)[i].root->root_id,
                                                (*listed)[j].root->root_id, session_.session_id, &held) ||
                !held)
                continue;
            LogInfo("[CloudScanOrchestrator] root held by another root root_id={} within={}",
                    LogSafe((*listed)[i].root->root_id), LogSafe((*listed)[j].root->root_id));
            result_.scanned -= (*listed)[i].scanned;
            listed->erase(listed->begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
}

// Stores the providers' thumbnail URLs of the groups' files ahead of the downloads.
bool CloudScanRun::FetchGroupThumbnailUrls(const std::vector<SimilarImageGroup>& groups, bool fallback,
                                           std::string* error) {
    // With fallback and no group, the URLs of every image of the scopes are wanted.
    if (!request_.options || listedRootIds_.empty() || (groups.empty() && !fallback))
        return true;
    return FetchThumbnailUrls(*request_.options, &channel_, &manager_, session_.session_id, providerKey_,
                              account_, listedRootIds_, provider_, token_, groups, error, fallback);
}

// Thumbnail URLs first (the pipeline fetches from the CDN where it has one), then the thumbnails of the
// group members. Failures are logged; the run's outcome stays.
void CloudScanRun::FetchGroupThumbnails() {
    if (!request_.options || listedRootIds_.empty() || result_.groups.empty())
        return;
    std::string error;
    if (!FetchGroupThumbnailUrls(result_.groups, false, &error))
        LogWarn("[CloudScanOrchestrator] thumbnail URL fetch: {}", LogSafe(error));

    error.clear();
    if (!DownloadScopeThumbnails(*request_.options, &channel_, &manager_, session_.session_id, providerKey_,
                                 account_, listedRootIds_, &token_, &result_.groups, &error)) {
        if (Canceled())
            LogInfo("[CloudScanOrchestrator] duplicate thumbnail download canceled");
        else
            LogWarn("[CloudScanOrchestrator] duplicate thumbnail download: {}", LogSafe(error));
    }
}

// The similar flow's outcome replaces the listing's: its groups, or the hash groups when it failed.
void CloudScanRun::RunSimilar(std::vector<SimilarImageGroup> hashGroups) {
    CloudSimilarRequest similar;
    similar.database = request_.resultDatabase;
    similar.cloudDb = &manager_;
    similar.sessionId = session_.session_id;
    similar.provider = providerKey_;
    similar.accountId = account_;
    similar.rootIds = listedRootIds_;
    similar.accessToken = &token_;
    similar.options = request_.options;
    similar.settings = request_.similar;
    CloudSimilarOutput output;
    std::string error;
    success_ = RunCloudSimilarFlow(similar, channel_, &output, &error, std::move(hashGroups));
    if (!success_)
        lastError_ = error;
    result_.groups = std::move(output.groups);
    result_.groupsFinal = success_;
    result_.similarRan = true;
    result_.similarReport = std::move(output.report);
}

std::int32_t CloudScanRun::OpenSession() {
    LogWarn("[CloudScanOrchestrator] RunScan begin");
    providerKey_ = provider_->ProviderId();
    account_ = request_.account;
    roots_ = ParseCloudScanRoots(request_.rootsJson, request_.rootId, request_.rootPath);
    result_.roots = roots_;
    const std::string rootPath =
        roots_.size() == 1 ? roots_.front().root_path : "/(multi:" + std::to_string(roots_.size()) + ")";
    if (providerKey_.empty() || account_.empty())
        return Fail(RunStatus::InvalidOptions, "cloud_provider and cloud_account are required");
    start_ = Clock::now();
    session_.provider = providerKey_;
    session_.account_id = account_;
    session_.root_path_utf8 = rootPath;
    session_.mode = request_.mode;
    session_.status = "running";
    session_.scan_tick = request_.scanTick;
    LogInfo(
        "[CloudScanOrchestrator] creating session provider={} account_id={} root_count={} root_path={} "
        "mode={} "
        "tick={}",
        providerKey_, LogSafe(account_), roots_.size(), LogSafe(rootPath), request_.mode, request_.scanTick);
    session_.session_id = manager_.CreateScanSession(session_);
    if (session_.session_id < 1)
        return Fail(RunStatus::DbOpenFailed, "Failed to create cloud scan session");
    result_.cloudSessionId = session_.session_id;
    LogInfo("[CloudScanOrchestrator] session created session_id={}", session_.session_id);
    channel_.AttachCloudSession(&manager_, session_.session_id);
    attached_ = true;

    generation_ = g_runGeneration.fetch_add(1) + 1;
    taskState_.generation.store(generation_);
    return RunStatus::Ok;
}

std::int32_t CloudScanRun::SignIn() {
    std::string error;
    if (!PrepareProviderSession(&error)) {
        const bool canceled = Canceled();
        return FailSession(canceled ? "canceled" : "failed",
                           canceled ? RunStatus::Canceled : RunStatus::DbOpenFailed, error);
    }
    Checkpoint();
    return RunStatus::Ok;
}

std::int32_t CloudScanRun::ListScopes() {
    if (ListRoots())
        channel_.ReportListing({.scanned = result_.scanned}, true);
    return RunStatus::Ok;
}

// Only roots listed completely by this run are grouped: rows of a failed or cut listing may be stale.
std::int32_t CloudScanRun::GroupByHash() {
    std::string groupError;
    const auto cloudGroups = listedRootIds_.empty()
                                 ? std::vector<DPSimilarGroup>()
                                 : manager_.GetDuplicateGroupsInScopes(providerKey_, account_, listedRootIds_,
                                                                       request_.typeMask, &groupError);
    hashGroupsRead_ = groupError.empty();
    if (!hashGroupsRead_) {
        success_ = false;
        lastError_ = groupError;
    }
    hashGroups_ = BuildCloudDuplicateGroups(cloudGroups);
    LogWarn("[CloudScanOrchestrator] GetDuplicateGroupsInScopes provider={} account={} roots={} groups={}",
            providerKey_, LogSafe(account_), listedRootIds_.size(), hashGroups_.size());
    SendHashSummary(channel_, hashGroups_, "Cloud hash duplicates found");
    return RunStatus::Ok;
}

// Groups come only from completely listed roots, so they stay valid when a later root fails.
std::int32_t CloudScanRun::GroupByMode() {
    if (request_.mode == "duplicate") {
        result_.groups = std::move(hashGroups_);
        result_.groupsFinal = hashGroupsRead_;
        FetchGroupThumbnails();
    } else if (request_.mode == "similar" && (request_.typeMask & 3u) == 0) {
        LogInfo("[CloudScanOrchestrator] skip image similarity for non-image cloud filter type_mask={}",
                request_.typeMask);
        if (success_)
            result_.groups = std::move(hashGroups_);
        result_.groupsFinal = success_ && hashGroupsRead_;
        Checkpoint();
    } else if (request_.mode == "similar") {
        std::string urlError;
        FetchGroupThumbnailUrls(hashGroups_, true,
                                &urlError);  // outcome ignored: the pipeline has its own ways
        if (!request_.resultDatabase)
            return Fail(RunStatus::InvalidCall, "scan database is not initialized");
        RunSimilar(std::move(hashGroups_));
        Checkpoint();
    } else {
        result_.groups.clear();
    }
    return RunStatus::Ok;
}

// The final session row and the run's status.
std::int32_t CloudScanRun::Finish() {
    const bool canceled = Canceled();
    session_.scanned_object_count = static_cast<std::int64_t>(result_.scanned);
    session_.matched_group_count = static_cast<std::int64_t>(result_.groups.size());
    session_.report_path_utf8 = request_.reportPath;
    session_.page_cursor = savedCursor_;
    if (success_ && !canceled) {
        session_.status = "completed";
        if (!result_.groups.empty())
            SendResultSummary(channel_, "Cloud scan complete", result_.groups, 0);
        FinishProgress("completed");
        if (request_.typeMask & 1u)
            LogInfo("[CloudScanOrchestrator] skip delta baseline commit provider={} delta_probe_disabled=1",
                    providerKey_);
        else
            LogInfo("[CloudScanOrchestrator] skip delta baseline commit for filtered cloud scan type_mask={}",
                    request_.typeMask);
    } else {
        // A cancel after every step still ends "canceled": the row must agree with the result.
        session_.status = canceled ? "canceled" : "failed";
        FinishProgress(session_.status);
    }
    manager_.UpdateScanSession(session_);
    result_.cloudElapsedMs = ElapsedMilliseconds(start_);
    if (!success_)
        return Fail(canceled ? RunStatus::Canceled : RunStatus::DbOpenFailed,
                    lastError_.empty() ? std::string("Cloud scan failed") : lastError_);
    if (canceled)
        return Fail(RunStatus::Canceled, "canceled");
    result_.code = RunStatus::Ok;
    return RunStatus::Ok;
}

std::int32_t CloudScanRun::Run() {
    using Stage = std::int32_t (CloudScanRun::*)();
    constexpr Stage kStages[] = {
        &CloudScanRun::OpenSession,       // the session row, tied to the run's progress
        &CloudScanRun::SignIn,            // stored account and access token
        &CloudScanRun::ResolveRootPaths,  // roots given by id get their folders' paths
        &CloudScanRun::ListScopes,        // a complete listing of every root, unseen rows reconciled
        &CloudScanRun::GroupByHash,       // duplicate groups by provider hash
        &CloudScanRun::GroupByMode,       // the duplicates' thumbnails, or the similar-image flow
    };
    if (const std::int32_t status = RunFlowStages(*this, kStages); status != RunStatus::Ok)
        return status;
    return Finish();
}

}  // namespace

std::int32_t RunCloudScan(const CloudScanRunRequest& request, ProgressChannel& channel,
                          CloudScanRunResult* result) {
    if (!result)
        return RunStatus::InvalidCall;
    *result = CloudScanRunResult{};
    const auto fail = [&](std::int32_t code, const std::string& message) {
        result->code = code;
        result->message = message;
        result->failed = true;
        return code;
    };
    if (!request.database)
        return fail(RunStatus::InvalidCall, "scan database is not initialized");
    if (request.provider.empty() || request.account.empty()) {
        if (request.printToConsole)
            std::fprintf(stderr, "\nMissing required options: --cloud-provider and --cloud-account\n");
        return fail(RunStatus::InvalidOptions,
                    "cloud_provider and cloud_account are required for cloud mode");
    }
    std::string error;
    std::unique_ptr<DpCloudProvider> provider =
        CreateCloudProvider(request.provider, request.printToConsole, &error);
    if (!provider)
        return fail(RunStatus::InvalidOptions,
                    error.empty() ? std::string("Failed to create cloud provider") : error);
    CloudScanRun run(request, channel, result, provider.get());
    return run.Run();
}

}  // namespace DP
