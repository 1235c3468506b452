// Throughput of the provider HTTP client against a loopback server: small GETs and 1 MiB downloads per
// second through DP::HttpRequest at 1 and 8 requests in flight, beside a bare libcurl loop on reused
// handles (the limit). Target: the client reaches 0.8 of the bare loop or more.
//
// Usage: bench_cloud_http [seconds per measurement, default 2]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "deruravad/cloud_http.h"
#include "fake_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bare loop keeps the body in memory too, in a buffer whose capacity is reused.
std::size_t Keep(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// Requests per second of `threads` workers, each calling `one` until the time is up.
template <typename Make>
double Rate(int threads, double seconds, Make makeWorker) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> done{0};
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            auto one = makeWorker();
            while (!stop) {
                if (!one()) {
                    std::fprintf(stderr, "request failed\n");
                    std::exit(1);
                }
                ++done;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& w : workers)
        w.join();
    return static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    curl_global_init(CURL_GLOBAL_ALL);
    dptest::FakeHttpServer server;
    server.SetKeepAlive(true);
    const std::string small = R"({"ok":true})";
    const std::string big(1 << 20, 'b');
    server.Route("GET", "/small", "small", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(small, "application/json");
    });
    server.Route("GET", "/big", "big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "application/octet-stream");
    });

    std::printf("%-8s %-9s %12s %12s %7s\n", "body", "in-flight", "client/s", "bare curl/s", "ratio");
    bool allMet = true;
    for (const char* path : {"/small", "/big"}) {
        const std::string url = server.BaseUrl() + path;
        for (int threads : {1, 8}) {
            const double client = Rate(threads, seconds, [&] {
                return [&] {
                    std::string body;
                    unsigned long status = 0;
                    return DP::HttpRequest("GET", url, "", {}, &status, &body, nullptr, false, 30) &&
                           status == 200;
                };
            });
            const double bare = Rate(threads, seconds, [&] {
                std::shared_ptr<CURL> handle(curl_easy_init(), curl_easy_cleanup);
                auto body = std::make_shared<std::string>();
                return [&url, handle, body] {
                    body->clear();
                    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
                    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, Keep);
                    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, body.get());
                    curl_easy_setopt(handle.get(), CURLOPT_NOPROXY, "*");
                    return curl_easy_perform(handle.get()) == CURLE_OK;
                };
            });
            const double ratio = client / bare;
            allMet = allMet && ratio >= 0.8;
            std::printf("%-8s %-9d %12.0f %12.0f %7.2f\n", path + 1, threads, client, bare, ratio);
        }
    }
    std::printf("target 0.80: %s\n", allMet ? "met" : "NOT met");
    return 0;
}
