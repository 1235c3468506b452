/*
 * Wraps the Dropbox HTTP calls behind the provider: folder listing pages, a folder-path lookup by
 * id, single-thumbnail and full-file downloads to disk, and batch deletes. It also holds shared
 * helpers: base64 decoding through OpenSSL, a size cap for full downloads, and token copy and
 * refresh under an optional shared mutex. A thumbnail streams into a unique staging file that
 * ValidateAndPublishCloudThumbnail then checks and moves into place; the refresh variant retries
 * once after an expired-token failure. A delete batch is posted once, and when the server answers
 * with an async job id, the check endpoint is polled until the job completes, fails, is
 * rate-limited for too long, is cancelled or runs out of rounds.
 */
#include "cloud/dropbox_requests.h"

#include <chrono>
#include <limits>
#include <random>

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_http.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/json_fields.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "deruravad/cloud_endpoints.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace {

// Memory cap on the delete_batch and delete_batch/check answers (64 MiB).
constexpr std::uint64_t kDeleteLimit = 67108864;
// Page size requested from list_folder.
constexpr int kListLimit = 2000;
// 60 rounds with 500 ms sleeps give at least 30 s of waiting before a timeout, plus request time
// and any rate-limit delays.
constexpr int kPollRounds = 60;
constexpr int kPollIntervalMs = 500;
// Stored in pollError to tell an exhausted rate-limit budget apart from other poll failures.
constexpr const char* kRateLimitedPoll = "poll_rate_limited";

std::string ApiUrl(const char* path) {
    return GetCloudEndpoints().dropboxApiBase + path;
}
std::string ContentUrl(const char* path) {
    return GetCloudEndpoints().dropboxContentBase + path;
}

std::vector<std::string> JsonHeaders(const std::string& token) {
    return {BearerHeader(token), "Content-Type: application/json"};
}

// The request argument travels in the Dropbox-API-Arg header because these content calls send an
// empty body.
std::vector<std::string> ContentHeaders(const std::string& token, const std::string& argument) {
    return {BearerHeader(token), "Dropbox-API-Arg: " + argument, "Content-Type: application/octet-stream"};
}

int PollJitterMs() {
    // One generator per thread, seeded once, so threads never share generator state; the result
    // ranges over 0 to 1000 inclusive.
    thread_local std::mt19937 rng{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 1000)(rng);
}

// The per-item results of a completed delete job; returns how many were deleted.
std::uint64_t ReadDeleteOutcome(const std::string& answer, const std::vector<std::string>& paths,
                                std::vector<CloudDeleteItemResult>* results) {
    // Entries are matched to paths by position; extras on either side are ignored, and results for
    // paths past the last entry keep their earlier contents.
    const auto entries = SplitJsonArrayObjects(ExtractJsonArrayField(answer, "entries"));
    std::uint64_t deleted = 0;
    for (std::size_t i = 0; i < entries.size() && i < paths.size(); ++i) {
        CloudDeleteItemResult r;
        if (!ParseDropboxDeleteBatchEntry(entries[i], paths[i], &r)) {
            // A parse failure throws away any partial fill and keeps the raw entry text as the
            // message.
            r = CloudDeleteItemResult{};
            r.itemId = paths[i];
            r.errorCategory = "malformed_response";
            r.errorMessage = entries[i];
        }
        deleted += r.deleted ? 1 : 0;
        // The size check keeps a short or caller-shrunk results vector from being indexed out of
        // range.
        if (results && i < results->size())
            (*results)[i] = std::move(r);
    }
    return deleted;
}

}  // namespace

