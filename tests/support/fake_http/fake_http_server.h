#pragma once

// A loopback HTTP server for tests: one listener on 127.0.0.1 (port 0 by default), routes matched by
// method and path pattern, a request log, a fault queue per route, a settable latency, a request rate
// above which it answers 429, and the peak number of requests in flight.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace dptest {

struct FakeRequest {
    std::string route;  // name of the route that answered ("" when none matched)
    std::string method;
    std::string path;    // without the query
    std::string target;  // path and query as sent
    std::string body;
    httplib::Headers headers;
    httplib::Params params;
    std::chrono::steady_clock::time_point at;

    std::string Header(const std::string& name) const;
    std::string Param(const std::string& name) const;
};

// One queued answer that replaces a route's normal answer.
struct FakeFault {
    int status = 500;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Retry-After", "2"}
    int delayMs = 0;                                           // before answering
    bool closeMidReply = false;  // announce the body, send half of it, then drop the connection
    int passFirst = 0;           // requests to the route answered normally before this fault applies
    std::string contentType = "application/json";
    // Only requests it accepts meet the fault (and count for passFirst); others pass it by.
    std::function<bool(const FakeRequest&)> when;
    // Changes the route's own answer instead of replacing it (status, body and headers above unused):
    // a page cut short, a member taken out.
    std::function<void(httplib::Response&)> rewrite;
};

// Rewrites of a route's own answer.
// The body cut to its first half (the status stays: a 200 page that ends midway).
void CutBodyInHalf(httplib::Response& res);
// The JSON body without its top-level member `name`.
std::function<void(httplib::Response&)> DropJsonMember(const std::string& name);

using FakeHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // Routes may be added while the server runs. The first route whose method matches and whose pattern
    // matches the whole path answers.
    void Route(const std::string& method, const std::string& pathPattern, const std::string& name,
               FakeHandler handler);

    int Port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"
    // Stops serving and waits for the handlers under way (the destructor does it too). An owner whose
    // handlers read its own members stops first, so no handler outlives them.
    void Stop();

    void PushFault(const std::string& route, FakeFault fault);
    void ClearFaults();
    void SetLatencyMs(int ms) { latencyMs_ = ms; }
    // Keep connections open between requests (off: every answer closes its connection, so the server
    // stops at once; on: stopping waits up to 5 s for idle connections).
    void SetKeepAlive(bool on) { keepAlive_ = on; }
    // Requests per second above which every route answers 429 (0: no limit).
    void SetRateLimit(double perSecond);

    std::vector<FakeRequest> Requests() const;
    std::vector<FakeRequest> RequestsTo(const std::string& route) const;
    std::size_t CountRequests(const std::string& route) const;
    void ClearLog();
    int PeakInFlight() const { return peakInFlight_; }
    std::uint64_t TotalRequests() const { return total_; }

private:
    struct RouteEntry {
        std::string method;
        std::regex pattern;
        std::string name;
        FakeHandler handler;
    };
    void Dispatch(const httplib::Request& req, httplib::Response& res);
    bool OverRate();

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<RouteEntry> routes_;
    std::map<std::string, std::deque<FakeFault>> faults_;
    std::vector<FakeRequest> log_;
    std::atomic<int> latencyMs_{0};
    std::atomic<bool> keepAlive_{false};
    double ratePerSecond_ = 0;
    std::deque<std::chrono::steady_clock::time_point> recent_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> peakInFlight_{0};
    std::atomic<std::uint64_t> total_{0};
};

// Writes the fault's answer into res.
void ApplyFault(const FakeFault& fault, httplib::Response& res);

}  // namespace dptest
