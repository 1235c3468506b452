/*
 * Exercises a loopback HTTP listener that receives an authorization redirect. Each test starts its
 * own server on an ephemeral port and speaks raw HTTP to it over plain sockets. It then reads the
 * outcome through WaitForCallback, which reports Received, Timeout, StateMismatch or Cancelled.
 * The helpers connect, send, half-close and read until the server closes, and a reply page is
 * classified by fixed phrases. The tests cover request parsing and decoding, state checks, idle
 * and split connections, read timeouts, cancellation from other threads, restart, port conflicts
 * and log redaction.
 */
#include "cloud/local_callback_server.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine_log_capture.h"
#include "platform/unique_fd.h"
#include "test_support.h"

namespace {

using DP::CallbackPayload;
using DP::CallbackWaitResult;
using DP::LocalCallbackServer;
using namespace std::chrono_literals;

std::uint16_t ListenerPortOf(const std::string& redirectUri) {
    const std::string prefix = "http://127.0.0.1:";
    EXPECT_EQ(redirectUri.rfind(prefix, 0), 0u) << redirectUri;
    return static_cast<std::uint16_t>(std::stoi(redirectUri.substr(prefix.size())));
}

// Makes a blocking connect to 127.0.0.1. A failed connect records a failure but still returns the
// descriptor. The UniqueFd owns the socket and closes it when it is dropped.
platform::UniqueFd Connect(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    return fd;
}

void SendText(int fd, const std::string& text) {
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE and ending the test
    // process. The send then returns -1 and the assertion fails instead. The ASSERT only leaves
    // this helper, not the calling test.
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Returns once recv reports an orderly close (0) or an error (-1). The call therefore blocks until
// the server closes the connection, so every caller depends on the server closing after its reply
// or on its read timeout.
std::string ReadUntilClosed(int fd) {
    std::string reply;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return reply;
        reply.append(buf, static_cast<std::size_t>(n));
    }
}

// One request on its own connection; the write side is shut so that a request without a blank line
// still reaches the listener. Returns the reply.
std::string Exchange(std::uint16_t port, const std::string& request) {
    auto fd = Connect(port);
    SendText(fd.get(), request);
    ::shutdown(fd.get(), SHUT_WR);
    return ReadUntilClosed(fd.get());
}

// Matches on a fixed phrase, so a reply counts as a success page whatever else it contains.
bool IsSuccessPage(const std::string& reply) {
    return reply.find("Authorization Successful") != std::string::npos;
}
// Both phrases are required, so a page that has only the failure title does not count as a failure
// page.
bool IsFailurePage(const std::string& reply) {
    return reply.find("Authorization Failed") != std::string::npos &&
           reply.find("Authorization request was not accepted.") != std::string::npos;
}

// The server is held by pointer so the bundle can be returned by value. The port stays 0 until
// StartServer parses it from the redirect URI.
struct Started {
    std::unique_ptr<LocalCallbackServer> server;
    std::uint16_t port = 0;
};

Started StartServer(const std::string& expectedState) {
    Started s;
    // Port 0 asks the system for a free ephemeral port; the chosen port is reported back only
    // through the redirect URI.
    s.server = std::make_unique<LocalCallbackServer>(0);
    std::string uri, error;
    EXPECT_TRUE(s.server->Start(expectedState, &uri, &error)) << error;
    // The suffix "/callback" has 9 characters, hence the offset taken from the end of the URI.
    EXPECT_EQ(uri.substr(uri.size() - 9), "/callback");
    s.port = ListenerPortOf(uri);
    EXPECT_NE(s.port, 0);
    return s;
}

// Every case gets a fresh server, and every reply is checked to be 200 OK. A reply ends with
// Connection: close, has no Content-Length and carries an inline image, whether or not the request
// was accepted. Only the payload, read through WaitForCallback, tells an accepted request from a
// rejected one.
TEST(LocalCallbackServerTest, RequestTableGivesPageAndPayload) {
    struct Case {
        const char* name;
        std::string expectedState;
        std::string request;
        bool accepted;
        bool successPage;
        std::string code, state, error, folderId, folderName;
    };
    // Supplies the protocol version and the blank line ending the headers; the "malformed line"
    // case leaves both out.
    const std::string tail = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // In "decoding", the later duplicate code wins and '+' becomes a space. folderId is decoded
    // once ("x%2F") and folderName twice ("x/"). In "plus and escape", %2B stays a literal plus,
    // and a bare key or a key without '=' leaves its field empty.
    const Case cases[] = {
        {"code", "S", "GET /callback?code=abc&state=S" + tail, true, true, "abc", "S", "", "", ""},
        {"provider error", "S", "GET /callback?error=access_denied&state=S" + tail, true, false, "", "S",
         "callback_provider_error: access_denied", "", ""},
        {"missing code", "S", "GET /callback?state=S" + tail, true, false, "", "S",
         "callback_invalid: missing code", "", ""},
        {"favicon", "S", "GET /favicon.ico" + tail, false, false},
        {"post", "S", "POST /callback?code=x&state=S" + tail, false, false},
        {"no query", "S", "GET /callback" + tail, false, false},
        {"malformed line", "S", "GET /callback?code=x&state=S", false, false},
        {"path is case-sensitive", "S", "GET /Callback?code=x&state=S" + tail, false, false},
        {"decoding", "S",
         "GET /callback?code=a%2Bb&state=S&folderId=x%252F&folderName=x%252F&code=a+b" + tail, true, true,
         "a b", "S", "", "x%2F", "x/"},
        {"plus and escape", "S", "GET /callback?state=S&code=a%2Bb&junk&folderName" + tail, true, true, "a+b",
         "S", "", "", ""},
        {"no expected state accepts none", "", "GET /callback?code=c1" + tail, true, true, "c1", "", "", "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = StartServer(c.expectedState);
        const std::string reply = Exchange(s.port, c.request);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_NE(reply.find("Content-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"),
                  std::string::npos);
        EXPECT_EQ(reply.find("Content-Length"), std::string::npos);
        EXPECT_EQ(IsSuccessPage(reply), c.successPage);
        EXPECT_EQ(IsFailurePage(reply), !c.successPage);
        EXPECT_NE(reply.find("data:image/png;base64,iVBORw0KGgo"), std::string::npos);

        CallbackPayload payload;
        // Rejected cases wait 0 s, so the check returns at once with Timeout instead of holding
        // the loop.
        const auto result = s.server->WaitForCallback(&payload, c.accepted ? 5s : 0s);
        if (!c.accepted) {
            EXPECT_EQ(result, CallbackWaitResult::Timeout);
            EXPECT_FALSE(payload.received);
            continue;
        }
        ASSERT_EQ(result, CallbackWaitResult::Received);
        EXPECT_TRUE(payload.received);
        EXPECT_EQ(payload.code, c.code);
        EXPECT_EQ(payload.state, c.state);
        EXPECT_EQ(payload.error, c.error);
        EXPECT_EQ(payload.folderId, c.folderId);
        EXPECT_EQ(payload.folderName, c.folderName);
        // Further waits keep answering with the same payload.
        CallbackPayload again;
        EXPECT_EQ(s.server->WaitForCallback(&again, 0s), CallbackWaitResult::Received);
        EXPECT_EQ(again.code, c.code);
    }
}

// A wrong state gets the failure page at once, yet the wait runs to its deadline before reporting
// StateMismatch. It sets error and leaves the caller's code field untouched. The 900 ms bound
// leaves timer slack under the 1 s deadline.
TEST(LocalCallbackServerTest, WrongStateFailsAtDeadlineButRightStateStillWins) {
    {
        auto s = StartServer("S");
        EXPECT_TRUE(IsFailurePage(Exchange(s.port, "GET /callback?code=abc&state=T HTTP/1.1\r\n\r\n")));
        CallbackPayload payload;
        payload.code = "kept";
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(s.server->WaitForCallback(&payload, 1s), CallbackWaitResult::StateMismatch);
        EXPECT_GE(std::chrono::steady_clock::now() - begin, 900ms);
        EXPECT_EQ(payload.error, "state_mismatch");
        EXPECT_EQ(payload.code, "kept");
    }
    {
        // "SS" only begins with the expected "S", so the state comparison must be exact. A later
        // request with the right state still produces Received with no error.
        auto s = StartServer("S");
        EXPECT_TRUE(IsFailurePage(Exchange(s.port, "GET /callback?code=abc&state=SS HTTP/1.1\r\n\r\n")));
        EXPECT_TRUE(IsSuccessPage(Exchange(s.port, "GET /callback?code=good&state=S HTTP/1.1\r\n\r\n")));
        CallbackPayload payload;
        EXPECT_EQ(s.server->WaitForCallback(&payload, 5s), CallbackWaitResult::Received);
        EXPECT_EQ(payload.code, "good");
        EXPECT_EQ(payload.error, "");
    }
}

// An idle connection opened first must not hold up a later one. A request split across two sends
// 100 ms apart must be joined into a single request line. idle stays open until the test ends.
TEST(LocalCallbackServerTest, IdleConnectionDoesNotBlockLaterCallback) {
    auto s = StartServer("S");
    auto idle = Connect(s.port);  // a browser's spare connection that never sends
    auto partial = Connect(s.port);
    SendText(partial.get(), "GET /callback?code=ab");  // the first piece of a split request
    std::this_thread::sleep_for(100ms);
    SendText(partial.get(), "c&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(IsSuccessPage(ReadUntilClosed(partial.get())));
    CallbackPayload payload;
    ASSERT_EQ(s.server->WaitForCallback(&payload, 3s), CallbackWaitResult::Received);
    EXPECT_EQ(payload.code, "abc");
}

TEST(LocalCallbackServerTest, ReadTimeoutClosesSilentConnection) {
    LocalCallbackServer server(0);
    // Shortens the per-connection read limit so that a silent client is dropped within the test's
    // patience; it must be set before Start.
    server.SetReadTimeoutForTest(200ms);
    std::string uri;
    ASSERT_TRUE(server.Start("S", &uri, nullptr));
    auto idle = Connect(ListenerPortOf(uri));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadUntilClosed(idle.get()), "");  // closed without a reply
    // 4 s lies between the 200 ms limit and the 5 s default named in the message, so the bound
    // shows which limit closed the connection.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 4s) << "the 200 ms limit, not the default 5 s";
}

// Each variant ends a 30 s wait from another thread: Cancel, Stop, or two Stops racing each other.
// The waiter lambda captures s by reference, and s outlives the future because get is called
// before the iteration ends.
TEST(LocalCallbackServerTest, CancelAndStopFromOtherThreadsEndLongWait) {
    enum class How { Cancel, Stop, TwoStops };
    for (How how : {How::Cancel, How::Stop, How::TwoStops}) {
        SCOPED_TRACE(static_cast<int>(how));
        auto s = StartServer("S");
        const auto begin = std::chrono::steady_clock::now();
        auto waiter = std::async(std::launch::async, [&] {
            CallbackPayload payload;
            return s.server->WaitForCallback(&payload, 30s);
        });
        // The 50 ms pause lets the waiter reach its wait first. If the cancel lands earlier, the
        // wait still reports Cancelled, as the final check requires.
        std::this_thread::sleep_for(50ms);
        if (how == How::Cancel) {
            std::thread([&] { s.server->Cancel(); }).join();
        } else if (how == How::Stop) {
            std::thread([&] { s.server->Stop(); }).join();
        } else {
            std::thread a([&] { s.server->Stop(); });
            std::thread b([&] { s.server->Stop(); });
            a.join();
            b.join();
        }
        // The wait is 30 s; the bound leaves room for a loaded machine.
        ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiter.get(), CallbackWaitResult::Cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
        // A cancelled listener keeps refusing waits until it is started again.
        CallbackPayload payload;
        EXPECT_EQ(s.server->WaitForCallback(&payload, 1s), CallbackWaitResult::Cancelled);
    }
}

TEST(LocalCallbackServerTest, LifecycleEdges) {
    LocalCallbackServer server(0);
    CallbackPayload payload;
    // Before any Start, a wait reports Cancelled at once instead of sleeping for the timeout. Stop
    // and Cancel on a server that never started are expected to be harmless.
    EXPECT_EQ(server.WaitForCallback(&payload, 1s), CallbackWaitResult::Cancelled);  // never started
    server.Stop();
    server.Cancel();
    std::string uri;
    ASSERT_TRUE(server.Start("S", &uri, nullptr));
    // A null payload is refused as Cancelled even on a running server. A zero or negative timeout
    // returns Timeout without blocking.
    EXPECT_EQ(server.WaitForCallback(nullptr, 1s), CallbackWaitResult::Cancelled);
    EXPECT_EQ(server.WaitForCallback(&payload, 0s), CallbackWaitResult::Timeout);
    EXPECT_EQ(server.WaitForCallback(&payload, -5s), CallbackWaitResult::Timeout);
    // Starting again replaces the listener, and the cancel of the old one does not carry over.
    server.Cancel();
    std::string uri2;
    ASSERT_TRUE(server.Start("S2", &uri2, nullptr));
    EXPECT_TRUE(IsSuccessPage(Exchange(ListenerPortOf(uri2), "GET /callback?code=z&state=S2 HTTP/1.1\r\n\r\n")));
    EXPECT_EQ(server.WaitForCallback(&payload, 5s), CallbackWaitResult::Received);
    server.Stop();
    server.Stop();
}

// Binding a fixed port that another listener holds must fail. The error text overwrites the
// earlier "old" and embeds the errno value EADDRINUSE and the requested port. After the failed
// Start, waits report Cancelled.
TEST(LocalCallbackServerTest, BusyFixedPortFailsWithBindError) {
    LocalCallbackServer first(0);
    std::string uri;
    ASSERT_TRUE(first.Start(&uri, nullptr));
    const auto port = ListenerPortOf(uri);
    LocalCallbackServer second(port);
    std::string error = "old";
    EXPECT_FALSE(second.Start("S", &uri, &error));
    EXPECT_EQ(error, "local_server_bind_failed: wsa_error=" + std::to_string(EADDRINUSE) +
                         " host=127.0.0.1 requested_port=" + std::to_string(port));
    CallbackPayload payload;
    EXPECT_EQ(second.WaitForCallback(&payload, 0s), CallbackWaitResult::Cancelled);

    // Once the first listener stops, the same fixed port binds again right away, also after a served
    // connection left it in TIME_WAIT.
    EXPECT_TRUE(IsFailurePage(Exchange(port, "GET / HTTP/1.1\r\n\r\n")));
    first.Stop();
    EXPECT_TRUE(second.Start("S", &uri, &error)) << error;
    EXPECT_EQ(ListenerPortOf(uri), port);
}

// Values of code, state, access_token and refresh_token become "<redacted>". A value ends at '&',
// '#', whitespace or CR, so an empty value and each repeated key are also replaced. Other
// parameters and request lines without these keys pass through unchanged.
TEST(LocalCallbackServerTest, RedactionOfRequestLines) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"GET /callback?code=abc&state=xyz&scope=s HTTP/1.1",
         "GET /callback?code=<redacted>&state=<redacted>&scope=s HTTP/1.1"},
        {"code=&x=1", "code=<redacted>&x=1"},
        {"a?access_token=t1#frag refresh_token=r2\tz",
         "a?access_token=<redacted>#frag refresh_token=<redacted>\tz"},
        {"code=1&code=2", "code=<redacted>&code=<redacted>"},
        {"GET /favicon.ico HTTP/1.1", "GET /favicon.ico HTTP/1.1"},
        {"x?state=s\r\n", "x?state=<redacted>\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DP::RedactCloudAuthCallbackRequestLineForLog(c.in), c.out) << c.in;
}

// The server sits in an inner scope, so it is destroyed and has written all its log lines before
// Finish. The log must show the mismatch flag and the presence flags, but none of the three values
// sent.
TEST(LocalCallbackServerTest, LogCarriesNoCodeOrState) {
    dptest::EngineLogCapture capture;
    {
        auto s = StartServer("STATEqq77");
        Exchange(s.port, "GET /callback?code=CODEzz11&state=WRONGvv55 HTTP/1.1\r\n\r\n");
        Exchange(s.port, "GET /callback?code=CODEzz11&state=STATEqq77 HTTP/1.1\r\n\r\n");
        CallbackPayload payload;
        EXPECT_EQ(s.server->WaitForCallback(&payload, 5s), CallbackWaitResult::Received);
    }
    const std::string log = capture.Finish();
    EXPECT_NE(log.find("[CloudAuth][callback] state_mismatch=true"), std::string::npos) << log;
    EXPECT_NE(log.find("has_code=true has_state=true has_error=false"), std::string::npos) << log;
    for (const char* secret : {"CODEzz11", "STATEqq77", "WRONGvv55"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
