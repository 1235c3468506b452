// OAuth authorize, token and account-info routes of the three providers.
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "fake_cloud_server.h"

namespace dptest {
namespace {

// Converts standard Base64 to the URL alphabet and strips padding, so "ab+/==" becomes "ab-_".
std::string Base64UrlNoPad(const std::string& raw) {
    std::string b64 = Base64Encode(raw);
    for (auto& c : b64) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    while (!b64.empty() && b64.back() == '=')
        b64.pop_back();
    return b64;
}

// A SHA-256 digest is 32 bytes. That makes 44 Base64 characters with one '=', which leaves 43
// after stripping, the length Authorize requires of code_challenge.
std::string S256(const std::string& verifier) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(verifier.data(), verifier.size(), out, &len, EVP_sha256(), nullptr);
    return Base64UrlNoPad(std::string(reinterpret_cast<char*>(out), len));
}

// A missing parameter and an empty one both read as an empty string.
std::string Param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

void OAuthError(httplib::Response& res, int status, const std::string& error,
                const std::string& description) {
    nlohmann::json body = {{"error", error}, {"error_description", description}};
    SendJson(res, status, body.dump());
}

// Every check must pass. Otherwise the answer is a plain-text 400 with no redirect, because the
// redirect target itself may be the bad value.
void Authorize(FakeCloudServer& s, FakeProvider provider, const httplib::Request& req,
               httplib::Response& res) {
    const std::string redirect = Param(req, "redirect_uri");
    if (Param(req, "client_id") != s.ClientId(provider) || Param(req, "response_type") != "code" ||
        redirect.rfind("http://", 0) != 0 || Param(req, "code_challenge_method") != "S256" ||
        Param(req, "code_challenge").size() != 43 || Param(req, "state").empty()) {
        res.status = 400;
        res.set_content("invalid authorization request", "text/plain");
        return;
    }
    // State is encoded once and echoed in both the error redirect and the success redirect.
    const std::string state = httplib::detail::encode_query_param(Param(req, "state"));
    const std::string error = s.AuthorizeError();
    // A configured AuthorizeError makes the server redirect with that error instead of issuing a
    // code.
    if (!error.empty()) {
        res.set_redirect(redirect + "?error=" + httplib::detail::encode_query_param(error) +
                         "&state=" + state);
        return;
    }
    const std::string code = s.NewToken("code");
    {
        // Codes are shared with Token, so they are written under the server mutex and start
        // unused.
        std::lock_guard lock(s.Mutex());
        s.Codes()[code] = FakeCloudServer::PendingCode{provider, Param(req, "client_id"), redirect,
                                                       Param(req, "code_challenge"), false};
    }
    res.set_redirect(redirect + "?code=" + code + "&state=" + state);
}

void Token(FakeCloudServer& s, FakeProvider provider, const httplib::Request& req, httplib::Response& res) {
    const std::string secret = s.ClientSecret(provider);
    // An empty configured secret means the client secret is not checked at all.
    if (Param(req, "client_id") != s.ClientId(provider) ||
        (!secret.empty() && Param(req, "client_secret") != secret)) {
        OAuthError(res, 401, "invalid_client", "unknown client");
        return;
    }
    const std::string grant = Param(req, "grant_type");
    nlohmann::json answer;
    if (grant == "authorization_code") {
        std::lock_guard lock(s.Mutex());
        const auto it = s.Codes().find(Param(req, "code"));
        if (it == s.Codes().end() || it->second.used || it->second.provider != provider) {
            OAuthError(res, 400, "invalid_grant", "code unknown or used");
            return;
        }
        // The code is marked used before the redirect and verifier checks. So a failed exchange
        // still burns it, and a retry gets "code unknown or used".
        it->second.used = true;
        if (it->second.redirectUri != Param(req, "redirect_uri")) {
            OAuthError(res, 400, "invalid_grant", "redirect_uri mismatch");
            return;
        }
        if (S256(Param(req, "code_verifier")) != it->second.challenge) {
            OAuthError(res, 400, "invalid_grant", "code_verifier mismatch");
            return;
        }
    } else if (grant == "refresh_token") {
        std::lock_guard lock(s.Mutex());
        const auto it = s.RefreshTokens().find(Param(req, "refresh_token"));
        // While refuseRefresh() is set, every refresh is rejected. Otherwise the token must exist
        // and belong to this provider.
        if (s.refuseRefresh() || it == s.RefreshTokens().end() || it->second != provider) {
            OAuthError(res, 400, "invalid_grant", "refresh token revoked");
            return;
        }
        // With rotation on, the old token is removed here and a new one is returned below. With
        // rotation off, the answer has no refresh_token, and the client keeps the token it already
        // has.
        if (s.rotateRefresh())
            s.RefreshTokens().erase(it);
    } else {
        OAuthError(res, 400, "unsupported_grant_type", grant);
        return;
    }
    const std::string access = s.NewToken("access");
    s.AddAccessToken(access);
    answer["access_token"] = access;
    answer["token_type"] = "bearer";
    answer["expires_in"] = 3600;
    if (grant == "authorization_code" || s.rotateRefresh())
        answer["refresh_token"] = s.IssueRefreshToken(provider);
    SendJson(res, 200, answer.dump());
}

}  // namespace

