// Smoke tests of the fake providers: every route answers in its provider's shape through the engine's
// transport, and the fault controls work.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "cloud/cloud_error_texts.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "fake_browser.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeCloudServer;
using dptest::FakeProvider;

// Status and body of one raw HTTP call.
struct Reply {
    unsigned long status = 0;
    std::string body;
};

// Default headers: bearer authorization with the token the fake accepts from the start.
const std::vector<std::string> kBearer = {std::string("Authorization: Bearer ") + dptest::kFakeAccessToken};

// Sends one request through the engine's HTTP transport and fails the test only if the transport
// itself fails. HTTP error statuses still come back in the Reply for the caller to check.
Reply Call(const std::string& method, const std::string& url, const std::string& body = {},
           std::vector<std::string> headers = kBearer) {
    Reply r;
    std::string error;
    EXPECT_TRUE(DP::HttpRequest(method, url, body, headers, &r.status, &r.body, &error, false, 10)) << url << error;
    return r;
}

// Appends a JSON content type to the given headers, which default to bearer authorization.
std::vector<std::string> Json(std::vector<std::string> headers = kBearer) {
    headers.push_back("Content-Type: application/json");
    return headers;
}

// Each test gets a fresh fake server with 2 folders of 6 files each, half of them images.
class FakeCloud : public ::testing::Test {
protected:
    FakeCloud() {
        dptest::FakeScenarioOptions o;
        o.folders = 2;
        o.filesPerFolder = 6;
        o.imageShare = 0.5;
        server.Scenario().Generate(o);
    }
    FakeCloudServer server;
    // Declared after server, so Endpoints() is called on an already built server.
    DP::CloudEndpoints e = server.Endpoints();
};

TEST_F(FakeCloud, DropboxRoutes) {
    // A page size of 4 forces list_folder to page, which exercises the continue route.
    server.SetPageSize(4);
    auto page = Call("POST", e.dropboxApiBase + "/2/files/list_folder", R"({"path":"","limit":2000})", Json());
    ASSERT_EQ(page.status, 200u);
    std::size_t listed = DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(page.body, "entries")).size();
    // Follows the cursor until has_more is false, JSON-escaping the cursor into each next body.
    while (DP::ParseCloudJson(page.body)->at("has_more").get<bool>()) {
        const std::string cursor = DP::ExtractJsonStringField(page.body, "cursor");
        page = Call("POST", e.dropboxApiBase + "/2/files/list_folder/continue",
                    "{\"cursor\":\"" + DP::EscapeJsonString(cursor) + "\"}", Json());
        listed += DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(page.body, "entries")).size();
    }
    EXPECT_EQ(listed, server.Scenario().Children("root").size());
    // The fake rejects "/" as the root with 409; the root is named by the empty path.
    EXPECT_EQ(Call("POST", e.dropboxApiBase + "/2/files/list_folder", R"({"path":"/"})", Json()).status, 409u);
    EXPECT_FALSE(DP::ExtractJsonStringField(
                     Call("POST", e.dropboxApiBase + "/2/files/list_folder/get_latest_cursor", R"({"path":""})", Json()).body,
                     "cursor")
                     .empty());

    const auto files = server.Scenario().Files();
    const auto image = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.width > 0; });
    ASSERT_NE(image, files.end());
    auto content = kBearer;
    // Content endpoints take their arguments as JSON in the Dropbox-API-Arg header, here with an
    // id path.
    content.push_back("Dropbox-API-Arg: {\"resource\":{\".tag\":\"path\",\"path\":\"id:" + image->id +
                      "\"},\"format\":\"jpeg\",\"size\":\"w256h256\",\"mode\":\"strict\"}");
    const auto thumb = Call("POST", e.dropboxContentBase + "/2/files/get_thumbnail_v2", "", content);
    EXPECT_EQ(thumb.status, 200u);
    EXPECT_EQ(thumb.body.substr(0, 3), "\xFF\xD8\xFF");

    std::string batch = "{\"entries\":[";
    // 26 entries are more than the fake accepts in one thumbnail batch, so it answers 400.
    for (int i = 0; i < 26; ++i)
        batch += std::string(i ? "," : "") + "{\"path\":\"id:" + image->id + "\"}";
    EXPECT_EQ(Call("POST", e.dropboxContentBase + "/2/files/get_thumbnail_batch", batch + "]}", Json()).status, 400u);
    // One known id and one unknown id: the second entry is an error that resolves to
    // path:not_found.
    const auto ok = Call("POST", e.dropboxContentBase + "/2/files/get_thumbnail_batch",
                         "{\"entries\":[{\"path\":\"id:" + image->id + "\"},{\"path\":\"id:nope\"}]}", Json());
    const auto entries = DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(ok.body, "entries"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(DP::ExtractTopLevelJsonStringField(entries[0], ".tag"), "success");
    EXPECT_EQ(DP::ResolveDropboxThumbnailBatchEntryError(entries[1]), "path:not_found");

    auto download = kBearer;
    download.push_back("Dropbox-API-Arg: {\"path\":\"id:" + files[0].id + "\"}");
    // The download route returns the file bytes as the whole body.
    EXPECT_EQ(Call("POST", e.dropboxContentBase + "/2/files/download", "", download).body, files[0].bytes);

    // With two polls set, the async delete job reports in_progress twice and then complete, and
    // only then is the file gone.
    server.SetDropboxDeleteJobPolls(2);
    const auto job = Call("POST", e.dropboxApiBase + "/2/files/delete_batch",
                          "{\"entries\":[{\"path\":\"id:" + files[0].id + "\"}]}", Json());
    const std::string jobId = DP::ExtractJsonStringField(job.body, "async_job_id");
    ASSERT_FALSE(jobId.empty());
    const std::string check = "{\"async_job_id\":\"" + jobId + "\"}";
    const std::string url = e.dropboxApiBase + "/2/files/delete_batch/check";
    EXPECT_EQ(DP::ExtractTopLevelJsonStringField(Call("POST", url, check, Json()).body, ".tag"), "in_progress");
    EXPECT_EQ(DP::ExtractTopLevelJsonStringField(Call("POST", url, check, Json()).body, ".tag"), "in_progress");
    EXPECT_EQ(DP::ExtractTopLevelJsonStringField(Call("POST", url, check, Json()).body, ".tag"), "complete");
    EXPECT_FALSE(server.Scenario().Find(files[0].id));
}

