/*
 * Checks the PKCE values handed out for the cloud OAuth flow, the per-provider configuration table
 * built from the currently set cloud endpoints, and the text and URLs derived from a
 * configuration. The table test swaps the endpoints globally with SetCloudEndpoints, so every
 * lookup made afterwards reflects them until ResetCloudEndpoints restores the defaults. The other
 * tests build a CloudOAuthProviderConfig by hand and feed it to the URL builder or the client id
 * resolver.
 */
#include "cloud/cloud_oauth_config.h"

#include <set>

#include "deruravad/cloud_endpoints.h"

#include <gtest/gtest.h>

namespace {

// True when every character is in the URL-safe base64 alphabet, so padding '=', '+' and '/' all
// make it false; an empty string also passes.
bool IsBase64Url(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(CloudOAuthPkceTest, LengthsAlphabetAndUniqueness) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        std::string verifier, state, challenge, error;
        ASSERT_TRUE(DP::GenerateCloudOAuthPkce(&verifier, &state, &challenge, &error)) << error;
        // 43 unpadded base64url characters hold 32 bytes (256 bits / 6 bits per character = 42.7,
        // rounded up), and 22 characters hold 16 bytes for the state.
        EXPECT_EQ(verifier.size(), 43u);
        EXPECT_EQ(state.size(), 22u);
        // The S256 challenge is a SHA-256 digest, which is 32 bytes and so also 43 characters.
        EXPECT_EQ(challenge.size(), 43u);
        EXPECT_TRUE(IsBase64Url(verifier) && IsBase64Url(state) && IsBase64Url(challenge));
        std::string expected;
        ASSERT_TRUE(DP::ComputeCloudOAuthCodeChallenge(verifier, &expected));
        EXPECT_EQ(challenge, expected);
        // The "v" and "s" prefixes let verifiers and states share one set; any repeat over the 500
        // rounds fails the insert.
        EXPECT_TRUE(seen.insert("v" + verifier).second);
        EXPECT_TRUE(seen.insert("s" + state).second);
    }
}

