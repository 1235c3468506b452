#include "loopback_server.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace dptest {

// Header names are compared without regard to case.
bool RecordedRequest::HasHeader(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// Returns the first value for key in query order; a missing key and an empty value both give "".
std::string RecordedRequest::Param(const std::string& key) const {
    for (const auto& [k, v] : query)
        if (k == key)
            return v;
    return {};
}

// Keys come in query order, repeats kept.
std::vector<std::string> RecordedRequest::ParamKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : query)
        keys.push_back(k);
    return keys;
}

struct LoopbackServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::map<std::string, Handler> routes;
    std::map<std::string, std::deque<Reply>> faults;
    std::vector<RecordedRequest> log;

    // Sleeps for d unless the server stops first; false when it stops.
    bool Pause(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // Wakes early once stopping is set by the destructor; the predicate guards against
        // spurious wakeups.
        return !changed.wait_for(lock, d, [this] { return stopping; });
    }
};

namespace {

std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto q = target.find('?');
    if (q == std::string::npos)
        return out;
    const std::string query = target.substr(q + 1);
    std::size_t start = 0;
    // Using <= gives a final pass for the last pair; empty pairs from "&&" or a trailing '&' are
    // skipped. Example: "/p?a=1&b" yields ("a","1") and ("b","").
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
            out.emplace_back(httplib::detail::decode_url(key, false),
                             httplib::detail::decode_url(value, false));
        }
        start = end + 1;
    }
    return out;
}

// Sends reply.body and then filler bytes up to reply.streamed_size, 64 KiB at a time.
void Stream(const Reply& reply, httplib::Response& res) {
    const auto head = std::make_shared<std::string>(reply.body);
    const auto filler = std::make_shared<std::string>(64 * 1024, 'x');
    const std::size_t size = reply.streamed_size;
    // offset is the number of bytes already sent; body bytes are served first, then filler.
    // Example with body "abc" and size 100: offset 0 writes 3 bytes, offset 3 writes 97 filler
    // bytes.
    const auto provide = [head, filler, size](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= size) {
            sink.done();
            return true;
        }
        const char* data = filler->data();
        std::size_t n = std::min(filler->size(), size - offset);
        if (offset < head->size()) {
            data = head->data() + offset;
            n = std::min(n, head->size() - offset);
        }
        return sink.write(data, n);
    };
    if (reply.send_length)
        res.set_content_provider(size, reply.content_type,
                                 [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return provide(offset, sink);
                                 });
    else
        res.set_chunked_content_provider(reply.content_type, provide);
}

}  // namespace

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    impl_->server.set_keep_alive_max_count(100);
    // Logged and waiters notified before the answer is built, so a stalled or delayed request is
    // already countable.
    impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target;
        rec.query = SplitQuery(req.target);
        for (const auto& [k, v] : req.headers)
            rec.headers.emplace(k, v);
        {
            std::lock_guard lock(impl_->mutex);
            impl_->log.push_back(rec);
        }
        impl_->changed.notify_all();
        const Reply reply = Answer(rec);
        // Holds the request until the destructor sets stopping, then answers 503.
        if (reply.stall) {
            std::unique_lock lock(impl_->mutex);
            impl_->changed.wait(lock, [this] { return impl_->stopping; });
            res.status = 503;
            return;
        }
        if (reply.delay.count() > 0 && !impl_->Pause(reply.delay)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers)
            res.set_header(k, v);
        if (reply.streamed_size > 0) {
            Stream(reply, res);
            return;
        }
        // No body and no chunking: only the status and headers are sent.
        if (reply.body.empty() && reply.chunk_size == 0)
            return;
        auto body = std::make_shared<std::string>(reply.body);
        const std::size_t piece = reply.chunk_size ? reply.chunk_size : body->size();
        const auto provide = [this, body, piece, reply](std::size_t offset, httplib::DataSink& sink) {
            // Returning false aborts the connection. Example: 10 bytes with drop_after 5 announce
            // 10, send 5, then drop.
            if (offset >= reply.drop_after)
                return false;
            std::size_t n = std::min(piece, body->size() - offset);
            n = std::min(n, reply.drop_after - offset);
            if (n > 0 && !sink.write(body->data() + offset, n))
                return false;
            if (reply.chunk_delay.count() > 0 && !impl_->Pause(reply.chunk_delay))
                return false;
            // Chunked replies end after the last piece; with a length the library stops on its own
            // at the full size.
            if (!reply.send_length && offset + n >= body->size())
                sink.done();
            return true;
        };
        if (reply.send_length)
            res.set_content_provider(body->size(), reply.content_type,
                                     [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        else
            res.set_chunked_content_provider(
                reply.content_type,
                [provide](std::size_t offset, httplib::DataSink& sink) { return provide(offset, sink); });
    });
    // Binding to port 0 picks a free port; the listen loop runs on its own thread.
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("loopback server could not bind");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() does nothing until the listen loop runs, so wait for it.
    while (!impl_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(impl_->mutex);
        // Set under the lock and then broadcast so stalled and pausing handlers end with 503
        // before the server is stopped and joined.
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

std::string LoopbackServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::Route(const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Keys are exact paths; routing the same path again replaces its handler.
    impl_->routes[path] = std::move(handler);
}

void LoopbackServer::Route(const std::string& path, Reply reply) {
    // Every request to the path gets a copy of the same reply.
    Route(path, [reply](const RecordedRequest&) { return reply; });
}

void LoopbackServer::QueueFault(const std::string& path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults[path].push_back(std::move(reply));
}

Reply LoopbackServer::Answer(const RecordedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(impl_->mutex);
        // Queued faults take precedence over the route and are used up one per request, oldest
        // first.
        auto& queue = impl_->faults[request.path];
        if (!queue.empty()) {
            Reply r = std::move(queue.front());
            queue.pop_front();
            return r;
        }
        const auto it = impl_->routes.find(request.path);
        if (it == impl_->routes.end()) {
            Reply missing;
            missing.status = 404;
            missing.body = "{\"error\":\"no route\"}";
            return missing;
        }
        // The handler is copied and called after the lock is released, so it may itself add routes
        // or faults.
        handler = it->second;
    }
    return handler(request);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::size_t LoopbackServer::CountFor(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& r : impl_->log)
        n += r.path == path;
    return n;
}

bool LoopbackServer::WaitForCount(const std::string& path, std::size_t count,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Rechecked on each notification until the path has count logged requests; false if the
    // timeout passes first.
    return impl_->changed.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (const auto& r : impl_->log)
            n += r.path == path;
        return n >= count;
    });
}

}  // namespace dptest