std::uint64_t CloudFullFileLimit(std::int64_t sizeBytes) {
    constexpr std::uint64_t kUnknownSizeLimit = 536870912;
    constexpr std::uint64_t kSlack = 1048576;
    // A size of 0 is treated as unknown and capped at 512 MiB; any other size gets 1 MiB of slack,
    // so 1000 bytes gives 1049576. The sum saturates at the maximum, which a negative size also
    // reaches because the cast makes it huge.
    if (sizeBytes == 0)
        return kUnknownSizeLimit;
    const auto size = static_cast<std::uint64_t>(sizeBytes);
    return size > std::numeric_limits<std::uint64_t>::max() - kSlack
               ? std::numeric_limits<std::uint64_t>::max()
               : size + kSlack;
}

bool DecodeBase64Standard(const std::string& text, std::string* out) {
    std::string compact;
    compact.reserve(text.size());
    // CR, LF, space and tab are dropped first, so line-wrapped base64 decodes.
    for (const char c : text) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            compact += c;
    }
    // EVP_DecodeBlock works only on whole 4-character groups.
    if (compact.size() % 4 != 0)
        return false;
    // Each 4 characters decode to 3 bytes.
    std::string decoded(compact.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(compact.data()),
                                  static_cast<int>(compact.size()));
    // EVP_DecodeBlock returns -1 for invalid characters.
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padded positions as output bytes, so they are trimmed here: "QQ=="
    // gives n = 3 and padding 2, leaving 1 byte. Empty input decodes to an empty string and
    // returns true.
    std::size_t padding = 0;
    if (!compact.empty() && compact.back() == '=')
        padding = compact.size() >= 2 && compact[compact.size() - 2] == '=' ? 2 : 1;
    decoded.resize(static_cast<std::size_t>(n) - padding);
    *out = std::move(decoded);
    return true;
}

std::string CopySharedToken(const std::string& token, std::mutex* tokenMutex) {
    if (!tokenMutex)
        return token;
    // The copy is taken under the lock, so a concurrent RefreshSharedToken write is never read
    // halfway.
    std::lock_guard lock(*tokenMutex);
    return token;
}

bool RefreshSharedToken(const std::string& provider, const std::string& accountId, ProgressChannel* run,
                        const char* phaseDetail, std::string* token, std::mutex* tokenMutex, std::string* error) {
    if (run)
        run->ReportRetry(RunPhase::Thumbnail, phaseDetail);
    // The lock is held across the refresh call and the write, so other threads' CopySharedToken
    // calls wait until the new token is in place; on failure the token is left unchanged.
    std::unique_lock<std::mutex> lock;
    if (tokenMutex)
        lock = std::unique_lock(*tokenMutex);
    CloudAccessTokenRecord fresh;
    std::string refreshError;
    if (!RefreshCloudAccessToken(provider, accountId, &fresh, &refreshError))
        return FailWith(
            error, refreshError.empty() ? std::string("Failed to refresh cloud access token") : refreshError);
    *token = fresh.access_token;
    return true;
}

