#include "network_client.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "crypto_provider.h"
#include "fake_update_server.h"
#include "test_support.h"

using dptest::FakeUpdateServer;
using dptest::Reply;
using helmkit::DefaultNetworkClient;

namespace {

class ShortTimeouts {
public:
    // The time-out is process-wide; the destructor passes zero so the shortened value ends with
    // the scope, even when an assertion leaves it early.
    explicit ShortTimeouts(std::chrono::milliseconds ms) { helmkit::SetTransferTimeoutForTesting(ms); }
    ~ShortTimeouts() { helmkit::SetTransferTimeoutForTesting(std::chrono::milliseconds(0)); }
};

helmkit::UpdateCheckRequest Request() {
    // Positional fields: product id, version, device id.
    return {"prod-1", "1.2.0", "win-abc"};
}

}  // namespace

TEST(BuildRequestUrl, JoinsAndEncodes) {
    struct Case {
        std::string base, path;
        helmkit::QueryParameters params;
        std::string expected;
    };
    // Exactly one trailing slash of the base is dropped: "//" + "/p" keeps "//p". A path without a
    // leading slash is appended bare. Only letters, digits and -._~ stay as they are. A space
    // becomes %20, a NUL becomes %00, and an empty value still writes "b=".
    const Case cases[] = {
        {"https://u.example", "/API/v2/sdk/install/", {}, "https://u.example/API/v2/sdk/install/"},
        {"https://u.example/", "/API/v2/sdk/install/", {}, "https://u.example/API/v2/sdk/install/"},
        {"https://u.example//", "/p", {}, "https://u.example//p"},
        {"https://u.example", "p", {}, "https://u.examplep"},
        {"https://u.example", "/p", {{"a", "x y&z=w"}}, "https://u.example/p?a=x%20y%26z%3Dw"},
        {"https://u.example", "/p", {{"a", "AZaz09-._~"}, {"b", ""}}, "https://u.example/p?a=AZaz09-._~&b="},
        {"https://u.example", "/p", {{"n", std::string("a\0b", 3)}}, "https://u.example/p?n=a%00b"},
    };
    for (const auto& c : cases) {
        const auto r = helmkit::BuildRequestUrl(c.base, c.path, c.params);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.value, c.expected);
    }
}

TEST(NetworkClient, SendsParametersInOrderWithoutUserAgent) {
    FakeUpdateServer server;
    // The base ends in a slash and the product id holds a space, so the test checks both the slash
    // join and the encoding on a real request.
    DefaultNetworkClient client(server.BaseUrl() + "/");
    ASSERT_TRUE(client.CheckForUpdate({"prod 1", "1.2.0", "win-abc"}).ok());
    ASSERT_TRUE(client.ReportInstall("prod 1", "win-abc", "1.2.0").ok());
    const auto log = server.Requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, FakeUpdateServer::kCheckPath);
    EXPECT_EQ(log[0].ParamKeys(), (std::vector<std::string>{"product_id", "version", "device_id"}));
    EXPECT_EQ(log[0].Param("product_id"), "prod 1");
    EXPECT_NE(log[0].target.find("prod%201"), std::string::npos);
    EXPECT_EQ(log[1].path, FakeUpdateServer::kInstallPath);
    // The install keys follow ReportInstall's argument order, with device before version, unlike
    // the check.
    EXPECT_EQ(log[1].ParamKeys(), (std::vector<std::string>{"product_id", "device_id", "version"}));
    for (const auto& r : log)
        EXPECT_FALSE(r.HasHeader("User-Agent"));
}

