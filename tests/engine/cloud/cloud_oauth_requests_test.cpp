/*
 * Tests the cloud OAuth HTTP requests in two stages. First come pure functions: the one-line error
 * summary built from a provider's reply, and the check for whether an error text means the user
 * must reconnect. Then token exchange, token refresh and account lookup run against a fake cloud
 * server. A fake browser completes the authorization by following the fake provider's redirect
 * into the local callback listener. The fixture records every token, code, verifier and secret
 * handed out or sent, and on teardown checks that none of them appears in the captured engine log.
 */
#include "cloud/cloud_oauth_requests.h"

#include <gtest/gtest.h>

#include "cloud/cli_cloud_auth_callback.h"
#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "engine_log_capture.h"
#include "fake_browser.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"
#include "test_support.h"

namespace {

// Field precedence in the error summary works as follows. A string "error" is joined with
// "error_description" by ": ". "error_summary" takes the place of a non-string "error". An object
// "error" gives its code and message. A top-level "code" or a lone description is used next. A
// lone "message", a numeric "error" or a non-JSON body adds nothing. Status 0 drops the
// http_status part and the colon, so {"error":"x"} at status 0 becomes "P provider_error=x".
TEST(CloudOAuthErrorSummaryTest, ProviderErrorPrecedence) {
    const struct {
        std::string body;
        std::uint32_t status;
        std::string expected;
    } cases[] = {
        {R"({"error":"invalid_grant","error_description":"Bad token"})", 400,
         "P: http_status=400 provider_error=invalid_grant: Bad token"},
        {R"({"error_summary":"expired_access_token/..","error":{".tag":"expired_access_token"}})", 401,
         "P: http_status=401 provider_error=expired_access_token/.."},
        {R"({"error":"access_denied"})", 403, "P: http_status=403 provider_error=access_denied"},
        // "error" holds an object: not a string, so the code and message inside it are used.
        {R"({"error":{"code":"InvalidAuthenticationToken","message":"Expired"}})", 401,
         "P: http_status=401 provider_error=InvalidAuthenticationToken: Expired"},
        {R"({"code":"TooMany"})", 429, "P: http_status=429 provider_error=TooMany"},
        {R"({"message":"only a message"})", 500, "P: http_status=500"},
        {R"({"error_description":"just a description"})", 400,
         "P: http_status=400 provider_error=just a description"},
        // Escapes are decoded and the text ends at its first line break (Microsoft's trace lines).
        {R"({"error" :  "quo\"ted\n"})", 400, "P: http_status=400 provider_error=quo\"ted"},
        {R"({"error":"invalid_grant","error_description":"AADSTS70000: The grant is expired.\r\nTrace ID: 1\r\n"})",
         400, "P: http_status=400 provider_error=invalid_grant: AADSTS70000: The grant is expired."},
        {R"({"error":"bad","error_description":"caf\u00e9 \/ ok"})", 400,
         "P: http_status=400 provider_error=bad: caf\u00e9 / ok"},
        {R"({"error": 42})", 400, "P: http_status=400"},
        {"<html>Bad Gateway</html>", 502, "P: http_status=502"},
        {"", 0, "P"},
        {R"({"error":"x"})", 0, "P provider_error=x"},
        {R"({"error":"unterminated)", 400, "P: http_status=400 provider_error=unterminated"},
    };
    // The body is streamed on failure so a broken case is identifiable.
    for (const auto& c : cases)
        EXPECT_EQ(DP::BuildCloudOAuthResponseError("P", c.body, c.status), c.expected) << c.body;
}

// Matching ignores letter case, as "Invalid_Grant" and "NEED_RECONNECT" show. A transport failure
// or a 503 is not a reconnect case, even though the 503 text mentions the refresh token exchange.
TEST(CloudOAuthErrorSummaryTest, ReconnectClassification) {
    const struct {
        const char* text;
        bool reconnect;
    } cases[] = {
        {"Refresh token exchange failed: http_status=400 provider_error=invalid_grant: Bad token", true},
        {"x Invalid_Grant y", true},
        {"status NEED_RECONNECT", true},
        {"invalid_client", true},
        {"Refresh Token Revoked by user", true},
        {"refresh token expired", true},
        {"please reauthorize", true},
        {"auth_http_failed: curl_code=28 error=Operation timed out", false},
        {"Refresh token exchange failed: http_status=503", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DP::CloudOAuthErrorRequiresReconnect(c.text), c.reconnect) << c.text;
}

}  // namespace

// ---- Requests against the fake providers ----

