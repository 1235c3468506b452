/*
 * Writes a run's HTML report. WriteRunReport refuses a target that is a link, is not a regular
 * file or starts with the SQLite header. Otherwise it writes the page into a pending file beside
 * the target and publishes it under the target's name only after every write succeeded. WritePage
 * builds the page through PageWriter, which collects text in a 64 KiB buffer and stops writing
 * after the first failed write, so the final Flush tells whether the whole page went out.
 * WriteHtmlReportPage can stop between groups on a stop flag and then reports failure.
 */
#include "run/run_report.h"

#include "run/run_logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "platform/file_moves.h"
#include "platform/unique_fd.h"
#include "similar/similarity_grouping.h"

namespace DP {
namespace {

constexpr const char* kCacheVersion = "DPFeatureStore-v1";
constexpr const char* kOpenFailed = "Failed to open HTML output file";
constexpr const char* kWriteFailed = "Failed to write HTML output file";
constexpr const char* kTargetIsLink = "report path is a link";
constexpr const char* kTargetIsDatabase = "report path is an SQLite database";
constexpr const char* kTargetNotFile = "report path is not a file";
constexpr const char* kRenameFailed = "Failed to rename HTML output file";
constexpr std::size_t kPageBufferBytes = 64 * 1024;
// The first bytes of every SQLite database file.
constexpr char kSqliteHeader[] = "SQLite format 3";

constexpr const char* kStyle =
    "body{font-family:'Segoe UI','Microsoft YaHei',sans-serif;background:#eef1f5;color:#1a202c;padding:24px;}"
    ".stats,.group{background:#fff;border-radius:16px;box-shadow:0 12px 30px "
    "rgba(18,38,63,.08);padding:20px;margin-bottom:20px;}"
    ".stats-grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(220px,1fr));gap:12px;}"
    ".stat{background:#f8fafc;border-radius:12px;padding:12px 14px;}"
    ".label{font-size:12px;color:#64748b;text-transform:uppercase;letter-spacing:.08em;}"
    ".value{font-size:18px;font-weight:700;margin-top:4px;}"
    ".images{display:flex;flex-wrap:wrap;gap:16px;margin-top:16px;}"
    ".img-card{width:210px;background:#f8fafc;border-radius:12px;padding:10px;}"
    ".img-card "
    "img{display:block;width:100%;height:180px;object-fit:cover;border-radius:10px;background:#d7dee7;}"
    ".path{font-size:12px;line-height:1.45;word-break:break-all;margin-top:8px;color:#334155;}"
    ".sub{font-size:12px;color:#64748b;margin-top:4px;}"
    "table{width:100%;border-collapse:collapse;margin-top:12px;font-size:13px;}"
    "th,td{padding:8px 10px;border-bottom:1px solid #e2e8f0;text-align:left;}";

constexpr const char* kFilePlaceholder =
    "<div style='height:180px;display:flex;align-items:center;justify-content:center;border-radius:10px;"
    "background:#d7dee7;color:#475569;font-weight:600;'>FILE</div>";

// Besides the unreserved URL characters, '/' and ':' stay literal so path separators remain
// readable. Every other byte, including each byte of a multi-byte UTF-8 character, is
// percent-encoded.
bool IsUrlSafe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

// The page streamed into a file through a small buffer; a failed write stops all further ones.
class PageWriter {
public:
    explicit PageWriter(int fd) : fd_(fd) {}
    // Small pieces only build up in memory; a write is issued only once the buffer reaches
    // kPageBufferBytes, so the many short appends of a page do not each cost a system call.
    PageWriter& operator<<(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kPageBufferBytes)
            Flush();
        return *this;
    }
    // False once a write failed.
    bool Flush() {
        // A partial write continues from done, and EINTR retries. A zero or failing write clears
        // ok_ and ends the loop. The buffer is cleared either way, so after a failure later Flush
        // calls write nothing and return false.
        for (std::size_t done = 0; ok_ && done < buffer_.size();) {
            const ssize_t put = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            ok_ = put > 0;
            done += ok_ ? static_cast<std::size_t>(put) : 0;
        }
        buffer_.clear();
        return ok_;
    }

private:
    int fd_;
    std::string buffer_;
    bool ok_ = true;
};

// Label and value go out as given, so callers escape any text that can carry a file name. The
// milliseconds flag appends " ms" to the value.
void WriteStat(PageWriter& page, std::string_view label, std::string_view value, bool milliseconds = false) {
    page << "<div class='stat'><div class='label'>" << label << "</div><div class='value'>" << value
         << (milliseconds ? " ms</div></div>" : "</div></div>");
}

void WritePage(PageWriter& page, const RunReportData& report, const std::vector<SimilarImageGroup>& groups,
               const std::atomic<bool>* stop) {
    // Any mode code other than 1 gets the similar-images layout: scores, thumbnails and algorithm
    // name.
    const bool duplicate = report.modeCode == 1;
    const std::string mode = duplicate ? "Duplicate Files" : "Similar Images";
    const RuntimeConfig& cfg = report.settings;

    // These three bytes are the UTF-8 byte order mark, written ahead of the doctype.
    page << "\xEF\xBB\xBF"
         << "<!DOCTYPE html><html><head><meta charset='utf-8'>"
         << "<title>" << HtmlEscape(mode) << " Report</title><style>" << kStyle << "</style></head><body>";
    page << "<h1>" << HtmlEscape(mode) << " Report</h1>";

    page << "<div class='stats'><div class='stats-grid'>";
    WriteStat(page, "Mode", mode);
    WriteStat(page, "Backend", cfg.gpuRequested == 1 ? "GPU (DirectML)" : "CPU");
    WriteStat(page, "Algorithm", duplicate ? "Hash" : SimilarityAlgorithmName(cfg.algorithm));
    WriteStat(page, "Group Mode", HtmlEscape(SimilarGroupModeName(cfg.group_mode)));
    WriteStat(page, "Storage", StorageProfileDisplayName(cfg.storageKind));
    WriteStat(page, "Scanned Files", fmt::format("{}", report.scannedFiles));
    // The unreadable and size-limit tiles appear only when their count is above zero.
    if (report.unreadableEntries > 0)
        WriteStat(page, "Unreadable", UnreadableEntriesText(report.unreadableEntries));
    if (report.sizeLimitedFiles > 0)
        WriteStat(page, "Size Limits", SizeLimitedFilesText(report.sizeLimitedFiles));
    WriteStat(page, "Embedded Files", fmt::format("{}", report.processedFiles));
    WriteStat(page, "Failed Files", fmt::format("{}", report.failedFiles));
    WriteStat(page, "Feature Cache Hits", fmt::format("{}", report.cacheHits));
    WriteStat(page, "Failed Cache Hits", fmt::format("{}", report.failedCacheHits));
    WriteStat(page, "Run Log", HtmlEscape(report.runLogPath.string()));
    WriteStat(page, "Failed Log", HtmlEscape(report.errorLogPath.string()));
    WriteStat(page, "Group Count", fmt::format("{}", groups.size()));
    WriteStat(page, "Cache Version", HtmlEscape(report.cacheVersion));
    WriteStat(page, "Total Time", fmt::format("{}", report.totalMs), true);
    WriteStat(page, "Scan Time", fmt::format("{}", report.scanMs), true);
    WriteStat(page, "Decode Time", fmt::format("{}", report.decodeMs), true);
    WriteStat(page, "Preprocess Time", fmt::format("{}", report.preprocessMs), true);
    WriteStat(page, "Inference Time", fmt::format("{}", report.inferenceMs), true);
    WriteStat(page, "Grouping Time", fmt::format("{}", report.groupingMs), true);
    page << "</div></div>";

    if (!report.formatRows.empty()) {
        page << "<div class='stats'><h2>Format Statistics</h2><table><tr>"
             << "<th>Format</th><th>Scanned</th><th>Embedded</th><th>Failed</th><th>Decode(ms)</th>"
                "<th>Preprocess(ms)</th></tr>";
        for (const auto& row : report.formatRows)
            page << "<tr><td>" << HtmlEscape(row.format)
                 << fmt::format("</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                                row.scanned, row.embedded, row.failed, row.decodeMs, row.preprocessMs);
        page << "</table></div>";
    }

    if (!report.failureReasons.empty()) {
        page << "<div class='stats'><h2>Failure Reasons</h2><table><tr><th>Reason</th><th>Count</th></tr>";
        for (const auto& [reason, count] : report.failureReasons)
            page << "<tr><td>" << HtmlEscape(reason) << fmt::format("</td><td>{}</td></tr>", count);
        page << "</table></div>";
    }

    std::size_t number = 0;
    for (const auto& group : groups) {
        // Checked before each group. A stop leaves the page without its closing tags, and
        // WriteHtmlReportPage then returns false, so such a page is never published.
        if (stop && stop->load(std::memory_order_relaxed))
            return;
        ++number;
        page << fmt::format("<div class='group'><h2>Group #{} ({}", number, group.files.size())
             << (duplicate ? std::string(" files, exact duplicates")
                           : fmt::format(" images, best score {:.4f}", group.score))
             << ")</h2><div class='images'>";
        for (const auto& file : group.files) {
            page << "<div class='img-card'>";
            if (duplicate) {
                page << kFilePlaceholder;
            } else {
                // A thumbnail is linked by its own path with forward slashes; otherwise the image
                // itself is linked as a file URL. A path that cannot be made absolute gives an
                // empty src. The source is escaped because it sits inside a single-quoted
                // attribute.
                const std::string source = file.thumbnailPath.empty() ? FileUrlFromPath(file.path)
                                                                      : ForwardSlashUtf8(file.thumbnailPath);
                page << "<img src='" << HtmlEscape(source) << "' loading='lazy'>";
            }
            page << "<div class='sub'>Size: " << ReportSizeText(file.size) << "</div><div class='sub'>"
                 << (duplicate ? std::string("Match: exact") : fmt::format("Score: {:.4f}", file.score))
                 << "</div><div class='path'>" << HtmlEscape(file.path) << "</div></div>";
        }
        page << "</div></div>";
    }
    page << "</body></html>";
}

}  // namespace

// Both quote characters are escaped, so the result can go inside the page's single-quoted
// attributes as well as into element text.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string FileUrlFromPath(const std::filesystem::path& path) {
    std::error_code ec;
    // An empty path yields an empty URL instead of the current folder's.
    const auto absolute = path.empty() ? std::filesystem::path{} : std::filesystem::absolute(path, ec);
    if (ec || absolute.empty())
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolute.string()) {
        if (IsUrlSafe(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // A byte is split into its high and low four bits: a space, 0x20, becomes "%20".
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        }
    }
    return url;
}

