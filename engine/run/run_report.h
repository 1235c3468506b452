#pragma once

// The self-contained HTML page written at the end of every run.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/pipeline_records.h"
#include "scan/run_records.h"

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
// As WriteHtmlReportFile with the given groups in place of the report's; a set `stop` ends the page early
// and gives false.
bool WriteHtmlReportPage(const RunReportData& report, const std::vector<SimilarImageGroup>& groups,
                         const std::filesystem::path& path, std::string* error,
                         const std::atomic<bool>* stop);

// Writes the page and logs a failure; false makes the run end with status 7.
bool WriteRunReport(const RunReportData& report, const std::filesystem::path& path);
bool WriteRunReport(const RunReportData& report, const std::vector<SimilarImageGroup>& groups,
                    const std::filesystem::path& path);

}  // namespace DP
