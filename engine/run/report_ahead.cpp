/*
 * Starts the HTML page writer on a helper thread into a pending file. Take joins the thread and
 * publishes the page under the target name, and the destructor asks the writer to stop and joins
 * it.
 */
#include "run/report_ahead.h"

#include <system_error>

#include "run/run_report.h"

namespace DP {
namespace fs = std::filesystem;

ReportAhead::ReportAhead(const RunReportData& report, const std::vector<SimilarImageGroup>& groups,
                         const fs::path& target) {
    if (target.empty() || !target.has_filename())
        return;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    // symlink_status does not follow links, so an existing link or directory at the target is left
    // alone.
    if (fs::exists(status) && !fs::is_regular_file(status))
        return;
    if (!OpenReportPage(page_, target, nullptr))
        return;
    target_ = target;
    try {
        writer_ = std::thread([this, &report, &groups] {
            written_ = WriteHtmlReportPage(report, groups, page_.fd(), nullptr, &stop_);
        });
    } catch (const std::system_error&) {
    }
}

ReportAhead::~ReportAhead() {
    // Setting stop_ asks the writer to stop early; the page is published only through Take.
    stop_ = true;
    if (writer_.joinable())
        writer_.join();
}

bool ReportAhead::Take() {
    if (!writer_.joinable())
        return false;
    writer_.join();
    // The page is published only when the writer reported success.
    return written_ && PublishReportPage(page_, target_, nullptr);
}

}  // namespace DP