bool DropboxListFolderPage(const std::string& token, const std::string& folderPath, const std::string& cursor,
                           DpCloudListResult* result, std::string* error) {
    if (!result)
        return FailWith(error, "Missing Dropbox result");
    std::string url;
    std::string body;
    // A non-empty cursor always wins, and folderPath is then ignored.
    if (!cursor.empty()) {
        url = ApiUrl("/2/files/list_folder/continue");
        body = "{\"cursor\":\"" + EscapeJsonString(cursor) + "\"}";
    } else {
        url = ApiUrl("/2/files/list_folder");
        // The account root is sent as the empty path.
        const std::string path = folderPath == "/" ? std::string() : folderPath;
        // Listing is one level deep and includes media info, which carries the "dimensions" that
        // ParseEntry reads.
        body =
            "{\"path\":\"" + EscapeJsonString(path) +
            "\",\"recursive\":false,\"include_mounted_folders\":true,\"include_non_downloadable_files\":true,"
            "\"include_media_info\":true,\"limit\":" +
            std::to_string(kListLimit) + "}";
    }
    unsigned long status = 0;
    std::string answer;
    std::string transportError;
    std::string retryAfter;
    if (!HttpRequestWithRetryAfter("POST", url, body, JsonHeaders(token), &status, &answer, &retryAfter,
                                   &transportError, true, 0)) {
        LogWarn("[CloudScan][dropbox] list_folder transport failed folder_path={} cursor={} err={}",
                LogSafe(folderPath), LogSafe(cursor), LogSafe(transportError));
        return FailWith(error, transportError);
    }
    if (status < 200 || status > 299) {
        const std::string text = ListingHttpFailureText(answer, "Dropbox list_folder failed", status, retryAfter);
        LogWarn("[CloudScan][dropbox] list_folder http failed folder_path={} cursor={} status={} err={}",
                LogSafe(folderPath), LogSafe(cursor), status, LogSafe(text));
        return FailWith(error, text);
    }
    JsonPage page;
    const char* step = cursor.empty() ? "list_folder" : "list_folder_continue";
    // The step name tells the first call and continuations apart in error texts.
    if (!ReadListingPage(answer, "entries", {"cursor", "has_more"}, step, &page, error))
        return false;
    result->entries = std::move(page.objects);
    result->cursor = page.Scalar("cursor");
    // has_more is true only for the literal text "true"; a missing field reads as false.
    result->has_more = page.Scalar("has_more") == "true";
    return true;
}

bool DropboxFolderPathOfId(const CloudRequestSender& send, const std::string& folderId, std::string* path,
                           std::string* error) {
    if (!path)
        return FailWith(error, "Missing path output");
    const std::string reference = DropboxApiPathFromFileId(folderId);
    std::string answer;
    if (!SendFolderLookUpRequest(send, "POST", ApiUrl("/2/files/get_metadata"),
                                 "{\"path\":\"" + EscapeJsonString(reference) + "\"}",
                                 {"Content-Type: application/json"}, "Dropbox get_metadata failed",
                                 "get_metadata", &answer, error))
        return false;
    const CloudJson json = ParseCloudJsonObject(answer);
    const auto text = [&json](const char* key) {
        const auto it = json.find(key);
        return it == json.end() ? std::string() : JsonStringOf(&*it);
    };
    const std::string tag = text(".tag");
    std::string display = text("path_display");
    if (display.empty())
        display = text("path_lower");
    // A file gives "not_a_folder: <reference> is a file"; an answer without a tag gives "... is a
    // item without a path".
    if (tag != "folder" || display.empty())
        return FailWith(
            error, "not_a_folder: " + reference + " is a " + (tag.empty() ? "item without a path" : tag));
    *path = display;
    return true;
}

bool DownloadDropboxThumbnail(const std::string& token, const CloudFileSnapshot& snapshot,
                              const std::filesystem::path& target, bool allowProxy, std::string* error) {
    // The request goes in the Dropbox-API-Arg header and asks for the same strict 256x256 JPEG as
    // the batch call.
    const std::string argument = "{\"resource\":{\".tag\":\"path\",\"path\":\"" +
                                 EscapeJsonString(DropboxApiPathFromFileId(snapshot.file_id)) +
                                 "\"},\"format\":\"jpeg\",\"size\":\"w256h256\",\"mode\":\"strict\"}";
    const auto staging = MakeUniqueCloudDownloadTempPath(target, "dropbox-thumbnail");
    CloudHttpFileResponse response;
    if (!HttpRequestToFile("POST", ContentUrl("/2/files/get_thumbnail_v2"), "",
                           ContentHeaders(token, argument), staging, kThumbnailLimit, &response, allowProxy,
                           15, true))
        return FailWith(error, response.error);
    // A 2xx status hands the staging file to validation and publishing, which removes it on every
    // path.
    if (response.httpStatus >= 200 && response.httpStatus <= 299)
        return ValidateAndPublishCloudThumbnail(staging, target, snapshot.etag, error);
    std::error_code ec;
    // On a non-2xx status, the staging file is removed, and the body preview or a fixed text
    // becomes the error.
    std::filesystem::remove(staging, ec);
    return FailWith(error, response.errorBodyPreview.empty() ? std::string("Dropbox thumbnail request failed")
                                                             : response.errorBodyPreview);
}

