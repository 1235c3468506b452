/*
 * Runs an HTTP server on a free loopback port in its own thread and sends every method to
 * Dispatch. Dispatch matches the path against the registered regex routes in order and logs the
 * request. It then answers 429 when over the rate limit, applies a queued fault, calls the
 * handler, or answers 404. Routes, faults, the log and the rate window share mutex_, while
 * handlers run outside it. Faults queue per route name and are used front first.
 */
#include "fake_http_server.h"

#include <strings.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace dptest {

// The header name is compared without regard to case, and the first match wins. A missing header
// reads as empty.
std::string FakeRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    }
    return {};
}

std::string FakeRequest::Param(const std::string& name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

FakeHttpServer::FakeHttpServer() {
    // Enough workers for the in-flight tests and benchmarks.
    server_.new_task_queue = [] { return new httplib::ThreadPool(48); };
    server_.set_keep_alive_max_count(100000);
    server_.set_tcp_nodelay(true);
    const auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    server_.Get(".*", dispatch);
    server_.Post(".*", dispatch);
    server_.Put(".*", dispatch);
    server_.Patch(".*", dispatch);
    server_.Delete(".*", dispatch);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("fake server could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits until the listener runs, so BaseUrl() can be used as soon as the constructor returns.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    Stop();
}

void FakeHttpServer::Stop() {
    server_.stop();
    if (thread_.joinable())
        thread_.join();
}

std::string FakeHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// Routes are tried in registration order, and the first whose regex matches the whole path wins.
void FakeHttpServer::Route(const std::string& method, const std::string& pathPattern, const std::string& name,
                           FakeHandler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back(RouteEntry{method, std::regex(pathPattern), name, std::move(handler)});
}

// Faults are keyed by route name. A request that matched no route has an empty name, so a fault
// queued under "" applies to it.
void FakeHttpServer::PushFault(const std::string& route, FakeFault fault) {
    std::lock_guard lock(mutex_);
    faults_[route].push_back(std::move(fault));
}

void FakeHttpServer::ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

// A rate of zero or less turns limiting off, and the window restarts empty.
void FakeHttpServer::SetRateLimit(double perSecond) {
    std::lock_guard lock(mutex_);
    ratePerSecond_ = perSecond;
    recent_.clear();
}

std::vector<FakeRequest> FakeHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<FakeRequest> FakeHttpServer::RequestsTo(const std::string& route) const {
    std::lock_guard lock(mutex_);
    std::vector<FakeRequest> out;
    for (const auto& r : log_) {
        if (r.route == route)
            out.push_back(r);
    }
    return out;
}

std::size_t FakeHttpServer::CountRequests(const std::string& route) const {
    return RequestsTo(route).size();
}

void FakeHttpServer::ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Keeps a sliding window of accept times from the last second, and rejected requests are not added
// to it. A fractional rate rounds up: with 1.5, two requests pass and the third within a second is
// refused.
bool FakeHttpServer::OverRate() {
    if (ratePerSecond_ <= 0)
        return false;
    const auto now = std::chrono::steady_clock::now();
    while (!recent_.empty() && now - recent_.front() > std::chrono::seconds(1))
        recent_.pop_front();
    if (static_cast<double>(recent_.size()) >= ratePerSecond_)
        return true;
    recent_.push_back(now);
    return false;
}

void ApplyFault(const FakeFault& fault, httplib::Response& res) {
    res.status = fault.status;
    for (const auto& [name, value] : fault.headers)
        res.set_header(name, value);
    // Declares the full length but writes only half and then returns false, so the client sees a
    // cut-off reply. The default body is 4096 bytes, of which 2048 are sent.
    if (fault.closeMidReply) {
        const std::string body = fault.body.empty() ? std::string(4096, 'x') : fault.body;
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0)
                                         sink.write(body.data(), body.size() / 2);
                                     return false;
                                 });
        return;
    }
    res.set_content(fault.body, fault.contentType);
}

