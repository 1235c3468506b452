#include "run/scan_source.h"

#include "core/database_manager.h"
#include "core/dp_log_manager.h"
#include "run/duplicate_flow.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow.h"
#include "scan/local_file_scanner.h"

#include <malloc.h>

#include <spdlog/spdlog.h>

namespace DP {
namespace {

constexpr std::int32_t kModeWithoutContext = 5;
constexpr std::int32_t kScannerStartFailed = 1;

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
    // The run goes on with the groups alone: the file list and the memory it held go back before the
    // save.
    std::vector<ScannedFile>().swap(input.context->files);
    ::malloc_trim(0);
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
