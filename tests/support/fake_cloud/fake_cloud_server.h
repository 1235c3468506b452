#pragma once

// Fake Dropbox, Microsoft (identity platform and Graph) and Google (accounts, OAuth, Drive) services on
// one loopback listener. Each endpoint kind has its own path prefix; Endpoints() gives the engine
// settings that point at them. Routes answer in the providers' shapes from a FakeCloudScenario. Route
// names ("dropbox.list_folder", "graph.children", ...) key the fault queue and the request log.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "deruravad/cloud_endpoints.h"
#include "fake_cloud_scenario.h"
#include "fake_http_server.h"

namespace dptest {

enum class FakeProvider { Dropbox, OneDrive, GoogleDrive };

// Prefixes of the endpoint kinds on the listener.
inline constexpr const char* kFakeMicrosoftIdentity = "/login";
inline constexpr const char* kFakeGraph = "/graph";
inline constexpr const char* kFakeDropboxWeb = "/dropbox-web";
inline constexpr const char* kFakeDropboxApi = "/dropbox-api";
inline constexpr const char* kFakeDropboxContent = "/dropbox-content";
inline constexpr const char* kFakeGoogleAccounts = "/google-accounts";
inline constexpr const char* kFakeGoogleOAuth = "/google-oauth";
inline constexpr const char* kFakeGoogleApis = "/google-apis";
inline constexpr const char* kFakeCdn = "/cdn";  // thumbnail and download links (no token)

inline constexpr const char* kFakeAccessToken = "fake-access-token";

class FakeCloudServer {
public:
    FakeCloudServer();
    ~FakeCloudServer();

    FakeHttpServer& Http() { return http_; }
    FakeCloudScenario& Scenario() { return scenario_; }
    std::string BaseUrl() const { return http_.BaseUrl(); }
    DP::CloudEndpoints Endpoints() const;

    // ---- tokens ----
    // Accepted access tokens (kFakeAccessToken from the start).
    void AddAccessToken(const std::string& token);
    // After k more requests that carry a valid token, every valid access token expires.
    void ExpireTokensAfter(int requests);
    void ExpireTokensNow();
    // A refresh token the token route accepts for the provider.
    std::string IssueRefreshToken(FakeProvider provider);
    void SetRefreshRotation(bool rotate) { rotateRefresh_ = rotate; }
    void SetRefuseRefresh(bool refuse) { refuseRefresh_ = refuse; }
    // The authorize routes redirect with this OAuth error instead of a code ("" to stop).
    void SetAuthorizeError(const std::string& error);
    // Account of every provider's account-info route.
    std::string accountId = "acct-1";
    std::string accountName = "Fake User";
    std::string accountEmail = "fake.user@example.com";

    // ---- serving ----
    // Cap of entries per listing page (0: what the request asks for).
    void SetPageSize(int entries) { pageSize_ = entries; }
    void SetLatencyMs(int ms) { http_.SetLatencyMs(ms); }
    // Graph items render "parentReference" before their own members.
    void SetGraphParentFirst(bool first) { graphParentFirst_ = first; }
    // Thumbnails are the files' own bytes (pictures standing in for a provider's rendering) instead of a
    // small JPEG of the recorded size.
    void SetThumbnailsFromContent(bool on) { thumbnailsFromContent_ = on; }
    // Milliseconds each thumbnail answer of an item waits (none by default), to change their arrival order.
    void SetThumbnailDelay(std::function<int(const std::string& itemId)> delay);
    // The thumbnail bytes of an image item (one with a width), after the item's delay.
    std::string ThumbnailBytes(const FakeCloudItem& item) const;
    // Dropbox delete_batch: -1 answers at once; n >= 0 starts a job that answers "in_progress" n times.
    void SetDropboxDeleteJobPolls(int polls) { dropboxJobPolls_ = polls; }
    // Graph file hashes rendered (of "quickXorHash", "sha1Hash", "sha256Hash"); all three by default.
    void SetGraphHashes(std::set<std::string> names);
    std::set<std::string> GraphHashes() const;
    // A Graph $batch sub-request for the item answers this status (and Retry-After header when given).
    void SetGraphBatchItemStatus(const std::string& itemId, int status, const std::string& retryAfter = {});
    std::optional<std::pair<int, std::string>> GraphBatchItemStatus(const std::string& itemId) const;