// Covers Graph listing by nextLink, thumbnails, the content redirect, search quoting, delta and
// batch limits.
TEST_F(FakeCloud, GraphRoutes) {
    server.SetPageSize(3);
    const std::string drive = e.graphBase + "/v1.0/me/drive";
    std::size_t listed = 0;
    // Follows @odata.nextLink until a page has none; a page size of 3 gives several pages.
    for (std::string url = drive + "/items/root/children?$top=999&$select=id,name"; !url.empty();) {
        const auto page = Call("GET", url);
        listed += DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(page.body, "value")).size();
        url = DP::ExtractJsonStringField(page.body, "@odata.nextLink");
    }
    EXPECT_EQ(listed, server.Scenario().Children("root").size());

    const auto files = server.Scenario().Files();
    const auto image = *std::find_if(files.begin(), files.end(), [](const auto& f) { return f.width > 0; });
    // Expanding thumbnails gives a url field that points at the fake's thumbnail host.
    const auto item = Call("GET", drive + "/items/" + image.id + "?$select=id&$expand=thumbnails($select=large)");
    const std::string cdn = DP::ExtractJsonStringField(item.body, "url");
    ASSERT_FALSE(cdn.empty()) << item.body;
    // Called with no headers at all, so the thumbnail address works without a bearer token.
    EXPECT_EQ(Call("GET", cdn, "", {}).body.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Call("GET", drive + "/items/" + image.id + "/thumbnails/0/large/content").body.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Call("GET", drive + "/items/" + files[0].id + "/content").body, files[0].bytes) << "followed the redirect";

    server.Scenario().AddFile("root", "it's here.txt", "x");
    // The apostrophe is doubled inside the quoted search term before URL encoding, and the search
    // still finds the file.
    const auto search =
        Call("GET", drive + "/root/search(q='" + DP::CommonUnit::UrlEncode("it''s") + "')?$top=999");
    EXPECT_EQ(DP::ExtractJsonStringField(search.body, "name"), "it's here.txt");

    // token=latest gives a delta link. The file added afterwards is the single change on the next
    // call, read as one page of up to 100.
    const auto latest = Call("GET", drive + "/root/delta?token=latest");
    const std::string deltaLink = DP::ExtractJsonStringField(latest.body, "@odata.deltaLink");
    server.Scenario().AddFile("root", "new.bin", "n");
    server.SetPageSize(100);
    const auto changes = Call("GET", deltaLink);
    EXPECT_EQ(DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(changes.body, "value")).size(), 1u);
    // A delta token the fake does not know is answered 410.
    EXPECT_EQ(Call("GET", drive + "/root/delta?token=stale").status, 410u);

    std::string batch = "{\"requests\":[";
    // 21 requests are more than the fake accepts in one $batch, so it answers 400.
    for (int i = 0; i < 21; ++i)
        batch += std::string(i ? "," : "") + "{\"id\":\"" + std::to_string(i) + "\",\"method\":\"GET\",\"url\":\"/me/drive/items/" + image.id + "/thumbnails\"}";
    EXPECT_EQ(Call("POST", e.graphBase + "/v1.0/$batch", batch + "]}", Json()).status, 400u);
    // Sets a per-item status: inside the batch response, the delete of files[1] answers 429 with
    // Retry-After 30, while files[0] deletes with 204.
    server.SetGraphBatchItemStatus(files[1].id, 429, "30");
    const auto answer = Call("POST", e.graphBase + "/v1.0/$batch",
                             "{\"requests\":[{\"id\":\"0\",\"method\":\"DELETE\",\"url\":\"/me/drive/items/" + files[0].id +
                                 "\"},{\"id\":\"1\",\"method\":\"DELETE\",\"url\":\"/me/drive/items/" + files[1].id + "\"}]}",
                             Json());
    const auto responses = DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(answer.body, "responses"));
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(DP::ExtractJsonIntField(responses[0], "status"), 204);
    EXPECT_EQ(DP::ExtractJsonIntField(responses[1], "status"), 429);
    EXPECT_EQ(DP::ExtractJsonStringField(responses[1], "Retry-After"), "30");
}

