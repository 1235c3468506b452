// Ready state, collections, failure summary and large-URL extraction of cloud thumbnails.
#include <gtest/gtest.h>

#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_thumbnail_results.h"
#include "core/run_flow_output.h"
#include "core/run_options.h"

namespace {

DP::CloudFileSnapshot Image(const std::string& id, const std::string& state, const std::string& cachePath = {}) {
    auto s = DP::MakeCloudFileSnapshot("onedrive", "acc", "root", id, "", "", "/p/" + id + ".jpg", 100, 0, 0, 5,
                                       "image/jpeg", "h" + id, "sha1", "e", "", "supported", "", "");
    s.thumbnail_state = state;
    s.thumbnail_cache_path_utf8 = cachePath;
    return s;
}

// The snapshot starts in a failed state with an error, HTTP 429 and a 30 s retry-after so that the
// ready call can be seen clearing each of them. The joined string "ready" + "/c/a.jpg" +
// "cdn_direct" + "" matches only when the error has been emptied.
TEST(CloudThumbnailResults, ReadyStateClearsAnEarlierFailure) {
    auto s = Image("a", "failed");
    s.thumbnail_error = "rate_limited";
    s.thumbnail_http_status = 429;
    s.thumbnail_retry_after_sec = 30;
    DP::ApplyCloudThumbnailReadyState("/c/a.jpg", "cdn_direct", &s);
    EXPECT_EQ(s.thumbnail_state + s.thumbnail_cache_path_utf8 + s.thumbnail_source + s.thumbnail_error,
              "ready/c/a.jpgcdn_direct");
    // Both numeric failure fields are reset, so their sum is 0.
    EXPECT_EQ(s.thumbnail_http_status + s.thumbnail_retry_after_sec, 0);
    // Only the thumbnail fields change; the file identity stays as it was.
    EXPECT_EQ(s.file_id, "a");
    // A null snapshot has to be accepted without a crash.
    DP::ApplyCloudThumbnailReadyState("/x", "y", nullptr);
}

// Only the exact text "ready" counts. "Ready" differs in case and "ready " has a trailing space,
// so of the five snapshots only a and d are collected.
TEST(CloudThumbnailResults, CollectorsTakeOnlyExactReadyAndKeyPathsBySlash) {
    const std::vector<DP::CloudFileSnapshot> files = {
        Image("a", "ready", "C:\\cache\\t.jpg"), Image("b", "Ready", "/cache/b.jpg"),
        Image("c", "ready ", "/cache/c.jpg"),    Image("d", "ready", "C:/cache/t.jpg"),
        Image("e", "failed", "/cache/e.jpg"),
    };
    // Both outputs start out non-empty: the stale record and the "old" key are gone afterwards, so
    // the collector replaces its outputs rather than appending to them.
    std::vector<DPFileRecord> records = {DPFileRecord{}};
    DP::CloudThumbnailPathIndex byPath = {{"old", {}}};
    DP::CollectReadyCloudThumbnailResults(files, &records, &byPath);
    ASSERT_EQ(records.size(), 2u);
    // The record keeps the stored path with its backslashes; only the index key is normalised.
    EXPECT_EQ(records[0].path, "C:\\cache\\t.jpg");
    EXPECT_EQ(records[0].fileId, "a");
    // a's "C:\cache\t.jpg" becomes "C:/cache/t.jpg" when backslashes are turned into slashes,
    // which is d's key, so the two share one entry.
    ASSERT_EQ(byPath.size(), 1u) << "both keys read C:/cache/t.jpg";
    EXPECT_EQ(byPath.at("C:/cache/t.jpg").file_id, "d") << "the later snapshot wins";
    // A null record output is allowed. The index is rebuilt to the same single entry rather than
    // growing.
    DP::CollectReadyCloudThumbnailResults(files, nullptr, &byPath);
    EXPECT_EQ(byPath.size(), 1u);

    // Every candidate under its computed path; a ready one under its stored path too.
    DP::CliOptions options;
    // The computed cache paths depend on this root, so the lookups at the end must resolve with
    // the same options.
    options.cache_dir = "/tmp/cache-root";
    const auto ready = Image("r", "ready", "/stored/r.jpg");
    const auto pending = Image("p", "unknown");
    // A ready snapshot with a stored path that is excluded only because its extension and mime
    // type say PDF.
    auto notImage = Image("n", "ready", "/stored/n.jpg");
    notImage.extension = ".pdf";
    notImage.mime_type = "application/pdf";
    // The record vector still holds the two earlier results and must be replaced by this call.
    DP::CollectCloudThumbnailResults({ready, pending, notImage}, options, &records, &byPath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, "/stored/r.jpg");
    EXPECT_EQ(byPath.count("/stored/r.jpg"), 1u);
    EXPECT_EQ(byPath.count(DP::ResolveCloudThumbnailCachePath(options, ready).string()), 1u);
    EXPECT_EQ(byPath.count(DP::ResolveCloudThumbnailCachePath(options, pending).string()), 1u);
    // Three keys: r under its stored and its computed path, and p under its computed path. The PDF
    // adds none, even though it is ready.
    EXPECT_EQ(byPath.size(), 3u);
}

// Five failures carry an explicit error. The two with no error are counted as
// "thumbnail_unavailable", and the ready file is left out, giving 7 in total.
TEST(CloudThumbnailResults, FailureSummaryOrdersByCountThenText) {
    std::vector<DP::CloudFileSnapshot> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(Image("x" + std::to_string(i), "failed"));
        files.back().thumbnail_error = "all_phases_exhausted";
    }
    files.push_back(Image("y1", "failed"));
    files.push_back(Image("y2", "failed"));
    files.push_back(Image("z", "ready", "/c/z.jpg"));
    DP::RunReportData report;
    EXPECT_EQ(DP::BuildCloudThumbnailFailureSummary(files, &report),
              "7 images could not be compared due to missing thumbnails (all_phases_exhausted=5, "
              "thumbnail_unavailable=2)");
    ASSERT_EQ(report.failureReasons.size(), 2u);
    // The report holds the same (reason, count) pairs in the same order as the summary text.
    EXPECT_EQ(report.failureReasons[1], (std::pair<std::string, std::uint64_t>{"thumbnail_unavailable", 2}));

