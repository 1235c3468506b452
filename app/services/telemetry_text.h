#pragma once

// Text helpers for what leaves the program in telemetry: a byte-bounded UTF-8 cut, redaction of
// credentials and addresses from raw error texts, sign-in failure codes, count buckets and the summary of
// failed deletes.
#include <QtGlobal>
#include <map>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kTelemetryTextLimit = 1024;

// Well-formed UTF-8 of at most 1024 bytes: invalid bytes become U+FFFD, no sequence is cut.
std::string TruncateUtf8(std::string_view text);
// Every match of the pattern (case-insensitive) replaced; "$1" and "$2" stand for the pattern's groups.
std::string RegexReplaceAll(const std::string& text, const char* pattern, const char* replacement);
// The first 8192 bytes with credentials, tokens, address queries and e-mail addresses redacted, cut to
// 1024 bytes.
std::string RedactRawError(std::string_view text);
// "0", "1", "2_5", "6_20", "21_100", "101_1000" or "1000_plus".
std::string CountBucket(quint64 count);
// "key:count" in key order, joined by ",".
std::string JoinCounts(const std::map<std::string, quint64>& counts);

namespace Telemetry {

// The short failure code of a cloud sign-in error text ("unknown" when nothing matches).
std::string classifyCloudAuthFailure(std::string_view rawError);

struct DeleteFailureSummary {
    struct Sample {
        std::string source_path;
        std::string target_directory;
        std::string error_category;
        std::string error_message;
        std::string stage;
        std::string win32_error_code;
    };
    static constexpr std::size_t kMaxSamples = 10;

    std::vector<Sample> samples;
    std::map<std::string, quint64> stageCounts;
    std::map<std::string, quint64> win32CodeCounts;

    // Counts the failure by the stage word and "Win32 error <code>" of its message and keeps a sample of
    // the first ten: the message redacted, paths under the home folder starting with "~".
    void addFailure(std::string_view sourcePath, std::string_view targetDirectory,
                    std::string_view errorCategory, std::string_view errorMessage);
    std::map<std::string, std::string> toExtra() const;
};

}  // namespace Telemetry
