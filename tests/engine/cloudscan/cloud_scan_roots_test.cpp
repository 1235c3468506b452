// Roots JSON of a cloud run, the session root path, error classes and run policies.
#include <gtest/gtest.h>

#include "cloudscan/cloud_scan_roots.h"
#include "core/run_flow_output.h"

namespace {

// Checks how ParseCloudScanRoots turns a roots JSON array plus a fallback id and path into
// CloudScanRoot entries, and how roots become a session root path and a result's root text. It
// also checks how error text and thumbnail HTTP statuses are classified, and which provider and
// file-type-mask policies are switched on. Describe flattens a root list into one string, so each
// table row needs only one expected value. The last block checks that
// ApplyNonImageCloudSimilarHashResults replaces or clears a RunFlowOutput's groups and accepts a
// null output.
std::string Describe(const std::vector<DP::CloudScanRoot>& roots) {
    std::string out;
    // Each root becomes id|path|name|flag; with flag R when is_root is set and - otherwise, so an
    // empty list gives an empty string.
    for (const auto& r : roots)
        out += r.root_id + "|" + r.root_path + "|" + r.display_name + "|" + (r.is_root ? "R" : "-") + ";";
    return out;
}

TEST(CloudScanRoots, ParserTable) {
    // Each case holds the input JSON, the fallback id and path handed to the parser, and the
    // expected Describe text.
    struct Case {
        std::string json, fallbackId, fallbackPath, want;
    };
    // When no object is usable, one root is built from the fallbacks: empty fallbacks give the
    // drive root "root" at "/" marked R, while "fid" with "Docs/" gives fid at /Docs, not marked.
    // Paths gain a leading slash and lose trailing ones, so "/A//" reads as /A and "" as "/".
    // Input that is not an array, such as a bare object, also falls back.
    const std::vector<Case> cases = {
        {"[]", "", "", "root|/||R;"},
        {"  {\"root_id\":\"x\"}", "fid", "Docs/", "fid|/Docs||-;"},
        {"", "", "/", "root|/||R;"},
        {"[", "", "", "root|/||R;"},
        {R"([{"root_id":"id!1","root_path":"Photos/","display_name":"P"}])", "", "", "id!1|/Photos|P|-;"},
        {R"( [ {"root_id":"a","root_path":"/A//"} , {"root_id":"b","root_path":""} ] )", "", "",
         "a|/A||-;b|/||-;"},
        // Literal and string is_root; a drive root without id is kept only when it says it is one.
        {R"([{"root_path":"/","is_root":true}])", "", "", "|/||R;"},
        {R"([{"root_path":"/","is_root":"true"}])", "", "", "|/||R;"},
        {R"([{"root_path":"/","is_root":false}])", "", "", "root|/||R;"},
        {R"([{"root_path":"/Only"}])", "", "", "|/Only||-;"},
        // "}" and an escaped quote inside strings; escapes decoded.
        {R"([{"root_id":"q","root_path":"/x","display_name":"a}b \"c\" \u00e9"}])", "", "",
         "q|/x|a}b \"c\" \xC3\xA9|-;"},
        // A cut-off last object: the complete ones are kept.
        {R"([{"root_id":"a","root_path":"/a"},{"root_id":"b","root_path":"/b)", "", "", "a|/a||-;"},
        // Only string values are read; nested members do not count.
        {R"([{"root_id":7,"root_path":"/n","x":{"root_id":"inner"}}])", "", "", "|/n||-;"},
        {R"([{"root_id":"a"}, 5, {"root_id":"b"}])", "", "", "a|/||-;"},
        {R"(["text"])", "F", "\\win\\", "F|/\\win\\||-;"},
        // Blanks and any number of commas between objects; text after the array is not read.
        {R"([,{"root_id":"a"},,{"root_id":"b"}{"root_id":"c"}] trailing)", "", "", "a|/||-;b|/||-;c|/||-;"},
        // Brackets and braces inside strings and nested values.
        {R"([{"root_id":"n","x":[{"y":"]}"}],"root_path":"/n"}])", "", "", "n|/n||-;"},
        // A lone surrogate escape reads as U+FFFD.
        {R"([{"root_id":"s\ud800x"}])", "", "", "s\xEF\xBF\xBDx|/||-;"},
        // An element whose braces match but which is not JSON is left out; the reading goes on after it.
        {R"([{"root_id":"a"},{"root_id":}])", "", "", "a|/||-;"},
        {R"([{"root_id":"a\q"},{"root_id":"b"}])", "", "", "b|/||-;"},
        {R"({"root_id":"x"})", "F", "", "F|/||-;"},
    };
    // The input JSON is streamed into each failure message, so the broken row can be found in the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(DP::ParseCloudScanRoots(c.json, c.fallbackId, c.fallbackPath)), c.want) << c.json;
}

