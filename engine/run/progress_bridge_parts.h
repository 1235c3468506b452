#pragma once

// Internals shared by the progress bridge's source files: the percent arithmetic, the console line and
// the cloud session's progress columns.

#include <cstdint>
#include <string>

#include "core/run_phase.h"
#include "run/progress_bridge.h"

namespace DP::progress_detail {

// --- percent arithmetic ---

bool IsCloud(const CliOptions* options);
// -1 without a total; 100 once done reaches it.
std::int32_t PercentFromCounts(std::uint64_t done, std::uint64_t total);
double ExactPercentFromCounts(std::uint64_t done, std::uint64_t total);
std::int32_t WholePercent(double exact);
// Overall percentage of a reported phase at a phase percentage (negative: unknown).
double OverallPercent(const CliOptions* options, RunPhase phase, double phasePercent);
// Overall percentage of the bridge's cloud progress columns; callers hold the mutex.
std::int32_t CloudOverallPercent(const ProgressBridge* bridge);

// --- console line ---

bool ConsoleOn(const ProgressBridge* bridge);
std::string StageLine(const ProgressBridge* bridge, RunPhase phase, std::int32_t percent);
std::string ScanLine(std::uint64_t done, std::int32_t percent);
// These take the bridge mutex.
void PrintOpenLine(ProgressBridge* bridge, const std::string& line);
void PrintFinalLine(ProgressBridge* bridge, const std::string& line);
// Completes the open stage line at 100% unless it already got there.
void FinishStageLine(ProgressBridge* bridge);

// --- cloud progress (callers hold the mutex) ---

std::string CloudCountersText(const ProgressBridge* bridge);

// --- the bridge ---

void Notify(const ProgressBridge* bridge, RunPhase phase, std::uint64_t done, std::uint64_t total,
            std::int32_t percent, double exact, const std::string& message);

}  // namespace DP::progress_detail