    files.resize(6);  // one of each: equal counts sort by text
    EXPECT_EQ(DP::BuildCloudThumbnailFailureSummary(files, nullptr),
              "6 images could not be compared due to missing thumbnails (all_phases_exhausted=5, "
              "thumbnail_unavailable=1)");
    // Only x0 and y1 are passed, so both reasons have count 1. The tie is broken by the reason
    // text, and "all_phases_exhausted" sorts before "thumbnail_unavailable".
    EXPECT_EQ(DP::BuildCloudThumbnailFailureSummary({files[0], files[5]}, nullptr),
              "2 images could not be compared due to missing thumbnails (all_phases_exhausted=1, "
              "thumbnail_unavailable=1)");
    // With no failures the summary is empty, and a report filled by an earlier call is emptied
    // rather than left stale.
    EXPECT_EQ(DP::BuildCloudThumbnailFailureSummary({Image("r", "ready")}, &report), "");
    EXPECT_TRUE(report.failureReasons.empty()) << "cleared when nothing failed";
}

TEST(CloudThumbnailResults, LargeUrlTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"thumbnails":[{"large":{"url":"https://cdn/a?x=1\u0026y=2"}}]})", "https://cdn/a?x=1&y=2"},
        {R"({"thumbnails":[{"large":{"height":1},"medium":{"url":"https://cdn/m"}}]})", ""},
        {R"({"thumbnails":[{"small":{"url":"https://cdn/s"},"large":{"url":"https://cdn/l"}}]})", "https://cdn/l"},
        {R"({"thumbnails":[]})", ""},
        {R"({"value":[{"large":{"url":"https://cdn/v"}}]})", "https://cdn/v"},
        {"not json", ""},
        {"", ""},
    };
    // The JSON is printed with any failure so the failing row can be found.
    for (const auto& [json, want] : cases)
        EXPECT_EQ(DP::ExtractLargeThumbnailUrl(json), want) << json;
}

}  // namespace
