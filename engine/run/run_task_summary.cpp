// The closing summary of a completed run: one list of lines, written to the run log and, for a console
// run, to standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "run/duplicate_flow.h"
#include "run/run_logs.h"
#include "run/run_task_steps.h"

#include <spdlog/spdlog.h>

namespace DP {
namespace {

// Joins the pipeline counters, batch size and decode, intra and inter thread counts with the
// chosen decoder and decode mode into one "Pipeline:" line, which FormatPipelineCounters lays out.
std::string PipelineLine(const RunTaskContext& context) {
    const RunPipelineStats& p = context.pipelineStats;
    return "Pipeline: " + FormatPipelineCounters(p.counters, p.batch_size, p.decode_threads, p.intra_threads,
                                                 p.inter_threads, context.options.decoder,
                                                 context.decodeMode);
}

}  // namespace

void EngineRun::PrintSummary(std::uint64_t groupCount, std::int64_t totalMs) {
    const RunReportData& report = flow_.report;
    // Falls back to the scanned count when no image count was recorded. For example,
    // processedFiles 0 with scannedFiles 1200 prints "Processed: 1200 images", and that figure
    // also drives the throughput line.
    const std::uint64_t processed = report.processedFiles != 0 ? report.processedFiles : report.scannedFiles;
    const std::string reportPath = AbsolutePathText(report.reportPath);

    std::vector<std::string> lines;
    lines.push_back("Completed");
    lines.push_back("Mode: " + ModeDisplayName(options().mode));
    lines.push_back("Scanned: " + std::to_string(report.scannedFiles) + " files");
    if (ctx_.UnreadableTotal() > 0)
        lines.push_back(UnreadableEntriesText(ctx_.UnreadableTotal()));
    if (ctx_.sizeLimitedFiles > 0)
        lines.push_back(SizeLimitedFilesText(ctx_.sizeLimitedFiles));
    lines.push_back("Processed: " + std::to_string(processed) + " images");
    if (ctx_.pipelineRan) {
        // Pictures the probe could not read are counted with the unreadable entries above.
        const PipelineRunStats& counters = ctx_.pipelineStats.counters;
        // Probe rejections caused by I/O are taken out because they are already counted as
        // unreadable. For example, 10 rejected, 3 of them I/O, plus 2 decode skips gives 9.
        const std::uint64_t skipped =
            counters.quick_probe_rejected - counters.quick_probe_io + counters.decode_skipped;
        if (skipped + counters.decode_failures > 0)
            lines.push_back(ImagesLeftOutText(skipped, counters.decode_failures));
    }
    lines.push_back("Groups: " + std::to_string(groupCount));
    lines.push_back("Matched Files: " + std::to_string(CountGroupedFiles(flow_.groups)));
    lines.push_back("Matched Size: " + FormatByteSize(SumGroupedFileBytes(flow_.groups)));
    lines.push_back("Elapsed: " + FormatDurationHms(totalMs));
    lines.push_back("Throughput: " + FormatFixed2(static_cast<double>(processed) / SecondsForRate(totalMs)) +
                    " img/s");
    // The backend and pipeline lines appear only when the image pipeline ran, so a run without it
    // prints neither.
    if (ctx_.pipelineRan) {
        lines.push_back(std::string("Compute Backend: ") + (ctx_.usedGpu ? "DirectML GPU" : "CPU"));
        lines.push_back(PipelineLine(ctx_));
    }

    // The report path is made safe for the log only.
    for (const std::string& line : lines)
        LogInfo("{}", line);
    // Kept out of the list so that the log receives the LogSafe form while standard output prints
    // the raw absolute path.
    LogInfo("Report: {}", LogSafe(reportPath));
    // A non-console run ends here, so its summary goes only to the run log.
    if (!console())
        return;
    std::printf("\n");
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::printf("Report: %s\n", reportPath.c_str());
    std::fflush(stdout);
}

}  // namespace DP
