#pragma once

// Error texts of cloud answers: body summaries, the thumbnail batch error and its reverse parse, the
// Dropbox batch entry and delete-job answers, per-item results of failed batch deletes, the first error
// of a run and the key of a cloud result scope.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cloud/json_fields.h"
#include "deruravad/cloud_records.h"

namespace DP {

// A 401, or a body that names an unauthenticated or expired token.
bool IsAuthFailure(unsigned long status, const std::string& body);
// One line of at most 512 bytes (cut at a UTF-8 character boundary).
std::string SummarizeErrorBody(std::string body);
std::string BuildCloudThumbnailBatchHttpError(unsigned long httpStatus, const std::string& retryAfter,
                                              const std::string& body);
bool ParseDropboxThumbnailBatchRateLimitError(const std::string& errorText, unsigned long* httpStatus,
                                              std::string* retryAfter);
bool ShouldRetryDropboxThumbnailBatchRateLimit(std::uint64_t count, const std::string& errorText, bool stop,
                                               int attempt, int maxAttempts, unsigned long* httpStatus,
                                               std::string* retryAfter);
std::string ResolveDropboxThumbnailBatchEntryError(const std::string& entryJson);
std::string DropboxApiPathFromFileId(const std::string& fileId);
bool ParseDropboxDeleteBatchEntry(const std::string& entryJson, const std::string& itemId,
                                  CloudDeleteItemResult* out);
DropboxDeletePollOutcome ParseDropboxDeletePollOutcome(const std::string& checkJson, std::string* error);
void FillCloudDeleteTopLevelFailure(const std::vector<std::string>& itemIds, std::size_t first,
                                    std::size_t end, unsigned long httpStatus, const std::string& retryAfter,
                                    const std::string& errorText,
                                    std::vector<CloudDeleteItemResult>* results);
// Items from `first` on (the request that failed and those never sent) become "network_error"; results
// of earlier requests stay.
void FillCloudDeleteTransportFailure(const std::vector<std::string>& itemIds, const std::string& errorText,
                                     std::vector<CloudDeleteItemResult>* results, std::size_t first = 0);
// The provider's own error text of an answer on one line: the decoded error fields of a JSON answer
// (Dropbox "error_summary"; OAuth "error" and "error_description"; Graph and Drive "error" objects:
// code or status, then message), else the text itself; the first line only, at most 300 bytes.
std::string ProviderErrorLine(const std::string& answer);
// A failed listing page's text: the provider's error line (or the fallback when there is none), then
// " http_status=<status>" and, for the statuses a listing retries on (429, 5xx) when the answer named one,
// " retry-after=<value>". The whole answer goes to the log, escaped.
std::string ListingHttpFailureText(const std::string& answer, const std::string& fallback, unsigned long httpStatus,
                                   const std::string& retryAfter);
// Reads a 2xx listing answer into page. An answer that is not the page it should be (cut short, a proxy's
// HTML page, JSON without the array arrayKey or without a required member) fails with
// "malformed_response: <step> ..." and is logged whole, escaped; listings retry it like a server error.
bool ReadListingPage(const std::string& answer, const char* arrayKey,
                     std::initializer_list<const char*> required, const char* step, JsonPage* page,
                     std::string* error);
bool CloudScanTrySetFirstError(std::string* first, const std::string& error);
std::string BuildCloudResultScopeKey(const std::string& provider, const std::string& accountId,
                                     const std::string& qualifier,
                                     const std::vector<std::pair<std::string, std::string>>& roots);

}  // namespace DP
