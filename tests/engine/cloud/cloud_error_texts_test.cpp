/*
 * Table-driven checks of the DP helpers that turn cloud HTTP failures and provider JSON answers
 * into short texts and per-item result fields. Error bodies are cut to 512 bytes on a UTF-8
 * character boundary, with whitespace folded. Thumbnail-batch HTTP errors are built as one fixed
 * line, which the rate-limit parser must read back only for the statuses and shape it accepts.
 * Batch-entry and delete-poll JSON map to category strings and flags, and top-level or transport
 * failures fill one result per id. The tests also check that the first scan error is stored once
 * across threads, and that listing failures render as a single line with the status appended.
 */
#include "cloud/cloud_error_texts.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(CloudErrorTexts, SummaryCutsAtCharacterBoundary) {
    // The cut is at 512 bytes, so 600 'a' become 512.
    EXPECT_EQ(DP::SummarizeErrorBody(std::string(600, 'a')), std::string(512, 'a'));
    // Whitespace is trimmed from both ends, and each inner whitespace character becomes one space,
    // so the \r\n between a and b turns into two spaces.
    EXPECT_EQ(DP::SummarizeErrorBody(" \n\t a\r\nb\t "), "a  b");
    // 511 ASCII bytes and a 3-byte character that the 512-byte cut would split.
    const std::string body = std::string(511, 'x') + "\xE2\x82\xAC" + "tail";
    // The whole three-byte character is dropped, leaving 511 bytes instead of a split sequence.
    EXPECT_EQ(DP::SummarizeErrorBody(body), std::string(511, 'x'));
    // 510 bytes plus a two-byte character end exactly at 512, so that character is kept and only
    // the trailing z is cut.
    EXPECT_EQ(DP::SummarizeErrorBody(std::string(510, 'x') + "\xC3\xA9" + "z"),
              std::string(510, 'x') + "\xC3\xA9");
}

TEST(CloudErrorTexts, ThumbnailBatchErrorRoundTrip) {
    // Empty and whitespace-only bodies both fall back to error=request_failed, and retry_after= is
    // written even when the retry value is empty.
    EXPECT_EQ(DP::BuildCloudThumbnailBatchHttpError(429, "30", ""),
              "HTTP 429 retry_after=30 error=request_failed");
    EXPECT_EQ(DP::BuildCloudThumbnailBatchHttpError(500, "", " \n\t"),
              "HTTP 500 retry_after= error=request_failed");
    struct Case {
        std::string text;
        bool ok;
        unsigned long status;
        std::string retry;
    };
    // The parser accepts 503 and 429 but rejects 500 even in the builder's own format. It also
    // rejects error before retry_after, a status with trailing letters, a lowercase prefix and an
    // over-long status number. A duplicated error= field is still accepted, and the retry value is
    // read as a.
    const std::vector<Case> cases = {
        {DP::BuildCloudThumbnailBatchHttpError(503, "", "busy"), true, 503, ""},
        {DP::BuildCloudThumbnailBatchHttpError(429, "7", "{}"), true, 429, "7"},
        {DP::BuildCloudThumbnailBatchHttpError(500, "7", "x"), false, 0, ""},
        {"HTTP 429 error=x retry_after=5", false, 0, ""},
        {"HTTP 429x retry_after=1 error=y", false, 0, ""},
        {"http 429 retry_after=1 error=y", false, 0, ""},
        {"HTTP 99999999999 retry_after=1 error=y", false, 0, ""},
        {"HTTP 429 retry_after=a error=b error=c", true, 429, "a"},
    };
    for (const auto& c : cases) {
        unsigned long status = 0;
        // Preset to unset, so an accepted case proves the parser wrote the retry value, including
        // an empty one.
        std::string retry = "unset";
        EXPECT_EQ(DP::ParseDropboxThumbnailBatchRateLimitError(c.text, &status, &retry), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(status, c.status) << c.text;
            EXPECT_EQ(retry, c.retry) << c.text;
        }
    }
    const std::string limited = DP::BuildCloudThumbnailBatchHttpError(429, "3", "");
    // Only this call retries: raising the first argument to 1, setting the flag to true, or
    // raising the fourth argument to the fifth (3 of 3) each turns the answer to false.
    EXPECT_TRUE(DP::ShouldRetryDropboxThumbnailBatchRateLimit(0, limited, false, 1, 3, nullptr, nullptr));
    EXPECT_FALSE(DP::ShouldRetryDropboxThumbnailBatchRateLimit(1, limited, false, 1, 3, nullptr, nullptr));
    EXPECT_FALSE(DP::ShouldRetryDropboxThumbnailBatchRateLimit(0, limited, true, 1, 3, nullptr, nullptr));
    EXPECT_FALSE(DP::ShouldRetryDropboxThumbnailBatchRateLimit(0, limited, false, 3, 3, nullptr, nullptr));
}

