#include "run/scan_source.h"

#include "core/database_manager.h"
#include "core/engine_log.h"
#include "run/duplicate_flow.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow.h"
#include "scan/local_file_scanner.h"
#include "scan/worker_threads.h"

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

namespace DP {
namespace {

constexpr std::int32_t kModeWithoutContext = 5;
constexpr std::int32_t kScannerStartFailed = 1;
// glibc's default largest fast-bin block on this word size.
constexpr int kDefaultFastBinBytes = 64 * static_cast<int>(sizeof(std::size_t)) / 4;
// Trim threshold while a large list is freed, and the one left after it (the ceiling glibc's own
// adjustment reaches after large blocks were freed).
constexpr int kReleaseTrimBytes = 128 << 10;
constexpr int kKeptTrimBytes = 64 << 20;

// Files whose paths one thread frees at a time.
constexpr std::size_t kPathFreeBlock = 8192;
constexpr int kPathFreeThreads = 4;

// Frees the file list and the other lists and gives their pages back. Their small blocks belong to the
// arenas of the threads that made them: freed into fast bins they are never merged, and malloc_trim leaves
// the top of a thread arena mapped once they are. With fast bins off and a low trim threshold each arena
// shrinks as its blocks are freed. The paths, one block each, are freed on several threads: every free now
// merges its block with its neighbours.
template <typename... Lists>
void FreeAndReturnPages(std::vector<ScannedFile>& files, Lists&... lists) {
    ::mallopt(M_MXFAST, 0);
    ::mallopt(M_TRIM_THRESHOLD, kReleaseTrimBytes);
    try {
        RunInBlocks((files.size() + kPathFreeBlock - 1) / kPathFreeBlock, kPathFreeThreads, 1,
                    [&files](std::size_t block) {
                        const std::size_t end = std::min(files.size(), (block + 1) * kPathFreeBlock);
                        for (std::size_t i = block * kPathFreeBlock; i < end; ++i)
                            std::string().swap(files[i].path);
                    });
    } catch (...) {
        // Freeing throws nothing; the list below is freed in any case.
    }
    std::vector<ScannedFile>().swap(files);
    (Lists().swap(lists), ...);
    ::malloc_trim(0);
    ::mallopt(M_MXFAST, kDefaultFastBinBytes);
    ::mallopt(M_TRIM_THRESHOLD, kKeptTrimBytes);
}

}  // namespace

const char* LocalScanSource::sourceType() const {
    return "local";
}

std::int32_t LocalScanSource::enumerate(RunTaskContext& context, ProgressBridge* bridge,
                                        ScanSourceResult& result) {
    ProgressBridgeBeginStage(bridge, RunPhase::Scan, "Stage start: scanning files");
    std::vector<std::string> ignorePaths;
    if (context.database)
        ignorePaths = context.database->getEnabledIgnoreFilePaths();

    std::uint64_t summary[kScanSummaryCounterCount] = {};
    const bool started =
        RunLocalFileScan(context.roots, context.scanTick,
                         static_cast<CommonUnit::StorageProfile>(context.performance.storage_profile),
                         context.performance.scan_threads, bridge, context.files, ignorePaths,
                         &context.performance.fileFilter, summary, &context.folderNotes);

    context.scannedFileCount = context.files.size();
    context.unreadableEntries = summary[kScanUnreadable];
    context.sizeLimitedFiles = summary[kScanSkippedBySize];
    result.fileCount = context.scannedFileCount;
    result.status = started ? 0 : kScannerStartFailed;
    LogLine(spdlog::level::info, "[Perf][scan_filter] enumerated_files={} selected_files={}",
            summary[kScanEnumerated], context.scannedFileCount);
    return result.status;
}

const char* CloudScanSource::sourceType() const {
    return "cloud";
}

std::int32_t CloudScanSource::enumerate(RunTaskContext& context, ProgressBridge*, ScanSourceResult& result) {
    result.fileCount = context.scannedFileCount;
    result.status = 0;
    return 0;
}

const char* DuplicateFileScanMode::modeName() const {
    return "duplicate";
}

std::int32_t DuplicateFileScanMode::run(const ScanModeInput& input, ScanModeOutput& output) {
    if (!input.context) {
        output.status = kModeWithoutContext;
        return output.status;
    }
    output.status = flow_ ? flow_(*input.context, input.bridge, output)
                          : RunDuplicateFlow(input.context, input.bridge, &output);
    // The run goes on with the groups alone: the file list, the walk's folder notes and the memory they
    // held go back before the save. Folder names the walk threads made pin pages of their arenas.
    FreeAndReturnPages(input.context->files, input.context->folderNotes.walked,
                       input.context->folderNotes.incomplete);
    return output.status;
}

const char* SimilarImageScanMode::modeName() const {
    return "similar_image";
}

std::int32_t SimilarImageScanMode::run(const ScanModeInput& input, ScanModeOutput& output) {
    if (!input.context) {
        output.status = kModeWithoutContext;
        return output.status;
    }
    output.status = flow_ ? flow_(*input.context, input.bridge, output)
                          : RunSimilarFlow(input.context, input.bridge, &output);
    return output.status;
}

IScanMode* SelectScanMode(const std::string& mode, DuplicateFileScanMode& duplicate,
                          SimilarImageScanMode& similar) {
    if (mode == "duplicate")
        return &duplicate;
    if (mode == "similar" || mode == "similar_image")
        return &similar;
    return nullptr;
}

}  // namespace DP
