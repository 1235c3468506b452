#pragma once

// How a stage talks to its run: phases of the run's table, counts, messages, retries, the cloud listing,
// thumbnail and cache counters, the summaries and the cancel test. The run's progress bridge implements
// it; a stage run on its own gets the base, which reports nothing and is never cancelled. Every member may
// be called from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/run_phase.h"

namespace DP {

class DpCloudDatabaseManager;

enum class RunSummaryKind : std::uint8_t { Hash, Folder, Result };

inline constexpr std::array<std::string_view, 3> kRunSummaryKeys = {"hash_summary", "folder_summary",
                                                                    "result_summary"};

constexpr const char* RunSummaryKey(RunSummaryKind kind) {
    return kRunSummaryKeys[static_cast<std::size_t>(kind)].data();
}

// One summary report; the caller's record carries the counters in this order.
struct RunSummary {
    RunSummaryKind kind = RunSummaryKind::Hash;
    std::string message;
    std::uint64_t groups = 0;
    std::uint64_t groupBytes = 0;
    std::uint64_t duplicateFiles = 0;
    std::uint64_t duplicateBytes = 0;
    std::uint64_t matchedFiles = 0;
    std::uint64_t matchedBytes = 0;
    std::uint64_t folderGroups = 0;

    std::array<std::uint64_t, 7> Counters() const {
        return {groups, groupBytes, duplicateFiles, duplicateBytes, matchedFiles, matchedBytes, folderGroups};
    }
};

// The counters of a cloud listing; estimate 0: no total known.
struct CloudListingCounts {
    std::uint64_t scanned = 0;
    std::uint64_t foldersDone = 0;
    std::uint64_t pendingFolders = 0;
    std::uint64_t pages = 0;
    std::string cursor;
    std::uint64_t estimate = 0;
};

class ProgressChannel {
public:
    virtual ~ProgressChannel() = default;

    virtual void BeginPhase(RunPhase /*phase*/, const std::string& /*message*/) {}
    virtual void ReportCounts(RunPhase /*phase*/, std::uint64_t /*done*/, std::uint64_t /*total*/) {}
    virtual void ReportMessage(const std::string& /*message*/) {}
    // A request of the phase is retried; detail is a short key=value text.
    virtual void ReportRetry(RunPhase /*phase*/, const std::string& /*detail*/) {}
    virtual void ReportListing(const CloudListingCounts& /*counts*/, bool /*force*/) {}
    virtual void ReportThumbnails(std::uint64_t /*ready*/, std::uint64_t /*failed*/, std::uint64_t /*skipped*/,
                                  std::uint64_t /*total*/, bool /*force*/) {}
    virtual void ReportCache(std::uint64_t /*cached*/, std::uint64_t /*missed*/, std::uint64_t /*total*/) {}
    virtual void ReportSummary(const RunSummary& /*summary*/) {}
    // Ties the cloud progress columns to a scan session row (null manager: unties).
    virtual void AttachCloudSession(DpCloudDatabaseManager* /*manager*/, std::int64_t /*sessionId*/) {}
    virtual void FinishCloudSession(const std::string& /*status*/) {}
    virtual bool Cancelled() { return false; }
};

// The channel of a stage run without a run: reports nothing, never cancelled.
inline ProgressChannel& SilentProgressChannel() {
    static ProgressChannel silent;
    return silent;
}

}  // namespace DP
