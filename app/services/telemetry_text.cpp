/*
 * Turns raw texts into strings fit for telemetry. TruncateUtf8 bounds its output to
 * kTelemetryTextLimit bytes of well-formed UTF-8 and checks each multi-byte sequence with
 * ValidSequenceLength. RedactRawError runs the kRedactionRules table through RegexReplaceAll
 * before that cut. classifyCloudAuthFailure maps a sign-in error to the code of the first phrase
 * it finds in AuthFailureRows. DeleteFailureSummary::addFailure accumulates stage and Win32 code
 * counts plus up to kMaxSamples redacted samples, and toExtra flattens them into string pairs.
 */
#include "telemetry_text.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <cstdlib>

namespace {

constexpr std::size_t kRedactInputLimit = 8192;
// The UTF-8 bytes of U+FFFD, written in place of each byte that does not start a valid sequence.
constexpr char kReplacementChar[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte does not start one.
std::size_t ValidSequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t smallest = 0, code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, smallest = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, smallest = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, smallest = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. E0 80 80 decodes to 0 (below
    // 0x800) and F4 90 80 80 to 0x110000, so both give 0, while E2 82 AC decodes to 0x20AC and
    // gives 3.
    if (code < smallest || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
        return 0;
    return length;
}

struct RedactionRule {
    const char* pattern;
    const char* replacement;
};

constexpr RedactionRule kRedactionRules[] = {
    {R"re((https?://)[^\s/@]+(?::[^\s/@]*)?@)re", "$1[redacted]@"},
    {R"re((https?://[^\s?#]+)[?#][^\s]*)re", "$1[redacted]"},
    {R"re((authorization\s*:\s*bearer\s+)[^\s,;]+)re", "$1[redacted]"},
    {R"re(("(?:access_token|refresh_token|client_secret|code|state|code_verifier|tempauth|sig|signature)"\s*:\s*")[^"]*("))re",
     "$1[redacted]$2"},
    {R"re(((?:access_token|refresh_token|client_secret|code|state|code_verifier|tempauth|sig|signature)\s*[=:]\s*)[^\s&,;]+)re",
     "$1[redacted]"},
    {R"re([A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,})re", "[redacted-email]"},
};

struct AuthFailureRow {
    const char* code;
    std::vector<const char*> phrases;
};

// Built once on the first call. The phrases are in lower case because they are matched against
// lowered input.
const std::vector<AuthFailureRow>& AuthFailureRows() {
    static const std::vector<AuthFailureRow> rows = {
        {"token_exchange_failed", {"token_exchange_failed", "token exchange"}},
        {"account_info_failed", {"account_info_failed"}},
        {"credential_protection_failed", {"credential_protection_failed"}},
        {"account_persist_failed", {"account_persist_failed"}},
        {"config_invalid", {"config_invalid"}},
        {"callback_server_start_failed", {"callback_server_start_failed"}},
        {"local_server_bind_failed",
         {"local_server_bind_failed", "bind/listen failed on 127.0.0.1", "bind failed on 127.0.0.1"}},
        {"local_server_listen_failed", {"local_server_listen_failed"}},
        {"browser_launch_failed", {"browser_launch_failed", "launch browser", "browser launch"}},
        {"state_mismatch", {"state_mismatch", "state mismatch"}},
        {"callback_provider_error", {"callback_provider_error"}},
        {"oauth_timeout", {"oauth_timeout", "timed out", "timeout"}},
        {"oauth_cancelled", {"oauth_cancelled", "cancelled", "canceled"}},
        {"network_error", {"network"}},
        {"callback_invalid",
         {"callback_invalid", "callback missing", "callback error", "authorization error"}},
    };
    return rows;
}

// Prefixes that an error message may carry as "<stage>:". addFailure counts the failure under the
// first one matched, or under "unknown".
constexpr const char* kDeleteStages[] = {"target_directory_validation",
                                         "target_directory_create",
                                         "same_drive_move",
                                         "cross_drive_copy",
                                         "source_delete",
                                         "database_update"};

// A path below the user's home folder shown as "~/..." so that samples carry no user name.
std::string HomeRelative(std::string_view path) {
    std::string home = QDir::homePath().toStdString();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // Trailing slashes are dropped first, and a home of "/" or an empty one turns the rewrite off.
    // The character after the prefix must be '/', so with home "/home/u" the path "/home/u/a"
    // becomes "~/a" while "/home/uv/a" stays as it is.
    if (home.size() <= 1 || path.substr(0, home.size()) != home)
        return std::string(path);
    if (path.size() == home.size())
        return "~";
    if (path[home.size()] != '/')
        return std::string(path);
    return "~" + std::string(path.substr(home.size()));
}

}  // namespace

std::string TruncateUtf8(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), kTelemetryTextLimit));
    // ASCII bytes are copied one at a time. A multi-byte sequence that would cross the limit ends
    // the loop, so no sequence is ever split.
    for (std::size_t i = 0; i < text.size() && out.size() < kTelemetryTextLimit;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        if (const std::size_t length = ValidSequenceLength(text, i)) {
            if (out.size() + length > kTelemetryTextLimit)
                break;
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        // The replacement is added only when its three bytes fit; the invalid byte is skipped
        // either way.
        if (out.size() + 3 <= kTelemetryTextLimit)
            out.append(kReplacementChar);
        ++i;
    }
    return out;
}