namespace {

using dptest::FakeBrowser;
using dptest::FakeCloudServer;
using dptest::FakeFault;
using dptest::FakeProvider;
using dptest::ScopedFakeCloud;

// Pairs the fake server's provider with the configuration key; the key also prefixes the fake's
// route names, such as "dropbox.token".
struct ProviderCase {
    FakeProvider fake;
    const char* key;
};
constexpr ProviderCase kProviders[] = {
    {FakeProvider::OneDrive, "onedrive"},
    {FakeProvider::Dropbox, "dropbox"},
    {FakeProvider::GoogleDrive, "googledrive"},
};

// Everything the code exchange later needs: the code the listener caught, the PKCE verifier that
// matches the challenge sent, and the exact redirect URI, which must be repeated in the exchange.
struct Authorized {
    std::string code, verifier, redirectUri;
};

// A real authorization round: the fake browser follows the fake provider's redirect into the listener.
Authorized Authorize(const DP::CloudOAuthProviderConfig& config) {
    Authorized a;
    std::string state, challenge, error;
    EXPECT_TRUE(DP::GenerateCloudOAuthPkce(&a.verifier, &state, &challenge, &error));
    // Uses the command-line callback with a null argument, which is enough here because the fake
    // browser takes the place of a user.
    auto callback = DP::MakeCliCloudAuthCallback(nullptr);
    // Obtains the redirect URI of the local listener for this provider and state; it must exist
    // before the authorization URL can name it.
    EXPECT_TRUE(callback.onPrepareRedirect(config.provider, state, &a.redirectUri, &error)) << error;
    const std::string url =
        DP::BuildCloudAuthorizationUrl(config, config.client_id, a.redirectUri, challenge, state);
    // Opens the URL and waits until the redirect delivers the code to the listener.
    EXPECT_TRUE(callback.onAuthorize(url, a.redirectUri, &a.code, &error)) << error;
    return a;
}

// Member order matters: server_ and browser_ are built before scope_, which refers to both, and
// they are destroyed after it. The log capture runs for the whole test body.
class CloudOAuthRequestsTest : public ::testing::Test {
protected:
    // The log of the whole test holds none of the secrets the fake handed out or was sent.
    void TearDown() override {
        const std::string log = log_.Finish();
        // Every test must make at least one refresh call, since the refresh's log lines are what
        // the secret check relies on.
        EXPECT_NE(log.find("[RefreshAccessToken]"), std::string::npos);
        for (const auto& secret : secrets_)
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // Empty values are skipped because find("") returns 0, not npos, and would fail the check in
    // TearDown.
    void Secret(const std::string& s) {
        if (!s.empty())
            secrets_.push_back(s);
    }

    FakeCloudServer server_;
    FakeBrowser browser_;
    ScopedFakeCloud scope_{server_, &browser_};
    dptest::EngineLogCapture log_;
    std::vector<std::string> secrets_;
};

TEST_F(CloudOAuthRequestsTest, ExchangeAndRefreshPerProvider) {
    for (const auto& p : kProviders) {
        SCOPED_TRACE(p.key);
        // The id contains "+", "/" and "=" so the form body must percent-encode it, as the prefix
        // check below expects ("cli%2Bent%2Fid%3D").
        server_.SetClientId(p.fake, std::string("cli+ent/id=") + p.key);
        DP::SetCloudEndpoints(server_.Endpoints());
        // The config is looked up after SetCloudEndpoints, so its URLs point at the fake server.
        const auto config = DP::LookupCloudOAuthProviderConfig(p.key).value();
        const std::string tokenRoute = std::string(p.key) + ".token";
        // Clears the request log so that exactly one request to the token route is seen after the
        // exchange.
        server_.Http().ClearLog();
        // Only providers with a non-empty secret register one; Secret skips the empty ones.
        Secret(config.client_secret);

        const Authorized a = Authorize(config);
        Secret(a.code);
        Secret(a.verifier);
        DP::CloudOAuthTokenResponse tokens;
        std::string error;
        ASSERT_TRUE(DP::ExchangeCloudAuthorizationCode(config, config.client_id, a.code, a.redirectUri,
                                                       a.verifier, &tokens, &error))
            << error;
        Secret(tokens.access_token);
        Secret(tokens.refresh_token);
        EXPECT_FALSE(tokens.access_token.empty());
        EXPECT_FALSE(tokens.refresh_token.empty());
        // 3600 is the lifetime the fake reports for every token it issues.
        EXPECT_EQ(tokens.expires_in, 3600);
        const auto sent = server_.Http().RequestsTo(tokenRoute);
        ASSERT_EQ(sent.size(), 1u);
        const std::string& body = sent[0].body;
        // rfind with position 0 is a starts-with test: grant_type comes first, then client_id.
        EXPECT_EQ(body.rfind("grant_type=authorization_code&client_id=cli%2Bent%2Fid%3D", 0), 0u) << body;
        EXPECT_EQ(sent[0].Header("Content-Type"), "application/x-www-form-urlencoded");
        // When present, the client secret is the last form field; an empty secret leaves the field
        // out entirely.
        const std::string secretTail = "&client_secret=" + DP::CommonUnit::UrlEncode(config.client_secret);
        if (config.client_secret.empty()) {
            EXPECT_EQ(body.find("client_secret"), std::string::npos);
        } else {
            EXPECT_EQ(body.substr(body.size() - secretTail.size()), secretTail);
        }

        // A code is good for one exchange only.
        DP::CloudOAuthTokenResponse again;
        EXPECT_FALSE(DP::ExchangeCloudAuthorizationCode(config, config.client_id, a.code, a.redirectUri,
                                                        a.verifier, &again, &error));
        // The provider's error and description are folded into one line after the "Token exchange
        // failed" prefix.
        EXPECT_EQ(
            error,
            "Token exchange failed: http_status=400 provider_error=invalid_grant: code unknown or used");

        // Refresh without rotation: the reply names no refresh token, so the sent one is reported.
        DP::CloudOAuthTokenResponse refreshed;
        ASSERT_TRUE(
            DP::RefreshAccessToken(config, config.client_id, tokens.refresh_token, &refreshed, &error))
            << error;
        Secret(refreshed.access_token);
        EXPECT_EQ(refreshed.refresh_token, tokens.refresh_token);
        EXPECT_EQ(refreshed.expires_in, 3600);
        EXPECT_EQ(
            server_.Http().RequestsTo(tokenRoute).back().body.rfind("grant_type=refresh_token&client_id=", 0),
            0u);

        // Rotation: a new refresh token comes back and the old one is refused from then on.
        server_.SetRefreshRotation(true);
        DP::CloudOAuthTokenResponse rotated;
        // Rotation is switched back off right after, so later steps and providers get non-rotating
        // refreshes.
        ASSERT_TRUE(DP::RefreshAccessToken(config, config.client_id, tokens.refresh_token, &rotated, &error));
        server_.SetRefreshRotation(false);
        Secret(rotated.access_token);
        Secret(rotated.refresh_token);
        EXPECT_NE(rotated.refresh_token, tokens.refresh_token);
        EXPECT_FALSE(
            DP::RefreshAccessToken(config, config.client_id, tokens.refresh_token, &refreshed, &error));
        EXPECT_EQ(error,
                  "Refresh token exchange failed: http_status=400 provider_error=invalid_grant: refresh "
                  "token revoked");
        // The revoked refresh token is classified as needing a reconnect because the text holds
        // invalid_grant.
        EXPECT_TRUE(DP::CloudOAuthErrorRequiresReconnect(error));

        // A reply without "expires_in".
        server_.Http().PushFault(tokenRoute, FakeFault{200, R"({"access_token":"acc-no-expiry"})"});
        // A missing expires_in gives 0, and the missing refresh token falls back to the one that
        // was sent.
        ASSERT_TRUE(
            DP::RefreshAccessToken(config, config.client_id, rotated.refresh_token, &refreshed, &error));
        EXPECT_EQ(refreshed.access_token, "acc-no-expiry");
        EXPECT_EQ(refreshed.expires_in, 0);
        EXPECT_EQ(refreshed.refresh_token, rotated.refresh_token);
    }
}

TEST_F(CloudOAuthRequestsTest, TokenReplyShapesAndTransportFailure) {
    const auto config = DP::LookupCloudOAuthProviderConfig("dropbox").value();
    const std::string route = "dropbox.token";
    DP::CloudOAuthTokenResponse tokens;
    std::string error;

    // An exchange needs both tokens. The access token is still written to the output before the
    // failure is reported, and a non-string expires_in does not by itself cause the error.
    server_.Http().PushFault(route, FakeFault{200, R"({"access_token":"only-access","expires_in":"x"})"});
    EXPECT_FALSE(
        DP::ExchangeCloudAuthorizationCode(config, config.client_id, "c", "r", "v", &tokens, &error));
    EXPECT_EQ(error, "Token response missing access_token or refresh_token");
    EXPECT_EQ(tokens.access_token, "only-access");

    // A refresh reply only needs an access token; the refresh token is optional.
    server_.Http().PushFault(route, FakeFault{200, R"({"refresh_token":"r"})"});
    EXPECT_FALSE(DP::RefreshAccessToken(config, config.client_id, "r0", &tokens, &error));
    EXPECT_EQ(error, "Refresh response missing access_token");

    // A null token output is checked up front and reported, with no request made.
    EXPECT_FALSE(DP::RefreshAccessToken(config, config.client_id, "r0", nullptr, &error));
    EXPECT_EQ(error, "Missing token output");
    EXPECT_FALSE(
        DP::ExchangeCloudAuthorizationCode(config, config.client_id, "c", "r", "v", nullptr, &error));
    EXPECT_EQ(error, "Missing token output");

    // Every attempt is dropped mid-reply: the transport's summary stands as the error.
    FakeFault drop{200, std::string(2000, 'x')};
    drop.closeMidReply = true;
    // Four drops are queued so that each attempt the call makes fails; ClearFaults discards any
    // that are left unused.
    for (int i = 0; i < 4; ++i)
        server_.Http().PushFault(route, drop);
    EXPECT_FALSE(DP::RefreshAccessToken(config, config.client_id, "r0", &tokens, &error));
    // The transport's "auth_http_failed" summary is passed through unchanged, and it does not
    // count as a reconnect case.
    EXPECT_EQ(error.rfind("auth_http_failed: curl_code=", 0), 0u) << error;
    EXPECT_FALSE(DP::CloudOAuthErrorRequiresReconnect(error));
    server_.Http().ClearFaults();
}

TEST_F(CloudOAuthRequestsTest, AccountInfoPerProvider) {
    // Registers the only bearer token the fake accepts; any other token is refused with 401.
    server_.AddAccessToken("acc-token");
    struct Expect {
        const char* key;
        const char* route;
        const char* method;
        std::string id, name, email;
    };
    const Expect cases[] = {
        {"onedrive", "onedrive.account", "GET", "acct-1", "Fake User", "fake.user@example.com"},
        {"dropbox", "dropbox.account", "POST", "dbid:acct-1", "Fake User", "fake.user@example.com"},
        {"googledrive", "googledrive.account", "GET", "acct-1", "Fake User", "fake.user@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto config = DP::LookupCloudOAuthProviderConfig(c.key).value();
        std::string id, name, email, error;
        ASSERT_TRUE(DP::FetchCloudAccountInfo(config, "acc-token", &id, &name, &email, &error)) << error;
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(email, c.email);
        const auto sent = server_.Http().RequestsTo(c.route).back();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.Header("Authorization"), "Bearer acc-token");
        if (std::string(c.method) == "POST") {
            EXPECT_EQ(sent.body, "null");
            EXPECT_EQ(sent.Header("Content-Type"), "application/json");
        } else {
            EXPECT_EQ(sent.body, "");
        }
    }

    const auto onedrive = DP::LookupCloudOAuthProviderConfig("onedrive").value();
    std::string id, name, email, error;
    // A null "mail" falls back to "userPrincipalName" for the email.
    server_.Http().PushFault(
        "onedrive.account",
        FakeFault{200, R"({"id":"o1","displayName":"D","mail":null,"userPrincipalName":"u@x"})"});
    ASSERT_TRUE(DP::FetchCloudAccountInfo(onedrive, "acc-token", &id, &name, &email, &error)) << error;
    EXPECT_EQ(email, "u@x");

    server_.Http().PushFault("onedrive.account", FakeFault{200, R"({"displayName":"D","mail":"m@x"})"});
    // A reply without "id" fails, but the fields that were present have already been written to
    // the outputs.
    EXPECT_FALSE(DP::FetchCloudAccountInfo(onedrive, "acc-token", &id, &name, &email, &error));
    EXPECT_EQ(error, "Account info response missing account id");
    EXPECT_EQ(email, "m@x");

    // An unknown bearer token leads to a 401, which the error summary reports after the "Account
    // info request failed" prefix.
    EXPECT_FALSE(DP::FetchCloudAccountInfo(onedrive, "wrong-token", &id, &name, &email, &error));
    EXPECT_EQ(error.rfind("Account info request failed: http_status=401", 0), 0u) << error;

    // Any null output pointer fails the call up front with the same message.
    EXPECT_FALSE(DP::FetchCloudAccountInfo(onedrive, "acc-token", &id, nullptr, &email, &error));
    EXPECT_EQ(error, "Missing account output");
    // Registered so that TearDown also checks the bearer token never reached the log.
    Secret("acc-token");
    // The refresh log lines are checked at the end; one refresh makes them appear in this test's log too.
    DP::CloudOAuthTokenResponse tokens;
    // The result is ignored; the call only has to run and produce the refresh log lines.
    DP::RefreshAccessToken(onedrive, onedrive.client_id, "unknown-refresh", &tokens, &error);
}

}  // namespace
