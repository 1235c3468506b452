/*
 * Tests the command-line OAuth redirect callback: the host and port chosen for each provider,
 * preparing a loopback redirect listener, and authorising by launching a browser and waiting for
 * the redirect. A browser is simulated by a launcher that, on a detached thread, sends one GET
 * with a chosen query to the listener's port shortly after it is called. onPrepareRedirect has to
 * run before onAuthorize. The cancel token, the wait limit, the launcher's return code and the
 * addressPrinted option decide which error string comes back. Most tests then check that the port
 * no longer answers, which shows the listener was stopped.
 */
#include "cloud/cli_cloud_auth_callback.h"

#include <chrono>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"

namespace {

using namespace std::chrono_literals;
using DP::CloudAuthCancelToken;

std::uint16_t PortOf(const std::string& uri) {
    const std::size_t colon = uri.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(uri.substr(colon + 1)));
}

// Sends one GET to the loopback listener behind the redirect URI (whatever host name it carries); true
// when a reply came back.
bool Visit(const std::string& redirectUri, const std::string& query) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(PortOf(redirectUri));
    // A refused connect means nothing listens on the port any more; the tests use this to show the
    // listener was released.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        return false;
    // The query is sent as is after /callback?, so each case controls which code, state and error
    // the listener sees.
    const std::string request = "GET /callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    char buf[256];
    // Only a reply of at least one byte counts; a close with no data (0) or an error (-1) both
    // give false.
    return ::recv(fd.get(), buf, sizeof(buf), 0) > 0;
}

// A browser that follows the redirect a moment after it was opened, with the given query.
DP::CliCloudAuthOptions BrowserAnswering(std::string* redirectUri, std::string query,
                                         std::chrono::seconds wait = 5s) {
    // The launcher copies *redirectUri only when it is called, so the URI filled in later by
    // onPrepareRedirect is the one visited.
    DP::CliCloudAuthOptions options;
    options.waitLimit = wait;
    options.launcher = [redirectUri, query](const std::string&) {
        // The thread is detached and delayed so that the launcher returns 0 at once and
        // onAuthorize is already waiting when the GET arrives.
        std::thread([uri = *redirectUri, query] {
            std::this_thread::sleep_for(20ms);
            Visit(uri, query);
        }).detach();
        return 0;
    };
    return options;
}

