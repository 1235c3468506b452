#pragma once

// The similar-image run: exact copies are folded into one canonical image, cached features are reused,
// the rest is embedded, similar images are grouped and their exact copies merged back.

#include <cstdint>
#include <string>
#include <vector>

#include "core/pipeline_records.h"
#include "core/run_status.h"
#include "run/run_records.h"

namespace DP {

struct ProgressBridge;

// Runs on the run task's thread; the status goes to the run result with its message.
std::int32_t RunSimilarFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output);

bool IsDecodableEntry(const FileEntry& entry);
std::vector<FileEntry> SelectDecodableEntries(const std::vector<FileEntry>& entries);
std::vector<FileEntry> SelectNonDecodableEntries(const std::vector<FileEntry>& entries);
bool IsHeifEntry(const FileEntry& entry);
std::uint64_t CountHeifEntries(const std::vector<FileEntry>& entries);
// By parent folder, then by the whole path; both compared as raw path bytes.
bool FolderThenPathLess(const FileEntry& a, const FileEntry& b);

std::string FormatPipelineWallTimes(std::int64_t pipelineWall, std::int64_t readerWall,
                                    std::int64_t decodeWall, std::int64_t inferWall, std::int64_t writerWall,
                                    std::int64_t decodeWaitInput, std::int64_t decodeWaitOutput,
                                    std::int64_t inferWaitInput, std::int64_t inferWaitOutput,
                                    std::int64_t writerWaitInput);
std::string FormatPipelineInferTimes(std::int64_t batchBuild, std::int64_t inputCopy, std::int64_t ortRun,
                                     std::int64_t outputCopy, std::int64_t normalize);

}  // namespace DP
