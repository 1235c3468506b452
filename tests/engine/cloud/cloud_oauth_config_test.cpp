#include "cloud/cloud_oauth_config.h"

#include <set>

#include <gtest/gtest.h>

namespace {

bool IsBase64Url(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(CloudOAuthPkceTest, LengthsAlphabetAndUniqueness) {
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        std::string verifier, state, challenge, error;
        ASSERT_TRUE(DP::GenerateCloudOAuthPkce(&verifier, &state, &challenge, &error)) << error;
        EXPECT_EQ(verifier.size(), 43u);
        EXPECT_EQ(state.size(), 22u);
        EXPECT_EQ(challenge.size(), 43u);
        EXPECT_TRUE(IsBase64Url(verifier) && IsBase64Url(state) && IsBase64Url(challenge));
        std::string expected;
        ASSERT_TRUE(DP::ComputeCloudOAuthCodeChallenge(verifier, &expected));
        EXPECT_EQ(challenge, expected);
        EXPECT_TRUE(seen.insert("v" + verifier).second);
        EXPECT_TRUE(seen.insert("s" + state).second);
    }
}

TEST(CloudOAuthPkceTest, Rfc7636ExampleAndMissingOutputs) {
    std::string challenge;
    ASSERT_TRUE(
        DP::ComputeCloudOAuthCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", &challenge));
    EXPECT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    std::string a = "keep", b = "keep", error;
    EXPECT_FALSE(DP::GenerateCloudOAuthPkce(&a, &b, nullptr, &error));
    EXPECT_EQ(error, "Missing output parameters");
    EXPECT_EQ(a, "keep");
    EXPECT_FALSE(DP::GenerateCloudOAuthPkce(nullptr, &a, &b, nullptr));
}

TEST(CloudOAuthPkceTest, BrowserLaunchFailureText) {
    EXPECT_EQ(DP::BuildBrowserLaunchFailure(0), "browser_launch_failed: shell_execute_result=0");
    EXPECT_EQ(DP::BuildBrowserLaunchFailure(2), "browser_launch_failed: shell_execute_result=2");
    EXPECT_EQ(DP::BuildBrowserLaunchFailure(-5), "browser_launch_failed: shell_execute_result=-5");
}

TEST(CloudOAuthConfigTest, ClientIdResolution) {
    DP::CloudOAuthProviderConfig config;
    EXPECT_FALSE(DP::ResolveCloudOAuthClientId(config).has_value());
    config.client_id = "abc";
    EXPECT_EQ(DP::ResolveCloudOAuthClientId(config).value_or(""), "abc");
    config.client_id = "DP_TEST_UNSET_CLIENT_VARIABLE";
    config.client_id_from_env = true;
    EXPECT_FALSE(DP::ResolveCloudOAuthClientId(config).has_value());
}

}  // namespace
