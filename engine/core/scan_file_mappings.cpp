/*
 * Fills a SaveScanFilesResult from file mappings that already carry their file ids, and reports
 * save_scan_files progress and checks for cancellation as it goes. The database manager's member
 * passes its own connection to the free function, which issues no SQL and only needs the
 * connection to be non-null.
 */
#include "core/result_saving.h"

#include "core/database_manager.h"
#include "core/scans_progress.h"

namespace DP {

namespace {

constexpr RunPhase kStageSaveScanFiles = RunPhase::SaveScanFiles;
constexpr size_t kScanFileProgressEvery = 1000;

}  // namespace

namespace ResultDbOps {

bool insertScanFileMappings(sqlite3* db, int64_t /*sessionId*/, const std::vector<SavedFileMapping>& mappings,
                            const std::string& /*sourceType*/, const std::string& /*storageKind*/,
                            SaveScanFilesResult* out, ScansProgress* progress) {
    // A null connection or result fails before the result is touched. After this the result is
    // reset, so a caller never sees entries left from an earlier call.
    if (!db || !out)
        return false;
    *out = SaveScanFilesResult{};
    // An empty list succeeds with an empty result and reports no progress.
    if (mappings.empty())
        return true;
    out->mappings.reserve(mappings.size());
    out->fileIdByPath.reserve(mappings.size());
    out->entityIdByPath.reserve(mappings.size());
    // k counts from 1, so it is the number of mappings handled so far, which the progress step
    // reports directly.
    for (size_t k = 1; k <= mappings.size(); ++k) {
        const SavedFileMapping& mapping = mappings[k - 1];
        // A file id below 1 ends the call with false; entries for earlier mappings stay in the
        // result.
        if (mapping.fileId < 1)
            return false;
        // For a repeated path, the later mapping's id replaces the earlier one in both maps, but
        // the list keeps both entries.
        out->fileIdByPath[mapping.path] = mapping.fileId;
        out->entityIdByPath[mapping.path] = mapping.fileId;
        out->mappings.push_back({mapping.path, mapping.fileId, mapping.fileId});
        // Progress is reported on every 1000th mapping and on the last one. With 2500 mappings it
        // is reported at 1000, 2000 and 2500, and cancellation is checked only at those points.
        if (k % kScanFileProgressEvery == 0 || k == mappings.size()) {
            ReportStageProgress(progress, kStageSaveScanFiles, k, mappings.size());
            if (IsProgressCancelled(progress))
                return false;
        }
    }
    return true;
}

}  // namespace ResultDbOps

bool DPDatabaseManager::insertScanFileMappings(int64_t sessionId,
                                               const std::vector<SavedFileMapping>& mappings,
                                               const std::string& sourceType, const std::string& storageKind,
                                               SaveScanFilesResult* out, ScansProgress* progress) {
    return ResultDbOps::insertScanFileMappings(connection_, sessionId, mappings, sourceType, storageKind, out,
                                               progress);
}

}  // namespace DP
