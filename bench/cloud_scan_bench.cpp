// Cloud scan listing into cloud_files: 100,000 files in 10,100 folders on the fake Dropbox and OneDrive,
// listed by the scan tree with 4 workers at 0 and 20 ms per request. Reports wall time, requests, rows
// per second written to cloud_files, progress reports that write the session row (forced ones), and peak
// memory. Target at 20 ms: wall time within 1.3x of requests x 20 ms / 4.
//
// Usage: bench_cloud_scan_bench [files per folder, default 10] [provider: dropbox|onedrive|both]
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_scan_tree.h"
#include "core/cloud_database_manager.h"
#include "core/database_schema.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"
#include "callback_channel.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWorkers = 4;

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void Measure(dptest::FakeCloudServer& server, dptest::ScopedFakeCloud& scope, const std::string& provider,
             int latencyMs, std::size_t files) {
    const std::string path = (scope.AppDataDir() / (provider + std::to_string(latencyMs) + ".db")).string();
    sqlite3* db = nullptr;
    std::string error;
    if (!DP::OpenCloudConnection(path, &db, &error) || !DP::DPDatabaseSchema::initialize(db) ||
        !DP::InitializeCloudSchema(db, &error)) {
        std::fprintf(stderr, "database: %s\n", error.c_str());
        std::exit(1);
    }
    // The pragmas of the run's result-database connection, which the cloud run writes through.
    for (const char* pragma : {"PRAGMA synchronous = NORMAL;", "PRAGMA temp_store = MEMORY;", "PRAGMA cache_size = -200000;"})
        sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
    {
        DP::DpCloudDatabaseManager manager(db);
        auto cloud = DP::CreateCloudProvider(provider, false, nullptr);
        DP::DpCloudScanTree tree(cloud.get(), &manager);
        tree.SetWorkerCount(kWorkers);
        tree.SetFileTypeMask(1);
        std::atomic<std::uint64_t> rowWrites{0};
        dptest::CallbackChannel sink;
        sink.listing = [&](const DP::CloudListingCounts&, bool force) {
            if (force)
                rowWrites.fetch_add(1);
        };
        server.SetLatencyMs(latencyMs);
        const std::uint64_t before = server.Http().TotalRequests();
        std::string token = dptest::kFakeAccessToken;
        DP::CloudScanTreeResult result;
        const auto start = Clock::now();
        const bool ok = tree.ScanTree(token, provider, "bench", 1, {{"root", "/", "", true}}, &sink, &result, &error);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::uint64_t requests = server.Http().TotalRequests() - before;
        const double ideal = static_cast<double>(requests) * latencyMs / 1000.0 / kWorkers;
        std::printf("%-9s %3d ms  ok=%d files=%llu/%zu wall=%.2f s requests=%llu rows/s=%.0f session_row_writes=%llu "
                    "peak=%ld MiB",
                    provider.c_str(), latencyMs, ok ? 1 : 0, static_cast<unsigned long long>(result.scanned), files,
                    seconds, static_cast<unsigned long long>(requests), result.scanned / seconds,
                    static_cast<unsigned long long>(rowWrites.load()), PeakRssMiB());
        if (latencyMs > 0)
            std::printf(" ideal=%.2f s ratio=%.2f (target <= 1.30)", ideal, seconds / ideal);
        std::printf("%s%s\n", ok ? "" : " error=", ok ? "" : error.c_str());
    }
    DP::CloseCloudConnection(&db);
}

}  // namespace

int main(int argc, char** argv) {
    const int perFolder = argc > 1 ? std::atoi(argv[1]) : 10;
    const std::string which = argc > 2 ? argv[2] : "both";
    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope(server);
    server.Http().SetKeepAlive(true);
    dptest::FakeScenarioOptions options;
    options.folders = 100;  // 100 + 10,000 folders below the root
    options.depth = 2;
    options.filesPerFolder = perFolder;
    options.oddNames = false;
    server.Scenario().Generate(options);
    const std::size_t files = server.Scenario().Files().size();
    for (const std::string provider : {"dropbox", "onedrive"}) {
        if (which != "both" && which != provider)
            continue;
        for (const int latency : {0, 20})
            Measure(server, scope, provider, latency, files);
    }
    return 0;
}
