#pragma once

// Small services around a run: daily log paths, the system line, the stage-timing summary, number and
// text formats, the caller's result texts and the summary notifications.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dp_log_manager.h"
#include "deruravad/run_interface.h"
#include "run/run_option_conversion.h"
#include "run/run_records.h"

namespace DP {

// base / "logs" / (prefix + "_" + local date "%Y%m%d" + ".log"), absolute; the
// "logs" folder is created. An empty base means the current folder.
std::filesystem::path BuildDailyLogPath(const std::string& baseDirUtf8, const char* prefix);
// The run log and, when enabled, the error log ("engine_run", "engine_error").
DPLogManager::InitOptions ResolveRunLogPaths(const std::string& logDirUtf8,
                                             const std::string& errorLogDirUtf8, bool errorFileEnabled);

std::string FormatSystemInfoLine();
// "hash_ms=150 group_ms=50 accounted_ms=4000 stage_sum_ms=200": equal stage
// names are merged in first-seen order, empty names dropped.
std::string FormatRunStageTimingSummary(const std::vector<RunStageTiming>& timings, std::int64_t accountedMs);

// "reader_us=… decode_mode=…": the pipeline counters of a run in the order of the pipeline log line.
std::string FormatPipelineCounters(const PipelineRunStats& stats, std::int32_t batchSize,
                                   std::int32_t decodeThreads, std::int32_t intraThreads,
                                   std::int32_t interThreads, const std::string& decoder,
                                   const std::string& decodeMode);
std::string FormatDurationHms(std::int64_t milliseconds);
// "3 entries could not be read" ("1 entry could not be read").
std::string UnreadableEntriesText(std::uint64_t count);
// "2 files were left out by the size limits" ("1 file was left out by the size limits").
std::string SizeLimitedFilesText(std::uint64_t count);
// "Images left out: 2 skipped, 1 could not be decoded": the pictures a similar run kept from the
// comparison (rejected by the probe or the skip rules) and those whose decode failed.
std::string ImagesLeftOutText(std::uint64_t skipped, std::uint64_t failed);
std::string FormatFixed2(double value);
std::string FormatByteSize(std::uint64_t bytes);
std::string ModeDisplayName(const std::string& mode);
double SecondsForRate(std::int64_t milliseconds);
std::int64_t ElapsedMilliseconds(std::chrono::steady_clock::time_point start);
std::filesystem::path PathFromUtf8(const char* text, std::size_t length);

std::string BuildMissingThumbnailSummary(const RunReportData& report);
void SetRunResultFailureSummary(DeruravadRunResult* result, const RunReportData& report);

// One report straight to the caller's observer (nothing without a callback).
// A negative exact percent is replaced by the whole percent.
void NotifyRunObserver(const RunObserver* observer, const char* phase, std::uint64_t done,
                       std::uint64_t total, std::int32_t percent, const std::string& message,
                       std::uint64_t c0, std::uint64_t c1, std::uint64_t c2, std::uint64_t c3,
                       std::uint64_t c4, std::uint64_t c5, std::uint64_t c6, double exactPercent);

}  // namespace DP