// Covers Google Drive listing by pageToken, the thumbnailLink and a 404 for an unknown id.
TEST_F(FakeCloud, GoogleRoutes) {
    server.SetPageSize(5);
    const std::string base = e.googleApisBase + "/drive/v3/files";
    std::size_t listed = 0;
    std::string token;
    // A do-while because the first request has no page token; later requests pass nextPageToken,
    // URL-encoded.
    do {
        const auto page = Call("GET", base + "?q='root'+in+parents+and+trashed=false&pageSize=100" +
                                          (token.empty() ? "" : "&pageToken=" + DP::CommonUnit::UrlEncode(token)));
        listed += DP::SplitJsonArrayObjects(DP::ExtractJsonArrayField(page.body, "files")).size();
        token = DP::ExtractJsonStringField(page.body, "nextPageToken");
    } while (!token.empty());
    EXPECT_EQ(listed, server.Scenario().Children("root").size());
    const auto files = server.Scenario().Files();
    const auto image = *std::find_if(files.begin(), files.end(), [](const auto& f) { return f.width > 0; });
    const std::string link =
        DP::ExtractJsonStringField(Call("GET", base + "/" + image.id + "?fields=thumbnailLink").body, "thumbnailLink");
    // The thumbnail link is fetched without any authorization header.
    EXPECT_EQ(Call("GET", link, "", {}).body.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Call("GET", base + "/missing").status, 404u);
}

// S256 code challenge: the SHA-256 digest of the verifier, base64url-encoded without padding.
std::string Challenge(const std::string& verifier) {
    unsigned char digest[32];
    DP::CommonUnit::Sha256(verifier, digest);
    return DP::CommonUnit::Base64UrlEncodeNoPad(digest, 32);
}

