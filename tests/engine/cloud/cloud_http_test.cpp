/*
 * Exercises the DP cloud HTTP client against a local FakeHttpServer: whole-body and to-file
 * requests, body size limits, the retry loop with its 250 and 500 ms pauses and proxy fallback,
 * proxy exclusion rules, redirect checks, cancellation, header capture, the per-host curl handle
 * pool, timeout defaults and the auth client's failure summary. Body registers canned GET routes.
 * ScopedVirtualCloudClock records retry pauses without real waiting. RunCloudHttpRetries is driven
 * by a scripted attempt function, so the retry table needs no network at all. Cancellation is
 * installed per thread through SetCloudThreadCancelFlag, and each test clears it again before
 * finishing.
 */
#include "cloud/cloud_http.h"
#include "cloud/cloud_clock.h"

#include <gtest/gtest.h>

#include <future>

#include "fake_http_server.h"
#include "test_support.h"

namespace {

using dptest::FakeFault;
using dptest::FakeHttpServer;
using Clock = std::chrono::steady_clock;

// Registers a GET route that always answers with the given body and status; both are captured by
// value, so the handler stays valid after this helper returns.
void Body(FakeHttpServer& server, const std::string& path, std::string body, int status = 200) {
    server.Route("GET", path, path, [body, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/octet-stream");
    });
}

TEST(CloudHttp, FileRequestKeepsErrorStatusAndPreview) {
    FakeHttpServer server;
    // 20000 bytes exceed the 16384-byte preview, so the preview check also proves truncation.
    const std::string body = dptest::RandomBytes(20000, 7);
    Body(server, "/missing", body, 404);
    dptest::TempDir dir;
    DP::CloudHttpFileResponse r;
    // A 404 still returns true: the exchange completed, the status is reported separately, the sub
    // directory is created and the whole error body is written to the file.
    ASSERT_TRUE(DP::HttpRequestToFile("GET", server.BaseUrl() + "/missing", "", {}, dir / "sub/out.bin",
                                      1 << 20, &r, false, 5));
    EXPECT_EQ(r.httpStatus, 404);
    EXPECT_EQ(r.bytesWritten, body.size());
    EXPECT_EQ(dptest::ReadFile(dir / "sub/out.bin"), body);
    EXPECT_EQ(r.errorBodyPreview, body.substr(0, 16384));
}

TEST(CloudHttp, BodyLimitIsExact) {
    FakeHttpServer server;
    Body(server, "/body", std::string(1000, 'b'));
    unsigned long status = 0;
    std::string body;
    std::string error;
    // A limit equal to the body size is accepted.
    EXPECT_TRUE(DP::CloudHttpRequestWithRetry("GET", server.BaseUrl() + "/body", "", {}, &status, &body,
                                              nullptr, &error, false, 5, 1000));
    EXPECT_EQ(body.size(), 1000u);
    // One byte under the limit fails with response_too_large and leaves the body empty.
    EXPECT_FALSE(DP::CloudHttpRequestWithRetry("GET", server.BaseUrl() + "/body", "", {}, &status, &body,
                                               nullptr, &error, false, 5, 999));
    EXPECT_EQ(error, "response_too_large");
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(server.CountRequests("/body"), 2u) << "a refused body is not fetched again";

    dptest::TempDir dir;
    DP::CloudHttpFileResponse r;
    EXPECT_FALSE(
        DP::HttpRequestToFile("GET", server.BaseUrl() + "/body", "", {}, dir / "f", 999, &r, false, 5));
    EXPECT_EQ(r.error, "response_too_large");
    EXPECT_EQ(r.sinkError, 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
}

TEST(CloudHttp, TimeoutsAreTriedThreeTimesWithGrowingPauses) {
    FakeHttpServer server;
    Body(server, "/slow", "late");
    for (int i = 0; i < 3; ++i)
        server.PushFault("/slow", FakeFault{200, "late", {}, 1400});
    // Each attempt waits out its real 1 s timeout; the pauses between them run on the virtual clock.
    DP::ScopedVirtualCloudClock clock;
    // Preset to 7, to show that a failed request resets the status to 0.
    unsigned long status = 7;
    std::string error;
    EXPECT_FALSE(
        DP::HttpRequest("GET", server.BaseUrl() + "/slow", "", {}, &status, nullptr, &error, false, 1));
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(server.RequestsTo("/slow").size(), 3u);
    // Three attempts leave two pauses, 250 then 500 ms.
    EXPECT_EQ(clock.SleptMs(), (std::vector<std::int64_t>{250, 500}));
}

TEST(CloudHttp, LateAnsweredDeleteIsSentOnce) {
    FakeHttpServer server;
    server.Route("POST", "/delete", "delete", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    // Only the first delete is delayed; any repeat would be answered at once by the normal route.
    server.PushFault("delete", FakeFault{200, "{}", {}, 1400});
    std::string error;
    // With OnlyWhenUnsent, the timed-out request had already been sent, so the call fails instead
    // of sending it again.
    EXPECT_FALSE(DP::CloudHttpRequestWithRetry("POST", server.BaseUrl() + "/delete", R"({"entries":[]})", {},
                                               nullptr, nullptr, nullptr, &error, false, 1, 1 << 20,
                                               DP::CloudHttpRepeat::OnlyWhenUnsent));
    // A repeat would have been sent before the call returned.
    EXPECT_EQ(server.CountRequests("delete"), 1u);
}

TEST(CloudHttp, RetryLoopTable) {
    struct Case {
        const char* name;
        std::vector<DP::CloudHttpResponse> answers;  // by attempt
        bool proxy;
        DP::CloudHttpRepeat repeat;
        int wantAttempts;
        std::vector<bool> wantProxyUse;
        std::vector<int> wantSleeps;
        bool wantOk;
    };
    DP::CloudHttpResponse refused;
    // libcurl code 7 (could not connect) without requestSent is the retryable case.
    refused.curlCode = 7;
    refused.error = "Couldn't connect to server";
    DP::CloudHttpResponse sentThenTimedOut = refused;
    // Code 28 is libcurl's timeout; requestSent marks that the request left the client.
    sentThenTimedOut.curlCode = 28;
    sentThenTimedOut.requestSent = true;
    DP::CloudHttpResponse tooLarge;
    // A write failure from the sink, which must stop the loop at once.
    tooLarge.curlCode = 23;
    tooLarge.sinkError = 2;
    DP::CloudHttpResponse ok;
    ok.ok = true;
    DP::CloudHttpResponse notRetryable;
    // Code 6 is outside the retried set in the table below.
    notRetryable.curlCode = 6;
    // With a proxy, three failed proxied attempts are followed by one direct attempt with no
    // further pause; without a proxy the loop stops after three. A sink error or another curl code
    // ends the loop at once. OnlyWhenUnsent stops after a sent attempt but retries an unsent one.
    const std::vector<Case> cases = {
        {"proxy then direct",
         {refused, refused, refused, ok},
         true,
         DP::CloudHttpRepeat::Always,
         4,
         {true, true, true, false},
         {250, 500},
         true},
        {"no proxy: three attempts",
         {refused, refused, refused},
         false,
         DP::CloudHttpRepeat::Always,
         3,
         {false, false, false},
         {250, 500},
         false},
        {"second attempt succeeds",
         {refused, ok},
         false,
         DP::CloudHttpRepeat::Always,
         2,
         {false, false},
         {250},
         true},
        {"sink error stops at once", {tooLarge}, true, DP::CloudHttpRepeat::Always, 1, {true}, {}, false},
        {"other curl error stops", {notRetryable}, false, DP::CloudHttpRepeat::Always, 1, {false}, {}, false},
        {"sent request is not repeated",
         {sentThenTimedOut},
         true,
         DP::CloudHttpRepeat::OnlyWhenUnsent,
         1,
         {true},
         {},
         false},
        {"unsent request is repeated",
         {refused, ok},
         false,
         DP::CloudHttpRepeat::OnlyWhenUnsent,
         2,
         {false, false},
         {250},
         true},
    };
    for (const auto& c : cases) {
        std::vector<bool> proxyUse;
        std::vector<int> sleeps;
        // The attempt lambda records each proxy flag and returns the scripted answer for that
        // attempt, and .at() throws if the loop tries one attempt too many. Sleeps are recorded
        // instead of waited.
        const auto result = DP::RunCloudHttpRetries(
            [&](bool useProxy) {
                proxyUse.push_back(useProxy);
                return c.answers.at(proxyUse.size() - 1);
            },
            c.proxy, c.repeat, [&](int ms) { sleeps.push_back(ms); }, "[test]", "host");
        EXPECT_EQ(result.attempts, c.wantAttempts) << c.name;
        EXPECT_EQ(proxyUse, c.wantProxyUse) << c.name;
        EXPECT_EQ(sleeps, c.wantSleeps) << c.name;
        EXPECT_EQ(result.last.ok, c.wantOk) << c.name;
    }
}

TEST(CloudHttp, ProxyRules) {
    // The proxy and its exclusion list are taken from these environment variables.
    dptest::ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:1");
    dptest::ScopedEnv noProxy("NO_PROXY", ".internal.test, files.example.org");
    // Loopback addresses and localhost bypass the proxy even though the exclusion list does not
    // name them.
    EXPECT_FALSE(DP::ResolveCloudProxyForUrl("http://127.0.0.1:8080/x"));
    EXPECT_FALSE(DP::ResolveCloudProxyForUrl("http://localhost/x"));
    EXPECT_FALSE(DP::ResolveCloudProxyForUrl("http://[::1]:5/x"));
    // A leading-dot entry matches subdomains, and a port in the URL does not stop an exact host
    // match.
    EXPECT_FALSE(DP::ResolveCloudProxyForUrl("https://a.internal.test/x"));
    EXPECT_FALSE(DP::ResolveCloudProxyForUrl("https://files.example.org:443/x"));
    // A host outside the list gets the configured proxy URL.
    EXPECT_EQ(DP::ResolveCloudProxyForUrl("https://api.example.org/x").value_or(""), "http://127.0.0.1:1");
    // An asterisk excludes every host. Matching respects domain boundaries, ignores case and
    // ignores a port.
    EXPECT_TRUE(DP::IsHostExcludedFromProxy("anything", "*"));
    EXPECT_FALSE(DP::IsHostExcludedFromProxy("notinternal.test", "internal.test"));
    EXPECT_TRUE(DP::IsHostExcludedFromProxy("Sub.Internal.Test:8443", "internal.test"));

    // The loopback fake is reached directly although a (dead) proxy is configured and allowed.
    FakeHttpServer server;
    Body(server, "/ok", "direct");
    std::string body;
    EXPECT_TRUE(DP::HttpRequest("GET", server.BaseUrl() + "/ok", "", {}, nullptr, &body, nullptr, true, 5));
    EXPECT_EQ(body, "direct");
    DP::CloudHttpFileResponse r;
    dptest::TempDir dir;
    EXPECT_TRUE(DP::HttpRequestToFile("GET", server.BaseUrl() + "/ok", "", {}, dir / "f", 100, &r, true, 5));
}

TEST(CloudHttp, RedirectsAreCheckedHopByHop) {
    FakeHttpServer server;
    const std::string base = server.BaseUrl();
    // Each /hop/N redirects to N-1, and /hop/0 answers.
    server.Route("GET", "/hop/([0-9]+)", "hop", [base](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0)
            res.set_content("arrived", "text/plain");
        else
            res.set_redirect(base + "/hop/" + std::to_string(n - 1));
    });
    server.Route("GET", "/outside", "outside", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://10.255.255.1/steal");
    });
    const int port = server.Port();
    server.Route("POST", "/moved", "moved", [port](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://localhost:" + std::to_string(port) + "/echo", 302);
    });
    server.Route("GET", "/echo", "echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("auth=" + req.get_header_value("Authorization"), "text/plain");
    });
    std::string body;
    std::string error;
    // Five hops are followed but six fail, so five redirects is the most allowed.
    EXPECT_TRUE(DP::HttpRequest("GET", base + "/hop/5", "", {}, nullptr, &body, &error, false, 5));
    EXPECT_EQ(body, "arrived");
    EXPECT_FALSE(DP::HttpRequest("GET", base + "/hop/6", "", {}, nullptr, &body, &error, false, 5));
    EXPECT_EQ(error, "too_many_redirects");
    // The redirect target is refused without being requested; the fake sees only the original
    // request.
    EXPECT_FALSE(DP::HttpRequest("GET", base + "/outside", "", {}, nullptr, &body, &error, false, 5));
    EXPECT_EQ(error, "redirect_not_allowed");
    EXPECT_EQ(server.CountRequests("outside"), 1u);
    // POST turns into GET, and the bearer token stays with the first host.
    EXPECT_TRUE(DP::HttpRequest("POST", base + "/moved", "x", {"Authorization: Bearer secret"}, nullptr,
                                &body, &error, false, 5));
    EXPECT_EQ(body, "auth=");
    // https targets are allowed; plain http to a remote host is refused, and ftp is refused even
    // on loopback.
    EXPECT_TRUE(DP::IsCloudRedirectAllowed("https://cdn.example.com/a"));
    EXPECT_FALSE(DP::IsCloudRedirectAllowed("http://cdn.example.com/a"));
    EXPECT_FALSE(DP::IsCloudRedirectAllowed("ftp://127.0.0.1/a"));
}

