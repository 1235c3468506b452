/*
 * Integration tests for connecting cloud accounts, storing them and getting access tokens, run
 * against a fake OAuth server and a fake browser installed by ScopedFakeCloud. The fixture
 * captures the engine log, and its TearDown fails a test if any issued access token, the Google
 * Drive client secret, authorisation code, refresh token or state appears in that log. The helpers
 * Connect, Token and Prepare drive ConnectCloudAccount, GetCloudAccessToken and PrepareSession,
 * and they record each access token handed out so the leak check can search for it. RefreshCount
 * counts refresh-grant requests the fake received, which shows that every token lookup performs a
 * refresh. The cases cover provider URL details, row replacement and order, missing or foreign
 * databases, token rotation, refused grants, stored status, cancelling and failed sign-ins.
 */
#include "cloud/cloud_accounts.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "cloud/cli_cloud_auth_callback.h"
#include "cloud/cloud_oauth_config.h"
#include "cloud/cloud_refresh_token_protection.h"
#include "cloud/cloud_session.h"
#include "cloud/local_callback_server.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "engine_log_capture.h"
#include "fake_browser.h"
#include "fake_cloud_server.h"
#include "platform/secret_protection.h"
#include "scoped_fake_cloud.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using DP::CloudAccessTokenRecord;
using DP::CloudAccountRecord;
using DP::CloudSessionState;
using dptest::FakeBrowser;
using dptest::FakeBrowserMode;
using dptest::FakeCloudServer;
using dptest::FakeFault;

// Tries "?key=" and then "&key="; begin skips the separator and the '=' (key.size() + 2). For
// "...?state=ab&x" and key "state" this gives "ab". With no '&' after the value, npos - begin is
// huge, so substr runs to the end. Returns an empty string when the key is absent. The value is
// URL-decoded so that redirect_uri compares as plain text.
std::string QueryParam(const std::string& url, const std::string& key) {
    for (const char* sep : {"?", "&"}) {
        const std::size_t at = url.find(sep + key + "=");
        if (at == std::string::npos)
            continue;
        const std::size_t begin = at + key.size() + 2;
        return DP::CommonUnit::UrlDecode(url.substr(begin, url.find('&', begin) - begin));
    }
    return {};
}

class CloudAccountsTest : public ::testing::Test {
protected:
    // Nothing the fake handed out or was sent in confidence reaches the engine log.
    void TearDown() override {
        const std::string log = log_.Finish();
        std::vector<std::string> secrets = accessTokens_;
        // Only the Google Drive client secret is checked; secrets of the other providers are not
        // added.
        secrets.push_back(server_.ClientSecret(dptest::FakeProvider::GoogleDrive));
        {
            // The fake's mutex is held while its maps of codes and refresh tokens are read.
            std::lock_guard lock(server_.Mutex());
            for (const auto& [code, pending] : server_.Codes())
                secrets.push_back(code + "&");  // codes are "code-N": the delimiter keeps code-1 from code-12
            for (const auto& [token, provider] : server_.RefreshTokens())
                secrets.push_back(token + "&");
        }
        for (const auto& url : browser_.OpenedUrls())
            secrets.push_back(QueryParam(url, "state"));
        // A match counts as a leak only when the next character is not a digit, so "code-1" inside
        // "code-12" passes. The trailing '&' marker is removed before searching.
        for (const auto& secret : secrets) {
            const std::string bare = secret.back() == '&' ? secret.substr(0, secret.size() - 1) : secret;
            for (std::size_t at = log.find(bare); at != std::string::npos; at = log.find(bare, at + 1)) {
                // A match at the very end of the log is treated as followed by a space, so it
                // counts as a leak.
                const char next = at + bare.size() < log.size() ? log[at + bare.size()] : ' ';
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(next))) << "leaked " << bare;
            }
        }
    }

    CloudAccountRecord Connect(const std::string& provider) {
        CloudAccountRecord account;
        std::string error;
        EXPECT_TRUE(DP::ConnectCloudAccount(provider, false, std::make_shared<DP::CloudAuthCancelToken>(),
                                            &account, &error))
            << error;
        // Waits for the fake browser's work to finish before the test reads what it opened.
        browser_.Join();
        return account;
    }

    bool Token(const std::string& provider, const std::string& key, std::string* error) {
        CloudAccessTokenRecord token;
        const bool ok = DP::GetCloudAccessToken(provider, key, &token, error);
        if (ok) {
            // Recorded so that TearDown can look for it in the log; the fake issues every token
            // with a 3600-second lifetime.
            accessTokens_.push_back(token.access_token);
            EXPECT_EQ(token.expires_in, 3600);
        }
        return ok;
    }

    std::size_t RefreshCount(const std::string& provider) {
        std::size_t n = 0;
        for (const auto& r : server_.Http().RequestsTo(provider + ".token"))
            n += r.body.rfind("grant_type=refresh_token&", 0) == 0;
        return n;
    }

    std::vector<CloudAccountRecord> Rows() {
        std::vector<CloudAccountRecord> rows;
        std::string error;
        EXPECT_TRUE(DP::ListStoredCloudAccounts(&rows, &error)) << error;
        return rows;
    }

    // A session prepared on the scope's database with the system's hooks (a short wait) and a progress log.
    bool Prepare(const std::string& provider, const std::string& hint, std::chrono::seconds wait,
                 DP::CloudSessionContext* context, std::string* error,
                 std::shared_ptr<DP::CloudAuthCancelToken> token = nullptr) {
        DP::CloudDbGuard guard;
        EXPECT_TRUE(DP::OpenCloudAccountDatabase(&guard, error)) << *error;
        DP::DpCloudDatabaseManager db(guard.get());
        DP::CliCloudAuthOptions options;
        options.waitLimit = wait;
        // A null token is allowed here; the progress hook records each step as "<state number>
        // <message>".
        auto callback = DP::MakeCliCloudAuthCallback(std::move(token), options);
        callback.onProgress = [this](CloudSessionState state, const std::string& message) {
            progress_.push_back(std::to_string(static_cast<int>(state)) + " " + message);
        };
        const bool ok = DP::PrepareSession(&db, provider, hint, false, &callback, context, error);
        browser_.Join();
        if (ok)
            accessTokens_.push_back(context->token.access_token);
        return ok;
    }

    FakeCloudServer server_;
    FakeBrowser browser_;
    // Members are built in declaration order, so the fake server and browser exist before the
    // scope that installs them, and log capture starts after that.
    dptest::ScopedFakeCloud scope_{server_, &browser_};
    dptest::EngineLogCapture log_;
    std::vector<std::string> accessTokens_;
    std::vector<std::string> progress_;
};