// Runs the full authorization-code flow against each provider's fake sign-in and token endpoints,
// then refresh rotation and account info.
TEST_F(FakeCloud, OAuthRoutesCheckTheExchange) {
    // A loopback listener standing in for the engine's callback server.
    dptest::FakeHttpServer listener;
    // The listener records each callback so its query parameters can be read afterwards.
    listener.Route("GET", "/callback", "callback", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("signed in", "text/plain");
    });
    dptest::FakeBrowser browser;
    dptest::ScopedFakeCloud scope(server, &browser);
    const std::string redirect = listener.BaseUrl() + "/callback";
    const std::string verifier(43, 'v');
    const auto endpoints = DP::GetCloudEndpoints();
    // Only Google is given a client secret, and form appends it only when it is non-empty.
    const struct {
        FakeProvider provider;
        std::string authorize, token, clientId, secret;
    } providers[] = {
        {FakeProvider::OneDrive, endpoints.microsoftIdentityBase + "/consumers/oauth2/v2.0/authorize",
         endpoints.microsoftIdentityBase + "/consumers/oauth2/v2.0/token", endpoints.onedriveClientId, ""},
        {FakeProvider::Dropbox, endpoints.dropboxWebBase + "/oauth2/authorize", endpoints.dropboxApiBase + "/oauth2/token",
         endpoints.dropboxClientId, ""},
        {FakeProvider::GoogleDrive, endpoints.googleAccountsBase + "/o/oauth2/v2/auth",
         endpoints.googleOAuthBase + "/token", endpoints.googleClientId, endpoints.googleClientSecret},
    };
    for (const auto& p : providers) {
        listener.ClearLog();
        const std::string url = p.authorize + "?client_id=" + DP::CommonUnit::UrlEncode(p.clientId) +
                                "&response_type=code&redirect_uri=" + DP::CommonUnit::UrlEncode(redirect) +
                                "&code_challenge=" + Challenge(verifier) + "&code_challenge_method=S256&state=st8";
        // The launcher returns 0 and the browser thread is joined, so the single callback has
        // arrived before it is read.
        ASSERT_EQ(DP::GetCloudBrowserLauncher()(url), 0);
        browser.Join();
        const auto callbacks = listener.RequestsTo("callback");
        ASSERT_EQ(callbacks.size(), 1u);
        EXPECT_EQ(callbacks[0].Param("state"), "st8");
        const std::string code = callbacks[0].Param("code");
        // Builds the token-endpoint form. The grant and its value vary per call, and the verifier
        // is empty for refresh grants.
        const auto form = [&](const std::string& grant, const std::string& value, const std::string& v) {
            std::string body = "grant_type=" + grant + "&client_id=" + DP::CommonUnit::UrlEncode(p.clientId) + value +
                               "&redirect_uri=" + DP::CommonUnit::UrlEncode(redirect) + "&code_verifier=" + v;
            if (!p.secret.empty())
                body += "&client_secret=" + p.secret;
            return body;
        };
        const std::vector<std::string> formHeader = {"Content-Type: application/x-www-form-urlencoded"};
        // A wrong verifier fails, and the same code is then refused even with the right verifier,
        // so a second sign-in fetches a fresh code.
        EXPECT_EQ(Call("POST", p.token, form("authorization_code", "&code=" + code, std::string(43, 'w')), formHeader).status,
                  400u)
            << "wrong verifier";
        EXPECT_EQ(Call("POST", p.token, form("authorization_code", "&code=" + code, verifier), formHeader).status, 400u)
            << "a code is good for one exchange only";
        EXPECT_EQ(DP::GetCloudBrowserLauncher()(url), 0);
        browser.Join();
        const std::string code2 = listener.RequestsTo("callback").back().Param("code");
        const auto tokens = Call("POST", p.token, form("authorization_code", "&code=" + code2, verifier), formHeader);
        ASSERT_EQ(tokens.status, 200u) << tokens.body;
        const std::string refresh = DP::ExtractJsonStringField(tokens.body, "refresh_token");
        // With rotation on, a refresh returns a new refresh token, and the old one is refused
        // afterwards.
        server.SetRefreshRotation(true);
        const auto refreshed = Call("POST", p.token, form("refresh_token", "&refresh_token=" + refresh, ""), formHeader);
        EXPECT_EQ(refreshed.status, 200u);
        EXPECT_NE(DP::ExtractJsonStringField(refreshed.body, "refresh_token"), refresh);
        EXPECT_EQ(Call("POST", p.token, form("refresh_token", "&refresh_token=" + refresh, ""), formHeader).status, 400u)
            << "a rotated refresh token is spent";
        server.SetRefreshRotation(false);
        const std::string access = DP::ExtractJsonStringField(refreshed.body, "access_token");
        const std::string key = dptest::ProviderKey(p.provider);
        const std::string info = p.provider == FakeProvider::OneDrive ? endpoints.graphBase + "/v1.0/me"
                                 : p.provider == FakeProvider::Dropbox
                                     ? endpoints.dropboxApiBase + "/2/users/get_current_account"
                                     : endpoints.googleApisBase + "/oauth2/v1/userinfo";
        // Dropbox account info is a POST with the body "null", while the others are GETs. OneDrive
        // reports the address in mail, the others in email.
        const auto account = Call(p.provider == FakeProvider::Dropbox ? "POST" : "GET", info,
                                  p.provider == FakeProvider::Dropbox ? "null" : "", {"Authorization: Bearer " + access});
        EXPECT_EQ(account.status, 200u) << key;
        EXPECT_EQ(DP::ExtractJsonStringField(account.body, p.provider == FakeProvider::OneDrive ? "mail" : "email"),
                  server.accountEmail)
            << key;
    }
    // With refresh refused, even a freshly issued Dropbox refresh token gets 400.
    server.SetRefuseRefresh(true);
    EXPECT_EQ(Call("POST", providers[1].token,
                   "grant_type=refresh_token&client_id=" + providers[1].clientId + "&refresh_token=" +
                       server.IssueRefreshToken(FakeProvider::Dropbox),
                   {"Content-Type: application/x-www-form-urlencoded"})
                  .status,
              400u);
}

