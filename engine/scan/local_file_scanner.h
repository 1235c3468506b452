#pragma once

// Parallel walk of the local roots of a run into the run's file list.

#include <cstdint>
#include <string>
#include <vector>

#include "core/common_unit.h"
#include "core/scanned_file.h"
#include "core/scans_progress.h"
#include "scan/local_file_filter.h"
#include "scan/scan_roots.h"

namespace DP {

// Counters written into the caller's summary array, in this order.
enum ScanSummaryCounter : int {
    kScanEnumerated = 0,          // regular files whose size and time could be read
    kScanSelected = 1,            // records produced
    kScanSkippedBySelection = 2,  // type, hidden/junk, size, extension test, extra hard links
    kScanSkippedByIgnoreRules = 3,
    kScanUnreadable = 4,     // entries that could not be read: folders, files, names that are not UTF-8
    kScanSkippedBySize = 5,  // of kScanSkippedBySelection: outside the minimum or maximum size
    kScanSummaryCounterCount = 6,
};

// Walks every root of `rootList` (';'-separated UTF-8 paths) with `workerCount` threads and appends
// one record per selected file to `files`, the appended part sorted by path.
// Roots are made absolute and normal; a root given twice or lying inside another root is walked
// once; symbolic links are never followed; hard links to one file yield one record.
// `progress`, `options` and `summary` (kScanSummaryCounterCount counters) may be null.
// Returns false only when the worker threads could not be started; the records of this call are then
// removed again and the summary is not written.
// `notes` (may be null) receives the walked and the incomplete folders.
bool RunLocalFileScan(const ScanRoots& roots, std::int32_t scanTick,
                      CommonUnit::StorageProfile storageProfile, std::int32_t workerCount,
                      ScansProgress* progress, std::vector<ScannedFile>& files,
                      const std::vector<std::string>& ignorePaths, const FileFilterOptions* options,
                      std::uint64_t* summary, ScanFolderNotes* notes = nullptr);
// As above, of the root list parsed here.
bool RunLocalFileScan(const std::string& rootList, std::int32_t scanTick,
                      CommonUnit::StorageProfile storageProfile, std::int32_t workerCount,
                      ScansProgress* progress, std::vector<ScannedFile>& files,
                      const std::vector<std::string>& ignorePaths, const FileFilterOptions* options,
                      std::uint64_t* summary);

// The paths of ParseScanRoots(rootList).
std::vector<std::string> ResolveScanRoots(const std::string& rootList);

// True when `pathUtf8` (absolute, normal) is a system folder that the walk never enters below a root.
bool IsSystemFolderExcluded(const std::string& pathUtf8);

// File kind stored in `flagtype` for a lower-case extension without dot.
std::int32_t FlagTypeForExtension(const std::string& extension);

}  // namespace DP