std::string ForwardSlashUtf8(const std::filesystem::path& path) {
    return path.generic_string();
}

std::string ReportSizeText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    int divisions = 0;
    // Division stops at GB. 1536 bytes gives "1.50 KB", 500 bytes gives "500 B", and 2 TiB gives
    // "2048.00 GB".
    while (value >= 1024.0 && divisions < 3) {
        value *= 1.0 / 1024.0;
        ++divisions;
    }
    return divisions == 0 ? fmt::format("{:.0f} {}", value, kUnits[0])
                          : fmt::format("{:.2f} {}", value, kUnits[divisions]);
}

void InitRunReportData(RunReportData& report, const RuntimeConfig& config, std::uint64_t scannedFiles,
                       const std::filesystem::path& reportPath, const std::filesystem::path& runLogPath,
                       const std::filesystem::path& failedLogPath) {
    // Resetting first drops any groups, rows and counts left from an earlier use of the same
    // record.
    report = RunReportData{};
    // Any duplicateMode other than 1 selects the similar-images report.
    report.modeCode = config.duplicateMode == 1 ? 1 : 0;
    report.settings = config;
    report.scannedFiles = scannedFiles;
    report.reportPath = reportPath;
    report.runLogPath = runLogPath;
    report.errorLogPath = failedLogPath;
    report.cacheVersion = kCacheVersion;
}

