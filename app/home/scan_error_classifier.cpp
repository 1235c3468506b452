/*
 * Sorts a scan error's text into a short category key with an ordered chain of checks in classify,
 * and turns some of those keys into a hint for the user in friendlyMessage. All matching ignores
 * case. The helpers test plain substrings, JSON "key": "value" pairs, JSON numeric codes, HTTP
 * status phrases, gRPC status words and whole tokens. The first check that matches decides, so the
 * order of the chain sets priority: structured JSON fields come before loose keywords, and the
 * broad "save" and bare-token tests come last.
 */
#include "home/scan_error_classifier.h"

#include <QRegularExpression>
#include <initializer_list>

namespace ScanErrorClassifier {

namespace {

bool matches(const QString& text, const QString& pattern) {
    // The pattern is built on each call and searched anywhere in the text, ignoring case.
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// True as soon as any listed code passes; classify uses these helpers for the 500, 502, 503 and
// 504 group.
bool anyHttpStatus(const QString& text, std::initializer_list<int> codes) {
    for (int code : codes)
        if (hasHttpStatus(text, code))
            return true;
    return false;
}

bool anyJsonCode(const QString& text, std::initializer_list<int> codes) {
    for (int code : codes)
        if (hasJsonCode(text, code))
            return true;
    return false;
}

}  // namespace

// A plain substring test with no word boundaries, so "unauthorized" is also found inside longer
// words; an empty list gives false.
bool containsAny(const QString& text, const QStringList& keywords) {
    for (const QString& k : keywords)
        if (text.contains(k, Qt::CaseInsensitive))
            return true;
    return false;
}

bool isDiskFull(const QString& text) {
    return containsAny(text, {QStringLiteral("SQLITE_FULL"), QStringLiteral("database or disk is full"),
                              QStringLiteral("disk full")});
}

bool hasJsonField(const QString& text, const QString& key, const QString& value) {
    // Key and value are escaped, so regex characters in them count literally. Any spaces are
    // allowed around the colon, and case is ignored, so "Code" : "AccessDenied" also matches.
    return matches(text, QStringLiteral("\"%1\"\\s*:\\s*\"%2\"")
                             .arg(QRegularExpression::escape(key), QRegularExpression::escape(value)));
}

bool hasJsonCode(const QString& text, int code) {
    // The code may be quoted or bare right after "code":, and the lookahead stops 429 from
    // matching in "4290".
    return matches(text, QStringLiteral("\"code\"\\s*:\\s*(?:\"%1\"|%1)(?![0-9])").arg(code));
}

bool hasHttpStatus(const QString& text, int code) {
    // Accepts forms such as "HTTP 401", "HTTP/1.1 401", "http_status=401", "status code 401" and
    // "server returned 401"; the trailing \b rejects "4010".
    return matches(text,
                   QStringLiteral("\\b(?:http(?:/\\d(?:\\.\\d)?)?(?:(?:\\s+|_)status)?|status(?:\\s+code)?|"
                                  "server\\s+returned)\\s*[:=]?\\s*%1\\b")
                       .arg(code));
}

bool hasGrpcStatus(const QString& text, const QString& word) {
    // Requires a ":" or "=" after the word status, as in "grpc status: UNAVAILABLE".
    return matches(text, QStringLiteral("\\b(?:grpc\\s+)?status\\s*[:=]\\s*%1\\b").arg(QRegularExpression::escape(word)));
}

bool hasToken(const QString& text, const QString& word) {
    // The word must not touch a letter, digit or underscore, so "source" matches in "bad source."
    // but not in "sources" or "resource".
    return matches(text,
                   QStringLiteral("(?<![A-Za-z0-9_])%1(?![A-Za-z0-9_])").arg(QRegularExpression::escape(word)));
}

QByteArray classify(const QString& t) {
    // A full disk is checked first, ahead of every other key.
    if (isDiskFull(t))
        return "disk_full";
    if (hasJsonField(t, QStringLiteral("code"), QStringLiteral("accessDenied")))
        return "permission_denied";
    if (hasJsonField(t, QStringLiteral("code"), QStringLiteral("activityLimitReached")) ||
        hasJsonField(t, QStringLiteral("code"), QStringLiteral("throttledRequest")) || hasJsonCode(t, 429) ||
        hasJsonField(t, QStringLiteral("status"), QStringLiteral("RESOURCE_EXHAUSTED")) ||
        hasGrpcStatus(t, QStringLiteral("RESOURCE_EXHAUSTED")))
        return "rate_limited";
    if (hasJsonField(t, QStringLiteral("code"), QStringLiteral("serviceUnavailable")) ||
        hasJsonField(t, QStringLiteral("code"), QStringLiteral("serviceNotAvailable")) ||
        hasJsonField(t, QStringLiteral("status"), QStringLiteral("UNAVAILABLE")) ||
        anyJsonCode(t, {500, 502, 503, 504}) || hasGrpcStatus(t, QStringLiteral("UNAVAILABLE")))
        return "service_unavailable";
    // Unlike the other checks, this is a case-sensitive test of the start of the text only.
    if (t.startsWith(QLatin1String("DPImagePipelineEngine init failed")))
        return "model_init_failed";
    if (containsAny(t, {QStringLiteral("model file not found"), QStringLiteral("model file missing"),
                        QStringLiteral("missing model file"), QStringLiteral("default model file was not found")}))
        return "model_missing";
    if (t.contains(QLatin1String("No mapping for the Unicode character exists in the target multi-byte code page"),
                   Qt::CaseInsensitive))
        return "unicode_path_conversion_failed";
    if (containsAny(t, {QStringLiteral("failed to open db"), QStringLiteral("failed to open database"),
                        QStringLiteral("open db:"), QStringLiteral("open database:")}))
        return "db_open_failed";
    // This comes before the authentication checks, so a text that names a source path and a token
    // failure gives scan_source_failed.
    if (containsAny(t, {QStringLiteral("source root"), QStringLiteral("source path"), QStringLiteral("source folder")}))
        return "scan_source_failed";
    if (containsAny(t, {QStringLiteral("InvalidAuthenticationToken"), QStringLiteral("expired_access_token"),
                        QStringLiteral("unauthenticated"), QStringLiteral("missing access token"),
                        QStringLiteral("missing cloud access token"),
                        QStringLiteral("failed to refresh cloud access token"),
                        QStringLiteral("authentication failed"), QStringLiteral("refresh token exchange failed"),
                        QStringLiteral("invalid refresh token"), QStringLiteral("account has no refresh token"),
                        QStringLiteral("failed to decrypt refresh token"), QStringLiteral("invalid_grant"),
                        QStringLiteral("unauthorized")}) ||
        hasHttpStatus(t, 401))
        return "authentication_failed";
    // Authentication is tested first, so a text with both 401 and 403 gives authentication_failed.
    if (containsAny(t, {QStringLiteral("permission_denied"), QStringLiteral("access denied")}) || hasHttpStatus(t, 403))
        return "permission_denied";
    if (containsAny(t, {QStringLiteral("rate limit"), QStringLiteral("rate_limit"), QStringLiteral("too many requests"),
                        QStringLiteral("too_many_requests"), QStringLiteral("retry_after")}) ||
        hasHttpStatus(t, 429))
        return "rate_limited";
    // Proxy comes before DNS, so "could not resolve proxy" gives proxy_failed instead of
    // dns_failed.
    if (containsAny(t, {QStringLiteral("proxy connection"), QStringLiteral("proxy connect"),
                        QStringLiteral("proxy failed"), QStringLiteral("proxy error"),
                        QStringLiteral("proxy authentication"), QStringLiteral("connect to proxy"),
                        QStringLiteral("proxy refused"), QStringLiteral("could not resolve proxy")}))
        return "proxy_failed";
    if (containsAny(t, {QStringLiteral("could not resolve"), QStringLiteral("couldn't resolve"),
                        QStringLiteral("resolve host"), QStringLiteral("name resolution"),
                        QStringLiteral("dns resolution")}))
        return "dns_failed";
    // A 504 status or "gateway timeout" is kept out of this check, so it falls to
    // service_unavailable below.
    if (containsAny(t, {QStringLiteral("timed out"), QStringLiteral("timeout")}) && !hasHttpStatus(t, 504) &&
        !t.contains(QLatin1String("gateway timeout"), Qt::CaseInsensitive))
        return "network_timeout";
    if (containsAny(t, {QStringLiteral("ssl certificate"), QStringLiteral("ssl connect error"),
                        QStringLiteral("tls handshake"), QStringLiteral("schannel:"),
                        QStringLiteral("schannel handshake"), QStringLiteral("certificate verification"),
                        QStringLiteral("certificate verify")}))
        return "tls_failed";
    if (containsAny(t, {QStringLiteral("connection reset"), QStringLiteral("network unreachable"),
                        QStringLiteral("connection refused"), QStringLiteral("network unavailable"),
                        QStringLiteral("failed to connect"), QStringLiteral("could not connect"),
                        QStringLiteral("couldn't connect")}))
        return "network_unavailable";
    if (containsAny(t, {QStringLiteral("service unavailable"), QStringLiteral("internal server error"),
                        QStringLiteral("bad gateway"), QStringLiteral("gateway timeout")}) ||
        anyHttpStatus(t, {500, 502, 503, 504}))
        return "service_unavailable";
    // Any "save" or "persist" anywhere, including "saved" or "unsaved", catches text that no
    // earlier check claimed.
    if (t.contains(QLatin1String("save"), Qt::CaseInsensitive) ||
        t.contains(QLatin1String("persist"), Qt::CaseInsensitive))
        return "save_failed";
    // Bare "source" or "root" tokens are the last specific check, after the broad save test.
    if (hasToken(t, QStringLiteral("source")) || hasToken(t, QStringLiteral("root")))
        return "scan_source_failed";
    return "unknown";
}

QString friendlyMessage(const QString& text) {
    // A full disk gets its own message before classify runs, so this text also covers full-disk
    // errors.
    if (isDiskFull(text))
        return QStringLiteral(
            "The cache directory does not have enough free space. The current operation has been stopped. "
            "Please free up disk space or choose another cache directory in Settings.");
    const QByteArray key = classify(text);
    if (key == "authentication_failed")
        return QStringLiteral("Sign in again, then retry the scan.");
    if (key == "permission_denied")
        return QStringLiteral("Check your access permissions, then retry the scan.");
    if (key == "rate_limited")
        return QStringLiteral("Wait a moment, then retry the scan.");
    if (key == "dns_failed")
        return QStringLiteral("Check your DNS and internet connection, then retry the scan.");
    if (key == "network_timeout" || key == "network_unavailable")
        return QStringLiteral("Check your internet connection, then retry the scan.");
    if (key == "tls_failed")
        return QStringLiteral("Check your system time and secure connection settings, then retry the scan.");
    if (key == "proxy_failed")
        return QStringLiteral("Check your proxy settings, then retry the scan.");
    if (key == "service_unavailable")
        return QStringLiteral("The service is temporarily unavailable. Try again later.");
    // Keys without a hint, such as model_missing, save_failed or unknown, return the original text
    // unchanged.
    return text;
}

}  // namespace ScanErrorClassifier