// Provider names are matched regardless of case; port 0 lets the system choose a free port, and
// any provider not listed gets the fixed 53682.
TEST(CliCloudAuthCallbackTest, RedirectPolicyPerProvider) {
    const struct {
        const char* provider;
        std::int32_t port;
        const char* host;
    } cases[] = {
        {"onedrive", 0, "localhost"}, {"OneDrive", 0, "localhost"},        {"dropbox", 0, "127.0.0.1"},
        {"DROPBOX", 0, "127.0.0.1"},  {"googledrive", 53682, "127.0.0.1"}, {"other", 53682, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        const auto policy = DP::ResolveCloudAuthRedirectPolicy(c.provider);
        EXPECT_EQ(policy.port, c.port) << c.provider;
        EXPECT_EQ(policy.host, c.host) << c.provider;
    }
    EXPECT_EQ(DP::BuildCloudAuthRedirectUri("http://127.0.0.1:4711/callback", "localhost"),
              "http://localhost:4711/callback");
    EXPECT_EQ(DP::BuildCloudAuthRedirectUri("http://localhost:1/callback", "x"),
              "http://localhost:1/callback");
    EXPECT_EQ(DP::BuildCloudAuthRedirectUri("https://127.0.0.1:1/callback", "x"),
              "https://127.0.0.1:1/callback");
}

TEST(CliCloudAuthCallbackTest, PreparedRedirectUsesPolicyHostAndFreePort) {
    for (const char* provider : {"ONEDRIVE", "dropbox"}) {
        // A callback built without a cancel token and without options has no progress hook.
        auto callback = DP::MakeCliCloudAuthCallback(nullptr);
        EXPECT_FALSE(callback.onProgress);
        std::string uri, error;
        ASSERT_TRUE(callback.onPrepareRedirect(provider, "ST", &uri, &error)) << error;
        // "ONEDRIVE" begins with 'O' and must use localhost; "dropbox" uses 127.0.0.1.
        const std::string host = provider[0] == 'O' ? "localhost" : "127.0.0.1";
        EXPECT_EQ(uri.rfind("http://" + host + ":", 0), 0u) << uri;
        EXPECT_EQ(uri.substr(uri.size() - 9), "/callback");
        // The policy asked for port 0, so a nonzero port shows that a real port was bound.
        EXPECT_NE(PortOf(uri), 0);
        EXPECT_FALSE(callback.onPrepareRedirect(provider, "ST", nullptr, &error));
        EXPECT_EQ(error, "Missing redirect URI output");
    }
}

TEST(CliCloudAuthCallbackTest, AuthorizeOutcomes) {
    struct Case {
        const char* name;
        std::string query;  // empty: the browser never follows the redirect
        bool ok;
        std::string codeOrError;
    };
    const Case cases[] = {
        {"code", "code=C1&state=ST", true, "C1"},
        {"provider error", "error=access_denied&state=ST", false, "callback_provider_error: access_denied"},
        {"no code", "state=ST", false, "callback_invalid: missing code"},
        {"wrong state", "code=C1&state=XX", false, "state_mismatch"},
        {"no redirect", "", false, "oauth_timeout: wait_seconds=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string uri;
        // A one-second wait keeps the no-redirect case short and sets the "wait_seconds=1" in its
        // timeout message.
        auto options = BrowserAnswering(&uri, c.query, 1s);
        if (c.query.empty())
            options.launcher = [](const std::string&) { return 0; };
        auto callback = DP::MakeCliCloudAuthCallback(std::make_shared<CloudAuthCancelToken>(), options);
        std::string error;
        // "ST" is the state the listener expects, so "state=XX" produces state_mismatch.
        ASSERT_TRUE(callback.onPrepareRedirect("dropbox", "ST", &uri, &error)) << error;
        std::string code;
        const bool ok = callback.onAuthorize("https://auth.invalid/authorize", uri, &code, &error);
        EXPECT_EQ(ok, c.ok);
        // On success the code is compared, and on failure the error.
        EXPECT_EQ(ok ? code : error, c.codeOrError);
        EXPECT_FALSE(Visit(uri, "code=late&state=ST"));  // the listener is stopped on every path
    }
}

TEST(CliCloudAuthCallbackTest, CancelEndsTheWaitAndEarlierSteps) {
    {  // during the wait
        auto token = std::make_shared<CloudAuthCancelToken>();
        DP::CliCloudAuthOptions options;
        options.waitLimit = 30s;
        options.launcher = [](const std::string&) { return 0; };
        auto callback = DP::MakeCliCloudAuthCallback(token, options);
        std::string uri, code, error;
        ASSERT_TRUE(callback.onPrepareRedirect("dropbox", "ST", &uri, &error));
        const auto begin = std::chrono::steady_clock::now();
        // onAuthorize blocks while it waits, so it runs on another thread and is cancelled from
        // this one after 100 ms.
        auto done = std::async(std::launch::async, [&] {
            return callback.onAuthorize("https://auth.invalid/", uri, &code, &error);
        });
        std::this_thread::sleep_for(100ms);
        token->Cancel();
        // The wait limit is 30 s; the bound leaves room for a loaded machine.
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(done.get());
        EXPECT_EQ(error, "oauth_cancelled");
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    }
    {  // before the listener starts, and between preparing and authorising
        auto token = std::make_shared<CloudAuthCancelToken>();
        auto callback = DP::MakeCliCloudAuthCallback(token, DP::CliCloudAuthOptions{});
        std::string uri, code, error;
        ASSERT_TRUE(callback.onPrepareRedirect("dropbox", "ST", &uri, &error));
        token->Cancel();
        EXPECT_FALSE(callback.onAuthorize("https://auth.invalid/", uri, &code, &error));
        EXPECT_EQ(error, "oauth_cancelled");
        // After the cancel, nothing listens on the prepared port.
        EXPECT_FALSE(Visit(uri, "code=C&state=ST"));
        // A cancelled token also refuses a new prepare and leaves its output string untouched.
        std::string uri2 = "unchanged";
        error.clear();
        EXPECT_FALSE(callback.onPrepareRedirect("dropbox", "ST", &uri2, &error));
        EXPECT_EQ(error, "oauth_cancelled");
        EXPECT_EQ(uri2, "unchanged");
    }
    {  // during the browser launch: the wait that follows ends at once
        auto token = std::make_shared<CloudAuthCancelToken>();
        DP::CliCloudAuthOptions options;
        options.waitLimit = 30s;
        // The launcher cancels the token itself, so the cancel lands between the launch and the
        // wait.
        options.launcher = [token](const std::string&) {
            token->Cancel();
            return 0;
        };
        auto callback = DP::MakeCliCloudAuthCallback(token, options);
        std::string uri, code, error;
        ASSERT_TRUE(callback.onPrepareRedirect("dropbox", "ST", &uri, &error));
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(callback.onAuthorize("https://auth.invalid/", uri, &code, &error));
        EXPECT_EQ(error, "oauth_cancelled");
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    }
}

TEST(CliCloudAuthCallbackTest, LauncherFailureAndUnpreparedListener) {
    std::string launchedUrl;
    DP::CliCloudAuthOptions options;
    options.launcher = [&](const std::string& url) {
        launchedUrl = url;
        return 2;
    };
    auto callback = DP::MakeCliCloudAuthCallback(std::make_shared<CloudAuthCancelToken>(), options);
    std::string uri, code, error;
    // Authorising without a prepared listener fails before the launcher is called.
    EXPECT_FALSE(callback.onAuthorize("https://auth.invalid/", uri, &code, &error));
    EXPECT_EQ(error, "callback_server_start_failed: server was not prepared");
    EXPECT_TRUE(launchedUrl.empty());

    ASSERT_TRUE(callback.onPrepareRedirect("dropbox", "ST", &uri, &error));
    // The launcher receives the authorisation URL verbatim, and a nonzero return becomes a failure
    // that quotes that return value.
    EXPECT_FALSE(callback.onAuthorize("https://auth.invalid/x?y=1", uri, &code, &error));
    EXPECT_EQ(error, "browser_launch_failed: the browser launcher returned 2");
    EXPECT_EQ(launchedUrl, "https://auth.invalid/x?y=1");
    EXPECT_FALSE(Visit(uri, "code=C&state=ST"));  // port released
}

TEST(CliCloudAuthCallbackTest, APrintedAddressStillSignsInWhenNoBrowserOpens) {
    DP::CliCloudAuthOptions options;
    options.launcher = [](const std::string&) { return 2; };
    // With the address printed, a launcher failure does not end sign-in; the listener still waits
    // for a visit.
    options.addressPrinted = true;
    options.waitLimit = 1s;
    auto callback = DP::MakeCliCloudAuthCallback(std::make_shared<CloudAuthCancelToken>(), options);
    std::string uri, code, error;
    ASSERT_TRUE(callback.onPrepareRedirect("dropbox", "ST", &uri, &error));
    // The user opens the printed address by hand while the listener waits.
    std::thread user([&] { Visit(uri, "code=C&state=ST"); });
    EXPECT_TRUE(callback.onAuthorize("https://auth.invalid/", uri, &code, &error)) << error;
    user.join();
    EXPECT_EQ(code, "C");

    // Nobody comes: the failure names the launcher's reason first.
    ASSERT_TRUE(callback.onPrepareRedirect("dropbox", "ST", &uri, &error));
    EXPECT_FALSE(callback.onAuthorize("https://auth.invalid/", uri, &code, &error));
    // The error puts the launcher failure first and then the printed-address timeout with the wait
    // limit in seconds.
    EXPECT_EQ(error,
              "browser_launch_failed: the browser launcher returned 2; no sign-in through the printed "
              "address within 1 s");
}

}  // namespace