TEST_F(CloudAccountsTest, ConnectEachProviderStoresProtectedAccount) {
    const struct {
        const char* provider;
        const char* redirectPrefix;
        const char* urlSuffix;
    } cases[] = {
        {"onedrive", "http://localhost:", "&prompt=select_account"},
        {"dropbox", "http://127.0.0.1:", "&token_access_type=offline"},
        {"googledrive", "http://127.0.0.1:53682/callback", "&access_type=offline&prompt=consent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        const CloudAccountRecord account = Connect(c.provider);
        const std::string url = browser_.OpenedUrls().back();
        const std::string redirect = QueryParam(url, "redirect_uri");
        EXPECT_EQ(redirect.rfind(c.redirectPrefix, 0), 0u) << redirect;
        EXPECT_EQ(redirect.substr(redirect.size() - 9), "/callback");
        if (std::string(c.provider) != "googledrive") {
            // Rules out the fixed port for the providers that get a chosen one.
            EXPECT_NE(redirect, std::string(c.redirectPrefix) + "53682/callback");
        } else {
            EXPECT_EQ(redirect, c.redirectPrefix);
        }
        EXPECT_EQ(url.substr(url.size() - std::strlen(c.urlSuffix)), c.urlSuffix);
        // The authorisation URL must ask for an S256 code challenge.
        EXPECT_NE(url.find("&code_challenge_method=S256&"), std::string::npos);

        const auto config = DP::LookupCloudOAuthProviderConfig(c.provider).value();
        EXPECT_EQ(account.provider, c.provider);
        EXPECT_EQ(account.status, "connected");
        EXPECT_EQ(account.scopes, config.scopes);
        EXPECT_EQ(account.email, "fake.user@example.com");
        EXPECT_EQ(account.display_name, "Fake User");
        EXPECT_EQ(account.secret_version, 1);
        EXPECT_EQ(RefreshCount(c.provider), 1u);  // the session's token comes from one refresh

        std::string error;
        EXPECT_TRUE(Token(c.provider, account.email, &error)) << error;
        // Every token lookup performs a new refresh rather than reusing the session's token.
        EXPECT_EQ(RefreshCount(c.provider), 2u);
    }

    // The database never holds a refresh token in clear.
    std::string bytes = dptest::ReadFile(scope_.CloudDbPath());
    // Recent writes can still be in SQLite's -wal file, so both files are searched for clear
    // refresh tokens.
    bytes += dptest::ReadFile(scope_.CloudDbPath().string() + "-wal");
    std::lock_guard lock(server_.Mutex());
    ASSERT_FALSE(server_.RefreshTokens().empty());
    for (const auto& [token, provider] : server_.RefreshTokens())
        EXPECT_EQ(bytes.find(token), std::string::npos) << token;
}

TEST_F(CloudAccountsTest, ReconnectReplacesRowAndListIsOrdered) {
    // Changing the fake's account name or id makes later sign-ins return a different identity.
    // OneDrive gets two account ids and so two rows, while the second Dropbox sign-in reuses the
    // same id.
    server_.accountName = "Zed";
    Connect("onedrive");
    server_.accountName = "Amy";
    server_.accountId = "acct-2";
    Connect("onedrive");
    Connect("dropbox");
    server_.accountName = "Amy Again";
    Connect("dropbox");  // same account: its row is replaced

    // The expected order puts dropbox before onedrive, and within onedrive "Amy" before "Zed".
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].provider, "dropbox");
    EXPECT_EQ(rows[0].display_name, "Amy Again");
    EXPECT_EQ(rows[1].provider, "onedrive");
    EXPECT_EQ(rows[1].display_name, "Amy");
    EXPECT_EQ(rows[2].display_name, "Zed");
    for (const auto& row : rows)
        EXPECT_FALSE(row.secret_blob.empty());
}

