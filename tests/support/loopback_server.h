#pragma once

// A scripted HTTP server on 127.0.0.1 (ephemeral port) for tests: routes answer with scripted
// replies, every request is logged, and each route has a queue of one-shot replies (faults) that
// take precedence over its handler.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dptest {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target;                                      // path and raw query as sent
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in wire order
    std::multimap<std::string, std::string> headers;

    bool HasHeader(const std::string& name) const;
    std::string Param(const std::string& key) const;
    std::vector<std::string> ParamKeys() const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool send_length = true;                                // false: chunked, without Content-Length
    std::size_t chunk_size = 0;                             // 0: the body in one piece
    std::chrono::milliseconds chunk_delay{0};               // pause after each piece
    std::size_t drop_after = static_cast<std::size_t>(-1);  // close the connection after these bytes
    std::chrono::milliseconds delay{0};                     // wait before answering
    bool stall = false;                                     // never answer (until the server stops)
    std::size_t streamed_size = 0;  // > 0: `body`, then filler bytes up to this size, made as they are sent

    static Reply Json(std::string body, int status = 200) {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static Reply Redirect(std::string location, int status = 302) {
        Reply r;
        r.status = status;
        r.headers.emplace_back("Location", std::move(location));
        return r;
    }
    // A body of `size` bytes that begins with `head` and goes on with 'x', never held in memory; chunked
    // without a Content-Length when send_length is false.
    static Reply Streamed(std::string head, std::size_t size, bool send_length = true) {
        Reply r;
        r.body = std::move(head);
        r.streamed_size = size;
        r.send_length = send_length;
        return r;
    }
    static Reply Stall() {
        Reply r;
        r.stall = true;
        return r;
    }
};

class LoopbackServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

    // Answers GET requests to path (exact match).
    void Route(const std::string& path, Handler handler);
    void Route(const std::string& path, Reply reply);
    // The next request to path gets reply instead of the handler's answer (in queue order).
    void QueueFault(const std::string& path, Reply reply);

    std::vector<RecordedRequest> Requests() const;
    std::size_t CountFor(const std::string& path) const;
    // Waits until count requests to path have arrived; false on time-out.
    bool WaitForCount(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    Reply Answer(const RecordedRequest& request);

    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace dptest