TEST(CloudScanRoots, SessionRootPath) {
    // A folder root that is not the drive root, with a trailing slash the path builder drops.
    const DP::CloudScanRoot photos{"id", "Photos/", "", false};
    EXPECT_EQ(DP::BuildCloudSessionRootPath("dropbox", "A1", {photos}), "cloud://dropbox/A1/Photos");
    EXPECT_EQ(DP::BuildCloudSessionRootPath("dropbox", "A1", {photos, photos, photos}),
              "cloud://dropbox/A1/(multi:3)");
    EXPECT_EQ(DP::BuildCloudSessionRootPath("onedrive", "A1", {}), "cloud://onedrive/A1/");

    // What a result's root text names: the path where there is one, else the id; the account as "/".
    const DP::CloudScanRoot byId{"f1", "/", "", false};
    // The drive root: id "root", path "/", is_root set.
    const DP::CloudScanRoot drive{"root", "/", "", true};
    // A root that is not the drive root and whose path is "/" is named by its id as /id:f1. In the
    // last row, four roots in the order /id:f1, /Photos, /id:f1, / are expected back sorted as
    // "/;/Photos;/id:f1", with the duplicate gone.
    const std::vector<std::pair<std::vector<DP::CloudScanRoot>, std::string>> named = {
        {{}, "/"},
        {{drive}, "/"},
        {{DP::CloudScanRoot{"", "/", "", true}}, "/"},
        {{photos}, "/Photos"},
        {{byId}, "/id:f1"},
        {{byId, photos, byId, drive}, "/;/Photos;/id:f1"},
    };
    for (const auto& [roots, text] : named)
        EXPECT_EQ(DP::CloudScanRootsText(roots), text) << Describe(roots);
}

TEST(CloudScanRoots, ErrorClassifiers) {
    // Matching ignores case. "http 401 cursor reset" is expected as AuthExpired, so auth text
    // outranks reset text. "status=4010" is also expected as AuthExpired, while "TOKEN_EXPIRED"
    // alone is a cursor reset.
    const std::vector<std::pair<std::string, DP::CloudScanErrorKind>> scan = {
        {"", DP::CloudScanErrorKind::None},
        {"http 401 cursor reset", DP::CloudScanErrorKind::AuthExpired},
        {"status=4010", DP::CloudScanErrorKind::AuthExpired},
        {R"({"error":{"code":"UNAUTHENTICATED"}})", DP::CloudScanErrorKind::AuthExpired},
        {"invalidauthenticationtoken", DP::CloudScanErrorKind::AuthExpired},
        {"Expired_Access_Token", DP::CloudScanErrorKind::AuthExpired},
        {"http 410 gone", DP::CloudScanErrorKind::CursorReset},
        {"TOKEN_EXPIRED", DP::CloudScanErrorKind::CursorReset},
        {"RESET", DP::CloudScanErrorKind::CursorReset},
        {"timeout", DP::CloudScanErrorKind::Other},
    };
    for (const auto& [text, kind] : scan)
        EXPECT_EQ(DP::ClassifyCloudScanError(text), kind) << text;

    // 401 and 403 map to auth_failed, 404 to not_found and 429 to rate_limited. Every 5xx up to
    // 599 maps to network_failed, and everything else, including 402, 200, 0 and 600, maps to
    // unknown.
    const std::vector<std::pair<std::uint32_t, std::string>> thumbs = {
        {401, "auth_failed"}, {403, "auth_failed"},    {404, "not_found"}, {429, "rate_limited"},
        {500, "network_failed"}, {599, "network_failed"}, {503, "network_failed"}, {402, "unknown"},
        {200, "unknown"},        {0, "unknown"},          {600, "unknown"}};
    for (const auto& [status, text] : thumbs)
        EXPECT_STREQ(DP::CloudThumbnailErrorCodeToString(DP::ClassifyCloudThumbnailHttpStatus(status)), text.c_str())
            << status;
    // No status in the table above maps to this code, so its string is checked directly.
    EXPECT_STREQ(DP::CloudThumbnailErrorCodeToString(DP::CloudThumbnailErrorCode::DownloadBudgetExceeded),
                 "download_budget_exceeded");
    // Values outside the enum, both above (9) and below (-1), must fall back to "unknown".
    EXPECT_STREQ(DP::CloudThumbnailErrorCodeToString(static_cast<DP::CloudThumbnailErrorCode>(9)), "unknown");
    EXPECT_STREQ(DP::CloudThumbnailErrorCodeToString(static_cast<DP::CloudThumbnailErrorCode>(-1)), "unknown");
    // An empty needle counts as contained, and a needle longer than the text never matches.
    EXPECT_TRUE(DP::ContainsIgnoringAsciiCase("abc", ""));
    EXPECT_FALSE(DP::ContainsIgnoringAsciiCase("ab", "abc"));
}

