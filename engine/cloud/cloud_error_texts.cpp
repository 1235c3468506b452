/*
 * Turns raw cloud answers into short error texts and per-item results. Thumbnail-batch failures
 * are written as "HTTP <status> retry_after=<value> error=<detail>", and
 * ParseDropboxThumbnailBatchRateLimitError reads that same shape back to decide on a retry.
 * Dropbox batch-entry and delete-job JSON is reduced to tags, and failed batch deletes fill a
 * results vector indexed like the item ids. Listing errors go through ProviderErrorLine, which
 * ListingHttpFailureText and the listing readers build on. The only state shared between calls is
 * the static mutex behind CloudScanTrySetFirstError.
 */
#include "cloud/cloud_error_texts.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <set>

#include "cloud/cloud_clock.h"
#include "cloud/json_fields.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/utf8_text.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace {

// Caps used in this file: the summary length of SummarizeErrorBody, the prefix of an answer
// written to the log, and the line length of ProviderErrorLine.
constexpr std::size_t kSummaryBytes = 512;
constexpr std::size_t kLoggedBodyBytes = 65536;
constexpr std::size_t kLineBytes = 300;

// Grows but never shrinks, so entries past the item count that the caller already holds are kept.
void GrowTo(std::vector<CloudDeleteItemResult>* results, std::size_t size) {
    if (results->size() < size)
        results->resize(size);
}

// The text cut to at most `bytes` bytes, never inside a UTF-8 character.
std::string CutAtCharacter(std::string text, std::size_t bytes) {
    if (text.size() > bytes)
        text.resize(Utf8CutBefore(text, bytes));
    return text;
}

}  // namespace