bool WriteHtmlReportFile(const RunReportData& report, const std::filesystem::path& path, std::string* error) {
    // This path writes straight into the named file, truncating it, with no target checks and no
    // pending file. The 0666 mode is reduced by the process umask.
    const platform::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) {
        if (error)
            *error = kOpenFailed;
        return false;
    }
    return WriteHtmlReportPage(report, report.groups, out.get(), error, nullptr);
}

bool WriteHtmlReportPage(const RunReportData& report, const std::vector<SimilarImageGroup>& groups, int fd,
                         std::string* error, const std::atomic<bool>* stop) {
    PageWriter page(fd);
    WritePage(page, report, groups, stop);
    // The final Flush sends the remaining buffer and returns false if this or any earlier write
    // failed.
    if (!page.Flush()) {
        if (error)
            *error = kWriteFailed;
        return false;
    }
    // A stop raised during writing counts as failure even though every write succeeded, since the
    // page may lack groups.
    return !(stop && stop->load());
}

bool OpenReportPage(platform::PendingFile& page, const std::filesystem::path& target, std::string* error) {
    // The pending file is created in the target's folder, so publishing it later is a move within
    // that folder. Create signals success with 0.
    if (page.Create(target.parent_path().string(), target.filename().string()) == 0)
        return true;
    if (error)
        *error = kOpenFailed;
    return false;
}

