// Cloud delete benchmark: N selected OneDrive items ($batch calls of 20) and N Dropbox items (batches of
// 100) of a real result database go through DpuiCloudDeleteOrchestrator against the fake cloud services,
// every request answered after a fixed delay. Prints items per second, the requests sent, the run's time
// against the summed request delays (target: within 1.5x), and the time the same run spends journalling
// and marking when a batch hook answers at once.
//
//   bench_cloud_delete_bench [--items N] [--latency MS]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_options.h"
#include "cloud_delete_session.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs the session's selected items to the end; seconds taken, and the result.
double RunAll(const dptest::CloudDeleteSession& session, DP::CloudDeleteBatchFunc hook,
              DP::DeleteResult* result) {
    DP::DpuiCloudDeleteOrchestrator o(session.db.path());
    o.SetCloudDeleteBatchFunc(std::move(hook));
    const auto targets = session.Targets();
    const auto start = Clock::now();
    if (!o.StartDelete(targets, DP::DeletePolicy::Permanent, session.sessionId, DP::kGroupTypeDuplicate)) {
        std::fprintf(stderr, "start refused\n");
        std::exit(1);
    }
    o.WaitForCompletion(-1);
    const double seconds = Seconds(Clock::now() - start);
    *result = o.GetResult();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    size_t items = 10000;
    size_t latencyMs = 20;
    ParseBenchFlags(argc, argv, {{"--items", &items}, {"--latency", &latencyMs}});

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope(server);
    const std::string onedrive = scope.ConnectFakeAccount("onedrive").account_id;
    const std::string dropbox = scope.ConnectFakeAccount("dropbox").account_id;
    std::vector<dptest::CloudFileSpec> files;
    std::vector<dptest::CloudFileSpec> offline;
    std::string folder;
    for (const auto& [provider, account] : {std::pair{"onedrive", onedrive}, std::pair{"dropbox", dropbox}})
        for (size_t i = 0; i < items; ++i) {
            // Folders of 100 keep the fake's own bookkeeping of a removal small.
            if (i % 100 == 0)
                folder = server.Scenario().AddFolder("root", std::string(provider) + std::to_string(i / 100));
            const std::string name = std::string(provider) + std::to_string(i) + ".jpg";
            files.push_back({provider, account, server.Scenario().AddFile(folder, name, "x"), 1000});
            offline.push_back({provider, account, "offline-" + name, 1000});
        }
    const auto built = Clock::now();
    const dptest::CloudDeleteSession session(files);
    const dptest::CloudDeleteSession hooked(offline);
    std::printf("result databases of %zu selected items each built in %.1f s\n", files.size(),
                Seconds(Clock::now() - built));

    server.Http().ClearLog();
    server.SetLatencyMs(static_cast<int>(latencyMs));
    DP::DeleteResult result;
    const double seconds = RunAll(session, nullptr, &result);
    const size_t graph = server.Http().CountRequests("graph.batch");
    const size_t box = server.Http().CountRequests("dropbox.delete_batch");
    const size_t requests = server.Http().Requests().size();
    const double delays = static_cast<double>(requests * latencyMs) / 1000.0;
    std::printf("fake services at %zu ms per request: %llu deleted, %llu failed in %.2f s (%.0f items/s)\n",
                latencyMs, static_cast<unsigned long long>(result.deletedCount),
                static_cast<unsigned long long>(result.failedCount), seconds,
                static_cast<double>(result.deletedCount) / seconds);
    std::printf(
        "requests: %zu $batch, %zu delete_batch, %zu in all; summed delays %.2f s; run/delays %.2fx "
        "(target <= 1.5x)\n",
        graph, box, requests, delays, seconds / delays);

    server.SetLatencyMs(0);
    const double local = RunAll(
        hooked,
        [](const std::string&, const std::string&, const std::vector<DP::CloudDeleteItem>& batch) {
            std::vector<DP::CloudDeleteItemResult> answers(batch.size());
            for (auto& a : answers)
                a.deleted = true;
            return answers;
        },
        &result);
    std::printf("journalling and marking %llu items (answers at once): %.2f s\n",
                static_cast<unsigned long long>(result.deletedCount), local);
    return 0;
}
