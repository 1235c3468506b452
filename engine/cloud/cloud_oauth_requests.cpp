#include "cloud/cloud_oauth_requests.h"

#include "core/common_unit.h"

namespace DP {
namespace {

// The string value of the first "key" in the text, escapes copied without decoding; empty when the key
// is absent or its value is not a string. Error bodies are read this loosely on purpose: providers wrap
// their error fields in different shapes (and sometimes not in JSON at all).
std::string ExtractOAuthErrorField(const std::string& body, const std::string& key) {
    const std::size_t keyPos = body.find("\"" + key + "\"");
    if (keyPos == std::string::npos)
        return {};
    std::size_t pos = body.find(':', keyPos + key.size() + 2);
    if (pos == std::string::npos)
        return {};
    pos = body.find_first_not_of(" \t\n\r", pos + 1);
    if (pos == std::string::npos || body[pos] != '"')
        return {};
    std::string value;
    for (++pos; pos < body.size() && body[pos] != '"'; ++pos) {
        if (body[pos] == '\\' && pos + 1 < body.size())
            ++pos;
        value += body[pos];
    }
    return value;
}

}  // namespace

std::string BuildCloudOAuthResponseError(const std::string& prefix, const std::string& body,
                                         std::uint32_t status) {
    const std::string summary = ExtractOAuthErrorField(body, "error_summary");
    const std::string error = ExtractOAuthErrorField(body, "error");
    const std::string description = ExtractOAuthErrorField(body, "error_description");
    const std::string code = ExtractOAuthErrorField(body, "code");
    const std::string message = ExtractOAuthErrorField(body, "message");
    std::string providerError;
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

    std::string text = prefix;
    if (status != 0)
        text += ": http_status=" + std::to_string(status);
    if (!providerError.empty())
        text += " provider_error=" + providerError;
    return text;
}

bool CloudOAuthErrorRequiresReconnect(const std::string& errorText) {
    if (errorText.empty())
        return false;
    for (const char* marker : {"invalid_client", "invalid_grant", "refresh token revoked",
                               "refresh token expired", "reauthorize", "need_reconnect"}) {
        if (CommonUnit::ContainsIgnoreCase(errorText, marker))
            return true;
    }
    return false;
}

}  // namespace DP