TEST(CloudErrorTexts, DropboxEntryTexts) {
    // Nested failure tags are joined with a colon (path then not_found). An empty failure or a
    // bare other tag falls back to a fixed name. An other entry with an error string shows that
    // string on one line, and an entry with no tag at all gives unknown batch error.
    const std::vector<std::pair<std::string, std::string>> thumbs = {
        {R"({".tag":"failure","failure":{".tag":"path","path":{".tag":"not_found"}}})", "path:not_found"},
        {R"({".tag":"failure","failure":{".tag":"unsupported_image"}})", "unsupported_image"},
        {R"({".tag":"failure","failure":{}})", "dropbox_thumbnail_batch_failure"},
        {R"({".tag":"other","error":"bad\nthing"})", "bad thing"},
        {R"({".tag":"other"})", "dropbox_thumbnail_batch_other"},
        {R"({})", "unknown batch error"},
    };
    for (const auto& [entry, want] : thumbs)
        EXPECT_EQ(DP::ResolveDropboxThumbnailBatchEntryError(entry), want) << entry;

    // An id without the prefix gains id:, an id that already has it is kept, and an empty id stays
    // empty. The bare prefix id: is treated as having none and gets a second one.
    for (const auto& [id, want] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"id:abc", "id:abc"}, {"abc", "id:abc"}, {"id:", "id:id:"}}) {
        EXPECT_EQ(DP::DropboxApiPathFromFileId(id), want) << id;
    }

    // Expected return value, the four result flags and the error category for one delete-batch
    // entry.
    struct Entry {
        std::string json;
        bool ret, deleted, notFound, denied, limited;
        std::string category;
    };
    // Success sets deleted. Each known failure tag sets its own flag and becomes the category, and
    // an empty failure gets category failure. JSON with no tag returns false, yet itemId is still
    // set to the given path.
    const std::vector<Entry> entries = {
        {R"({".tag":"success","metadata":{}})", true, true, false, false, false, ""},
        {R"({".tag":"failure","failure":{".tag":"path_lookup"}})", true, false, true, false, false,
         "path_lookup"},
        {R"({".tag":"failure","failure":{".tag":"insufficient_permissions"}})", true, false, false, true,
         false, "insufficient_permissions"},
        {R"({".tag":"failure","failure":{".tag":"too_many_write_operations"}})", true, false, false, false,
         true, "too_many_write_operations"},
        {R"({".tag":"failure","failure":{}})", true, false, false, false, false, "failure"},
        {R"({"x":1})", false, false, false, false, false, ""},
    };
    for (const auto& e : entries) {
        DP::CloudDeleteItemResult r;
        EXPECT_EQ(DP::ParseDropboxDeleteBatchEntry(e.json, "/p", &r), e.ret) << e.json;
        EXPECT_EQ(r.itemId, "/p");
        EXPECT_EQ(r.deleted, e.deleted) << e.json;
        EXPECT_EQ(r.notFound, e.notFound) << e.json;
        EXPECT_EQ(r.permissionDenied, e.denied) << e.json;
        EXPECT_EQ(r.rateLimited, e.limited) << e.json;
        EXPECT_EQ(r.errorCategory, e.category) << e.json;
    }
    // A null result pointer makes the parse return false.
    EXPECT_FALSE(DP::ParseDropboxDeleteBatchEntry("{}", "x", nullptr));

    struct PollCase {
        std::string json;
        DP::DropboxDeletePollOutcome want;
        std::string error;
    };
    // The error string is written only for failed and unknown outcomes. Failed uses the nested tag
    // when there is one and otherwise the word failed; an unrecognised tag is copied as is, and a
    // missing tag gives unknown.
    const std::vector<PollCase> polls = {
        {R"({".tag":"complete","entries":[]})", DP::DropboxDeletePollOutcome::Complete, "untouched"},
        {R"({".tag":"in_progress"})", DP::DropboxDeletePollOutcome::InProgress, "untouched"},
        {R"({".tag":"failed"})", DP::DropboxDeletePollOutcome::Failed, "failed"},
        {R"({".tag":"failed","failed":{".tag":"too_many_write_operations"}})",
         DP::DropboxDeletePollOutcome::Failed, "too_many_write_operations"},
        {R"({"nothing":1})", DP::DropboxDeletePollOutcome::Unknown, "unknown"},
        {R"({".tag":"other"})", DP::DropboxDeletePollOutcome::Unknown, "other"},
    };
    for (const auto& p : polls) {
        // Preset, so the cases can show which outcomes leave the string unchanged.
        std::string error = "untouched";
        EXPECT_EQ(DP::ParseDropboxDeletePollOutcome(p.json, &error), p.want) << p.json;
        EXPECT_EQ(error, p.error) << p.json;
    }
}

