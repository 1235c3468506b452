/*
 * Supplies the text and paths the engine logs and reports: dated log file paths, counts as short
 * sentences, a system information line, stage timing and pipeline counter lines, durations, byte
 * sizes and rates. It also fills the failure summary of a run result and passes progress to the
 * caller's callback as a DeruravadProgressInfo. The helpers hold no shared state.
 */
#include "run/run_logs.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "core/common_unit.h"
#include "platform/system_info.h"
#include "run/run_option_conversion.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

// Numbers other than the four listed give "unknown".
const char* ArchitectureWord(int architecture) {
    switch (architecture) {
        case 0:
            return "x86";
        case 5:
            return "ARM";
        case 9:
            return "x64";
        case 12:
            return "ARM64";
        default:
            return "unknown";
    }
}

}  // namespace

fs::path BuildDailyLogPath(const std::string& baseDirUtf8, const char* prefix) {
    std::error_code cwdError;
    // An empty base means the working folder; when that cannot be read, current_path gives an
    // empty path and the logs folder becomes relative.
    const fs::path base = baseDirUtf8.empty() ? fs::current_path(cwdError) : fs::path(baseDirUtf8);
    const fs::path path =
        base / "logs" / (std::string(prefix) + "_" + CommonUnit::LocalTimeText("%Y%m%d") + ".log");
    std::error_code ec;
    // A failure to create the folder is not reported; the next call overwrites the error code.
    fs::create_directories(path.parent_path(), ec);
    const fs::path absolute = fs::absolute(path, ec);
    // The absolute form is used whenever absolute succeeds, even if the folder could not be made;
    // otherwise the path as built is returned.
    return ec ? path : absolute;
}

DPLogManager::InitOptions ResolveRunLogPaths(const std::string& logDirUtf8,
                                             const std::string& errorLogDirUtf8, bool errorFileEnabled) {
    DPLogManager::InitOptions options;
    options.runLogPath = BuildDailyLogPath(logDirUtf8, "engine_run");
    if (errorFileEnabled)
        options.errorLogPath =
            BuildDailyLogPath(errorLogDirUtf8.empty() ? logDirUtf8 : errorLogDirUtf8, "engine_error");
    return options;
}

std::string UnreadableEntriesText(std::uint64_t count) {
    // Only a count of exactly 1 takes the singular: "0 entries", "1 entry", "2 entries".
    return std::to_string(count) + (count == 1 ? " entry" : " entries") + " could not be read";
}

std::string SizeLimitedFilesText(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " file was" : " files were") +
           " left out by the size limits";
}

std::string ImagesLeftOutText(std::uint64_t skipped, std::uint64_t failed) {
    return "Images left out: " + std::to_string(skipped) + " skipped, " + std::to_string(failed) +
           " could not be decoded";
}

std::string FormatSystemInfoLine() {
    std::string line = "[System] platform=Linux ";
    // The computer name and the memory figures appear only when the platform can give them; every
    // field ends with a space except cwd, which is last.
    if (const auto name = platform::ComputerName())
        line += "computer=" + *name + " ";
    line += std::string("arch=") + ArchitectureWord(platform::NativeProcessorArchitecture()) + " ";
    line += "logical_processors=" + std::to_string(platform::LogicalProcessorCount()) + " ";
    line += "page_size=" + std::to_string(platform::PageSize()) + " ";
    if (const auto memory = platform::ReadMemoryStatus()) {
        line += "memory_total=" + FormatByteSize(memory->totalBytes) + " ";
        line += "memory_available=" + FormatByteSize(memory->availableBytes) + " ";
        line += "memory_load=" + std::to_string(memory->loadPercent) + "% ";
    }
    // The working folder may have been removed while the program runs.
    std::error_code cwdError;
    const fs::path cwd = fs::current_path(cwdError);
    line += "cwd=" + (cwdError ? std::string("<unavailable>") : CommonUnit::PathToUtf8(cwd));
    return line;
}