// Intended for use as a fault rewrite, which runs after the real handler has filled the body.
void CutBodyInHalf(httplib::Response& res) {
    res.body.resize(res.body.size() / 2);
}

// Removes the member only when the body parses as a JSON object.
std::function<void(httplib::Response&)> DropJsonMember(const std::string& name) {
    return [name](httplib::Response& res) {
        auto json = nlohmann::ordered_json::parse(res.body, nullptr, false);
        if (json.is_object())
            json.erase(name);
        res.body = json.dump();
    };
}

namespace {

// Query and form parameters, split at the first '=' of each pair ('+' is a space).
void ParseParams(const std::string& text, httplib::Params* out) {
    // Splits on '&' and skips empty pairs. Keys are kept even when repeated, so "a=1&&b" gives
    // a="1" and b="".
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('&', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(at, end - at);
        at = end + 1;
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        const std::string key = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        out->emplace(httplib::detail::decode_url(key, true), httplib::detail::decode_url(value, true));
    }
}

}  // namespace

void FakeHttpServer::Dispatch(const httplib::Request& req, httplib::Response& res) {
    // Raises peakInFlight_ to the current count with a compare-exchange loop, since other workers
    // may update it at the same time.
    const int now = ++inFlight_;
    int peak = peakInFlight_.load();
    while (now > peak && !peakInFlight_.compare_exchange_weak(peak, now)) {
    }
    ++total_;
    FakeHandler handler;
    // The handler sees the route's own captures.
    httplib::Request local = req;
    // The parameters are rebuilt from the raw target, and from the body for form posts, so the
    // handler and the log see the same parsing.
    local.params.clear();
    if (const auto q = req.target.find('?'); q != std::string::npos)
        ParseParams(req.target.substr(q + 1), &local.params);
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        ParseParams(req.body, &local.params);
    std::optional<FakeFault> fault;
    bool limited = false;
    {
        std::lock_guard lock(mutex_);
        FakeRequest logged;
        logged.method = req.method;
        logged.path = req.path;
        logged.target = req.target;
        logged.body = req.body;
        logged.headers = req.headers;
        logged.params = local.params;
        logged.at = std::chrono::steady_clock::now();
        for (const auto& route : routes_) {
            // regex_match fills local.matches, which is why the handler reads this route's
            // captures.
            if (route.method == req.method && std::regex_match(local.path, local.matches, route.pattern)) {
                logged.route = route.name;
                handler = route.handler;
                break;
            }
        }
        // A `when` predicate that rejects the request leaves the fault at the front, which blocks
        // later faults for that route. passFirst lets that many matching requests through before
        // the fault fires.
        if (auto it = faults_.find(logged.route);
            it != faults_.end() && !it->second.empty() &&
            (!it->second.front().when || it->second.front().when(logged))) {
            if (it->second.front().passFirst > 0) {
                --it->second.front().passFirst;
            } else {
                fault = it->second.front();
                it->second.pop_front();
            }
        }
        // The rate check runs after fault selection, so a request answered 429 still uses up a
        // fault chosen above.
        limited = OverRate();
        log_.push_back(std::move(logged));
    }
    if (!keepAlive_)
        res.set_header("Connection", "close");
    // The latency applies to every request, including faults, 429 answers and unmatched paths.
    if (const int latency = latencyMs_.load(); latency > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    if (limited) {
        res.status = 429;
        res.set_header("Retry-After", "1");
        res.set_content(R"({"error":"too_many_requests"})", "application/json");
    } else if (fault) {
        if (fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        // A rewrite edits the handler's real reply. When no route matched, it edits an empty
        // response.
        if (fault->rewrite) {
            if (handler)
                handler(local, res);
            fault->rewrite(res);
        } else {
            ApplyFault(*fault, res);
        }
    } else if (handler) {
        handler(local, res);
    } else {
        res.status = 404;
        res.set_content(R"({"error":"no_route"})", "application/json");
    }
    --inFlight_;
}

}  // namespace dptest
