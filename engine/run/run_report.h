#pragma once

// The self-contained HTML page written at the end of every run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/pipeline_records.h"
#include "platform/pending_file.h"
#include "run/run_records.h"

namespace DP {

// Escapes & < > " and ' for text and attribute values.
std::string HtmlEscape(std::string_view text);
// "file://" + the percent-encoded absolute path; empty when the path cannot be made absolute.
std::string FileUrlFromPath(const std::filesystem::path& path);
// The path as UTF-8 for an image source; a backslash is an ordinary file-name character here.
std::string ForwardSlashUtf8(const std::filesystem::path& path);
// "512 B", "1.50 KB", "5120.00 GB".
std::string ReportSizeText(std::uint64_t bytes);

void InitRunReportData(RunReportData& report, const RuntimeConfig& config, std::uint64_t scannedFiles,
                       const std::filesystem::path& reportPath, const std::filesystem::path& runLogPath,
                       const std::filesystem::path& failedLogPath);

// Writes the page; false with `error` set when the file cannot be opened or a write fails.
bool WriteHtmlReportFile(const RunReportData& report, const std::filesystem::path& path, std::string* error);
// Writes the page with the given groups in place of the report's to the open file fd; false with `error`
// set when a write fails. A set `stop` ends the page early and gives false.
bool WriteHtmlReportPage(const RunReportData& report, const std::vector<SimilarImageGroup>& groups, int fd,
                         std::string* error, const std::atomic<bool>* stop);

// Makes the new file a page is written to before it takes the report's name: unnamed in the report's
// folder (or, where the file system has no unnamed files, under a fresh hidden name); nothing at any name
// is followed or replaced. False with `error` set when it cannot be made.
bool OpenReportPage(platform::PendingFile& page, const std::filesystem::path& target, std::string* error);
// Why a written page may not take the report's name ("report path is a link", "report path is an SQLite
// database", "report path is not a file"); empty when it may.
std::string ReportTargetProblem(const std::filesystem::path& target);
// Gives the written page the report's name, replacing an earlier report, when ReportTargetProblem allows
// it; otherwise false with `error` set (the page is dropped with `page`).
bool PublishReportPage(platform::PendingFile& page, const std::filesystem::path& target, std::string* error);

// Writes the page to a new file that then takes the report path's name, and logs a failure; false (with
// `error` set when given) makes the run end with status 7. A failure leaves the report path as it was.
bool WriteRunReport(const RunReportData& report, const std::filesystem::path& path,
                    std::string* error = nullptr);
bool WriteRunReport(const RunReportData& report, const std::vector<SimilarImageGroup>& groups,
                    const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace DP