// Registers an authorize route and a token route per provider, named "<key>.authorize" and
// "<key>.token"; faults and request logs are keyed by these names. These two routes take no bearer
// token, while each account route checks a token for its own provider.
void RegisterFakeOAuthRoutes(FakeCloudServer& server) {
    auto& http = server.Http();
    FakeCloudServer* s = &server;
    const struct {
        FakeProvider provider;
        std::string authorize;
        std::string token;
    } routes[] = {
        {FakeProvider::OneDrive, std::string(kFakeMicrosoftIdentity) + "/consumers/oauth2/v2.0/authorize",
         std::string(kFakeMicrosoftIdentity) + "/consumers/oauth2/v2.0/token"},
        {FakeProvider::Dropbox, std::string(kFakeDropboxWeb) + "/oauth2/authorize",
         std::string(kFakeDropboxApi) + "/oauth2/token"},
        {FakeProvider::GoogleDrive, std::string(kFakeGoogleAccounts) + "/o/oauth2/v2/auth",
         std::string(kFakeGoogleOAuth) + "/token"},
    };
    for (const auto& r : routes) {
        const FakeProvider p = r.provider;
        const std::string key = ProviderKey(p);
        http.Route(
            "GET", r.authorize, key + ".authorize",
            [s, p](const httplib::Request& req, httplib::Response& res) { Authorize(*s, p, req, res); });
        http.Route("POST", r.token, key + ".token",
                   [s, p](const httplib::Request& req, httplib::Response& res) { Token(*s, p, req, res); });
    }
    http.Route("GET", std::string(kFakeGraph) + "/v1\\.0/me", "onedrive.account",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::OneDrive))
                       return;
                   nlohmann::ordered_json j = {{"id", s->accountId},
                                               {"displayName", s->accountName},
                                               {"mail", s->accountEmail},
                                               {"userPrincipalName", s->accountEmail}};
                   SendJson(res, 200, j.dump());
               });
    http.Route("POST", std::string(kFakeDropboxApi) + "/2/users/get_current_account", "dropbox.account",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::Dropbox))
                       return;
                   nlohmann::ordered_json j = {{"account_id", "dbid:" + s->accountId},
                                               {"name", {{"display_name", s->accountName}}},
                                               {"email", s->accountEmail}};
                   SendJson(res, 200, j.dump());
               });
    http.Route("GET", std::string(kFakeGoogleApis) + "/oauth2/v1/userinfo", "googledrive.account",
               [s](const httplib::Request& req, httplib::Response& res) {
                   if (!s->CheckToken(req, res, FakeProvider::GoogleDrive))
                       return;
                   nlohmann::ordered_json j = {
                       {"id", s->accountId}, {"name", s->accountName}, {"email", s->accountEmail}};
                   SendJson(res, 200, j.dump());
               });
}

}  // namespace dptest