TEST(CloudOAuthPkceTest, Rfc7636ExampleAndMissingOutputs) {
    std::string challenge;
    // A fixed verifier must always give this exact challenge, which pins the hash and encoding
    // rather than only their shape.
    ASSERT_TRUE(
        DP::ComputeCloudOAuthCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", &challenge));
    EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    std::string a = "keep", b = "keep", error;
    // A null challenge pointer fails before anything is written, so the other outputs keep "keep".
    EXPECT_FALSE(DP::GenerateCloudOAuthPkce(&a, &b, nullptr, &error));
    EXPECT_EQ(error, "Missing output parameters");
    EXPECT_EQ(a, "keep");
    // A null error pointer is tolerated as well; the call only returns false.
    EXPECT_FALSE(DP::GenerateCloudOAuthPkce(nullptr, &a, &b, nullptr));
}

TEST(CloudOAuthPkceTest, BrowserLaunchFailureText) {
    EXPECT_EQ(DP::BuildBrowserLaunchFailure("xdg-open exited with status 3"),
              "browser_launch_failed: xdg-open exited with status 3");
}

// Each field gets its own suffix and each id embeds the host, so any mix-up between fields shows
// up as a mismatched URL or id.
DP::CloudEndpoints EndpointsAt(const std::string& host) {
    DP::CloudEndpoints e;
    e.microsoftIdentityBase = host + "/ms";
    e.graphBase = host + "/graph";
    e.dropboxWebBase = host + "/dbweb";
    e.dropboxApiBase = host + "/dbapi";
    e.dropboxContentBase = host + "/dbcontent";
    e.googleAccountsBase = host + "/gacc";
    e.googleOAuthBase = host + "/goauth";
    e.googleApisBase = host + "/gapis";
    e.onedriveClientId = "od-" + host;
    e.dropboxClientId = "db-" + host;
    e.googleClientId = "g-" + host;
    e.googleClientSecret = "gs-" + host;
    return e;
}

TEST(CloudOAuthConfigTest, TableFollowsEndpointSettings) {
    struct Expect {
        const char* key;
        std::string authorize, token, accountInfo, clientId, secret, scopes, extra;
        bool post;
    };
    // One host has a port and the other a path prefix; the expected URLs show that each base is
    // joined by plain concatenation.
    for (const std::string host : {"http://a.invalid:1", "https://b.invalid/prefix"}) {
        SCOPED_TRACE(host);
        DP::SetCloudEndpoints(EndpointsAt(host));
        const Expect expected[] = {
            {"onedrive", host + "/ms/consumers/oauth2/v2.0/authorize",
             host + "/ms/consumers/oauth2/v2.0/token",
             host + "/graph/v1.0/me?$select=id,displayName,mail,userPrincipalName", "od-" + host, "",
             "offline_access Files.ReadWrite User.Read openid profile email", "&prompt=select_account",
             false},
            {"dropbox", host + "/dbweb/oauth2/authorize", host + "/dbapi/oauth2/token",
             host + "/dbapi/2/users/get_current_account", "db-" + host, "",
             "account_info.read files.metadata.read files.content.read files.content.write",
             "&token_access_type=offline", true},
            {"googledrive", host + "/gacc/o/oauth2/v2/auth", host + "/goauth/token",
             host + "/gapis/oauth2/v1/userinfo", "g-" + host, "gs-" + host,
             "https://www.googleapis.com/auth/drive.readonly https://www.googleapis.com/auth/userinfo.email "
             "https://www.googleapis.com/auth/userinfo.profile",
             "&access_type=offline&prompt=consent", false},
        };
        for (const auto& e : expected) {
            const auto config = DP::LookupCloudOAuthProviderConfig(e.key);
            ASSERT_TRUE(config.has_value()) << e.key;
            EXPECT_EQ(config->provider, e.key);
            EXPECT_EQ(config->authorize_url, e.authorize);
            EXPECT_EQ(config->token_url, e.token);
            EXPECT_EQ(config->account_info_url, e.accountInfo);
            EXPECT_EQ(config->client_id, e.clientId);
            EXPECT_FALSE(config->client_id_from_env);
            EXPECT_EQ(config->client_secret, e.secret);
            EXPECT_EQ(config->scopes, e.scopes);
            EXPECT_EQ(config->account_info_post, e.post);
            EXPECT_EQ(config->extra_authorize_params, e.extra);
        }
    }
    // Restores the default endpoints so later tests do not see the fake hosts.
    DP::ResetCloudEndpoints();
}

TEST(CloudOAuthConfigTest, KeysMatchInAnyLetterCaseOnly) {
    // Lookup ignores letter case and the returned provider name is always lower case.
    for (const char* key : {"OneDrive", "ONEDRIVE", "oNeDrIvE", "DropBox", "GoogleDrive"})
        EXPECT_TRUE(DP::LookupCloudOAuthProviderConfig(key).has_value()) << key;
    EXPECT_EQ(DP::LookupCloudOAuthProviderConfig("OneDrive")->provider, "onedrive");
    // Anything besides case is significant: no trimming, no prefix or partial match, and an empty
    // key finds nothing.
    for (const char* key : {"one drive", "one", "", "drive", "onedrive ", "google"})
        EXPECT_FALSE(DP::LookupCloudOAuthProviderConfig(key).has_value()) << key;
}

TEST(CloudOAuthConfigTest, AuthorizationUrlOrderAndEncoding) {
    DP::CloudOAuthProviderConfig config;
    config.authorize_url = "https://auth.invalid/authorize";
    config.scopes = "a b/c";
    config.extra_authorize_params = "&prompt=consent";
    // Parameters come in a fixed order, with scope last before the extra params. Reserved
    // characters are percent-encoded, a space becomes %20, and "-" and "_" stay as they are. The
    // extra parameters are appended verbatim.
    EXPECT_EQ(DP::BuildCloudAuthorizationUrl(config, "id+/=", "http://localhost:5/callback", "CH_-", "ST"),
              "https://auth.invalid/authorize?client_id=id%2B%2F%3D&response_type=code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A5%2Fcallback&code_challenge=CH_-"
              "&code_challenge_method=S256&state=ST&scope=a%20b%2Fc&prompt=consent");
}

TEST(CloudOAuthConfigTest, ClientIdResolution) {
    DP::CloudOAuthProviderConfig config;
    // An empty client id resolves to no value rather than an empty string.
    EXPECT_FALSE(DP::ResolveCloudOAuthClientId(config).has_value());
    config.client_id = "abc";
    EXPECT_EQ(DP::ResolveCloudOAuthClientId(config).value_or(""), "abc");
    config.client_id = "DP_TEST_UNSET_CLIENT_VARIABLE";
    // With client_id_from_env set, the stored text is not returned as is; a name that is unset in
    // the environment yields no id.
    config.client_id_from_env = true;
    EXPECT_FALSE(DP::ResolveCloudOAuthClientId(config).has_value());
}

}  // namespace
