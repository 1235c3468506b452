// Cloud listing throughput against the fake providers: 100,000 entries per provider, as one flat folder
// and as 1,000 folders of 100, listed page by page with 100 ms latency per page and ParseEntry on every
// entry, at 1, 4 and 8 listings in flight; like the scan, a listing requests its next page while it parses
// the current one. Reports entries and requests per second (counted over a window after a warm-up) against
// the limit (entries per page x listings in flight / latency), and the fake server's own rate without
// latency. Target: 0.8 of the limit or more. A window holds whole pages: a longer one gives finer figures.
//
// Usage: bench_cloud_listing_bench [seconds per measurement, default 2] [provider] [flat|folders]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_page_ahead.h"
#include "cloud/cloud_provider.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 100000;
constexpr int kFolders = 1000;
constexpr int kLatencyMs = 100;
constexpr int kWarmUpMs = 3 * kLatencyMs;

struct Shape {
    const char* name;
    bool flat;
};

struct Rates {
    double entries = 0;
    double requests = 0;
};

// The folder argument of a listing: Dropbox lists by path, the others by id.
std::string FolderArgument(const std::string& provider, const std::string& id, const std::string& path) {
    if (provider == "dropbox")
        return path;
    if (provider == "googledrive" && id.empty())
        return "root";
    return id;
}

// Lists for `seconds` with `inFlight` workers; flat: every worker walks the whole folder again and again;
// folders: the workers share the folder list.
Rates Measure(DP::DpCloudProvider& provider, const std::vector<std::pair<std::string, std::string>>& folders,
              int inFlight, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> entries{0};
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const std::string key = provider.ProviderId();
    for (int w = 0; w < inFlight; ++w) {
        workers.emplace_back([&] {
            while (!stop) {
                const auto& folder = folders[next++ % folders.size()];
                const std::string argument = FolderArgument(key, folder.first, folder.second);
                // As the scan does: the next page is requested while this one's entries are read.
                DP::CloudPageAhead pages([&](const std::string& cursor, DP::DpCloudListResult* page,
                                             std::string* error) {
                    return cursor.empty()
                               ? provider.ListFolder(dptest::kFakeAccessToken, argument, page, error)
                               : provider.ListFolderContinue(dptest::kFakeAccessToken, cursor, page, error);
                });
                std::string cursor;
                std::string error;
                bool ok = true;
                while (!stop) {
                    DP::DpCloudListResult page;
                    ok = pages.Next(cursor, &page, &error);
                    if (!ok || stop)
                        break;
                    ++requests;
                    pages.RequestAfter(page);
                    for (const auto& entry : page.entries)
                        (void)provider.ParseEntry(key, "acct", "root", 1, 0, folder.second, folder.first,
                                                  entry);
                    entries += page.entries.size();
                    if (!page.has_more)
                        break;
                    cursor = page.cursor;
                }
                if (!ok && !stop) {
                    std::fprintf(stderr, "%s listing failed: %s\n", key.c_str(), error.c_str());
                    std::exit(1);
                }
            }
        });
    }
    // Counted over a window that starts once every worker has pages under way and ends before they are
    // stopped, so that neither the first round trip nor the pages cut off by the stop skew the rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(kWarmUpMs));
    const auto from = Clock::now();
    const std::uint64_t entriesBefore = entries;
    const std::uint64_t requestsBefore = requests;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::uint64_t entriesDone = entries - entriesBefore;
    const std::uint64_t requestsDone = requests - requestsBefore;
    const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
    stop = true;
    for (auto& w : workers)
        w.join();
    return {static_cast<double>(entriesDone) / elapsed, static_cast<double>(requestsDone) / elapsed};
}

int PageEntries(const std::string& provider, bool flat) {
    if (!flat)
        return kEntries / kFolders;
    return provider == "dropbox" ? 2000 : provider == "onedrive" ? 999 : 100;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const std::string onlyProvider = argc > 2 ? argv[2] : "";
    const std::string onlyShape = argc > 3 ? argv[3] : "";
    const std::string bytes(64, 'b');
    std::printf("%-12s %-8s %-9s %12s %10s %12s %7s\n", "provider", "shape", "in-flight", "entries/s",
                "requests/s", "limit/s", "ratio");
    bool allMet = true;
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        for (const Shape shape : {Shape{"flat", true}, Shape{"folders", false}}) {
            if ((!onlyProvider.empty() && onlyProvider != provider) ||
                (!onlyShape.empty() && onlyShape != shape.name))
                continue;
            dptest::FakeCloudServer server;
            server.Http().SetKeepAlive(true);
            dptest::ScopedFakeCloud scope(server);
            std::vector<std::pair<std::string, std::string>> folders;
            if (shape.flat) {
                for (int i = 0; i < kEntries; ++i)
                    server.Scenario().AddFile("root", "f" + std::to_string(i) + ".jpg", bytes);
                folders.emplace_back(provider == "onedrive" ? "" : "root", provider == "dropbox" ? "" : "/");
            } else {
                for (int d = 0; d < kFolders; ++d) {
                    const std::string name = "d" + std::to_string(d);
                    const std::string id = server.Scenario().AddFolder("root", name);
                    for (int i = 0; i < kEntries / kFolders; ++i)
                        server.Scenario().AddFile(id, "f" + std::to_string(i) + ".jpg", bytes);
                    folders.emplace_back(id, "/" + name);
                }
            }
            auto cloud = DP::CreateCloudProvider(provider, false, nullptr);
            // One pass without latency first, so that the fake answers from its rendered entries.
            Measure(*cloud, folders, 8, shape.flat ? seconds : seconds / 2);
            server.SetLatencyMs(kLatencyMs);
            for (const int inFlight : {1, 4, 8}) {
                const Rates r = Measure(*cloud, folders, inFlight, seconds);
                const double limit = PageEntries(provider, shape.flat) * inFlight * 1000.0 / kLatencyMs;
                const double ratio = r.entries / limit;
                allMet = allMet && ratio >= 0.8;
                std::printf("%-12s %-8s %-9d %12.0f %10.1f %12.0f %7.2f\n", provider.c_str(), shape.name,
                            inFlight, r.entries, r.requests, limit, ratio);
            }
            server.SetLatencyMs(0);
            const Rates raw = Measure(*cloud, folders, 8, seconds);
            std::printf("%-12s %-8s %-9s %12.0f %10.1f %12s %7s\n", provider.c_str(), shape.name, "8, no lat",
                        raw.entries, raw.requests, "-", "-");
        }
    }
    std::printf("target 0.80: %s\n", allMet ? "met" : "NOT met");
    return 0;
}