TEST(NetworkClient, InstallAnswers) {
    struct Case {
        std::string body;
        int error;
        bool success;
        bool allowed;
        std::string message;
    };
    // An install is accepted when code is 400 or 401, allowed is true and success is not false;
    // the message then defaults to "Success". A 403 with allowed false is a valid refusal, not an
    // error. A missing or string code, a missing allowed, trailing text or a non-UTF-8 message
    // makes it a schema error, code 4.
    const Case cases[] = {
        {R"({"code":400,"allowed":true})", 0, true, true, "Success"},
        {R"({"code":401,"allowed":true,"msg":"Installed"})", 0, true, true, "Installed"},
        {R"({"code":403,"allowed":false})", 0, false, false, "Server rejected install tracking request"},
        {R"({"code":403,"allowed":false,"success":false,"msg":"no"})", 0, false, false, "no"},
        {R"({"code":400,"allowed":false})", 4, false, false, ""},
        {R"({"code":400,"allowed":true,"success":false})", 4, false, false, ""},
        {R"({"code":400})", 4, false, false, ""},
        {R"({"code":"400","allowed":true})", 4, false, false, ""},
        {R"({"allowed":true})", 4, false, false, ""},
        {R"({"code":400,"allowed":true} trailing)", 4, false, false, ""},
        // A message must be UTF-8 text: raw bytes, a surrogate and an overlong form are refused.
        {std::string(R"({"code":400,"allowed":true,"msg":")") + "\xff\xfe" + R"("})", 4, false, false, ""},
        {std::string(R"({"code":400,"allowed":true,"msg":")") + "\xed\xa0\x80" + R"("})", 4, false, false,
         ""},
        {std::string(R"({"code":400,"allowed":true,"msg":")") + "\xc0\xaf" + R"("})", 4, false, false, ""},
        {R"({"code":401,"allowed":true,"msg":"Größe ✓ 😀"})", 0, true, true, "Größe ✓ 😀"},
    };
    FakeUpdateServer server;
    DefaultNetworkClient client(server.BaseUrl());
    for (const auto& c : cases) {
        server.SetInstallAnswer(c.body);
        const auto r = client.ReportInstall("p", "d", "1.0");
        EXPECT_EQ(r.error.code, c.error) << c.body;
        // Every schema error carries the same message; its result record stays at the defaults
        // listed in the row.
        if (c.error == 4) {
            EXPECT_EQ(r.error.message, "invalid JSON or install response schema");
        }
        EXPECT_EQ(r.value.success, c.success) << c.body;
        EXPECT_EQ(r.value.allowed, c.allowed) << c.body;
        EXPECT_EQ(r.value.message, c.message) << c.body;
    }

    server.SetInstallAnswer(R"({"code":400,"allowed":true,"server_time":42})");
    // A server_time in the answer is passed through unchanged.
    EXPECT_EQ(client.ReportInstall("p", "d", "1").value.server_time, 42);
    // Read on the client's own clock: std::time reads a coarse clock that can still give the second
    // before just after a second begins.
    server.SetInstallAnswer(R"({"code":400,"allowed":true})");
    // With no server_time the client fills in its own clock, so the value must lie between two
    // readings taken around the call.
    const std::int64_t before = helmkit::NowUnixSeconds();
    const auto r = client.ReportInstall("p", "d", "1");
    EXPECT_GE(r.value.server_time, before);
    EXPECT_LE(r.value.server_time, helmkit::NowUnixSeconds());
}

TEST(NetworkClient, UpdateAnswers) {
    struct Case {
        std::string body;
        int error;
        bool available;
        bool force;
        std::string latest;
        std::string last_error;
        std::string download_url;
    };
    // Here a numeric string code such as "400" is accepted, and a missing code counts as success.
    // An update is available only when the code accepts it and a version is present. For 500,
    // last_error is the server's msg or a default text, the version is still copied, and a msg
    // sent with 400 is ignored. force_update takes true, "true" or 1; other text reads as false
    // without an error.
    const Case cases[] = {
        {R"({"code":400,"version":"2.0"})", 0, true, false, "2.0", "", ""},
        {R"({"code":"400","version":"2.0","update_content":null})", 0, true, false, "2.0", "", ""},
        {R"({"code":400})", 0, false, false, "", "", ""},
        {R"({"version":"2.0"})", 0, true, false, "2.0", "", ""},
        {R"({"code":500})", 0, false, false, "", "Server rejected update request", ""},
        {R"({"code":500,"msg":"closed","version":"2.0"})", 0, false, false, "2.0", "closed", ""},
        {R"({"code":400,"msg":"ignored","version":"2.0"})", 0, true, false, "2.0", "", ""},
        {R"({"version":"2","force_update":"true"})", 0, true, true, "2", "", ""},
        {R"({"version":"2","force_update":1})", 0, true, true, "2", "", ""},
        {R"({"version":"2","force_update":true})", 0, true, true, "2", "", ""},
        {R"({"version":"2","force_update":"True"})", 0, true, false, "2", "", ""},
        {R"({"version":"2","force_update":"yes"})", 0, true, false, "2", "", ""},
        // The "msg" trap: a field name inside another value never becomes the field.
        {R"({"msg":"version","download_url":"https://d.example/p.exe","version":"3.1"})", 0, true, false,
         "3.1", "", "https://d.example/p.exe"},
        {R"({"code":400,"meta":{"version":"9.9"},"version":"1.0"})", 0, true, false, "1.0", "", ""},
        // Answers that are not valid JSON or whose code is not a whole number are invalid.
        {"<html>busy</html>", 4, false, false, "", "", ""},
        {R"({"code":400,"version":"2.0",})", 4, false, false, "", "", ""},
        {R"({"code":"abc","version":"2.0"})", 4, false, false, "", "", ""},
        {R"({"code":4.5,"version":"2.0"})", 4, false, false, "", "", ""},
        // A field of the wrong type is refused, never turned into text.
        {R"({"code":400,"version":123})", 4, false, false, "", "", ""},
        {R"({"code":400,"version":2.0})", 4, false, false, "", "", ""},
        {R"({"version":"2","download_url":["x"]})", 4, false, false, "", "", ""},
        {R"({"version":"2","sha256":{"a":1}})", 4, false, false, "", "", ""},
        {R"({"version":"2","update_content":true})", 4, false, false, "", "", ""},
        {R"({"version":"2","force_update":[true]})", 4, false, false, "", "", ""},
        {R"({"code":500,"msg":7})", 4, false, false, "", "", ""},
        // Texts must be UTF-8: raw bytes are refused, escapes and UTF-8 text pass.
        {std::string(R"({"code":500,"msg":")") + "\xff\xfe" + R"("})", 4, false, false, "", "", ""},
        {std::string(R"({"version":"2","publish_time":")") + "\xe2\x82" + R"("})", 4, false, false, "", "",
         ""},
        {R"({"code":500,"msg":"Größe \u2713"})", 0, false, false, "", "Größe ✓", ""},
    };
    FakeUpdateServer server;
    DefaultNetworkClient client(server.BaseUrl());
    for (const auto& c : cases) {
        server.SetCheckAnswer(c.body);
        const auto r = client.CheckForUpdate(Request());
        EXPECT_EQ(r.error.code, c.error) << c.body;
        if (c.error == 4) {
            EXPECT_EQ(r.error.message, "invalid JSON or update response schema");
        }
        EXPECT_EQ(r.value.update_available, c.available) << c.body;
        EXPECT_EQ(r.value.force_update, c.force) << c.body;
        EXPECT_EQ(r.value.latest_version, c.latest) << c.body;
        EXPECT_EQ(r.value.last_error, c.last_error) << c.body;
        EXPECT_EQ(r.value.download_url, c.download_url) << c.body;
    }
}

TEST(Transport, Outcomes) {
    FakeUpdateServer server;
    DefaultNetworkClient client(server.BaseUrl());

    // A redirect is followed to its target and the target's body is returned.
    auto r = client.HttpGet("/redirect", {});
    EXPECT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.value, R"({"answer":"after redirect"})");

    // The loop ends at the redirect limit, not at a time-out.
    r = client.HttpGet("/loop", {});
    EXPECT_EQ(r.error.code, 7);
    EXPECT_EQ(r.error.message, "HTTP request failed: Number of redirects hit maximum amount");
    // The server sees the first request plus one per followed redirect, so the count is 1 +
    // kMaxRedirects.
    EXPECT_EQ(server.CountFor("/loop"), 1u + helmkit::kMaxRedirects);

    // A 204 answer has no body, which counts as an invalid answer (code 4) rather than a transport
    // error; a non-2xx status is code 7 with the status in the message and an empty value.
    r = client.HttpGet("/204", {});
    EXPECT_EQ(r.error.code, 4);
    EXPECT_EQ(r.error.message, "HTTP response body is empty");
    r = client.HttpGet("/500", {});
    EXPECT_EQ(r.error.code, 7);
    EXPECT_EQ(r.error.message, "HTTP status is not successful: 500");
    EXPECT_TRUE(r.value.empty());
    r = client.HttpGet("/404", {});
    EXPECT_EQ(r.error.message, "HTTP status is not successful: 404");

    {
        // A stalled answer ends at the (shortened) time-out; the default one is 20 s.
        ShortTimeouts timeouts(std::chrono::milliseconds(1000));
        const auto start = std::chrono::steady_clock::now();
        r = client.HttpGet("/stall", {});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.error.code, 7);
        EXPECT_EQ(r.error.message, "HTTP request failed: Timeout was reached");
        // With a 1000 ms time-out the call must last at least 900 ms and end well before 10 s.
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(10));
    }

    // The update-check answer through a failing transport: a default record with the error.
    server.QueueFault(FakeUpdateServer::kCheckPath, Reply::Json("{}", 404));
    const auto check = client.CheckForUpdate(Request());
    EXPECT_EQ(check.error.code, 7);
    EXPECT_EQ(check.error.message, "HTTP status is not successful: 404");
    EXPECT_TRUE(check.value.latest_version.empty());
}

TEST(Transport, AnswersAreReadUpToACap) {
    // 4 << 20 is 4194304 bytes, the figure in the error message below.
    constexpr std::size_t kCap = std::size_t(4) << 20;
    constexpr std::size_t kGiB = std::size_t(1) << 30;
    const std::string head = R"({"code":400,"msg":")";
    FakeUpdateServer server;
    // The head, kCap - head.size() - 2 x's and the two closing characters add up to exactly kCap,
    // so a body of exactly the cap must pass.
    server.Route("/cap", Reply::Json(head + std::string(kCap - head.size() - 2, 'x') + "\"}"));
    server.Route("/huge", Reply::Streamed(head, kGiB));
    server.Route("/huge-chunked", Reply::Streamed(head, kGiB, false));
    // The update check reads through the same cap, so an oversized answer fails it with code 4 and
    // the same message.
    server.Route(FakeUpdateServer::kCheckPath, Reply::Streamed(head, kGiB, false));
    DefaultNetworkClient client(server.BaseUrl());

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto atCap = client.HttpGet("/cap", {});
    EXPECT_TRUE(atCap.ok()) << atCap.error.message;
    EXPECT_EQ(atCap.value.size(), kCap);
    const std::string tooLarge = "HTTP response body exceeds 4194304 bytes";
    for (const char* path : {"/huge", "/huge-chunked"}) {
        const auto r = client.HttpGet(path, {});
        EXPECT_EQ(r.error.code, 4) << path;
        EXPECT_EQ(r.error.message, tooLarge) << path;
        EXPECT_TRUE(r.value.empty());
    }
    const auto check = client.CheckForUpdate(Request());
    EXPECT_EQ(check.error.code, 4);
    EXPECT_EQ(check.error.message, tooLarge);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Three answers of 1 GiB each: the peak grows by the cap and the transfer buffers, not by the answers.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
    std::printf("peak RSS growth over the three 1 GiB answers: %ld KiB\n",
                after.ru_maxrss - before.ru_maxrss);
}

TEST(Transport, RefusesSchemesAndHostsWithoutTransfer) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "answer", R"({"code":400,"version":"6.6"})");
    int closed_port = 0;
    {
        FakeUpdateServer gone;
        // The server is destroyed at the end of this block, so nothing listens on its port
        // afterwards.
        closed_port = gone.port();
    }
    struct Case {
        std::string base;
        std::string message;
    };
    // The file, ftp and gopher schemes are refused, and so is plain http to a host that is not
    // loopback. All of them share one message. The trailing "?" turns the joined request path into
    // a query, so the file address still names the answer file. Only the closed loopback port gets
    // as far as a connection attempt.
    const Case cases[] = {
        {"file://" + (dir / "answer").string() + "?", "HTTP request failed: Unsupported protocol"},
        {"ftp://127.0.0.1:1", "HTTP request failed: Unsupported protocol"},
        {"http://10.255.255.1", "HTTP request failed: Unsupported protocol"},
        {"http://example.com", "HTTP request failed: Unsupported protocol"},
        {"gopher://localhost", "HTTP request failed: Unsupported protocol"},
        {"http://127.0.0.1:" + std::to_string(closed_port),
         "HTTP request failed: Couldn't connect to server"},
    };
    for (const auto& c : cases) {
        DefaultNetworkClient client(c.base);
        const auto start = std::chrono::steady_clock::now();
        const auto r = client.CheckForUpdate(Request());
        EXPECT_EQ(r.error.code, 7) << c.base;
        EXPECT_EQ(r.error.message, c.message) << c.base;
        // Refused before any transfer: a connection would wait up to its 10 s connect time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.base;
    }
    EXPECT_TRUE(helmkit::IsAllowedRequestUrl("https://example.com/x"));
    EXPECT_TRUE(helmkit::IsAllowedRequestUrl("http://[::1]:8080/x"));
    EXPECT_TRUE(helmkit::IsAllowedRequestUrl("http://LOCALHOST/x"));
    EXPECT_FALSE(helmkit::IsAllowedRequestUrl("http://127.0.0.2/x"));
    EXPECT_FALSE(helmkit::IsAllowedRequestUrl("http://127.0.0.1.example.com/x"));
}

