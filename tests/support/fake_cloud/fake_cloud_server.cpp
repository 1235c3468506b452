/*
 * Serves the fake providers from one local HTTP server. The constructor registers the OAuth,
 * Dropbox, Graph and Google route sets, which read a shared FakeCloudScenario and the test
 * settings kept here. Client ids, tokens, the thumbnail delay, Graph settings and the authorize
 * error sit under mutex_, while rendered texts and whole response bodies are cached under
 * renderMutex_. CheckToken tells a route whether its bearer token is live, and ExpireTokensAfter
 * lets a test make every live token expire at a chosen request.
 */
#include "fake_cloud_server.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

namespace dptest {

std::string ProviderKey(FakeProvider provider) {
    switch (provider) {
        case FakeProvider::Dropbox:
            return "dropbox";
        case FakeProvider::OneDrive:
            return "onedrive";
        case FakeProvider::GoogleDrive:
            return "googledrive";
    }
    return {};
}

// Google answers with one body whether the token expired or was never valid; Dropbox and OneDrive
// name the reason.
std::string TokenRefusalBody(FakeProvider provider, bool expired) {
    switch (provider) {
        case FakeProvider::Dropbox:
            return expired
                       ? R"({"error_summary":"expired_access_token/","error":{".tag":"expired_access_token"}})"
                       : R"({"error_summary":"invalid_access_token/","error":{".tag":"invalid_access_token"}})";
        case FakeProvider::OneDrive:
            return expired
                       ? R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired."}})"
                       : R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token is empty."}})";
        case FakeProvider::GoogleDrive:
            break;
    }
    return R"({"error":{"code":401,"message":"Request had invalid authentication credentials.",)"
           R"("status":"UNAUTHENTICATED"}})";
}

void SendJson(httplib::Response& res, int status, const std::string& json) {
    res.status = status;
    res.set_content(json, "application/json");
}

// Starts with kFakeAccessToken accepted, so requests carrying it pass CheckToken without a
// sign-in.
FakeCloudServer::FakeCloudServer() {
    accessTokens_.insert(kFakeAccessToken);
    RegisterFakeOAuthRoutes(*this);
    RegisterFakeDropboxRoutes(*this);
    RegisterFakeGraphRoutes(*this);
    RegisterFakeGoogleRoutes(*this);
}

// The routes read the scenario and the other members: no request may still be answered once they go.
FakeCloudServer::~FakeCloudServer() {
    http_.Stop();
}

// Every base URL is the one server's address plus a path prefix per service. Client ids go through
// ClientId, so values set by SetClientId appear here.
DP::CloudEndpoints FakeCloudServer::Endpoints() const {
    DP::CloudEndpoints e;
    const std::string base = BaseUrl();
    e.microsoftIdentityBase = base + kFakeMicrosoftIdentity;
    e.graphBase = base + kFakeGraph;
    e.dropboxWebBase = base + kFakeDropboxWeb;
    e.dropboxApiBase = base + kFakeDropboxApi;
    e.dropboxContentBase = base + kFakeDropboxContent;
    e.googleAccountsBase = base + kFakeGoogleAccounts;
    e.googleOAuthBase = base + kFakeGoogleOAuth;
    e.googleApisBase = base + kFakeGoogleApis;
    e.onedriveClientId = ClientId(FakeProvider::OneDrive);
    e.dropboxClientId = ClientId(FakeProvider::Dropbox);
    e.googleClientId = ClientId(FakeProvider::GoogleDrive);
    e.googleClientSecret = ClientSecret(FakeProvider::GoogleDrive);
    return e;
}

void FakeCloudServer::SetClientId(FakeProvider provider, const std::string& clientId) {
    std::lock_guard lock(mutex_);
    clientIds_[provider] = clientId;
}

void FakeCloudServer::SetThumbnailDelay(std::function<int(const std::string& itemId)> delay) {
    std::lock_guard lock(mutex_);
    thumbnailDelay_ = std::move(delay);
}

// The delay callback runs under mutex_ but the sleep does not, so a slow thumbnail does not block
// other callers that need mutex_. Otherwise the answer is a JPEG of the item's size capped at 256
// per side: a 1024 by 300 item gives 256 by 256.
std::string FakeCloudServer::ThumbnailBytes(const FakeCloudItem& item) const {
    int delayMs = 0;
    {
        std::lock_guard lock(mutex_);
        if (thumbnailDelay_)
            delayMs = thumbnailDelay_(item.id);
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (thumbnailsFromContent_)
        return item.bytes;
    return SmallJpeg(std::min(item.width, 256), std::min(item.height, 256));
}

// A value set by SetClientId wins over the built-in one for that provider.
std::string FakeCloudServer::ClientId(FakeProvider provider) const {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = clientIds_.find(provider); it != clientIds_.end())
            return it->second;
    }
    switch (provider) {
        case FakeProvider::OneDrive:
            return "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
        case FakeProvider::Dropbox:
            return "fakedropboxkey1";
        case FakeProvider::GoogleDrive:
            return "123456789012-fakefakefakefakefakefakefakefake.apps.googleusercontent.com";
    }
    return {};
}

std::string FakeCloudServer::ClientSecret(FakeProvider provider) const {
    return provider == FakeProvider::GoogleDrive ? "GOCSPX-fakefakefakefakefakefakefake" : "";
}

