/*
 * Draws one console line per stage and rewrites it in place with a carriage return. StageLine
 * builds a label, a percentage and an optional step counter from the run options, and ScanLine
 * shows the scan count. PrintOpenLine and PrintFinalLine share PrintLineLocked; a final line stays
 * on screen until the next open line moves to a new line. FinishStageLine reads consolePhase and
 * consolePercent under the mutex to decide whether to top off the stage at 100%.
 */
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "run/progress_bridge_parts.h"
#include "run/run_records.h"

// The console line of the progress bridge: one line rewritten in place per stage.

namespace DP::progress_detail {
namespace {

// The same phase can show a different label for cloud and local runs; for example, the local Cache
// phase shows "Infer". Unlisted phases show "Run".
const char* StageLabel(bool cloud, RunPhase phase) {
    struct Label {
        RunPhase phase;
        const char* cloud;
        const char* local;
    };
    static constexpr Label kLabels[] = {
        {RunPhase::Scan, "Scan", "Run"},           {RunPhase::Hash, "Run", "Hash"},
        {RunPhase::Thumbnail, "Thumbnail", "Run"}, {RunPhase::Cache, "Cache", "Infer"},
        {RunPhase::Infer, "Infer", "Infer"},       {RunPhase::Group, "Group", "Group"},
        {RunPhase::FolderHash, "Run", "Group"},    {RunPhase::Report, "Run", "Report"},
    };
    for (const Label& label : kLabels) {
        if (phase == label.phase)
            return cloud ? label.cloud : label.local;
    }
    return "Run";
}

// Returns the phase's step index and the step count for this kind of run. The index is 0 for a
// phase not in the list, and the result is {0, 0} when no list applies; StageLine adds "(i/n)"
// only when both are at least 1.
std::pair<int, int> StageStep(const CliOptions& options, RunPhase phase) {
    struct Step {
        RunPhase phase;
        int index;
    };
    auto find = [phase](std::initializer_list<Step> steps, int count) {
        for (const Step& step : steps) {
            if (phase == step.phase)
                return std::make_pair(step.index, count);
        }
        return std::make_pair(0, count);
    };
    const bool cloud = IsCloud(&options);
    if (cloud && options.mode == "similar")
        return find({{RunPhase::Scan, 1},
                     {RunPhase::Thumbnail, 2},
                     {RunPhase::Cache, 3},
                     {RunPhase::Infer, 4},
                     {RunPhase::Group, 5}},
                    5);
    if (cloud)
        return find({{RunPhase::Scan, 1}, {RunPhase::Group, 2}}, 2);
    // A local run filtered to exactly the folder type is checked before the mode, so it always
    // gets the two-step folder list.
    if (options.source_type == "local" && options.file_type_filter == 32)
        return find({{RunPhase::FolderHash, 1}, {RunPhase::Report, 2}}, 2);
    // Cache and Infer share step 2 of 4 here.
    if (options.mode == "similar")
        return find({{RunPhase::Hash, 1},
                     {RunPhase::Cache, 2},
                     {RunPhase::Infer, 2},
                     {RunPhase::Group, 3},
                     {RunPhase::Report, 4}},
                    4);
    if (options.mode == "duplicate")
        return find({{RunPhase::Hash, 1}, {RunPhase::FolderHash, 2}, {RunPhase::Report, 3}}, 3);
    return {0, 0};
}

void PrintLineLocked(ProgressBridge* bridge, const std::string& line) {
    std::printf("\r%s", line.c_str());
    // When the new line is shorter than the previous one, it is padded with spaces to cover the
    // leftover characters and printed again, so the cursor ends right after the text. For example,
    // going from 30 to 25 characters prints 5 blanks.
    if (bridge->consoleLineLength > line.size()) {
        const std::string blanks(bridge->consoleLineLength - line.size(), ' ');
        std::printf("%s", blanks.c_str());
        std::printf("\r%s", line.c_str());
    }
    std::fflush(stdout);
    bridge->consoleLineLength = line.size();
    bridge->consoleLineOpen = true;
}

}  // namespace

bool ConsoleOn(const ProgressBridge* bridge) {
    return bridge->options && bridge->options->console_output;
}

std::string StageLine(const ProgressBridge* bridge, RunPhase phase, std::int32_t percent) {
    const CliOptions& options = *bridge->options;
    std::string line = StageLabel(IsCloud(&options), phase);
    line += " Progress: ";
    line += std::to_string(percent);
    line += '%';
    const auto [index, count] = StageStep(options, phase);
    if (index >= 1 && count >= 1)
        line += " (" + std::to_string(index) + "/" + std::to_string(count) + ")";
    return line;
}

std::string ScanLine(std::uint64_t done, std::int32_t percent) {
    std::string line = "Scanning files: " + std::to_string(done);
    if (percent >= 0)
        line += " (" + std::to_string(percent) + "%)";
    return line;
}

void PrintOpenLine(ProgressBridge* bridge, const std::string& line) {
    std::lock_guard<std::mutex> lock(bridge->mutex);
    // A final line is closed with a newline so it stays visible, and the length is reset so no
    // padding is applied to the new line.
    if (bridge->consoleLineFinal) {
        std::printf("\n");
        bridge->consoleLineLength = 0;
        bridge->consoleLineOpen = false;
        bridge->consoleLineFinal = false;
    }
    PrintLineLocked(bridge, line);
}

void PrintFinalLine(ProgressBridge* bridge, const std::string& line) {
    std::lock_guard<std::mutex> lock(bridge->mutex);
    PrintLineLocked(bridge, line);
    bridge->consoleLineOpen = true;
    bridge->consoleLineFinal = true;
}

void FinishStageLine(ProgressBridge* bridge) {
    if (!ConsoleOn(bridge))
        return;
    std::optional<RunPhase> phase;
    std::int32_t percent = -1;
    {
        std::lock_guard<std::mutex> lock(bridge->mutex);
        phase = bridge->consolePhase;
        percent = bridge->consolePercent;
    }
    // Nothing is printed when no stage line was shown, when the line is the scan line, when the
    // percent is unknown, or when it is already at 100.
    if (!phase || *phase == RunPhase::Scan || percent < 0 || percent > 99)
        return;
    // The mutex is not held here because PrintOpenLine takes it itself. consolePercent is then set
    // to 100 so a second call prints nothing.
    PrintOpenLine(bridge, StageLine(bridge, *phase, 100));
    std::lock_guard<std::mutex> lock(bridge->mutex);
    bridge->consolePercent = 100;
}

}  // namespace DP::progress_detail
