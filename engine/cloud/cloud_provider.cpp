/*
 * Holds what the cloud providers share: base-class answers for optional features, the provider
 * factory, request helpers and cache naming. Account connection and token lookup go through
 * installable service hooks kept under a mutex, and fall back to the direct calls when no hook is
 * set. Cache keys are 16-hex-digit hashes of NUL-joined fields, combined into thumbnail file paths
 * in the cache directory's cloud folder.
 */
#include "cloud/cloud_provider.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "cloud/cloud_accounts.h"
#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "core/file_category_service.h"
#include "core/run_options.h"

namespace DP {

std::unique_ptr<DpCloudProvider> MakeDropboxProvider();
std::unique_ptr<DpCloudProvider> MakeOneDriveProvider();
std::unique_ptr<DpCloudProvider> MakeGoogleDriveProvider();

namespace {

// These are the start value and multiplier of the cache hash: each byte is XORed in, then the
// state is multiplied, modulo 2^64.
constexpr std::uint64_t kCacheHashBasis = 0x14650fb0739d0383ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::mutex g_servicesMutex;
CloudAccountServices g_services;

// Returns a copy, so a hook runs after the lock is released, and SetCloudAccountServices may
// replace the hooks meanwhile.
CloudAccountServices Services() {
    std::lock_guard lock(g_servicesMutex);
    return g_services;
}

}  // namespace

// Always returns false, so a failure path is a single return FailWith(...); error may be null.
bool FailWith(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

std::string BearerHeader(const std::string& token) {
    return "Authorization: Bearer " + token;
}

// Each request runs once with the same token; nothing here refreshes the token or retries a
// rejected one.
CloudRequestSender SendEachRequestOnce(std::string token) {
    return [token = std::move(token)](const CloudTokenRequest& request, std::string* error) {
        return request(token, error);
    };
}

bool SendFolderLookUpRequest(const CloudRequestSender& send, const std::string& method,
                             const std::string& url, const std::string& body,
                             const std::vector<std::string>& extraHeaders, const std::string& fallback,
                             const char* step, std::string* answer, std::string* error,
                             unsigned long* lastStatus) {
    // status is shared with the lambda so that it outlives the call and can be reported through
    // lastStatus.
    unsigned long status = 0;
    const bool ok = send(
        [&](const std::string& token, std::string* failure) {
            std::vector<std::string> headers = {BearerHeader(token)};
            headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
            std::string retryAfter;
            if (!CloudHttpRequestWithRetry(method, url, body, headers, &status, answer, &retryAfter, failure,
                                           true, 0, kCloudHttpMemoryLimit)) {
                // 0 marks that no HTTP answer arrived, as opposed to a failing status.
                status = 0;
                return false;
            }
            // A non-2xx status and a body that is not a JSON object both fail, and answer keeps
            // the raw body in either case.
            if (status < 200 || status > 299)
                return FailWith(failure, ListingHttpFailureText(*answer, fallback, status, retryAfter));
            const auto json = ParseCloudJson(*answer);
            if (!json || !json->is_object())
                return FailWith(failure,
                                std::string("malformed_response: ") + step + " answer is not a JSON object");
            return true;
        },
        error);
    // Written on both success and failure, with the status of the last request the sender ran.
    if (lastStatus)
        *lastStatus = status;
    return ok;
}

std::string CloudFolderIdPath(const std::string& folderId) {
    return "/id:" + folderId;
}

// rfind from position 0 only tests the prefix, so "/id:abc/x" counts and "/a/id:b" does not.
bool IsUnderCloudFolderIdPath(const std::string& path) {
    return path.rfind("/id:", 0) == 0;
}

void SetCloudAccountServices(const CloudAccountServices& services) {
    std::lock_guard lock(g_servicesMutex);
    g_services = services;
}

bool ConnectCloudAccountThroughServices(const std::string& provider, bool printToConsole,
                                        CloudAccountRecord* account, std::string* error) {
    const auto services = Services();
    // Without a connect hook, the account is connected directly with nullptr as the third
    // argument.
    if (!services.connect)
        return ConnectCloudAccount(provider, printToConsole, nullptr, account, error);
    return services.connect(provider, printToConsole, account, error);
}

bool RefreshCloudAccessToken(const std::string& provider, const std::string& accountKey,
                             CloudAccessTokenRecord* record, std::string* error) {
    const auto services = Services();
    // Without an access-token hook, the token comes from GetCloudAccessToken.
    if (!services.accessToken)
        return GetCloudAccessToken(provider, accountKey, record, error);
    return services.accessToken(provider, accountKey, record, error);
}

// ---- base behaviour ----

bool DpCloudProvider::ConnectAccount(bool printToConsole, CloudAccountRecord* account, std::string* error) {
    return ConnectCloudAccountThroughServices(ProviderId(), printToConsole, account, error);
}

bool DpCloudProvider::AcquireAccessToken(const std::string& accountId, CloudAccessTokenRecord* record,
                                         std::string* error) {
    return RefreshCloudAccessToken(ProviderId(), accountId, record, error);
}

// Optional features fail with a message here unless a provider overrides them; SetSearchQuery
// alone does nothing.
bool DpCloudProvider::ListThumbnailUrls(const std::string&, const std::string&, DpCloudListResult*,
                                        std::string* error) {
    return FailWith(error, "ListThumbnailUrls not supported for this provider");
}

bool DpCloudProvider::ListThumbnailUrlsContinue(const std::string&, const std::string&, DpCloudListResult*,
                                                std::string* error) {
    return FailWith(error, "ListThumbnailUrlsContinue not supported for this provider");
}

bool DpCloudProvider::FetchItemThumbnailUrl(const std::string&, const std::string&, std::string*,
                                            std::string* error) {
    return FailWith(error, "FetchItemThumbnailUrl not supported for this provider");
}

bool DpCloudProvider::ListDelta(const std::string&, const std::string&, DpCloudListResult*,
                                std::string* error) {
    return FailWith(error, "not implemented");
}

bool DpCloudProvider::GetDeltaCursor(const std::string&, const std::string&, std::string*,
                                     std::string* error) {
    return FailWith(error, "not implemented");
}

void DpCloudProvider::SetSearchQuery(const std::string&) {}

bool DpCloudProvider::SearchAllFiles(const std::string&, DpCloudListResult*, std::string* error) {
    return FailWith(error, "not implemented");
}

bool DpCloudProvider::SearchAllFilesContinue(const std::string&, const std::string&, DpCloudListResult*,
                                             std::string* error) {
    return FailWith(error, "not implemented");
}

// Makes one DownloadThumbnail call per item, and only indexes present in both vectors are tried.
// itemErrors is sized to items, so entries without a target stay empty, and a null item leaves an
// empty error. For example, 3 items and 2 targets with the second failing give 1 stored and an
// error at index 1.
std::uint64_t DpCloudProvider::DownloadThumbnailsBatch(const std::string& token,
                                                       const std::vector<const CloudFileSnapshot*>& items,
                                                       const std::vector<std::filesystem::path>& targets,
                                                       std::vector<std::string>* itemErrors, std::string*) {
    if (itemErrors)
        itemErrors->resize(items.size());
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < items.size() && i < targets.size(); ++i) {
        std::string itemError;
        if (items[i] && DownloadThumbnail(token, *items[i], targets[i], &itemError))
            ++stored;
        else if (itemErrors)
            (*itemErrors)[i] = itemError;
    }
    return stored;
}

bool DpCloudProvider::DeleteItem(const std::string&, const CloudDeleteItem&, std::string* error) {
    return FailWith(error, "DeleteItem not supported for this provider");
}

std::uint64_t DpCloudProvider::DeleteItemsBatch(const std::string&, const std::vector<CloudDeleteItem>&,
                                                std::vector<CloudDeleteItemResult>*, std::string* error) {
    // Reports 0 deleted, with the error set.
    FailWith(error, "DeleteItemsBatch not supported for this provider");
    return 0;
}

// ---- factory and cache helpers ----

std::unique_ptr<DpCloudProvider> CreateCloudProvider(const std::string& key, bool, std::string* error) {
    if (key == "dropbox")
        return MakeDropboxProvider();
    if (key == "onedrive")
        return MakeOneDriveProvider();
    if (key == "googledrive")
        return MakeGoogleDriveProvider();
    FailWith(error, "Unsupported cloud provider: " + key);
    return nullptr;
}

std::string FormatCloudCacheHash(const std::string& text) {
    std::uint64_t hash = kCacheHashBasis;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    // 16 hex digits plus the terminating NUL fill the 17-byte buffer, and %016llx pads with
    // leading zeros.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
    return buf;
}

std::string MakeCloudAccountCacheKey(const std::string& provider, const std::string& accountId) {
    // The NUL separator keeps ("ab","c") and ("a","bc") from hashing the same text.
    return FormatCloudCacheHash(provider + std::string(1, '\0') + accountId);
}

std::string MakeCloudThumbnailKey(const CloudFileSnapshot& s) {
    // The version falls back from revision to etag to provider hash to display path, so a new
    // revision gives a new key and a new cache file.
    const std::string& version = !s.revision.empty()        ? s.revision
                                 : !s.etag.empty()          ? s.etag
                                 : !s.provider_hash.empty() ? s.provider_hash
                                                            : s.display_path_utf8;
    const std::string nul(1, '\0');
    return FormatCloudCacheHash(s.provider + nul + s.account_id + nul + s.file_id + nul + version);
}

std::filesystem::path ResolveCloudThumbnailCachePath(const CliOptions& options,
                                                     const CloudFileSnapshot& snapshot) {
    // The leaf is <account hash>_<thumbnail hash>.jpg: 32 hex digits around an underscore.
    const std::string leaf = MakeCloudAccountCacheKey(snapshot.provider, snapshot.account_id) + "_" +
                             MakeCloudThumbnailKey(snapshot) + ".jpg";
    const std::filesystem::path joined = std::filesystem::path(options.cache_dir) / "cloud" / leaf;
    std::error_code ec;
    // If making the path absolute fails, the relative joined path is returned.
    auto absolute = std::filesystem::absolute(joined, ec);
    return ec ? joined : absolute;
}

bool IsCloudThumbnailCandidate(const CloudFileSnapshot& s) {
    // A MIME type starting with image/, in any letter case, is enough. Otherwise the extension
    // decides, taken from the display path or file name when the snapshot has none.
    if (CommonUnit::ToLowerAscii(s.mime_type).rfind("image/", 0) == 0)
        return true;
    std::string extension = s.extension;
    if (extension.empty()) {
        const std::string& from = !s.display_path_utf8.empty() ? s.display_path_utf8 : s.file_name;
        extension = std::filesystem::path(from).extension().string();
    }
    // Any image kind whose enum value is below ImageKind::Vector counts; Vector and later kinds do
    // not.
    return static_cast<int>(FileCategoryService::GetImageKind(extension)) <
           static_cast<int>(ImageKind::Vector);
}

std::uint64_t CountCloudThumbnailCandidates(const std::vector<CloudFileSnapshot>& snapshots) {
    std::uint64_t count = 0;
    for (const auto& s : snapshots)
        count += IsCloudThumbnailCandidate(s) ? 1 : 0;
    return count;
}

}  // namespace DP