std::string SummarizeErrorBody(std::string body) {
    // Carriage returns, line feeds and tabs become spaces before trimming, so a multi-line body
    // comes out as one line. For example, "\n  bad\tgateway\r\n" becomes "bad gateway".
    std::replace_if(
        body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    body = TrimAsciiWhitespace(std::move(body));
    return CutAtCharacter(std::move(body), kSummaryBytes);
}

std::string BuildCloudThumbnailBatchHttpError(unsigned long httpStatus, const std::string& retryAfter,
                                              const std::string& body) {
    std::string detail = SummarizeErrorBody(body);
    // An empty or blank body still yields a detail, so the parse below always finds text after "
    // error=".
    if (detail.empty())
        detail = "request_failed";
    return "HTTP " + std::to_string(httpStatus) + " retry_after=" + retryAfter + " error=" + detail;
}

bool ParseDropboxThumbnailBatchRateLimitError(const std::string& errorText, unsigned long* httpStatus,
                                              std::string* retryAfter) {
    // Needs at least "HTTP " plus one more character, and the status must end at the next space. A
    // space right after "HTTP " means an empty status and is rejected.
    if (errorText.size() < 6 || errorText.compare(0, 5, "HTTP ") != 0)
        return false;
    const auto space = errorText.find(' ', 5);
    if (space == std::string::npos || space == 5)
        return false;
    const std::string digits = errorText.substr(5, space - 5);
    // At most 10 digits keeps std::stoull from overflowing. Only 429 and 503 count as rate limits
    // here; any other status returns false.
    if (digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long long status = std::stoull(digits);
    if (status > std::numeric_limits<std::uint32_t>::max() || (status != 429 && status != 503))
        return false;
    static const std::string kRetry = " retry_after=";
    static const std::string kError = " error=";
    // Both markers are searched only after the status. " error=" must start at or after the end of
    // the retry marker. Trace: "HTTP 429 retry_after=30 error=x" gives status 429 and retryAfter
    // "30". "HTTP 503 retry_after= error=x" gives an empty retryAfter.
    const auto retryAt = errorText.find(kRetry, space);
    const auto errorAt = errorText.find(kError, space);
    if (retryAt == std::string::npos || errorAt == std::string::npos || errorAt < retryAt + kRetry.size())
        return false;
    if (httpStatus)
        *httpStatus = static_cast<unsigned long>(status);
    if (retryAfter)
        *retryAfter = errorText.substr(retryAt + kRetry.size(), errorAt - retryAt - kRetry.size());
    return true;
}

bool ShouldRetryDropboxThumbnailBatchRateLimit(std::uint64_t count, const std::string& errorText, bool stop,
                                               int attempt, int maxAttempts, unsigned long* httpStatus,
                                               std::string* retryAfter) {
    // Retries only when the batch returned nothing, the run is not stopping, and attempts remain;
    // even then the text must parse as a 429 or 503 error.
    if (count != 0 || stop || attempt >= maxAttempts)
        return false;
    return ParseDropboxThumbnailBatchRateLimitError(errorText, httpStatus, retryAfter);
}

std::string ResolveDropboxThumbnailBatchEntryError(const std::string& entryJson) {
    const std::string tag = ExtractTopLevelJsonStringField(entryJson, ".tag");
    // For a failure entry, the most specific tag found is used. Trace:
    // {".tag":"failure","failure":{".tag":"path","path":{".tag":"not_found"}}} gives
    // "path:not_found". A failure without an inner tag gives the generic name.
    if (tag == "failure") {
        const std::string failure = ExtractJsonObjectField(entryJson, "failure");
        const std::string failureTag = ExtractTopLevelJsonStringField(failure, ".tag");
        if (failureTag == "path") {
            const std::string pathTag =
                ExtractTopLevelJsonStringField(ExtractJsonObjectField(failure, "path"), ".tag");
            if (!pathTag.empty())
                return "path:" + pathTag;
        }
        return failureTag.empty() ? std::string("dropbox_thumbnail_batch_failure") : failureTag;
    }
    // For any other entry, an "error" string wins; otherwise the entry's own tag is prefixed.
    std::string error = SummarizeErrorBody(ExtractJsonStringField(entryJson, "error"));
    if (!error.empty())
        return error;
    return tag.empty() ? std::string("unknown batch error") : "dropbox_thumbnail_batch_" + tag;
}

std::string DropboxApiPathFromFileId(const std::string& fileId) {
    if (fileId.empty())
        return {};
    // Text that already starts with "id:" and has more after it is passed through; anything else
    // gets the prefix. For example, "abc" becomes "id:abc".
    if (fileId.size() > 3 && fileId.compare(0, 3, "id:") == 0)
        return fileId;
    return "id:" + fileId;
}

bool ParseDropboxDeleteBatchEntry(const std::string& entryJson, const std::string& itemId,
                                  CloudDeleteItemResult* out) {
    if (!out)
        return false;
    CloudDeleteItemResult r;
    r.itemId = itemId;
    const std::string tag = ExtractTopLevelJsonStringField(entryJson, ".tag");
    // The inner failure tag replaces "failure" when present. Trace:
    // {".tag":"failure","failure":{".tag":"path_lookup"}} sets notFound with category
    // "path_lookup".
    std::string reason = tag;
    if (tag == "failure") {
        const std::string inner =
            ExtractTopLevelJsonStringField(ExtractJsonObjectField(entryJson, "failure"), ".tag");
        if (!inner.empty())
            reason = inner;
    }
    r.errorCategory = reason;
    // Success clears the category. Tags that are not named here keep their tag as the category and
    // set no flag.
    if (reason == "success") {
        r.deleted = true;
        r.errorCategory.clear();
    } else if (reason == "path_lookup" || reason == "not_found") {
        r.notFound = true;
    } else if (reason == "access_denied" || reason == "insufficient_permissions") {
        r.permissionDenied = true;
    } else if (reason == "too_many_write_operations" || reason == "too_many_requests") {
        r.rateLimited = true;
    }
    *out = std::move(r);
    // *out is written even when the entry has no tag; the false return is the only sign of that.
    return !tag.empty();
}

// Maps the job-check tag to an outcome. For "failed", *error gets the inner failure tag, or
// "failed" when there is none. For unrecognised tags it gets the tag itself, or "unknown" when
// there is no tag.
DropboxDeletePollOutcome ParseDropboxDeletePollOutcome(const std::string& checkJson, std::string* error) {
    const std::string tag = ExtractTopLevelJsonStringField(checkJson, ".tag");
    if (tag == "complete")
        return DropboxDeletePollOutcome::Complete;
    if (tag == "in_progress")
        return DropboxDeletePollOutcome::InProgress;
    if (tag == "failed") {
        if (error) {
            const std::string inner =
                ExtractTopLevelJsonStringField(ExtractJsonObjectField(checkJson, "failed"), ".tag");
            *error = inner.empty() ? std::string("failed") : inner;
        }
        return DropboxDeletePollOutcome::Failed;
    }
    if (error)
        *error = tag.empty() ? std::string("unknown") : tag;
    return DropboxDeletePollOutcome::Unknown;
}

void FillCloudDeleteTopLevelFailure(const std::vector<std::string>& itemIds, std::size_t first,
                                    std::size_t end, unsigned long httpStatus, const std::string& retryAfter,
                                    const std::string& errorText,
                                    std::vector<CloudDeleteItemResult>* results) {
    if (!results)
        return;
    GrowTo(results, itemIds.size());
    // A rate limit is taken from the status (429, 503) or from known phrases in the error text.
    // This lets a transport-level error text still mark the items rate-limited.
    const bool rateLimited = httpStatus == 429 || httpStatus == 503 ||
                             errorText.find("Too Many Requests") != std::string::npos ||
                             errorText.find("too_many_requests") != std::string::npos ||
                             errorText.find("too_many_write_operations") != std::string::npos;
    std::string message = errorText;
    if (message.empty())
        message = rateLimited ? "too many requests" : "cloud delete request failed";
    // The retry-after text is converted against the current epoch seconds only for rate limits;
    // other failures carry a 0 wait.
    const int retryMs = rateLimited ? ParseCloudDeleteRetryAfterMs(retryAfter, NowEpochSeconds()) : 0;
    // Fills only [first, end) clipped to the item count; results outside that range stay as they
    // were.
    for (std::size_t i = first; i < end && i < itemIds.size(); ++i) {
        CloudDeleteItemResult r;
        r.itemId = itemIds[i];
        r.rateLimited = rateLimited;
        r.httpStatus = static_cast<int>(httpStatus);
        r.retryAfterMs = retryMs;
        // Status 0 means no HTTP answer arrived, so the category is "network_error"; otherwise it
        // is the status digits, such as "429".
        r.errorCategory = httpStatus == 0 ? std::string("network_error") : std::to_string(httpStatus);
        r.errorMessage = message;
        (*results)[i] = std::move(r);
    }
}

void FillCloudDeleteTransportFailure(const std::vector<std::string>& itemIds, const std::string& errorText,
                                     std::vector<CloudDeleteItemResult>* results, std::size_t first) {
    if (!results)
        return;
    GrowTo(results, itemIds.size());
    for (std::size_t i = first; i < itemIds.size(); ++i) {
        CloudDeleteItemResult r;
        r.itemId = itemIds[i];
        r.errorCategory = "network_error";
        r.errorMessage = errorText.empty() ? std::string("cloud delete transport failed") : errorText;
        (*results)[i] = std::move(r);
    }
}

// Sets *first only if it is still empty, and returns true only for the call that set it. Empty
// errors and null targets are ignored.
bool CloudScanTrySetFirstError(std::string* first, const std::string& error) {
    if (!first || error.empty())
        return false;
    // One mutex serves every target string, so concurrent callers race safely only when they all
    // write through this function.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!first->empty())
        return false;
    *first = error;
    return true;
}

std::string BuildCloudResultScopeKey(const std::string& provider, const std::string& accountId,
                                     const std::string& qualifier,
                                     const std::vector<std::pair<std::string, std::string>>& roots) {
    if (provider.empty() || accountId.empty() || qualifier.empty() || roots.empty())
        return {};
    // The ordered set removes duplicates and sorts the roots, so the key does not depend on the
    // order of the roots.
    std::set<std::string> texts;
    for (const auto& [id, path] : roots) {
        // A root's id is preferred over its path; a root with neither is skipped.
        const std::string& text = id.empty() ? path : id;
        if (!text.empty())
            texts.insert(text);
    }
    if (texts.empty())
        return {};
    // Trace: provider "p", account "a", qualifier "q", roots {("id:2","/x"),("","/b"),("id:2","")}
    // give "cloud|p|a|q|/b+id:2". Any empty part, or no usable root, gives an empty key.
    std::string key = "cloud|" + provider + "|" + accountId + "|" + qualifier + "|";
    bool firstText = true;
    for (const auto& text : texts) {
        if (!firstText)
            key += "+";
        key += text;
        firstText = false;
    }
    return key;
}

std::string ProviderErrorLine(const std::string& answer) {
    std::string text;
    // Integer members are printed in decimal; other members go through JsonStringOf. "joined"
    // gives "word: detail", or just the one part that is not empty.
    if (const auto json = ParseCloudJson(answer); json && json->is_object()) {
        const auto str = [](const CloudJson& object, const char* key) {
            const auto it = object.find(key);
            if (it == object.end())
                return std::string();
            if (it->is_number_integer())
                return std::to_string(it->get<std::int64_t>());
            return JsonStringOf(&*it);
        };
        const auto joined = [](const std::string& word, const std::string& detail) {
            return word.empty() ? detail : detail.empty() ? word : word + ": " + detail;
        };
        const auto error = json->find("error");
        // Priority: "error_summary"; then an "error" object; then a string "error" with
        // "error_description"; then top-level "code" with "message". Trace:
        // {"error":"invalid_grant","error_description":"Bad"} gives "invalid_grant: Bad".
        if (const std::string summary = str(*json, "error_summary"); !summary.empty()) {
            text = summary;
        } else if (error != json->end() && error->is_object()) {
            std::string word = str(*error, "code");
            // Drive's numeric code repeats the HTTP status; its status word says more.
            const auto code = error->find("code");
            // Trace: {"error":{"code":403,"status":"PERMISSION_DENIED","message":"No access"}}
            // gives "PERMISSION_DENIED: No access". A string code is kept even when a status is
            // present.
            if ((code == error->end() || code->is_number()) && !str(*error, "status").empty())
                word = str(*error, "status");
            text = joined(word, str(*error, "message"));
        } else {
            text = joined(str(*json, "error"), str(*json, "error_description"));
            if (text.empty())
                text = joined(str(*json, "code"), str(*json, "message"));
        }
    } else {
        text = answer;
    }
    // Only the text before the first line break is kept, then it is trimmed and cut to 300 bytes.
    // Text that is not JSON, such as an HTML page, goes through the same steps.
    const auto lineEnd = text.find_first_of("\r\n");
    if (lineEnd != std::string::npos)
        text.resize(lineEnd);
    return CutAtCharacter(TrimAsciiWhitespace(std::move(text)), kLineBytes);
}

std::string ListingHttpFailureText(const std::string& answer, const std::string& fallback, unsigned long httpStatus,
                                   const std::string& retryAfter) {
    // Only the first 64 KiB of the answer are logged, passed through LogSafe.
    LogWarn("[CloudScan][http] failed answer http_status={} bytes={} body={}", httpStatus, answer.size(),
            LogSafe(std::string_view(answer).substr(0, kLoggedBodyBytes)));
    std::string text = ProviderErrorLine(answer);
    if (text.empty())
        text = fallback;
    text += " http_status=" + std::to_string(httpStatus);
    // The wait is added only for 429 and 5xx. Trace: with an answer that is not JSON, fallback
    // "list failed", status 503 and retryAfter "7", the result is "list failed http_status=503
    // retry-after=7".
    if (httpStatus == 429 || (httpStatus >= 500 && httpStatus <= 599)) {
        std::string wait = retryAfter;
        // Dropbox also names the wait in the body ("retry_after" of its error).
        if (wait.empty()) {
            // The body's "retry_after" is used only when the header gave nothing and the member is
            // an integer.
            if (const auto json = ParseCloudJson(answer)) {
                const CloudJson* seconds = FindJsonMember(*json, "retry_after");
                if (seconds && seconds->is_number_integer())
                    wait = std::to_string(seconds->get<std::int64_t>());
            }
        }
        if (!wait.empty())
            text += " retry-after=" + wait;
    }
    return text;
}

bool ReadListingPage(const std::string& answer, const char* arrayKey,
                     std::initializer_list<const char*> required, const char* step, JsonPage* page,
                     std::string* error) {
    std::string what;
    // Checks run in order, and the first failure decides the message: the answer is not a JSON
    // object, then the array is missing, then the first required member is missing.
    if (!ReadJsonPage(answer, arrayKey, page)) {
        what = "answer is not a JSON object";
    } else if (!page->arrayFound) {
        what = std::string("answer has no \"") + arrayKey + "\" array";
    } else {
        for (const char* member : required) {
            if (!page->Has(member)) {
                what = std::string("answer has no \"") + member + "\"";
                break;
            }
        }
    }
    if (what.empty())
        return true;
    LogWarn("[CloudScan][http] malformed listing page step={} bytes={} body={}", step, answer.size(),
            LogSafe(std::string_view(answer).substr(0, kLoggedBodyBytes)));
    if (error)
        *error = std::string("malformed_response: ") + step + " " + what + " (" +
                 std::to_string(answer.size()) + " bytes)";
    // The page is emptied on failure, so a caller that ignores the result still sees no items.
    page->objects.clear();
    page->scalars.clear();
    return false;
}

bool IsAuthFailure(unsigned long status, const std::string& body) {
    // The body phrases count whatever the status is, so a non-401 answer that names an expired
    // token is also an auth failure.
    return status == 401 || body.find("unauthenticated") != std::string::npos ||
           body.find("InvalidAuthenticationToken") != std::string::npos ||
           body.find("expired_access_token") != std::string::npos;
}

}  // namespace DP
