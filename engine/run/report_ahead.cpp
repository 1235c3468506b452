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
    if (fs::exists(status) && !fs::is_regular_file(status))
        return;
    target_ = target;
    side_ = ReportSidePath(target);
    try {
        writer_ = std::thread([this, &report, &groups] {
            written_ = WriteHtmlReportPage(report, groups, side_, nullptr, &stop_);
        });
    } catch (const std::system_error&) {
        side_.clear();
    }
}

ReportAhead::~ReportAhead() {
    Discard();
}

void ReportAhead::Discard() {
    stop_ = true;
    if (writer_.joinable())
        writer_.join();
    if (!side_.empty()) {
        std::error_code ec;
        fs::remove(side_, ec);
        side_.clear();
    }
}

bool ReportAhead::Take() {
    if (!writer_.joinable())
        return false;
    writer_.join();
    if (!written_ || !ReplaceReportFile(side_, target_, nullptr)) {
        Discard();
        return false;
    }
    side_.clear();
    return true;
}

}  // namespace DP
