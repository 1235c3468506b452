/*
 * Sends the token and account requests of OAuth sign-in and turns failed replies into one-line
 * error text. Code exchange and refresh both build a form body and go through PostTokenForm, which
 * asks a busy token endpoint again after a Retry-After or doubling wait; ReadTokenReply then pulls
 * out the token fields. FetchCloudAccountInfo reads the account fields by provider.
 * BuildCloudOAuthResponseError picks the provider's error from a loosely read body, and
 * CloudOAuthErrorRequiresReconnect looks for markers in such text.
 */
#include "cloud/cloud_oauth_requests.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "cloud/cloud_http.h"
#include "cloud/cloud_provider.h"
#include "cloud/json_fields.h"
#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "deruravad/cloud_rate_limiter.h"

namespace DP {
namespace {

// The string value of the first "key" in the text with its JSON escapes decoded (an escape that does not
// decode is copied as it stands); empty when the key is absent or its value is not a string. Error bodies
// are read this loosely on purpose: providers wrap their error fields in different shapes (and sometimes
// not in JSON at all).
std::string ExtractOAuthErrorField(const std::string& body, const std::string& key) {
    // The search for ':' starts just past the key's closing quote. Blanks are then skipped, and
    // the value must open with a quote, otherwise the result is empty.
    const std::size_t keyPos = body.find("\"" + key + "\"");
    if (keyPos == std::string::npos)
        return {};
    std::size_t pos = body.find(':', keyPos + key.size() + 2);
    if (pos == std::string::npos)
        return {};
    pos = body.find_first_not_of(" \t\n\r", pos + 1);
    if (pos == std::string::npos || body[pos] != '"')
        return {};
    std::string raw;
    std::string value;
    // A backslash is copied into raw together with the character after it, so an escaped quote
    // does not end the value. value collects the same characters without the backslashes: for
    // bad\"x, raw is bad\"x and value is bad"x.
    for (++pos; pos < body.size() && body[pos] != '"'; ++pos) {
        if (body[pos] == '\\' && pos + 1 < body.size())
            raw += body[pos++];
        raw += body[pos];
        value += body[pos];
    }
    const auto decoded = ParseCloudJson("\"" + raw + "\"");
    return decoded && decoded->is_string() ? decoded->get<std::string>() : value;
}

// The first line of a provider's error text (Microsoft's descriptions go on with trace lines).
std::string FirstLine(std::string text) {
    // Cutting at the first CR or LF before trimming turns "invalid_grant: expired\r\nTrace: 12"
    // into "invalid_grant: expired".
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    return TrimAsciiWhitespace(std::move(text));
}

constexpr const char* kFormContentType = "Content-Type: application/x-www-form-urlencoded";

bool IsSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

constexpr int kTokenRetries = 3;
constexpr int kMaxTokenBackoffSeconds = 60;

bool IsBusyStatus(int status) {
    return status == 429 || (status >= 500 && status <= 599);
}

// The wait before the next token request: the answer's Retry-After (seconds or an HTTP date, at most
// 60 s), else 1, 2 and 4 s for the retries in turn, as for listing pages.
int TokenBackoffSeconds(const std::string& retryAfter, int retry) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The current Unix time in seconds is passed so that an HTTP-date Retry-After can become a
    // wait. A result of 0 or less falls back to the doubling wait, and "90" gives min(90, 60) = 60
    // s.
    const int ms = ParseCloudDeleteRetryAfterMs(retryAfter, now);
    if (ms > 0)
        return std::min(ms / 1000, kMaxTokenBackoffSeconds);
    // Retries 0, 1 and 2 give 1, 2 and 4 s. Retry 3 never reaches here because PostTokenForm stops
    // first.
    return 1 << retry;
}

// One form POST to the token endpoint; a busy endpoint (429, 5xx) is asked again up to three times.
bool PostTokenForm(const CloudOAuthProviderConfig& config, const std::string& body, int* status,
                   std::string* response, std::string* error) {
    const std::vector<std::u16string> headers{CommonUnit::Utf8ToWide(kFormContentType)};
    // retry counts the requests already made: the first request plus up to three retries, four in
    // all. After the last one, a still-busy status is returned as true and left for the caller's
    // status check.
    for (int retry = 0;; ++retry) {
        std::string retryAfter;
        // A transport failure ends the loop at once; the busy retry only covers answers that
        // arrived.
        if (!CloudAuthHttpRequestWithRetry("POST", config.token_url, body, headers, status, response, error,
                                           &retryAfter))
            return false;
        if (!IsBusyStatus(*status) || retry >= kTokenRetries)
            return true;
        const int seconds = TokenBackoffSeconds(retryAfter, retry);
        LogWarn("[CloudAuth][http] token endpoint busy status={} retry={}/{} retry_after={} wait_sec={}",
                *status, retry + 1, kTokenRetries, LogSafe(retryAfter), seconds);
        // A canceled wait becomes the "canceled" error instead of another request.
        if (!SleepWithCancel(seconds * 1000))
            return FailWith(error, "canceled");
    }
}

// Callers treat an empty token as missing and decide which tokens are required.
void ReadTokenReply(const std::string& response, CloudOAuthTokenResponse* token) {
    token->access_token = ExtractJsonStringField(response, "access_token");
    token->refresh_token = ExtractJsonStringField(response, "refresh_token");
    token->expires_in = ExtractJsonIntField(response, "expires_in");
}

// An empty secret adds nothing; among the built-in entries only Google's has one.
std::string ClientSecretParam(const CloudOAuthProviderConfig& config) {
    return config.client_secret.empty() ? std::string()
                                        : "&client_secret=" + CommonUnit::UrlEncode(config.client_secret);
}

}  // namespace