std::string ReportTargetProblem(const std::filesystem::path& target) {
    std::error_code ec;
    // symlink_status does not follow links, so a link at the target is refused whatever it points
    // to. A missing target is no problem, since the page will create it.
    const std::filesystem::file_status status = std::filesystem::symlink_status(target, ec);
    if (std::filesystem::is_symlink(status))
        return kTargetIsLink;
    if (!std::filesystem::exists(status))
        return {};
    if (!std::filesystem::is_regular_file(status))
        return kTargetNotFile;
    std::ifstream in(target, std::ios::binary);
    char head[sizeof kSqliteHeader] = {};
    // A file shorter than the header fails the read and is not taken for a database.
    if (in.read(head, sizeof head) && std::memcmp(head, kSqliteHeader, sizeof head) == 0)
        return kTargetIsDatabase;
    return {};
}

bool PublishReportPage(platform::PendingFile& page, const std::filesystem::path& target, std::string* error) {
    // The target is checked again just before publishing, since it may have changed while the page
    // was written.
    std::string problem = ReportTargetProblem(target);
    if (problem.empty()) {
        // Publish returns an errno value on failure, which is turned into text for the message.
        const int failure = page.Publish(target.string());
        if (failure == 0)
            return true;
        problem = std::string(kRenameFailed) + ": " + platform::ErrnoDescription(failure);
    }
    if (error)
        *error = problem;
    return false;
}

bool WriteRunReport(const RunReportData& report, const std::filesystem::path& path, std::string* error) {
    return WriteRunReport(report, report.groups, path, error);
}

bool WriteRunReport(const RunReportData& report, const std::vector<SimilarImageGroup>& groups,
                    const std::filesystem::path& path, std::string* error) {
    std::string problem = ReportTargetProblem(path);
    // The page takes the report's name only once it is complete: a failed write leaves no half page.
    platform::PendingFile page;
    // The steps run in order and the first failure stops the chain. Each step writes its reason
    // into problem, so the log line and the caller both get the reason of the step that failed.
    if (problem.empty() && OpenReportPage(page, path, &problem) &&
        WriteHtmlReportPage(report, groups, page.fd(), &problem, nullptr) &&
        PublishReportPage(page, path, &problem))
        return true;
    LogLine(spdlog::level::err, "Failed to write HTML report: {} path={}", LogSafe(problem),
            LogSafe(path.string()));
    if (error)
        *error = problem;
    return false;
}

}  // namespace DP