bool DownloadDropboxThumbnailWithRefresh(const std::string& provider, const std::string& accountId,
                                         ProgressChannel* run, std::string* token, const CloudFileSnapshot& snapshot,
                                         const std::filesystem::path& target, bool allowProxy, std::mutex* tokenMutex,
                                         std::string* error) {
    if (!token)
        return FailWith(error, "Missing access token");
    std::string failure;
    // The token is copied under the mutex because another thread may be refreshing it.
    if (DownloadDropboxThumbnail(CopySharedToken(*token, tokenMutex), snapshot, target, allowProxy, &failure))
        return true;
    // Only failures whose text contains "expired_access_token" trigger a refresh; all others are
    // returned as they are.
    if (failure.find("expired_access_token") == std::string::npos)
        return FailWith(error, failure);
    if (!RefreshSharedToken(provider, accountId, run, "retry=1 reason=refresh_access_token phase=thumbnail", token,
                            tokenMutex, error))
        return false;
    // At most one retry; its result is returned whatever it is.
    return DownloadDropboxThumbnail(CopySharedToken(*token, tokenMutex), snapshot, target, allowProxy, error);
}

bool DownloadCloudFullFile(const std::string& method, const std::string& url,
                           const std::vector<std::string>& headers, const std::filesystem::path& destination,
                           std::int64_t sizeBytes, const char* failurePrefix, std::string* error) {
    CloudHttpFileResponse response;
    // Writes straight to destination with a cap derived from the expected size; allowProxy is
    // false.
    if (!HttpRequestToFile(method, url, "", headers, destination, CloudFullFileLimit(sizeBytes), &response,
                           false, 60, true))
        return FailWith(error, response.error);
    if (response.httpStatus >= 200 && response.httpStatus <= 299)
        return true;
    std::error_code ec;
    // A non-2xx status removes the partial file; without a body preview the error reads, for
    // example, "Dropbox full file download failed status=409".
    std::filesystem::remove(destination, ec);
    return FailWith(error, response.errorBodyPreview.empty()
                               ? failurePrefix + std::to_string(response.httpStatus)
                               : response.errorBodyPreview);
}

bool DownloadDropboxFullFile(const std::string& token, const CloudFileSnapshot& snapshot,
                             const std::filesystem::path& destination, std::string* error) {
    const std::string argument =
        "{\"path\":\"" + EscapeJsonString(DropboxApiPathFromFileId(snapshot.file_id)) + "\"}";
    return DownloadCloudFullFile("POST", ContentUrl("/2/files/download"), ContentHeaders(token, argument),
                                 destination, snapshot.size_bytes,
                                 "Dropbox full file download failed status=", error);
}