    // ---- for the route files ----
    // Checks the bearer token; on failure writes the provider's 401 answer and returns false.
    bool CheckToken(const httplib::Request& req, httplib::Response& res, FakeProvider provider);
    // Entries per page for a request that asks for `asked`.
    int PageSize(int asked) const;
    // Absolute URL of a path on the listener.
    std::string Url(const std::string& path) const { return BaseUrl() + path; }
    std::string ClientId(FakeProvider provider) const;
    // Replaces the client id the provider's routes expect (and Endpoints() hands out).
    void SetClientId(FakeProvider provider, const std::string& clientId);
    std::string ClientSecret(FakeProvider provider) const;
    bool graphParentFirst() const { return graphParentFirst_; }
    int dropboxJobPolls() const { return dropboxJobPolls_; }

    struct PendingCode {
        FakeProvider provider;
        std::string clientId;
        std::string redirectUri;
        std::string challenge;
        bool used = false;
    };
    // The rendered JSON text of an item in one shape (kind), made once per item version.
    std::string Rendered(const std::string& kind, const FakeCloudItem& item,
                         const std::function<std::string()>& render);
    // A whole answer body made once per key and scenario state (the key names everything else the
    // body depends on), so that repeated listings cost the server a copy.
    std::shared_ptr<const std::string> CachedBody(const std::string& key,
                                                  const std::function<std::string()>& render);
    std::mutex& Mutex() { return mutex_; }
    std::map<std::string, PendingCode>& Codes() { return codes_; }
    std::map<std::string, FakeProvider>& RefreshTokens() { return refreshTokens_; }
    std::string NewToken(const char* prefix);
    std::string AuthorizeError() const;
    bool rotateRefresh() const { return rotateRefresh_; }
    bool refuseRefresh() const { return refuseRefresh_; }
    // Job id -> remaining in-progress answers and the final answer.
    std::map<std::string, std::pair<int, std::string>>& DropboxJobs() { return dropboxJobs_; }

private:
    FakeHttpServer http_;
    FakeCloudScenario scenario_;
    mutable std::mutex mutex_;
    std::set<std::string> accessTokens_;
    std::set<std::string> expiredTokens_;
    int expireAfter_ = -1;
    std::map<std::string, PendingCode> codes_;
    std::map<FakeProvider, std::string> clientIds_;
    std::map<std::string, FakeProvider> refreshTokens_;
    std::string authorizeError_;
    std::map<std::string, std::pair<int, std::string>> dropboxJobs_;
    std::set<std::string> graphHashes_ = {"quickXorHash", "sha1Hash", "sha256Hash"};
    std::map<std::string, std::pair<int, std::string>> graphBatchStatus_;
    std::mutex renderMutex_;
    std::unordered_map<std::string, std::string> rendered_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> bodies_;
    std::atomic<bool> rotateRefresh_{false};
    std::atomic<bool> refuseRefresh_{false};
    std::atomic<int> pageSize_{0};
    std::atomic<bool> graphParentFirst_{false};
    std::atomic<bool> thumbnailsFromContent_{false};
    std::function<int(const std::string&)> thumbnailDelay_;  // under mutex_
    std::atomic<int> dropboxJobPolls_{-1};
    std::atomic<int> tokenCounter_{0};
};

void RegisterFakeOAuthRoutes(FakeCloudServer& server);
void RegisterFakeDropboxRoutes(FakeCloudServer& server);
void RegisterFakeGraphRoutes(FakeCloudServer& server);
void RegisterFakeGoogleRoutes(FakeCloudServer& server);

// Helpers of the route files.
std::string ProviderKey(FakeProvider provider);
// The provider's 401 answer to an access token that has expired, or to one it never issued.
std::string TokenRefusalBody(FakeProvider provider, bool expired);
void SendJson(httplib::Response& res, int status, const std::string& json);

}  // namespace dptest