TEST(CloudErrorTexts, FillDeleteFailures) {
    const std::vector<std::string> ids = {"a", "b", "c"};
    // The vector starts with one entry; the fill grows it to one result per id and leaves the
    // existing slot alone.
    std::vector<DP::CloudDeleteItemResult> results(1);
    results[0].itemId = "keep";
    // The fill starts at index 1, and an end of 10 past the three ids still yields three results.
    // Status 0 with too_many_write_operations anywhere in the body sets rateLimited, yet the
    // category is network_error.
    DP::FillCloudDeleteTopLevelFailure(ids, 1, 10, 0, "", "x too_many_write_operations y", &results);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].itemId, "keep");
    EXPECT_TRUE(results[1].rateLimited);
    EXPECT_EQ(results[1].errorCategory, "network_error");
    EXPECT_EQ(results[2].itemId, "c");

    results.clear();
    // On an empty vector the range 0 to 3 fills all three results; a 400 gives the generic message
    // and the status text as the category.
    DP::FillCloudDeleteTopLevelFailure(ids, 0, 3, 400, "", "", &results);
    EXPECT_EQ(results[0].errorMessage, "cloud delete request failed");
    EXPECT_EQ(results[0].errorCategory, "400");
    EXPECT_FALSE(results[0].rateLimited);

    // The same vector is overwritten in place: retry-after 30 becomes 30000 ms, together with the
    // too many requests message and status 429.
    DP::FillCloudDeleteTopLevelFailure(ids, 0, 3, 429, "30", "", &results);
    EXPECT_EQ(results[1].retryAfterMs, 30000);
    EXPECT_EQ(results[1].errorMessage, "too many requests");
    EXPECT_EQ(results[1].httpStatus, 429);

    // A transport failure with an empty detail records status 0, category network_error and a
    // default message.
    DP::FillCloudDeleteTransportFailure(ids, "", &results);
    EXPECT_EQ(results[2].errorCategory, "network_error");
    EXPECT_EQ(results[2].errorMessage, "cloud delete transport failed");
    EXPECT_EQ(results[2].httpStatus, 0);
    // A null results pointer must simply return.
    DP::FillCloudDeleteTransportFailure(ids, "boom", nullptr);
}

TEST(CloudErrorTexts, FirstErrorAndScopeKey) {
    std::string first;
    std::vector<std::thread> threads;
    std::atomic<int> stored{0};
    // Eight threads race to store the first error; exactly one call may report success.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&, i] { stored += DP::CloudScanTrySetFirstError(&first, "e" + std::to_string(i)) ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(first.empty());
    // A null target and empty text are both refused.
    EXPECT_FALSE(DP::CloudScanTrySetFirstError(nullptr, "x"));
    EXPECT_FALSE(DP::CloudScanTrySetFirstError(&first, ""));

    // Each pair contributes its first non-empty member (b, a, b), all-empty pairs are skipped, and
    // the parts are sorted and de-duplicated into a+b after the three fixed fields.
    EXPECT_EQ(
        DP::BuildCloudResultScopeKey("dropbox", "a1", "dup", {{"b", ""}, {"", "a"}, {"b", "z"}, {"", ""}}),
        "cloud|dropbox|a1|dup|a+b");
    // An empty third field, or no usable pair, gives an empty key.
    EXPECT_EQ(DP::BuildCloudResultScopeKey("dropbox", "a1", "", {{"b", ""}}), "");
    EXPECT_EQ(DP::BuildCloudResultScopeKey("dropbox", "a1", "q", {{"", ""}}), "");
}

TEST(CloudErrorTexts, ListingFailureIsTheProvidersErrorOnOneLine) {
    // error_summary is used as is. An error object gives code and message, but the third case uses
    // status instead of the numeric code. A string error is joined with error_description, whose
    // JSON escape is decoded. Non-JSON keeps only its first line, and an empty answer uses the
    // fallback F. Only the first line of a message survives. Retry-after comes from the header or
    // a JSON retry_after and is printed for 429 and 503 but not 401. 400 x shrink to 300.
    const struct {
        std::string answer;
        unsigned long status;
        std::string retryAfter;
        std::string line;
    } cases[] = {
        {R"({"error_summary":"path/not_found/..","error":{".tag":"path"}})", 409, "",
         "path/not_found/.. http_status=409"},
        {R"({"error":{"code":"activityLimitReached","message":"Slow\r\ndown","innerError":{}}})", 429, "7",
         "activityLimitReached: Slow http_status=429 retry-after=7"},
        {"{\n \"error\": {\n  \"code\": 500,\n  \"message\": \"Internal Error\",\n  \"status\": "
         "\"INTERNAL\"\n }\n}",
         500, "", "INTERNAL: Internal Error http_status=500"},
        {R"({"error":"invalid_request","error_description":"caf\u00e9"})", 400, "",
         "invalid_request: caf\u00e9 http_status=400"},
        {"<html>\n<body>Bad gateway</body></html>", 502, "", "<html> http_status=502"},
        {"", 503, "2", "F http_status=503 retry-after=2"},
        {R"({"error_summary":"too_many_requests/","error":{"reason":{".tag":"too_many_requests"},"retry_after":3}})",
         429, "", "too_many_requests/ http_status=429 retry-after=3"},
        {R"({"error":{"code":"InvalidAuthenticationToken","message":"Expired"}})", 401, "9",
         "InvalidAuthenticationToken: Expired http_status=401"},
        {std::string(400, 'x'), 500, "", std::string(300, 'x') + " http_status=500"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DP::ListingHttpFailureText(c.answer, "F", c.status, c.retryAfter), c.line) << c.answer;
}

}  // namespace