std::uint64_t DropboxDeleteItemsBatch(const std::string& token, const std::vector<std::string>& paths,
                                      std::vector<CloudDeleteItemResult>* results, std::string* error) {
    // Results get one slot per path before any failure is recorded.
    if (results)
        results->resize(paths.size());
    if (paths.empty())
        return 0;
    std::string body = "{\"entries\":[";
    for (std::size_t i = 0; i < paths.size(); ++i)
        body += std::string(i ? "," : "") + "{\"path\":\"" + EscapeJsonString(paths[i]) + "\"}";
    body += "]}";
    unsigned long status = 0;
    std::string answer;
    std::string retryAfter;
    std::string transportError;
    // A delete that reached the server is never sent twice: its items would come back "not found".
    if (!CloudHttpRequestWithRetry("POST", ApiUrl("/2/files/delete_batch"), body, JsonHeaders(token), &status,
                                   &answer, &retryAfter, &transportError, true, 60, kDeleteLimit,
                                   CloudHttpRepeat::OnlyWhenUnsent)) {
        // A transport failure marks every path with the same error.
        FillCloudDeleteTransportFailure(paths, transportError, results);
        FailWith(error, transportError);
        return 0;
    }
    if (status < 200 || status > 299) {
        FailWith(error, answer);
        // Auth failures leave the per-item results as they were sized, reporting only the
        // top-level error.
        if (!IsAuthFailure(status, answer))
            FillCloudDeleteTopLevelFailure(paths, 0, paths.size(), status, retryAfter, answer, results);
        return 0;
    }
    // Without an async job id, the answer already carries the per-item entries.
    const std::string jobId = ExtractJsonStringField(answer, "async_job_id");
    if (jobId.empty())
        return ReadDeleteOutcome(answer, paths, results);

    const std::string checkBody = "{\"async_job_id\":\"" + EscapeJsonString(jobId) + "\"}";
    std::string pollError;
    int rateLimitWaits = 0;
    int waitedMs = 0;
    // Each round sleeps first, so the first check comes 500 ms after submission.
    for (int round = 0; round < kPollRounds; ++round) {
        if (!SleepWithCancel(kPollIntervalMs)) {
            pollError = "canceled";
            break;
        }
        std::string checkAnswer;
        std::string checkError;
        if (!CloudHttpRequestWithRetry("POST", ApiUrl("/2/files/delete_batch/check"), checkBody,
                                       JsonHeaders(token), &status, &checkAnswer, &retryAfter, &checkError,
                                       true, 30, kDeleteLimit)) {
            // A failed check stops the loop only on cancellation; otherwise it keeps the last
            // error text and uses up the round.
            if (IsCloudThreadCancelled()) {
                pollError = "canceled";
                break;
            }
            if (!checkError.empty())
                pollError = checkError;
            continue;
        }
        if (status == 429 || status == 503) {
            // The delay depends on how many rate-limit waits have happened and how long they took
            // in total; a negative value means stop waiting.
            const int delay = ResolveDropboxDeletePollDelayMs(status, retryAfter, rateLimitWaits, waitedMs,
                                                              PollJitterMs(), NowEpochSeconds());
            if (delay < 0) {
                pollError = kRateLimitedPoll;
                break;
            }
            ++rateLimitWaits;
            waitedMs += delay;
            if (!SleepWithCancel(delay)) {
                pollError = "canceled";
                break;
            }
            continue;
        }
        // Any other non-200 status quietly uses up a round.
        if (status != 200)
            continue;
        std::string outcomeError;
        const auto outcome = ParseDropboxDeletePollOutcome(checkAnswer, &outcomeError);
        if (outcome == DropboxDeletePollOutcome::Complete)
            return ReadDeleteOutcome(checkAnswer, paths, results);
        if (outcome == DropboxDeletePollOutcome::InProgress)
            continue;
        // Any outcome other than complete or in-progress ends polling with its parse error.
        pollError = outcomeError;
        break;
    }
    if (pollError == kRateLimitedPoll) {
        const std::string message = "Dropbox delete_batch/check rate limited";
        FailWith(error, message);
        // Every item is marked rate-limited with status 429, even when the last answer was 503.
        if (results) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                CloudDeleteItemResult r;
                r.itemId = paths[i];
                r.rateLimited = true;
                r.httpStatus = 429;
                r.errorCategory = kRateLimitedPoll;
                r.errorMessage = message;
                (*results)[i] = std::move(r);
            }
        }
        return 0;
    }
    // An empty pollError after the loop means every round ran without completion; "canceled" and
    // check errors are reported through the failure text.
    const std::string message = pollError.empty() ? std::string("Dropbox delete_batch async job timed out")
                                                  : "Dropbox delete_batch async job failed: " + pollError;
    FailWith(error, message);
    FillCloudDeleteTopLevelFailure(paths, 0, paths.size(), 0, "", message, results);
    return 0;
}

}  // namespace DP