// Covers token expiry after a count, injected faults carrying Retry-After, a failing response and
// rate limiting.
TEST_F(FakeCloud, FaultControls) {
    const std::string url = e.graphBase + "/v1.0/me/drive/items/root/children";
    // Two more calls succeed. The third gets 401 with Graph's error code, and a Dropbox call then
    // reports expired_access_token.
    server.ExpireTokensAfter(2);
    EXPECT_EQ(Call("GET", url).status, 200u);
    EXPECT_EQ(Call("GET", url).status, 200u);
    const auto expired = Call("GET", url);
    EXPECT_EQ(expired.status, 401u);
    EXPECT_NE(expired.body.find("InvalidAuthenticationToken"), std::string::npos);
    EXPECT_EQ(Call("POST", e.dropboxApiBase + "/2/files/list_folder", "{\"path\":\"\"}", Json()).body.find("expired_access_token") !=
                  std::string::npos,
              true);
    // A newly added token works after the expiry, and every call below uses it.
    server.AddAccessToken("fresh");

    server.Http().PushFault("graph.children", dptest::FakeFault{503, "{}", {{"Retry-After", "7"}}});
    std::string retryAfter;
    unsigned long status = 0;
    // The transport reports success for a 503 answer and hands the status and Retry-After back to
    // the caller.
    EXPECT_TRUE(DP::HttpRequestWithRetryAfter("GET", url, "", {"Authorization: Bearer fresh"}, &status, nullptr,
                                              &retryAfter, nullptr, false, 5));
    EXPECT_EQ(status, 503u);
    EXPECT_EQ(retryAfter, "7");

    // A 200 fault with 8000 bytes and its last flag set makes the request fail with a non-empty
    // error.
    server.Http().PushFault("graph.children", dptest::FakeFault{200, std::string(8000, 'x'), {}, 0, true});
    std::string error;
    EXPECT_FALSE(DP::CloudHttpRequestWithRetry("GET", url, "", {"Authorization: Bearer fresh"}, nullptr, nullptr,
                                               nullptr, &error, false, 5, 1 << 20, DP::CloudHttpRepeat::OnlyWhenUnsent));
    EXPECT_FALSE(error.empty());

    // With a rate limit of 2, three of the five calls below get 429.
    server.Http().SetRateLimit(2);
    int limited = 0;
    for (int i = 0; i < 5; ++i)
        limited += Call("GET", url, "", {"Authorization: Bearer fresh"}).status == 429 ? 1 : 0;
    EXPECT_EQ(limited, 3);
}

}  // namespace