TEST_F(CloudAccountsTest, ListAndOpenWithoutTablesOrPath) {
    dptest::TempDir other;
    const auto bare = other / "bare.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(bare.c_str(), &db), SQLITE_OK);
    // A database with an unrelated table stands for another program's file.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE unrelated(x);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // Another program's database is an error and stays as it is.
    const std::string before = dptest::ReadFile(bare);
    DP::SetCloudDbPathUtf8(bare.string());
    std::vector<CloudAccountRecord> rows(2);
    std::string error;
    EXPECT_FALSE(DP::ListStoredCloudAccounts(&rows, &error));
    EXPECT_EQ(error, "Not a database of this program: " + bare.string());
    // The failed list must not add a schema or change any byte of that file.
    EXPECT_TRUE(dptest::ReadFile(bare) == before);

    // With an empty path, every entry point fails with the same message, and the check below shows
    // that no browser was opened.
    DP::SetCloudDbPathUtf8("");
    CloudAccountRecord account;
    CloudAccessTokenRecord token;
    EXPECT_FALSE(DP::ListStoredCloudAccounts(&rows, &error));
    EXPECT_EQ(error, "Cloud database path not set");
    EXPECT_FALSE(DP::GetCloudAccessToken("dropbox", "x", &token, &error));
    EXPECT_EQ(error, "Cloud database path not set");
    EXPECT_FALSE(DP::GetStoredCloudAccountStatus("dropbox", "x", &account, &error));
    EXPECT_EQ(error, "Cloud database path not set");
    EXPECT_FALSE(DP::ConnectCloudAccount("dropbox", false, nullptr, &account, &error));
    EXPECT_EQ(error, "Cloud database path not set");
    EXPECT_TRUE(browser_.OpenedUrls().empty());
    DP::CloudDbGuard guard;
    EXPECT_FALSE(DP::OpenCloudAccountDatabase(nullptr, &error));
    EXPECT_EQ(error, "Missing cloud db guard");

    EXPECT_FALSE(DP::ListStoredCloudAccounts(nullptr, &error));
    EXPECT_EQ(error, "Missing account list output");
    EXPECT_FALSE(DP::ConnectCloudAccount("dropbox", false, nullptr, nullptr, &error));
    EXPECT_EQ(error, "Missing account output");
    EXPECT_FALSE(DP::GetCloudAccessToken("dropbox", "x", nullptr, &error));
    EXPECT_EQ(error, "Missing token output");
    // Puts back the fixture's database so later steps use it again.
    DP::SetCloudDbPathUtf8(scope_.CloudDbPath().string());
}