bool ExchangeCloudAuthorizationCode(const CloudOAuthProviderConfig& config, const std::string& clientId,
                                    const std::string& code, const std::string& redirectUri,
                                    const std::string& codeVerifier, CloudOAuthTokenResponse* token,
                                    std::string* error) {
    if (token == nullptr)
        return FailWith(error, "Missing token output");
    using CommonUnit::UrlEncode;
    // codeVerifier is the plain verifier whose S256 challenge went into the authorization URL.
    const std::string body = "grant_type=authorization_code&client_id=" + UrlEncode(clientId) +
                             "&code=" + UrlEncode(code) + "&redirect_uri=" + UrlEncode(redirectUri) +
                             "&code_verifier=" + UrlEncode(codeVerifier) + ClientSecretParam(config);
    int status = 0;
    std::string response;
    if (!PostTokenForm(config, body, &status, &response, error))
        return false;
    if (!IsSuccessStatus(status))
        return FailWith(error, BuildCloudOAuthResponseError("Token exchange failed", response,
                                                        static_cast<std::uint32_t>(status)));
    ReadTokenReply(response, token);
    // A first sign-in needs both tokens, so a reply without a refresh token is rejected here,
    // unlike in RefreshAccessToken.
    if (token->access_token.empty() || token->refresh_token.empty())
        return FailWith(error, "Token response missing access_token or refresh_token");
    return true;
}

bool RefreshAccessToken(const CloudOAuthProviderConfig& config, const std::string& clientId,
                        const std::string& refreshToken, CloudOAuthTokenResponse* token, std::string* error) {
    if (token == nullptr)
        return FailWith(error, "Missing token output");
    try {
        using CommonUnit::UrlEncode;
        const std::string body = "grant_type=refresh_token&client_id=" + UrlEncode(clientId) +
                                 "&refresh_token=" + UrlEncode(refreshToken) + ClientSecretParam(config);
        // Only the body's size is logged, because the body holds the refresh token.
        LogInfo("[RefreshAccessToken] body_size={} token_url={}", body.size(), LogSafe(config.token_url));
        int status = 0;
        std::string response;
        if (!PostTokenForm(config, body, &status, &response, error)) {
            LogWarn("[RefreshAccessToken] http request failed status={} response_len={}", status,
                    response.size());
            return false;
        }
        LogInfo("[RefreshAccessToken] http ok status={} response_len={}", status, response.size());
        if (!IsSuccessStatus(status)) {
            LogWarn("[RefreshAccessToken] non-2xx status={} body={}", status, LogSafe(response));
            return FailWith(error, BuildCloudOAuthResponseError("Refresh token exchange failed", response,
                                                            static_cast<std::uint32_t>(status)));
        }
        ReadTokenReply(response, token);
        LogInfo("[RefreshAccessToken] parsed access_token_len={} refresh_token_len={} expires_in={}",
                token->access_token.size(), token->refresh_token.size(), token->expires_in);
        if (token->access_token.empty())
            return FailWith(error, "Refresh response missing access_token");
        if (token->refresh_token.empty())
            token->refresh_token = refreshToken;
        return true;
    } catch (const std::exception& e) {
        LogError("[RefreshAccessToken] exception: {}", LogSafe(e.what()));
        return FailWith(error, std::string("RefreshAccessToken exception: ") + e.what());
    }
}

