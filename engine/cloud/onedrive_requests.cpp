/*
 * Sends Microsoft Graph requests for OneDrive: paged listings, thumbnail URL lookups for single
 * items and in $batch, thumbnail and full-file downloads, and batched deletes. Batch work splits
 * ids into chunks of kBatchChunk and builds each body with BatchBody, numbering sub-requests from
 * 0 within the chunk. Each sub-response is mapped back to its id through PositionOf plus the
 * chunk's first index. Thumbnail downloads go either to the item's stored CDN URL or to the Graph
 * content endpoint. They pass through a shared rate limiter keyed by provider, account and bucket,
 * and each file is staged in a temporary path before it is published.
 */
#include "cloud/onedrive_requests.h"

#include <chrono>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/dropbox_requests.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "deruravad/cloud_endpoints.h"

namespace DP {
namespace {

// The number of sub-requests in one $batch POST. For example, 45 ids are sent as chunks [0,20),
// [20,40) and [40,45).
constexpr std::size_t kBatchChunk = 20;
constexpr const char* kGraphBucket = "thumbnail_graph";

// A status written as a number or as a string of digits; -1 when unreadable.
long StatusOf(const CloudJson& response) {
    // Reads a sub-response status. For example, 204 gives 204, "429" gives 429, and "4a" or an
    // absent status gives -1. Strings of 10 or more digits are rejected, so stol stays within
    // range.
    const CloudJson* status = TopLevelMember(response, "status");
    if (!status)
        return -1;
    if (status->is_number_integer())
        return static_cast<long>(status->get<std::int64_t>());
    if (status->is_string()) {
        const auto& text = status->get_ref<const std::string&>();
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 10)
            return std::stol(text);
    }
    return -1;
}

// The sub-request position of a $batch response: its "id" when all digits, else the fallback.
std::size_t PositionOf(const CloudJson& response, std::size_t fallback) {
    // For example, id "3" with fallback 7 gives 3, and id "x" gives 7. The length cap keeps stoul
    // within range.
    const std::string id = JsonStringOf(TopLevelMember(response, "id"));
    if (!id.empty() && id.size() < 10 && id.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<std::size_t>(std::stoul(id));
    return fallback;
}

// Sub-request ids restart at 0 in each chunk; for example, first=20 and end=23 give ids "0", "1"
// and "2", so callers must add first back. Each item id is URL-encoded for the path and then
// JSON-escaped for the body. The suffix extends the item URL, for example "/thumbnails".
std::string BatchBody(const std::vector<std::string>& ids, std::size_t first, std::size_t end,
                      const char* method, const char* suffix) {
    std::string body = "{\"requests\":[";
    for (std::size_t i = first; i < end; ++i) {
        body += std::string(i > first ? "," : "") + "{\"id\":\"" + std::to_string(i - first) +
                "\",\"method\":\"" + method + "\",\"url\":\"/me/drive/items/" +
                EscapeJsonString(CommonUnit::UrlEncode(ids[i])) + suffix + "\"}";
    }
    return body + "]}";
}

// The text has the form "<code name> status=<http status> <error text>".
std::string SimpleError(const OneDriveThumbnailDownloadResult& r) {
    return std::string(CloudThumbnailErrorCodeToString(r.error_code)) +
           " status=" + std::to_string(r.http_status) + " " + r.error;
}

}  // namespace

std::string GraphUrl(const std::string& path) {
    return GetCloudEndpoints().graphBase + path;
}

// Looks in "thumbnails" first and then in "value", which is how a thumbnails collection answer is
// shaped. Only the first thumbnail set of each list is read. A first set without "large" moves the
// search on to the next list, and the result is empty when nothing matches.
std::string LargeThumbnailUrlOf(const CloudJson& item) {
    for (const char* list : {"thumbnails", "value"}) {
        const CloudJson* thumbnails = TopLevelMember(item, list);
        if (!thumbnails || !thumbnails->is_array() || thumbnails->empty())
            continue;
        const CloudJson* large = TopLevelMember((*thumbnails)[0], "large");
        if (large)
            return JsonStringOf(TopLevelMember(*large, "url"));
    }
    return {};
}

// Both outputs are required. The Retry-After value and the status go into the failure text, and
// the next link is empty on the last page.
bool FetchOneDriveListPage(const std::string& token, const std::string& pageUrl,
                           std::vector<std::string>* entries, std::string* nextLink, std::string* error) {
    if (!entries || !nextLink)
        return FailWith(error, "Missing OneDrive result");
    unsigned long status = 0;
    std::string answer;
    std::string retryAfter;
    if (!HttpRequestWithRetryAfter("GET", pageUrl, "", {BearerHeader(token)}, &status, &answer, &retryAfter, error,
                                   true, 0))
        return false;
    if (status < 200 || status > 299)
        return FailWith(error, ListingHttpFailureText(answer, "OneDrive list failed", status, retryAfter));
    JsonPage page;
    if (!ReadListingPage(answer, "value", {}, "list", &page, error))
        return false;
    *entries = std::move(page.objects);
    *nextLink = page.Scalar("@odata.nextLink");
    return true;
}

bool FetchOneDriveItemThumbnailUrl(const std::string& token, const std::string& itemId, std::string* url,
                                   std::string* error) {
    if (!url)
        return FailWith(error, "Missing thumbnailUrl output");
    // The URL is cleared first, so an answer that cannot be parsed, or an item without a large
    // thumbnail, still succeeds but with an empty URL.
    url->clear();
    unsigned long status = 0;
    std::string answer;
    std::string retryAfter;
    if (!HttpRequestWithRetryAfter("GET",
                                   GraphUrl("/v1.0/me/drive/items/" + CommonUnit::UrlEncode(itemId) +
                                            "?$select=id&$expand=thumbnails($select=large)"),
                                   "", {BearerHeader(token)}, &status, &answer, &retryAfter, error, true, 0))
        return false;
    // The status stays in the text so that callers can tell throttling and server errors apart.
    if (status < 200 || status > 299)
        return FailWith(error, ListingHttpFailureText(
                                   answer, "OneDrive fetch item thumbnail failed status=" + std::to_string(status),
                                   status, retryAfter));
    if (const auto parsed = ParseCloudJson(answer))
        *url = LargeThumbnailUrlOf(*parsed);
    return true;
}

OneDriveThumbnailDownloadResult DownloadOneDriveThumbnail(const std::string& token,
                                                          const CloudFileSnapshot& snapshot,
                                                          const std::filesystem::path& target,
                                                          bool allowProxy, CloudRateLimiter* limiter,
                                                          bool forceGraph) {
    OneDriveThumbnailDownloadResult result;
    // The CDN is used when a stored large-thumbnail URL exists and Graph is not forced. The CDN
    // request carries no bearer header and does not wait on the limiter.
    const bool cdn = !forceGraph && !snapshot.thumbnail_large_url.empty();
    result.source = cdn ? "cdn_direct" : "graph_api";
    const std::string key = MakeCloudRateLimitKey(snapshot.provider, snapshot.account_id, kGraphBucket);
    std::string url;
    std::vector<std::string> headers;
    if (cdn) {
        url = snapshot.thumbnail_large_url;
    } else {
        url = GraphUrl("/v1.0/me/drive/items/" + CommonUnit::UrlEncode(snapshot.file_id) +
                       "/thumbnails/0/large/content");
        headers.push_back(BearerHeader(token));
        if (limiter)
            limiter->WaitForPermit(key);
    }
    // The download goes to a unique temporary path next to the target, and the target is written
    // only through ValidateAndPublishCloudThumbnail.
    const auto staging = MakeUniqueCloudDownloadTempPath(target, "onedrive-thumbnail");
    CloudHttpFileResponse response;
    const bool completed = HttpRequestToFile("GET", url, "", headers, staging, kThumbnailLimit, &response,
                                             allowProxy, cdn ? 10 : 15, !cdn);
    // The status is 0 when no HTTP response arrived.
    result.http_status = static_cast<std::uint32_t>(response.httpStatus);
    if (completed && response.httpStatus >= 200 && response.httpStatus <= 299) {
        std::string error;
        if (ValidateAndPublishCloudThumbnail(staging, target, snapshot.etag, &error)) {
            result.ok = true;
            return result;
        }
        // A failure to validate or publish is reported as NetworkFailed, with a fixed text when no
        // detail was returned.
        result.error_code = CloudThumbnailErrorCode::NetworkFailed;
        result.error = error.empty() ? std::string("write thumbnail file failed") : error;
        return result;
    }
    if (!completed) {
        // A transport failure without any status counts as a network failure. Otherwise the status
        // that was received decides the category.
        result.error_code = response.httpStatus == 0 ? CloudThumbnailErrorCode::NetworkFailed
                                                     : ClassifyCloudThumbnailHttpStatus(response.httpStatus);
        result.error =
            response.error.empty() ? std::string("OneDrive thumbnail transport failed") : response.error;
    } else {
        // The request completed but not with 2xx, so the staged body is removed. Its preview
        // becomes the error text.
        std::error_code ec;
        std::filesystem::remove(staging, ec);
        result.error_code = ClassifyCloudThumbnailHttpStatus(response.httpStatus);
        result.error = response.errorBodyPreview.empty() ? std::string("OneDrive thumbnail request failed")
                                                         : response.errorBodyPreview;
    }
    // A rate-limited Graph request backs off its key by 1 second and reports 1 second. CDN
    // failures of any kind are passed to ApplyOneDriveCdnBackoff with the Retry-After value and
    // the curl code, and its return value becomes retry_after_sec.
    if (!cdn) {
        if (result.error_code == CloudThumbnailErrorCode::RateLimited && limiter) {
            result.retry_after_sec = 1;
            limiter->Backoff(key, 1);
        }
    } else {
        result.retry_after_sec =
            ApplyOneDriveCdnBackoff(limiter, snapshot.provider, snapshot.account_id, response.httpStatus,
                                    response.retryAfter, response.curlCode);
    }
    return result;
}

bool DownloadOneDriveThumbnailSimple(const std::string& token, const CloudFileSnapshot& snapshot,
                                     const std::filesystem::path& target, std::string* error) {
    // Runs without the proxy, with the shared limiter and without forcing Graph, then reduces the
    // result to a bool and SimpleError text.
    const auto r =
        DownloadOneDriveThumbnail(token, snapshot, target, false, &GetSharedThumbnailRateLimiter(), false);
    return r.ok || FailWith(error, SimpleError(r));
}

// Makes one attempt. Only AuthFailed leads to a single token refresh followed by one retry, while
// every other failure returns at once. The token is read through CopySharedToken with tokenMutex
// for each attempt, so the retry uses the refreshed value.
bool DownloadOneDriveThumbnailWithRefresh(const std::string& provider, const std::string& accountId,
                                          ProgressChannel* run, std::string* token,
                                          const CloudFileSnapshot& snapshot,
                                          const std::filesystem::path& target, bool allowProxy,
                                          std::mutex* tokenMutex, std::string* error, bool forceGraph) {
    if (!token)
        return FailWith(error, "Missing access token");
    auto r = DownloadOneDriveThumbnail(CopySharedToken(*token, tokenMutex), snapshot, target, allowProxy,
                                       &GetSharedThumbnailRateLimiter(), forceGraph);
    if (r.ok)
        return true;
    if (r.error_code != CloudThumbnailErrorCode::AuthFailed)
        return FailWith(error, SimpleError(r));
    if (!RefreshSharedToken(provider, accountId, run,
                            "retry=1 reason=refresh_access_token phase=thumbnail", token, tokenMutex, error))
        return false;
    r = DownloadOneDriveThumbnail(CopySharedToken(*token, tokenMutex), snapshot, target, allowProxy,
                                  &GetSharedThumbnailRateLimiter(), forceGraph);
    return r.ok || FailWith(error, SimpleError(r));
}

bool FetchOneDriveThumbnailUrlsBatch(const std::string& token, const std::vector<std::string>& itemIds,
                                     std::map<std::string, std::string>* urls, std::string* error) {
    // A null map or an empty id list succeeds without clearing the map. Otherwise the map is
    // cleared and filled only with ids whose sub-request returned a URL.
    if (!urls || itemIds.empty())
        return true;
    urls->clear();
    for (std::size_t first = 0; first < itemIds.size(); first += kBatchChunk) {
        const std::size_t end = std::min(itemIds.size(), first + kBatchChunk);
        unsigned long status = 0;
        std::string answer;
        if (!CloudHttpRequestWithRetry("POST", GraphUrl("/v1.0/$batch"),
                                       BatchBody(itemIds, first, end, "GET", "/thumbnails"),
                                       {BearerHeader(token), "Content-Type: application/json"}, &status,
                                       &answer, nullptr, error, false, 30, kCloudHttpMemoryLimit))
            return false;
        if (status < 200 || status > 299)
            return FailWith(
                error, answer.empty() ? "$batch request failed status=" + std::to_string(status) : answer);
        const auto parsed = ParseCloudJson(answer);
        const CloudJson* responses = parsed ? TopLevelMember(*parsed, "responses") : nullptr;
        // A chunk answer without a "responses" array is skipped silently. Its ids simply get no
        // URL.
        if (!responses || !responses->is_array())
            continue;
        for (std::size_t j = 0; j < responses->size(); ++j) {
            const CloudJson& response = (*responses)[j];
            const long subStatus = StatusOf(response);
            if (subStatus < 200 || subStatus > 299)
                continue;
            const CloudJson* body = TopLevelMember(response, "body");
            const std::string url = body ? LargeThumbnailUrlOf(*body) : std::string();
            // For example, in the chunk that starts at 20, sub-response id "3" maps to
            // itemIds[23]. Indexes past the list are dropped.
            const std::size_t index = PositionOf(response, j) + first;
            if (!url.empty() && index < itemIds.size())
                (*urls)[itemIds[index]] = url;
        }
    }
    return true;
}

bool DownloadOneDriveFullFile(const std::string& token, const CloudFileSnapshot& snapshot,
                              const std::filesystem::path& destination, std::string* error) {
    // The snapshot's size in bytes is passed along with the destination, and the given prefix
    // starts the failure text.
    return DownloadCloudFullFile(
        "GET", GraphUrl("/v1.0/me/drive/items/" + CommonUnit::UrlEncode(snapshot.file_id) + "/content"),
        {BearerHeader(token)}, destination, snapshot.size_bytes,
        "OneDrive full file download failed status=", error);
}

// Returns false, writing nothing, when results is null or the body has no non-empty "responses"
// array. Sub-responses are mapped as follows: 204 means deleted, 404 notFound, 403
// permissionDenied, 429 rateLimited, and any other status of 400 or more sets the status as the
// category. Other 2xx statuses, and unreadable ones, still overwrite the slot, with no flag set.
bool ParseOneDriveDeleteBatchResponse(const std::string& body, std::size_t firstIndex,
                                      const std::vector<std::string>& itemIds,
                                      std::vector<CloudDeleteItemResult>* results) {
    if (!results)
        return false;
    if (results->size() < itemIds.size())
        results->resize(itemIds.size());
    const auto parsed = ParseCloudJson(body);
    const CloudJson* responses = parsed ? TopLevelMember(*parsed, "responses") : nullptr;
    if (!responses || !responses->is_array() || responses->empty())
        return false;
    for (std::size_t j = 0; j < responses->size(); ++j) {
        const CloudJson& response = (*responses)[j];
        const std::size_t index = PositionOf(response, j) + firstIndex;
        if (index >= itemIds.size())
            continue;
        // An unreadable status of -1 is clamped to 0, so httpStatus is never negative.
        const long status = std::max(StatusOf(response), 0L);
        CloudDeleteItemResult r;
        r.itemId = itemIds[index];
        r.httpStatus = static_cast<int>(status);
        if (status == 204) {
            r.deleted = true;
        } else if (status == 404) {
            r.notFound = true;
        } else if (status == 403) {
            r.permissionDenied = true;
        } else if (status == 429) {
            r.rateLimited = true;
            // Header names are case-insensitive; Graph writes "Retry-After".
            const CloudJson* headers = TopLevelMember(response, "headers");
            // Retry-After is looked up without regard to case and turned into milliseconds
            // relative to now. It stays 0 when the sub-response has no headers.
            r.retryAfterMs = headers ? ParseCloudDeleteRetryAfterMs(ExtractJsonStringFieldIgnoreCase(
                                                                        JsonText(*headers), "retry-after"),
                                                                    NowEpochSeconds())
                                     : 0;
        } else if (status >= 400) {
            r.errorCategory = std::to_string(status);
            r.errorMessage = "HTTP " + std::to_string(status);
        }
        (*results)[index] = std::move(r);
    }
    return true;
}

// Returns the number of items whose sub-response was 204, counted over the chunks processed. The
// first transport or HTTP failure stops the loop, so later chunks are never sent and their slots
// stay default.
std::uint64_t OneDriveDeleteItemsBatch(const std::string& token, const std::vector<std::string>& itemIds,
                                       std::vector<CloudDeleteItemResult>* results, std::string* error) {
    if (results)
        results->resize(itemIds.size());
    if (itemIds.empty())
        return 0;
    // Without the caller's list the answers are still parsed, so the count is right.
    std::vector<CloudDeleteItemResult> own;
    // Parsing needs a place to write into, so a null results pointer is replaced by a local list.
    std::vector<CloudDeleteItemResult>* out = results ? results : &own;
    out->resize(itemIds.size());
    std::uint64_t deleted = 0;
    for (std::size_t first = 0; first < itemIds.size(); first += kBatchChunk) {
        const std::size_t end = std::min(itemIds.size(), first + kBatchChunk);
        unsigned long status = 0;
        std::string answer;
        std::string retryAfter;
        std::string transportError;
        if (!CloudHttpRequestWithRetry(
                "POST", GraphUrl("/v1.0/$batch"), BatchBody(itemIds, first, end, "DELETE", ""),
                {BearerHeader(token), "Content-Type: application/json"}, &status, &answer, &retryAfter,
                &transportError, true, 30, kCloudHttpMemoryLimit, CloudHttpRepeat::OnlyWhenUnsent)) {
            FailWith(error, transportError);
            // The failure text is written from the chunk's first index onward, but only into the
            // caller's results, not into the local list.
            FillCloudDeleteTransportFailure(itemIds, transportError, results, first);
            break;
        }
        if (status < 200 || status > 299) {
            FailWith(error,
                     answer.empty() ? "$batch delete failed status=" + std::to_string(status) : answer);
            // After an authentication failure, the per-item results of this chunk are left
            // unwritten. Any other top-level failure marks items [first,end) with the status,
            // Retry-After and body.
            if (!IsAuthFailure(status, answer))
                FillCloudDeleteTopLevelFailure(itemIds, first, end, status, retryAfter, answer, results);
            break;
        }
        // The parse result is ignored. A chunk whose answer cannot be read adds nothing to the
        // count, because its slots are not marked deleted.
        ParseOneDriveDeleteBatchResponse(answer, first, itemIds, out);
        for (std::size_t i = first; i < end; ++i)
            deleted += (*out)[i].deleted ? 1 : 0;
    }
    return deleted;
}

}  // namespace DP