TEST(CloudScanRoots, Policies) {
    // Every provider spelling here, mixed case included, has these four policies off, and the
    // search fast path stays off for every mask tried.
    for (const char* provider : {"dropbox", "onedrive", "googledrive", "OneDrive"}) {
        EXPECT_FALSE(DP::ShouldUseCloudDeltaProbe(provider));
        EXPECT_FALSE(DP::ShouldUseCloudScanTreeResumeCursor(provider));
        EXPECT_FALSE(DP::ShouldFetchDropboxResultImageDimensions(provider));
        for (std::uint32_t mask : {0u, 1u, 2u, 3u, 6u, 63u})
            EXPECT_FALSE(DP::ShouldUseCloudSearchFastPath(provider, mask)) << provider << " " << mask;
    }
    // Only exact lowercase "dropbox" turns thumbnail URL fetching off; "Dropbox" keeps it on, so
    // the check is case sensitive.
    EXPECT_FALSE(DP::ShouldFetchCloudThumbnailUrls("dropbox"));
    EXPECT_TRUE(DP::ShouldFetchCloudThumbnailUrls("onedrive"));
    EXPECT_TRUE(DP::ShouldFetchCloudThumbnailUrls("Dropbox"));
    // Similarity runs when the 1 or 2 bit is set, and the baseline only when the 1 bit is set. For
    // example, 6 (2|4) gives similarity without a baseline, and 4 gives neither.
    const std::vector<std::tuple<std::uint32_t, bool, bool>> masks = {
        {0, false, false}, {1, true, true}, {2, true, false}, {3, true, true}, {4, false, false}, {6, true, false}};
    for (const auto& [mask, similarity, baseline] : masks) {
        EXPECT_EQ(DP::ShouldRunCloudImageSimilarity(mask), similarity) << mask;
        EXPECT_EQ(DP::ShouldUseCloudScopeBaseline(mask), baseline) << mask;
    }

    // Starting with three groups makes both the replacement and the clearing below visible.
    DP::RunFlowOutput output;
    output.groups.resize(3);
    std::vector<SimilarImageGroup> two(2);
    // With true, the two given groups replace the three and the call returns true.
    EXPECT_TRUE(DP::ApplyNonImageCloudSimilarHashResults(true, two, &output));
    EXPECT_EQ(output.groups.size(), 2u);
    // With false, the call returns false and leaves the groups empty.
    EXPECT_FALSE(DP::ApplyNonImageCloudSimilarHashResults(false, two, &output));
    EXPECT_TRUE(output.groups.empty());
    // A null output is accepted, and with true the call still returns true.
    EXPECT_TRUE(DP::ApplyNonImageCloudSimilarHashResults(true, two, nullptr));
}

}  // namespace