bool FetchCloudAccountInfo(const CloudOAuthProviderConfig& config, const std::string& accessToken,
                           std::string* accountId, std::string* displayName, std::string* email,
                           std::string* error) {
    if (accountId == nullptr || displayName == nullptr || email == nullptr)
        return FailWith(error, "Missing account output");
    std::vector<std::u16string> headers{CommonUnit::Utf8ToWide("Authorization: Bearer " + accessToken)};
    std::string method = "GET";
    std::string body;
    // Dropbox's account endpoint is asked by POST with the JSON body null. This is chosen by
    // account_info_post, not by the provider key.
    if (config.account_info_post) {
        method = "POST";
        headers.push_back(CommonUnit::Utf8ToWide("Content-Type: application/json"));
        body = "null";
    }
    int status = 0;
    std::string response;
    if (!CloudAuthHttpRequestWithRetry(method, config.account_info_url, body, headers, &status, &response,
                                       error))
        return false;
    if (!IsSuccessStatus(status))
        return FailWith(error, BuildCloudOAuthResponseError("Account info request failed", response,
                                                        static_cast<std::uint32_t>(status)));
    // Field names differ by provider. Any key other than onedrive or googledrive reads the Dropbox
    // names account_id and display_name.
    if (config.provider == "onedrive") {
        *accountId = ExtractJsonStringField(response, "id");
        *displayName = ExtractJsonStringField(response, "displayName");
        *email = ExtractJsonStringField(response, "mail");
        // When mail is empty, the user principal name stands in as the email.
        if (email->empty())
            *email = ExtractJsonStringField(response, "userPrincipalName");
    } else if (config.provider == "googledrive") {
        *accountId = ExtractJsonStringField(response, "id");
        *displayName = ExtractJsonStringField(response, "name");
        *email = ExtractJsonStringField(response, "email");
    } else {
        *accountId = ExtractJsonStringField(response, "account_id");
        *displayName = ExtractJsonStringField(response, "display_name");
        *email = ExtractJsonStringField(response, "email");
    }
    // Only the account id is required; name and email may stay empty.
    if (accountId->empty())
        return FailWith(error, "Account info response missing account id");
    return true;
}

std::string BuildCloudOAuthResponseError(const std::string& prefix, const std::string& body,
                                         std::uint32_t status) {
    const std::string summary = ExtractOAuthErrorField(body, "error_summary");
    const std::string error = ExtractOAuthErrorField(body, "error");
    const std::string description = ExtractOAuthErrorField(body, "error_description");
    const std::string code = ExtractOAuthErrorField(body, "code");
    const std::string message = ExtractOAuthErrorField(body, "message");
    std::string providerError;
    // The order is error_summary, then error with error_description, error alone, code with
    // message, code alone, and last the bare description. For example,
    // {"error":"invalid_grant","error_description":"Token expired"} with status 400 and prefix
    // "Token exchange failed" gives "Token exchange failed: http_status=400
    // provider_error=invalid_grant: Token expired".
    if (!summary.empty())
        providerError = summary;
    else if (!error.empty() && !description.empty())
        providerError = error + ": " + description;
    else if (!error.empty())
        providerError = error;
    else if (!code.empty() && !message.empty())
        providerError = code + ": " + message;
    else if (!code.empty())
        providerError = code;
    else
        providerError = description;

    providerError = FirstLine(std::move(providerError));
    std::string text = prefix;
    // A status of 0 adds no http_status part and an empty provider error adds no provider_error
    // part, so the result can be the prefix alone.
    if (status != 0)
        text += ": http_status=" + std::to_string(status);
    if (!providerError.empty())
        text += " provider_error=" + providerError;
    return text;
}

bool CloudOAuthErrorRequiresReconnect(const std::string& errorText) {
    if (errorText.empty())
        return false;
    // Markers are matched case-insensitively anywhere in the text. A message from
    // BuildCloudOAuthResponseError that carries invalid_grant or invalid_client therefore counts,
    // while an empty text never does.
    for (const char* marker : {"invalid_client", "invalid_grant", "refresh token revoked",
                               "refresh token expired", "reauthorize", "need_reconnect"}) {
        if (CommonUnit::ContainsIgnoreCase(errorText, marker))
            return true;
    }
    return false;
}

}  // namespace DP
