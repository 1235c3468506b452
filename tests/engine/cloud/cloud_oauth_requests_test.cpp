#include "cloud/cloud_oauth_requests.h"

#include <gtest/gtest.h>

namespace {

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
        {R"({"error" :  "quo\"ted\n"})", 400, "P: http_status=400 provider_error=quo\"tedn"},
        {R"({"error": 42})", 400, "P: http_status=400"},
        {"<html>Bad Gateway</html>", 502, "P: http_status=502"},
        {"", 0, "P"},
        {R"({"error":"x"})", 0, "P provider_error=x"},
        {R"({"error":"unterminated)", 400, "P: http_status=400 provider_error=unterminated"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DP::BuildCloudOAuthResponseError("P", c.body, c.status), c.expected) << c.body;
}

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