TEST(Transport, RedirectFromLoopbackToPlainHttpElsewhereIsRefused) {
    FakeUpdateServer server;
    server.Route("/away", Reply::Redirect("http://example.com/answer"));
    DefaultNetworkClient client(server.BaseUrl());
    // The host rule is applied to a redirect target as well, so a loopback answer cannot send the
    // client to plain http elsewhere.
    const auto r = client.HttpGet("/away", {});
    EXPECT_EQ(r.error.code, 7);
    EXPECT_EQ(r.error.message, "HTTP request failed: Unsupported protocol");
}

TEST(NetworkClient, EmptyBaseAddressIsNotConfigured) {
    // A default-constructed client has no base address; both calls fail with code 7 and send
    // nothing.
    DefaultNetworkClient client;
    const auto check = client.CheckForUpdate(Request());
    EXPECT_EQ(check.error.code, 7);
    EXPECT_EQ(check.error.message, "Network client is not configured with server_base_url");
    const auto install = client.ReportInstall("p", "d", "v");
    EXPECT_EQ(install.error.code, 7);
    EXPECT_EQ(install.error.message, "Network client is not configured with server_base_url");
}

TEST(NetworkClient, MockTransport) {
    struct InstallCase {
        std::string base;
        std::string device;
        int error;
        bool success;
        int code;
        std::string message;
    };
    const InstallCase installs[] = {
        {"mock://", "d", 0, true, 400, "Success"},
        {"mock://", "", 0, false, 400, "Missing mock install fields"},
        {"mock://reject", "d", 0, false, 202, "Mock server rejected install tracking request"},
        {"mock://offline-reject", "d", 7, false, 0, ""},
        {"mock://invalid", "d", 4, false, 0, ""},
    };
    for (const auto& c : installs) {
        DefaultNetworkClient client(c.base);
        const std::int64_t before = helmkit::NowUnixSeconds();
        const auto r = client.ReportInstall("p", c.device, "1.0");
        EXPECT_EQ(r.error.code, c.error) << c.base;
        EXPECT_EQ(r.value.success, c.success) << c.base;
        EXPECT_EQ(r.value.allowed, c.success) << c.base;
        EXPECT_EQ(r.value.code, c.code) << c.base;
        EXPECT_EQ(r.value.message, c.message) << c.base;
        // A successful mock install stamps server_time from the local clock.
        if (c.error == 0) {
            EXPECT_GE(r.value.server_time, before);
        }
    }
    EXPECT_EQ(DefaultNetworkClient("mock://offline").ReportInstall("p", "d", "v").error.message,
              "Network request failed because the transport is unavailable");
    EXPECT_EQ(DefaultNetworkClient("mock://invalid").ReportInstall("p", "d", "v").error.message,
              "Mock install response is invalid");

    struct CheckCase {
        std::string base;
        helmkit::UpdateCheckRequest request;
        int error;
        std::string message;
    };
    // Checks: an empty device id is accepted, but an empty product id or version fails with code
    // 1. Each success returns the same fixed record, and its sha256 equals the hash of the fixed
    // payload text.
    const CheckCase checks[] = {
        {"mock://", {"p", "1.0", ""}, 0, ""},
        {"mock://reject", {"p", "1.0", "d"}, 0, ""},
        {"mock://", {"", "1.0", "d"}, 1, "Mock update request is missing required fields"},
        {"mock://", {"p", "", "d"}, 1, "Mock update request is missing required fields"},
        {"mock://offline",
         {"p", "1.0", "d"},
         7,
         "Network request failed because the transport is unavailable"},
        {"mock://invalid", {"p", "1.0", "d"}, 4, "Mock update response is invalid"},
    };
    for (const auto& c : checks) {
        const auto r = DefaultNetworkClient(c.base).CheckForUpdate(c.request);
        EXPECT_EQ(r.error.code, c.error) << c.base;
        EXPECT_EQ(r.error.message, c.message) << c.base;
        EXPECT_EQ(r.value.update_available, c.error == 0) << c.base;
        if (c.error == 0) {
            EXPECT_EQ(r.value.latest_version, "9.9.9");
            EXPECT_EQ(r.value.min_supported_version, "1.0");
            EXPECT_EQ(r.value.publish_time, "2026-01-20 10:48:48");
            EXPECT_EQ(r.value.update_content, "Mock update payload");
            EXPECT_EQ(r.value.download_url.rfind("https://", 0), 0u);
            EXPECT_NE(r.value.download_url.find("/mock-update.bin"), std::string::npos);
            EXPECT_EQ(r.value.sha256,
                      helmkit::DefaultCryptoProvider().Sha256Hex("mock update package payload").value);
        }
    }

    // "mock://" later in the address is part of a real address.
    FakeUpdateServer server;
    server.Route(std::string("/mock:/") + FakeUpdateServer::kCheckPath, Reply::Json(R"({"version":"4.0"})"));
    const auto real = DefaultNetworkClient(server.BaseUrl() + "/mock://").CheckForUpdate(Request());
    EXPECT_TRUE(real.ok()) << real.error.message;
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(Transport, LoopbackBypassesProxies) {
    // Both variables point at a closed loopback port; the request still reaches the server, so
    // loopback addresses are not sent through a proxy.
    dptest::ScopedEnv http("http_proxy", "http://127.0.0.1:1");
    dptest::ScopedEnv all("ALL_PROXY", "http://127.0.0.1:1");
    FakeUpdateServer server;
    const auto r = DefaultNetworkClient(server.BaseUrl()).CheckForUpdate(Request());
    EXPECT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(server.Requests().size(), 1u);
}