TEST(CloudHttp, CancelStopsADownloadWithoutRetryOrFile) {
    FakeHttpServer server;
    server.Route("GET", "/stream", "stream", [](const httplib::Request&, httplib::Response& res) {
        // Sends 600 chunks of 1 KiB with 50 ms gaps, about 30 s, and stops early once the client
        // is gone.
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            const std::string chunk(1024, 'c');
            for (int i = 0; i < 600 && sink.is_writable(); ++i) {
                sink.write(chunk.data(), chunk.size());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            sink.done();
            return true;
        });
    });
    dptest::TempDir dir;
    std::atomic<bool> cancel{false};
    // The cancel flag belongs to a thread, so it is installed on the worker that runs the
    // download.
    auto done = std::async(std::launch::async, [&] {
        DP::SetCloudThreadCancelFlag(&cancel);
        DP::CloudHttpFileResponse r;
        DP::HttpRequestToFile("GET", server.BaseUrl() + "/stream", "", {}, dir / "f", 1 << 30, &r, true, 30);
        DP::SetCloudThreadCancelFlag(nullptr);
        return r;
    });
    // Spin until the fake has seen the request, or the download has already ended, so the cancel
    // lands mid-transfer.
    while (server.CountRequests("stream") == 0 &&
           done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    }
    const auto cancelledAt = Clock::now();
    cancel = true;
    const auto r = done.get();
    // The stream would last 30 s; the bound leaves room for a loaded machine.
    EXPECT_LT(Clock::now() - cancelledAt, std::chrono::seconds(10));
    EXPECT_FALSE(r.ok);
    // Code 42 is libcurl's aborted-by-callback result; the partial file is removed and the
    // download is not retried.
    EXPECT_EQ(r.curlCode, 42);
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
    EXPECT_EQ(server.CountRequests("stream"), 1u);
}

