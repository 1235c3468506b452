/*
 * Starts and joins the worker threads of a thumbnail phase, picks their number, reports progress
 * and marks thumbnails ready. Each thread carries the caller's stop flag as its cloud cancel flag
 * while work runs. MarkCloudThumbnailReady updates the snapshot, calls the callback, then bumps
 * readyCount, which ReportCloudThumbnailProgress reads.
 */
#include "cloudscan/cloud_thumbnail_workers.h"

#include <thread>
#include <vector>

#include "cloudscan/cloud_thumbnail_results.h"
#include "core/common_unit.h"
#include "core/run_options.h"
#include "deruravad/cloud_http.h"

namespace DP {
namespace {

// The destructor joins every thread, so RunCloudThumbnailWorkers returns only after all workers
// end, even if creating a later thread throws.
class ThreadJoiner {
public:
    ~ThreadJoiner() {
        for (auto& t : threads)
            t.join();
    }
    std::vector<std::thread> threads;
};

}  // namespace

void RunCloudThumbnailWorkers(std::size_t count, const std::atomic<bool>& stop, const std::function<void()>& work) {
    ThreadJoiner joiner;
    joiner.threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Captures stop and work by reference; this is valid because the joiner joins before the
        // function returns.
        joiner.threads.emplace_back([&stop, &work] {
            SetCloudThreadCancelFlag(&stop);
            work();
            // Cleared after work returns, so the flag does not outlive this call's stop.
            SetCloudThreadCancelFlag(nullptr);
        });
    }
}

std::size_t CloudThumbnailThreadOption(const CliOptions& options) {
    return options.cloud_thumbnail_threads < 1 ? 4 : static_cast<std::size_t>(options.cloud_thumbnail_threads);
}

void ReportCloudThumbnailProgress(ProgressChannel& progress, const CloudThumbnailWorkerResult& result,
                                  std::int64_t failed, std::uint64_t total) {
    // Reported with zero for the third count and false for the last argument.
    progress.ReportThumbnails(static_cast<std::uint64_t>(result.readyCount.load()), static_cast<std::uint64_t>(failed),
                              0, total, false);
}

void MarkCloudThumbnailReady(CloudThumbnailWorkerResult* result, const std::filesystem::path& cachePath,
                             const std::string& source, CloudFileSnapshot* file,
                             const CloudThumbnailReadyCallback& onReady) {
    const std::string path = CommonUnit::PathToUtf8(cachePath);
    // file is dereferenced for onReady even when source is empty, so it must not be null.
    if (!source.empty())
        ApplyCloudThumbnailReadyState(path, source, file);
    if (onReady)
        onReady(MakeCloudThumbnailRecord(path, *file), *file);
    // Counted after the callback has returned.
    result->readyCount.fetch_add(1);
}

}  // namespace DP