void FakeCloudServer::AddAccessToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    accessTokens_.insert(token);
}

// A count above 0 lets that many more requests pass with a live token; the next one moves every
// live token to expiredTokens_ and is refused. Zero expires them all at once and leaves the count
// at -1, where CheckToken counts nothing.
void FakeCloudServer::ExpireTokensAfter(int requests) {
    std::lock_guard lock(mutex_);
    expireAfter_ = requests;
    if (requests == 0) {
        expiredTokens_.insert(accessTokens_.begin(), accessTokens_.end());
        accessTokens_.clear();
        expireAfter_ = -1;
    }
}

void FakeCloudServer::ExpireTokensNow() {
    ExpireTokensAfter(0);
}

// One counter serves all prefixes, so tokens never repeat: two refresh tokens are "refresh-1" and
// "refresh-2".
std::string FakeCloudServer::NewToken(const char* prefix) {
    return std::string(prefix) + "-" + std::to_string(++tokenCounter_);
}

std::string FakeCloudServer::IssueRefreshToken(FakeProvider provider) {
    const std::string token = NewToken("refresh");
    std::lock_guard lock(mutex_);
    refreshTokens_[token] = provider;
    return token;
}

void FakeCloudServer::SetAuthorizeError(const std::string& error) {
    std::lock_guard lock(mutex_);
    authorizeError_ = error;
}

std::string FakeCloudServer::AuthorizeError() const {
    std::lock_guard lock(mutex_);
    return authorizeError_;
}

void FakeCloudServer::SetGraphHashes(std::set<std::string> names) {
    std::lock_guard lock(mutex_);
    graphHashes_ = std::move(names);
}

std::set<std::string> FakeCloudServer::GraphHashes() const {
    std::lock_guard lock(mutex_);
    return graphHashes_;
}

void FakeCloudServer::SetGraphBatchItemStatus(const std::string& itemId, int status,
                                              const std::string& retryAfter) {
    std::lock_guard lock(mutex_);
    graphBatchStatus_[itemId] = {status, retryAfter};
}

std::optional<std::pair<int, std::string>> FakeCloudServer::GraphBatchItemStatus(
    const std::string& itemId) const {
    std::lock_guard lock(mutex_);
    const auto it = graphBatchStatus_.find(itemId);
    if (it == graphBatchStatus_.end())
        return std::nullopt;
    return it->second;
}

// Keyed by kind, id and version, so a changed item is rendered afresh while an unchanged one
// reuses its text. render runs outside the lock, so two threads may render one key at once, and
// the later store wins.
std::string FakeCloudServer::Rendered(const std::string& kind, const FakeCloudItem& item,
                                      const std::function<std::string()>& render) {
    const std::string key = kind + "|" + item.id + "|" + std::to_string(item.version);
    {
        std::lock_guard lock(renderMutex_);
        if (const auto it = rendered_.find(key); it != rendered_.end())
            return it->second;
    }
    std::string text = render();
    std::lock_guard lock(renderMutex_);
    rendered_[key] = text;
    return text;
}

// Keyed by the scenario's current seq, so any change to the scenario makes every earlier body
// stale. The shared pointer lets several callers share one body.
std::shared_ptr<const std::string> FakeCloudServer::CachedBody(const std::string& key,
                                                               const std::function<std::string()>& render) {
    const std::string full = std::to_string(scenario_.CurrentSeq()) + "|" + key;
    {
        std::lock_guard lock(renderMutex_);
        if (const auto it = bodies_.find(full); it != bodies_.end())
            return it->second;
    }
    auto body = std::make_shared<const std::string>(render());
    std::lock_guard lock(renderMutex_);
    bodies_[full] = body;
    return body;
}

// A cap above 0 bounds what the client asks: a cap of 50 with 200 asked gives 50. Nothing asked
// gives the cap, or 100 when there is no cap.
int FakeCloudServer::PageSize(int asked) const {
    const int cap = pageSize_;
    if (asked <= 0)
        return cap > 0 ? cap : 100;
    return cap > 0 ? std::min(cap, asked) : asked;
}

// Only "Bearer <token>" is read; any other Authorization value counts as an empty token.
bool FakeCloudServer::CheckToken(const httplib::Request& req, httplib::Response& res, FakeProvider provider) {
    const std::string auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    const std::string token = auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : std::string();
    bool expired = false;
    {
        std::lock_guard lock(mutex_);
        if (accessTokens_.count(token)) {
            // The countdown has run out, so this request is the first refused and gets the expired
            // body. After ExpireTokensAfter(2), two requests pass (2 to 1, then 1 to 0) and the
            // third lands here.
            if (expireAfter_ == 0) {
                expiredTokens_.insert(accessTokens_.begin(), accessTokens_.end());
                accessTokens_.clear();
                expireAfter_ = -1;
                expired = true;
            } else {
                if (expireAfter_ > 0)
                    --expireAfter_;
                return true;
            }
        } else {
            // An unknown token gets the invalid-token body; one that expired earlier gets the
            // expired body.
            expired = expiredTokens_.count(token) > 0;
        }
    }
    SendJson(res, 401, TokenRefusalBody(provider, expired));
    return false;
}

}  // namespace dptest