TEST(CloudHttp, CapturesHeadersAndPoolsHandles) {
    FakeHttpServer server;
    server.Route("GET", "/h", "h", [](const httplib::Request&, httplib::Response& res) {
        // The mixed-case name checks that Retry-After is matched without regard to case.
        res.set_header("ReTry-AfTer", "120");
        res.set_header("x-ms-request-id", "req-9");
        res.set_content("{}", "application/json");
    });
    // A single attempt without the retry loop; the same call with 1 instead of 100 fails further
    // down.
    const auto r =
        DP::PerformCloudHttpAttempt("GET", server.BaseUrl() + "/h", "", {}, false, 5, 100, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.retryAfter, "120");
    EXPECT_EQ(r.requestId, "req-9");
    EXPECT_EQ(r.contentType, "application/json");
    std::string retryAfter;
    EXPECT_TRUE(DP::HttpRequestWithRetryAfter("GET", server.BaseUrl() + "/h", "", {}, nullptr, nullptr,
                                              &retryAfter, nullptr, false, 5));
    EXPECT_EQ(retryAfter, "120");

    EXPECT_EQ(DP::ExtractUrlHost("https://Graph.Example.COM:8443/v1.0/x"), "Graph.Example.COM:8443");
    // The pool key is the host in lower case, without the port.
    EXPECT_EQ(DP::MakeCurlHandlePoolKey("Graph.Example.COM:8443"), "graph.example.com");
    EXPECT_EQ(DP::ExtractUrlHost("no-scheme/x"), "");

    // Eight requests at once leave at most six idle handles for the host; a failure returns none.
    server.SetLatencyMs(200);
    std::vector<std::future<bool>> all;
    for (int i = 0; i < 8; ++i)
        all.push_back(std::async(std::launch::async, [&] {
            return DP::HttpRequest("GET", server.BaseUrl() + "/h", "", {}, nullptr, nullptr, nullptr, false,
                                   5);
        }));
    for (auto& f : all)
        EXPECT_TRUE(f.get());
    const std::string host = DP::ExtractUrlHost(server.BaseUrl());
    EXPECT_EQ(DP::CurlHandlePoolIdleCount(host), 6u);
    server.SetLatencyMs(0);
    const auto failed =
        DP::PerformCloudHttpAttempt("GET", server.BaseUrl() + "/h", "", {}, false, 5, 1, nullptr);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(DP::CurlHandlePoolIdleCount(host), 5u);
}