std::string RegexReplaceAll(const std::string& text, const char* pattern, const char* replacement) {
    const QRegularExpression re(QString::fromUtf8(pattern), QRegularExpression::CaseInsensitiveOption);
    QString after = QString::fromUtf8(replacement);
    // QRegularExpression replacement strings refer to groups as \1 and \2, so the table's $-style
    // references are rewritten.
    after.replace(QStringLiteral("$1"), QStringLiteral("\\1"))
        .replace(QStringLiteral("$2"), QStringLiteral("\\2"));
    return QString::fromUtf8(text.data(), qsizetype(text.size())).replace(re, after).toStdString();
}

std::string RedactRawError(std::string_view text) {
    // The input is capped before the regexes run, and the cut to the telemetry limit happens only
    // after redaction, so the rules see the whole capped text.
    std::string result(text.substr(0, kRedactInputLimit));
    for (const RedactionRule& rule : kRedactionRules)
        result = RegexReplaceAll(result, rule.pattern, rule.replacement);
    return TruncateUtf8(result);
}

std::string CountBucket(quint64 count) {
    // 0 and 1 are returned as themselves. Each range includes its upper bound: 5 gives "2_5", 6
    // gives "6_20" and 1001 gives "1000_plus".
    if (count <= 1)
        return std::to_string(count);
    if (count <= 5)
        return "2_5";
    if (count <= 20)
        return "6_20";
    if (count <= 100)
        return "21_100";
    if (count <= 1000)
        return "101_1000";
    return "1000_plus";
}

std::string JoinCounts(const std::map<std::string, quint64>& counts) {
    std::string out;
    // std::map iterates in key order, so {unknown:1, cross_drive_copy:3} joins as
    // "cross_drive_copy:3,unknown:1". An empty map gives an empty string.
    for (const auto& [key, count] : counts) {
        if (!out.empty())
            out += ',';
        out += key + ':' + std::to_string(count);
    }
    return out;
}

namespace Telemetry {

std::string classifyCloudAuthFailure(std::string_view rawError) {
    std::string lower(rawError);
    // Lowers ASCII letters only; all other bytes are kept, so UTF-8 stays intact.
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    // The first match in table order wins, so "Token exchange timed out" gives
    // token_exchange_failed and "network timeout" gives oauth_timeout, not network_error.
    for (const AuthFailureRow& row : AuthFailureRows()) {
        for (const char* phrase : row.phrases) {
            if (lower.find(phrase) != std::string::npos)
                return row.code;
        }
    }
    return "unknown";
}

void DeleteFailureSummary::addFailure(std::string_view sourcePath, std::string_view targetDirectory,
                                      std::string_view errorCategory, std::string_view errorMessage) {
    std::string stage = "unknown";
    for (const char* name : kDeleteStages) {
        const std::string_view word(name);
        // The stage word must be followed directly by ':', so "same_drive_move: ..." matches while
        // "same_drive_move failed" does not.
        if (errorMessage.size() > word.size() && errorMessage.substr(0, word.size()) == word &&
            errorMessage[word.size()] == ':') {
            stage = name;
            break;
        }
    }

    std::string code = "unknown";
    constexpr std::string_view kWin32 = "Win32 error ";
    // Only the first "Win32 error " is examined. Its digits count only when they are followed by
    // the end of the text or a non-alphanumeric character: "Win32 error 5 (denied)" gives "5", and
    // "Win32 error 5x" gives "unknown".
    if (const auto at = errorMessage.find(kWin32); at != std::string_view::npos) {
        const std::size_t begin = at + kWin32.size();
        std::size_t end = begin;
        while (end < errorMessage.size() && errorMessage[end] >= '0' && errorMessage[end] <= '9')
            ++end;
        const auto isAlnum = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        };
        if (end > begin && (end == errorMessage.size() || !isAlnum(errorMessage[end])))
            code = std::string(errorMessage.substr(begin, end - begin));
    }

    // Counts grow on every call while samples stop at kMaxSamples, so the counts cover all
    // failures and the samples only the first ten.
    ++stageCounts[stage];
    ++win32CodeCounts[code];
    if (samples.size() < kMaxSamples) {
        samples.push_back({TruncateUtf8(HomeRelative(sourcePath)),
                           TruncateUtf8(HomeRelative(targetDirectory)), TruncateUtf8(errorCategory),
                           RedactRawError(errorMessage), TruncateUtf8(stage), TruncateUtf8(code)});
    }
}

std::map<std::string, std::string> DeleteFailureSummary::toExtra() const {
    std::map<std::string, std::string> extra;
    extra["failure_stage_counts"] = JoinCounts(stageCounts);
    extra["win32_error_code_counts"] = JoinCounts(win32CodeCounts);
    extra["failure_sample_count"] = std::to_string(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string prefix = "failure_sample_" + std::to_string(i) + "_";
        const Sample& s = samples[i];
        extra[prefix + "source_path"] = s.source_path;
        extra[prefix + "target_directory"] = s.target_directory;
        extra[prefix + "error_category"] = s.error_category;
        extra[prefix + "error_message"] = s.error_message;
        extra[prefix + "stage"] = s.stage;
        extra[prefix + "win32_error_code"] = s.win32_error_code;
    }
    return extra;
}

}  // namespace Telemetry
