#pragma once

// A fake HTTP peer on 127.0.0.1 (ephemeral port) for tests: records every request and answers with the
// status, headers and delay the test sets, answer by answer.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace dptest {

struct AnsweredRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;  // in order of appearance within a key
    std::string queryText;                          // the raw query string
    std::map<std::string, std::string> headers;     // lower-case names
    std::string body;
    std::chrono::steady_clock::time_point at;
};

struct FakeAnswer {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
    std::chrono::milliseconds delay{0};  // the answer waits this long (or until the server stops)
};

class QueuedAnswerServer {
public:
    QueuedAnswerServer() {
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res);
        };
        server_.Get(".*", handler);
        server_.Post(".*", handler);
        server_.set_keep_alive_max_count(1);  // no idle keep-alive connection holds up stop()
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() only reaches a server that is already in its accept loop.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~QueuedAnswerServer() { stop(); }
    QueuedAnswerServer(const QueuedAnswerServer&) = delete;
    QueuedAnswerServer& operator=(const QueuedAnswerServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answers used in order; when none is left, the default answer.
    void queueAnswer(FakeAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_.push_back(std::move(answer));
    }
    void setDefaultAnswer(FakeAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        default_ = std::move(answer);
    }

    std::vector<AnsweredRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // Waits until at least count requests arrived; false on timeout.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        arrived_.notify_all();
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res) {
        FakeAnswer answer;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            AnsweredRequest r;
            r.method = req.method;
            r.path = req.path;
            r.body = req.body;
            r.at = std::chrono::steady_clock::now();
            for (const auto& [name, value] : req.params)
                r.query.emplace(name, value);
            const auto q = req.target.find('?');
            r.queryText = q == std::string::npos ? std::string() : req.target.substr(q + 1);
            for (const auto& [name, value] : req.headers) {
                std::string lower = name;
                for (char& c : lower)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                r.headers[lower] = value;
            }
            requests_.push_back(std::move(r));
            if (!answers_.empty()) {
                answer = std::move(answers_.front());
                answers_.pop_front();
            } else {
                answer = default_;
            }
            arrived_.notify_all();
            if (answer.delay.count() > 0)
                arrived_.wait_for(lock, answer.delay, [&] { return stopping_; });
        }
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        res.set_content(answer.body, "application/json");
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::deque<FakeAnswer> answers_;
    FakeAnswer default_;
    std::vector<AnsweredRequest> requests_;
    bool stopping_ = false;
};

}  // namespace dptest