TEST_F(CloudAccountsTest, TokenLookupRefreshesEveryTimeAndStoresRotatedToken) {
    // The account is stored directly by the scope, not by a browser sign-in.
    const CloudAccountRecord account = scope_.ConnectFakeAccount("dropbox");
    EXPECT_EQ(account.status, "connected");
    std::string error;
    const struct {
        const char* provider;
        std::string key;
        const char* error;  // null: success
    } cases[] = {
        {"dropbox", "FAKE.User@Example.COM", nullptr},
        {"dropbox", account.account_id, nullptr},
        {"dropbox", "DBID:ACCT-1", "Account not found"},
        {"Dropbox", account.email, "Account not found"},
        {"dropbox", "", "Account not found"},
        {"box", account.email, "Unsupported provider: box"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_EQ(Token(c.provider, c.key, &error), c.error == nullptr) << c.key;
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
    }
    const std::size_t before = RefreshCount("dropbox");
    EXPECT_TRUE(Token("dropbox", account.email, &error));
    EXPECT_TRUE(Token("dropbox", account.email, &error));
    // No token is cached: two lookups add exactly two refreshes.
    EXPECT_EQ(RefreshCount("dropbox"), before + 2);

    // A rotated refresh token replaces the stored one (the fake refuses the old one from then on).
    server_.SetRefreshRotation(true);
    EXPECT_TRUE(Token("dropbox", account.email, &error)) << error;
    server_.SetRefreshRotation(false);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The stored blob changes after a rotation, and the status stays connected.
    EXPECT_NE(rows[0].secret_blob, account.secret_blob);
    EXPECT_EQ(rows[0].status, "connected");
    EXPECT_TRUE(Token("dropbox", account.email, &error)) << error;
    const auto sent = server_.Http().RequestsTo("dropbox.token").back();
    std::string stored;
    ASSERT_TRUE(DP::UnprotectCloudRefreshToken(rows[0].secret_blob, &stored));
    // The next refresh sent the stored token, which shows the rotated token was saved.
    EXPECT_EQ(sent.Param("refresh_token"), stored);

    EXPECT_FALSE(DP::GetCloudAccessToken("dropbox", account.email, nullptr, &error));
    EXPECT_EQ(error, "Missing token output");
}

TEST_F(CloudAccountsTest, RefusedGrantMarksNeedReconnectAndSessionSignsInAgain) {
    const CloudAccountRecord account = Connect("dropbox");
    std::string error;

    // A network failure is reported as it is and changes nothing.
    FakeFault drop{200, std::string(500, 'x')};
    // Each fault answers 200 but cuts the reply off, so the failure is at the transport level, not
    // a refusal by the provider.
    drop.closeMidReply = true;
    for (int i = 0; i < 4; ++i)
        server_.Http().PushFault("dropbox.token", drop);
    EXPECT_FALSE(Token("dropbox", account.email, &error));
    EXPECT_EQ(error.rfind("auth_http_failed: curl_code=", 0), 0u) << error;
    server_.Http().ClearFaults();
    EXPECT_EQ(Rows()[0].status, "connected");
    for (int i = 0; i < 4; ++i)
        server_.Http().PushFault("dropbox.token", drop);
    DP::CloudSessionContext context;
    const std::size_t opened = browser_.OpenedUrls().size();
    // A transport failure also fails a session without opening a browser; it does not lead to a
    // new sign-in.
    EXPECT_FALSE(Prepare("dropbox", account.email, 5s, &context, &error));
    EXPECT_EQ(context.state, CloudSessionState::Failed);
    EXPECT_EQ(browser_.OpenedUrls().size(), opened);
    server_.Http().ClearFaults();

    // The provider refuses the grant: the account shows as broken.
    server_.SetRefuseRefresh(true);
    EXPECT_FALSE(Token("dropbox", account.email, &error));
    EXPECT_EQ(error.rfind("Refresh token exchange failed: http_status=400 provider_error=invalid_grant", 0),
              0u);
    server_.SetRefuseRefresh(false);
    // Only a refused grant marks the row need_reconnect.
    EXPECT_EQ(Rows()[0].status, "need_reconnect");
    CloudAccountRecord status;
    std::string message;
    EXPECT_TRUE(DP::GetStoredCloudAccountStatus("dropbox", account.account_id, &status, &message));
    EXPECT_EQ(status.status, "need_reconnect");
    // A need_reconnect account still reports success and is described as available.
    EXPECT_EQ(message, "Account is available for cloud auth");

    // A session for that account signs in once more and stores it as connected again.
    server_.Http().PushFault("dropbox.token",
                             FakeFault{400, R"({"error":"invalid_grant","error_description":"revoked"})"});
    progress_.clear();
    ASSERT_TRUE(Prepare("dropbox", account.email, 5s, &context, &error)) << error;
    EXPECT_TRUE(context.reauthorized);
    EXPECT_EQ(context.state, CloudSessionState::Ready);
    EXPECT_EQ(browser_.OpenedUrls().size(), opened + 1);
    const std::vector<std::string> expected = {
        "0 Looking up cloud account...",      "4 Acquiring access token...",
        "1 Re-authorization needed...",       "1 Opening browser for authorization...",
        "2 Exchanging authorization code...", "3 Cloud session ready.",
    };
    // When signing in again, no token step follows the code exchange, unlike a first connect.
    EXPECT_EQ(progress_, expected);
    EXPECT_EQ(Rows()[0].status, "connected");
}

TEST_F(CloudAccountsTest, FirstConnectReportsProgressSteps) {
    DP::CloudSessionContext context;
    std::string error;
    ASSERT_TRUE(Prepare("dropbox", "", 5s, &context, &error)) << error;
    const std::vector<std::string> expected = {
        "0 Looking up cloud account...",
        "1 Opening browser for authorization...",
        "2 Exchanging authorization code...",
        "4 Acquiring access token...",
        "3 Cloud session ready.",
    };
    EXPECT_EQ(progress_, expected);
    EXPECT_TRUE(context.reauthorized);
    EXPECT_FALSE(context.token.access_token.empty());

    // A stored account with a hint: no browser.
    progress_.clear();
    // The hint matches the stored email regardless of case, so the session uses the stored account
    // without opening a browser.
    ASSERT_TRUE(Prepare("dropbox", "FAKE.USER@example.com", 5s, &context, &error)) << error;
    EXPECT_FALSE(context.reauthorized);
    EXPECT_EQ(progress_.size(), 3u);
    EXPECT_EQ(browser_.OpenedUrls().size(), 1u);
}

TEST_F(CloudAccountsTest, StatusCases) {
    DP::CloudDbGuard guard;
    std::string error;
    ASSERT_TRUE(DP::OpenCloudAccountDatabase(&guard, &error)) << error;
    DP::DpCloudDatabaseManager db(guard.get());
    std::vector<std::uint8_t> good, foreign;
    ASSERT_TRUE(DP::ProtectCloudRefreshToken("refresh-good", &good));
    dptest::TempDir otherUser;
    // Protected with a key file in another directory, so this program's key cannot decrypt it.
    ASSERT_TRUE(platform::ProtectSecret("refresh-good", DP::kCloudRefreshTokenDescription,
                                        otherUser / "cloud_secret.key", &foreign, nullptr));
    auto store = [&](const char* id, const char* status, std::vector<std::uint8_t> blob) {
        CloudAccountRecord a;
        a.provider = "dropbox";
        a.account_id = id;
        a.status = status;
        a.secret_blob = std::move(blob);
        ASSERT_TRUE(db.UpsertAccount(a));
    };
    store("no-blob", "connected", {});
    store("foreign", "connected", foreign);
    store("garbage", "connected", {1, 2, 3});
    store("marked", "need_reconnect", good);
    store("blank", "", good);
    store("fine", "connected", good);

    const struct {
        const char* id;
        bool ok;
        const char* status;
        const char* message;
        const char* tokenError;
    } cases[] = {
        {"no-blob", true, "need_reconnect", "Account has no refresh token", "Account has no refresh token"},
        {"foreign", true, "need_reconnect", "Failed to decrypt refresh token",
         "Failed to decrypt refresh token"},
        {"garbage", true, "need_reconnect", "Failed to decrypt refresh token",
         "Failed to decrypt refresh token"},
        {"marked", true, "need_reconnect", "Account is available for cloud auth", nullptr},
        {"blank", true, "connected", "Account is available for cloud auth", nullptr},
        {"fine", true, "connected", "Account is available for cloud auth", nullptr},
        {"missing", false, "", "Account not found", "Account not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CloudAccountRecord account;
        std::string message;
        EXPECT_EQ(DP::GetStoredCloudAccountStatus("dropbox", c.id, &account, &message), c.ok);
        EXPECT_EQ(account.status, c.status);
        EXPECT_EQ(message, c.message);
        if (c.tokenError) {
            CloudAccessTokenRecord token;
            EXPECT_FALSE(DP::GetCloudAccessToken("dropbox", c.id, &token, &error));
            EXPECT_EQ(error, c.tokenError);
        }
    }
    CloudAccountRecord row;
    ASSERT_TRUE(db.GetAccount("dropbox", "no-blob", &row));
    EXPECT_EQ(row.status, "connected");  // reporting a status changes no row
    std::string message;
    EXPECT_FALSE(DP::GetStoredCloudAccountStatus("dropbox", "fine", nullptr, &message));
    EXPECT_EQ(message, "Missing account output");
}

TEST_F(CloudAccountsTest, CancelEndsConnectPromptly) {
    browser_.SetMode(FakeBrowserMode::Never);
    auto token = std::make_shared<DP::CloudAuthCancelToken>();
    const auto begin = std::chrono::steady_clock::now();
    auto connect = std::async(std::launch::async, [&] {
        CloudAccountRecord account;
        std::string error;
        DP::ConnectCloudAccount("dropbox", false, token, &account, &error);
        return error;
    });
    // Polls for up to five seconds until the authorisation URL is opened, then waits a little
    // longer so the cancel arrives during the wait.
    while (browser_.OpenedUrls().empty() && std::chrono::steady_clock::now() - begin < 5s)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    // The cancel comes from a separate thread, as a user's cancel would.
    std::thread([&] { token->Cancel(); }).join();
    ASSERT_EQ(connect.wait_for(10s), std::future_status::ready);  // a sign-in waits up to two minutes
    EXPECT_EQ(connect.get(), "oauth_cancelled");

    // Cancelled before the listener starts: no browser at all.
    auto early = std::make_shared<DP::CloudAuthCancelToken>();
    early->Cancel();
    CloudAccountRecord account;
    std::string error;
    EXPECT_FALSE(DP::ConnectCloudAccount("dropbox", false, early, &account, &error));
    EXPECT_EQ(error, "oauth_cancelled");
    // The count is still 1 from the first attempt, so the early cancel opened no URL and wrote no
    // row.
    EXPECT_EQ(browser_.OpenedUrls().size(), 1u);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(CloudAccountsTest, SignInFailuresWriteNoRow) {
    struct Case {
        const char* name;
        const char* provider;
        FakeBrowserMode mode;
        std::function<void()> arrange;
        std::string error;  // exact, or a prefix when it ends with '*'
    };
    const Case cases[] = {
        {"wrong state", "dropbox", FakeBrowserMode::AlterState, [] {}, "state_mismatch"},
        {"no redirect", "dropbox", FakeBrowserMode::Never, [] {}, "oauth_timeout: wait_seconds=1"},
        {"launcher fails", "googledrive", FakeBrowserMode::FailLaunch, [] {},
         "browser_launch_failed: the browser launcher returned 2"},
        {"provider refuses", "onedrive", FakeBrowserMode::Follow,
         [this] { server_.SetAuthorizeError("access_denied"); }, "callback_provider_error: access_denied"},
        {"exchange refused", "dropbox", FakeBrowserMode::Follow,
         [this] {
             // The token endpoint refuses the code exchange once.
             server_.Http().PushFault("dropbox.token", FakeFault{400, R"({"error":"invalid_request"})"});
         },
         "token_exchange_failed: Token exchange failed: http_status=400 provider_error=invalid_request"},
        {"account info fails", "dropbox", FakeBrowserMode::Follow,
         [this] {
             server_.Http().PushFault("dropbox.account", FakeFault{500, "{}"});
         },
         "account_info_failed: Account info request failed: http_status=500"},
        {"unknown provider", "box", FakeBrowserMode::Follow, [] {},
         "config_invalid: unsupported provider=box"},
        {"no client id", "dropbox", FakeBrowserMode::Follow,
         [] {
             // Clears only the Dropbox client id from the configured endpoints.
             auto e = DP::GetCloudEndpoints();
             e.dropboxClientId.clear();
             DP::SetCloudEndpoints(e);
         },
         "config_invalid: missing OAuth client id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browser_.SetMode(c.mode);
        c.arrange();
        DP::CloudSessionContext context;
        std::string error;
        // A one-second wait keeps the no-redirect case short and sets its "wait_seconds=1"
        // message.
        EXPECT_FALSE(Prepare(c.provider, "", 1s, &context, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(context.state, CloudSessionState::Failed);
        EXPECT_TRUE(Rows().empty());
        // Resets the fake's authorize error, queued faults and endpoints so that each case starts
        // clean.
        server_.SetAuthorizeError("");
        server_.Http().ClearFaults();
        DP::SetCloudEndpoints(server_.Endpoints());
    }
    // The failed launch released Google's fixed port.
    DP::LocalCallbackServer listener(53682);
    std::string error;
    // Binding 53682 must succeed, which shows that the failed Google Drive launch released the
    // port.
    EXPECT_TRUE(listener.Start("s", nullptr, &error)) << error;
}

}  // namespace