TEST(CloudHttp, TimeoutRulesAndCancellableSleep) {
    // Zero and negative values give defaults of 15 s connect and 45 s total; 5 gives 10 s connect
    // and 5 s total, and 60 gives 60 s for both.
    for (const auto& [in, connect, total] :
         std::vector<std::tuple<long, long, long>>{{0, 15, 45}, {-3, 15, 45}, {5, 10, 5}, {60, 60, 60}}) {
        EXPECT_EQ(DP::ResolveCloudHttpConnectTimeoutSeconds(in), connect) << in;
        EXPECT_EQ(DP::ResolveCloudHttpTotalTimeoutSeconds(in), total) << in;
    }
    // A negative duration returns true at once.
    EXPECT_TRUE(DP::SleepWithCancel(-5));
    std::atomic<bool> cancel{false};
    DP::SetCloudThreadCancelFlag(&cancel);
    const auto start = Clock::now();
    auto stopper = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    // Returns false when cancelled; the worker sets the flag after 100 ms.
    EXPECT_FALSE(DP::SleepWithCancel(10000));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the 10 s sleep ends at the next slice";
    DP::SetCloudThreadCancelFlag(nullptr);
}

TEST(CloudHttp, AuthClientSummarisesFailures) {
    // The summary holds the curl code, HTTP status, proxy use as 0 or 1 and the attempt count,
    // followed by the detail.
    EXPECT_EQ(
        DP::BuildCloudAuthHttpFailureSummary(28, 0, false, 3, "Timeout was reached"),
        "auth_http_failed: curl_code=28 http_status=0 proxy_used=0 attempts=3 detail=Timeout was reached");
    // For a sink failure, the description is the given error text itself.
    EXPECT_EQ(DP::DescribeCloudHttpError(23, "response_too_large"), "response_too_large");
    FakeHttpServer server;
    server.Route("POST", "/token", "token", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Content-Type"), "text/plain");
    });
    int status = 0;
    std::string body;
    std::string error;
    // Headers are passed as UTF-16 strings; the fake echoes the Content-Type it received to prove
    // the header arrived.
    EXPECT_TRUE(DP::CloudAuthHttpRequestWithRetry("POST", server.BaseUrl() + "/token", "a=b",
                                                  {u"Content-Type: application/x-www-form-urlencoded"},
                                                  &status, &body, &error));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "application/x-www-form-urlencoded");
    // Nothing answers on loopback port 1, so all three attempts fail with curl code 7 without a
    // proxy, and the error starts with that summary.
    EXPECT_FALSE(DP::CloudAuthHttpRequestWithRetry("POST", "http://127.0.0.1:1/token", "", {}, &status, &body,
                                                   &error));
    EXPECT_EQ(error.rfind("auth_http_failed: curl_code=7 http_status=0 proxy_used=0 attempts=3", 0), 0u)
        << error;
}

}  // namespace
