#pragma once

// The run's HTML page written on a helper thread while the result is saved. The page goes to a new,
// unnamed file in the report's folder and takes the report's name only once the run asks for it, so a
// failed or cancelled save leaves an earlier report as it was.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/result_group_records.h"
#include "platform/pending_file.h"
#include "run/run_records.h"

namespace DP {

class ReportAhead {
public:
    // Starts nothing when the report path is empty, a link or not a regular file. `report` and `groups`
    // must stay unchanged until Take or the destructor.
    ReportAhead(const RunReportData& report, const std::vector<SimilarImageGroup>& groups,
                const std::filesystem::path& target);
    // Stops the page and drops it when it was not taken.
    ~ReportAhead();
    ReportAhead(const ReportAhead&) = delete;
    ReportAhead& operator=(const ReportAhead&) = delete;

    // Waits for the page and gives it the report's name. False when no page was started, its writing
    // failed or it could not take the name: the caller then writes the report itself.
    bool Take();

private:
    std::filesystem::path target_;
    platform::PendingFile page_;
    std::atomic<bool> stop_{false};
    bool written_ = false;
    std::thread writer_;
};

}  // namespace DP