std::string FormatRunStageTimingSummary(const std::vector<RunStageTiming>& timings,
                                        std::int64_t accountedMs) {
    std::vector<RunStageTiming> merged;
    std::unordered_map<std::string, std::size_t> positions;
    for (const RunStageTiming& timing : timings) {
        if (timing.stage.empty())
            continue;
        // Stages of the same name are added into the first entry, so the output keeps the order in
        // which each stage first appeared.
        auto [it, inserted] = positions.try_emplace(timing.stage, merged.size());
        if (inserted)
            merged.push_back(timing);
        else
            merged[it->second].milliseconds += timing.milliseconds;
    }
    std::string text;
    std::int64_t sum = 0;
    for (const RunStageTiming& timing : merged) {
        if (!text.empty())
            text += ' ';
        text += timing.stage + "_ms=" + std::to_string(timing.milliseconds);
        sum += timing.milliseconds;
    }
    if (!merged.empty())
        text += ' ';
    // Example: scan 100, hash 50 and scan 20 give "scan_ms=120 hash_ms=50 accounted_ms=…
    // stage_sum_ms=170"; with no named stages only the last two fields are written, with no
    // leading space.
    text += "accounted_ms=" + std::to_string(accountedMs) + " stage_sum_ms=" + std::to_string(sum);
    return text;
}

std::string FormatPipelineCounters(const PipelineRunStats& s, std::int32_t batchSize,
                                   std::int32_t decodeThreads, std::int32_t intraThreads,
                                   std::int32_t interThreads, const std::string& decoder,
                                   const std::string& decodeMode) {
    // Names and arguments are matched by position, so adding a counter needs both the name and the
    // argument at the same place.
    return fmt::format(
        "reader_us={} decode_us={} preprocess_us={} infer_us={} feature_write_us={} quick_probe_rejected={} "
        "quick_probe_io={} quick_probe_too_small={} quick_probe_corrupt={} quick_probe_mismatch={} "
        "quick_probe_unknown={} reader_bytes={} reader_items={} reader_skipped_large={} raw_queue_peak={} "
        "raw_queued_bytes_peak={} buffer_decode_ok={} path_fallback_ok={} path_decode_ok={} "
        "path_decode_failed={} "
        "memory_fallback_ok={} memory_fallback_failed={} alpha_flatten_count={} colorspace_convert_count={} "
        "fast_thumbnail_geometry_count={} quality_resize_geometry_count={} raw_thumbnail_attempted={} "
        "raw_thumbnail_succeeded={} raw_full_decode_used={} decode_failures={} decode_read_failures={} "
        "decode_source_failures={} decode_fallback_failures={} decode_format_failures={} infer_batches={} "
        "infer_items={} infer_batch_min={} infer_batch_max={} infer_batch_underfilled={} infer_us_min={} "
        "infer_us_max={} batch_size={} decode_threads={} intra_threads={} inter_threads={} decoder={} "
        "decode_mode={}",
        s.reader_us, s.decode_us, s.preprocess_us, s.infer_us, s.feature_write_us, s.quick_probe_rejected,
        s.quick_probe_io, s.quick_probe_too_small, s.quick_probe_corrupt, s.quick_probe_mismatch,
        s.quick_probe_unknown, s.reader_bytes, s.reader_items, s.reader_skipped_large, s.raw_queue_peak,
        s.raw_queued_bytes_peak, s.buffer_decode_ok, s.path_fallback_ok, s.path_decode_ok,
        s.path_decode_failed, s.memory_fallback_ok, s.memory_fallback_failed, s.alpha_flatten_count,
        s.colorspace_convert_count, s.fast_thumbnail_geometry_count, s.quality_resize_geometry_count,
        s.raw_thumbnail_attempted, s.raw_thumbnail_succeeded, s.raw_full_decode_used, s.decode_failures,
        s.decode_read_failures, s.decode_source_failures, s.decode_fallback_failures,
        s.decode_format_failures, s.infer_batches, s.infer_items, s.infer_batch_min, s.infer_batch_max,
        s.infer_batch_underfilled, s.infer_us_min, s.infer_us_max, batchSize, decodeThreads, intraThreads,
        interThreads, decoder, decodeMode);
}

