#pragma once

// The two runs that do not look at image content: the duplicate flow (exact
// duplicate files, and duplicate folders when asked) and the folder-only flow.
// Also the bounded groups that a stopped run still hands over.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/common_unit.h"
#include "core/pipeline_records.h"
#include "core/result_group_records.h"
#include "core/scanned_file.h"
#include "run/flow_steps.h"
#include "run/run_records.h"
#include "scan/scan_roots.h"

namespace DP {

struct ProgressBridge;

inline constexpr const char* kHashThreadsFailedText = "The hash threads could not be started";

// Limits of a partial result.
inline constexpr std::size_t kPartialMaxGroups = 1000;
inline constexpr std::uint64_t kPartialMaxFiles = 10000;
inline constexpr std::uint64_t kPartialMaxVisitedFiles = 50000;

// 0 done, 11 canceled (groups found so far are still handed over), 9 for a null pointer.
std::int32_t RunDuplicateFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output);
std::int32_t RunFolderOnlyFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output);

// Keeps the members of a would-be group (indices into the files) that are copies of its first member.
using PartialGroupCheck = std::function<std::vector<std::size_t>(const std::vector<std::size_t>& members)>;
// Confirms byte for byte, reading at most kPartialConfirmBytes for all groups together.
PartialGroupCheck ConfirmPartialGroupsOnDisk(const std::vector<ScannedFile>& files,
                                             CommonUnit::StorageProfile profile);
inline constexpr std::uint64_t kPartialConfirmBytes = 512ull << 20;

// Exact groups of a run stopped during hashing: at most 1000 groups and 10,000
// files drawn from the first 50,000 files, in the order of each group's first
// file; only the members `check` keeps (groups left with one file are dropped).
std::vector<SimilarImageGroup> BuildPartialExactGroups(const std::vector<ScannedFile>& files,
                                                       const PartialGroupCheck& check);
// Cuts the list to at most 1000 groups of two or more files and 10,000 files.
void CapGroupsForPartialResult(std::vector<SimilarImageGroup>* groups);

DPFileRecord MakeFileRecord(const ScannedFile& file);
// One entry per scanned file, in list order (hashed or not).
std::vector<FileEntry> BuildFileEntries(const std::vector<ScannedFile>& files);

}  // namespace DP