std::string FormatDurationHms(std::int64_t milliseconds) {
    // Negative times show as 00:00:00, milliseconds are dropped and hours do not wrap: 3 723 500
    // ms gives 01:02:03 and 90 000 000 ms gives 25:00:00.
    const long long seconds = milliseconds > 0 ? milliseconds / 1000 : 0;
    const long long hours = seconds / 3600;
    const long long minutes = (seconds - hours * 3600) / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%02lld:%02lld:%02lld", hours, minutes, seconds % 60);
    return buffer;
}

std::string FormatFixed2(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f", value);
    return buffer;
}

std::string FormatByteSize(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Division stops at TB, so 1023 gives "1023 B", 1536 gives "1.50 KB" and 2^50 bytes gives
    // "1024.00 TB".
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), unit == 0 ? "%.0f %s" : "%.2f %s", value, kUnits[unit]);
    return buffer;
}

std::string ModeDisplayName(const std::string& mode) {
    if (mode == "similar")
        return "Similar";
    if (mode == "duplicate")
        return "Duplicate";
    // Any other mode is shown as given.
    return mode;
}

double SecondsForRate(std::int64_t milliseconds) {
    // A zero or negative time becomes 0.001 s, so a rate divided by it stays finite.
    return milliseconds > 0 ? static_cast<double>(milliseconds) / 1000.0 : 0.001;
}

std::int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point start) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
            .count();
    // Whole milliseconds, with the remainder dropped.
    return static_cast<std::int64_t>(nanoseconds / 1000000);
}

fs::path PathFromUtf8(const char* text, std::size_t length) {
    // `length` bounds the text, which need not end in a NUL; null or zero length gives an empty
    // path.
    if (!text || length == 0)
        return {};
    return fs::path(CommonUnit::Utf8ToWide(std::string_view(text, length)));
}

std::string BuildMissingThumbnailSummary(const RunReportData& report) {
    // No failed files, or no reasons, gives empty text; otherwise it reads like "3 images could
    // not be compared due to missing thumbnails (a=2, b=1)".
    if (report.failedFiles == 0 || report.failureReasons.empty())
        return {};
    std::string text =
        std::to_string(report.failedFiles) + " images could not be compared due to missing thumbnails (";
    for (std::size_t i = 0; i < report.failureReasons.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += report.failureReasons[i].first + "=" + std::to_string(report.failureReasons[i].second);
    }
    text += ")";
    return text;
}

void SetRunResultFailureSummary(DeruravadRunResult* result, const RunReportData& report) {
    if (!result)
        return;
    // The message is overwritten even when the summary is empty, which leaves an empty string.
    CopyRunResultText(BuildMissingThumbnailSummary(report), result->message);
}

void NotifyRunObserver(const RunObserver* observer, const char* phase, std::uint64_t done,
                       std::uint64_t total, std::int32_t percent, const std::string& message,
                       std::uint64_t c0, std::uint64_t c1, std::uint64_t c2, std::uint64_t c3,
                       std::uint64_t c4, std::uint64_t c5, std::uint64_t c6, double exactPercent) {
    // Without an observer or a callback no progress is sent.
    if (!observer || !observer->callback)
        return;
    DeruravadProgressInfo info{};
    info.phase = phase;
    info.done = done;
    info.total = total;
    info.percent = percent;
    // A negative exact percent means none was given, and the whole percent is used.
    info.percent_exact = exactPercent >= 0.0 ? exactPercent : static_cast<double>(percent);
    // The pointer is valid only during the callback, since it points into `message`.
    info.message = message.empty() ? nullptr : message.c_str();
    const std::uint64_t counters[7] = {c0, c1, c2, c3, c4, c5, c6};
    // The seven counters are copied into summary in argument order.
    std::copy(std::begin(counters), std::end(counters), std::begin(info.summary));
    observer->callback(&info, observer->user);
}

}  // namespace DP
