#include "helmview/update_download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#include <unistd.h>

#include "http_transport.h"

namespace Helmview {
namespace {

constexpr char kMockPayload[] = "mock update package payload";
constexpr char kMockAltPayload[] = "alternate mock update payload";

// Keeps letters, digits, dot, underscore and dash; other runs become one underscore, underscore
// runs collapse, and one edge underscore is trimmed. E.g. " My App!! " gives "My_App", and "!!!"
// becomes "_", then empty, then "Product".
QString SanitizeComponent(const QString& text) {
    static const QRegularExpression kOutside(QStringLiteral("[^A-Za-z0-9._-]+"));
    static const QRegularExpression kUnderscores(QStringLiteral("_+"));
    QString s = text.trimmed();
    if (s.isEmpty())
        return QStringLiteral("Product");
    s.replace(kOutside, QStringLiteral("_"));
    s.replace(kUnderscores, QStringLiteral("_"));
    s = s.trimmed();
    if (s.startsWith(QLatin1Char('_')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char('_')))
        s.chop(1);
    return s.isEmpty() ? QStringLiteral("Product") : s;
}

// An empty version gives "latest"; "2.0 beta" becomes "2.0_beta".
QString VersionPart(const QString& version) {
    return version.isEmpty() ? QStringLiteral("latest") : SanitizeComponent(version);
}

// 64 hexadecimal digits after trimming, in lower case; empty when the text is anything else.
QString NormalizedDigest(const QString& text) {
    static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString t = text.trimmed();
    return kHex.match(t).hasMatch() ? t.toLower() : QString();
}

void RemoveFile(const QString& path) {
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

// Empty on an open or read failure; the hex is lower case, like NormalizedDigest's output.
QString FileSha256(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

// Does nothing when no progress callback was set.
void UpdateDownloadService::reportProgress(qint64 received, qint64 total) const {
    if (progress_)
        progress_(UpdateDownloadProgress{received, total, 0});
}

// E.g. product "My App", empty version and no directory give
// <temp>/updates/My_App_latest_Setup.exe, with forward slashes.
QString UpdateDownloadService::buildInstallerPath(const UpdateDownloadRequest& request) {
    const QString base = request.downloadDirectory.isEmpty() ? QDir::tempPath() : request.downloadDirectory;
    const QString name = QStringLiteral("%1_%2_Setup.exe")
                             .arg(SanitizeComponent(request.productName), VersionPart(request.version));
    return QDir::fromNativeSeparators(QDir(base).filePath(QStringLiteral("updates/") + name));
}

QString UpdateDownloadService::buildTempPath(const QString& path) {
    // The temp file sits beside the installer, so the final rename stays inside one directory.
    return path + QStringLiteral(".tmp");
}

QString UpdateDownloadService::buildUserAgent(const UpdateDownloadRequest& request) {
    // E.g. "My_App/2.0 Helmview/1.0".
    return QStringLiteral("%1/%2 Helmview/1.0")
        .arg(SanitizeComponent(request.productName), VersionPart(request.version));
}

UpdateDownloadResult UpdateDownloadService::download(const UpdateDownloadRequest& request) {
    UpdateDownloadResult result;
    result.installerPath = buildInstallerPath(request);
    result.tempPath = buildTempPath(result.installerPath);
    // fail deletes the partial temp file and returns a copy of the result with the message; flags
    // set before it, such as cancelled, are kept.
    const auto fail = [&result](const QString& message) {
        RemoveFile(result.tempPath);
        result.message = message;
        return result;
    };

    // These input checks return directly because no file has been touched yet.
    if (request.url.trimmed().isEmpty()) {
        result.message = QStringLiteral("Download URL is empty.");
        return result;
    }
    // A missing or malformed digest refuses the download outright, so every success has been
    // compared against a digest.
    const QString expected = NormalizedDigest(request.sha256);
    if (expected.isEmpty()) {
        result.message = QStringLiteral("Update package checksum is missing or invalid.");
        return result;
    }
    const bool mock = request.url.startsWith(QStringLiteral("mock://"));
    const std::string url = request.url.toStdString();
    if (!mock && !helmkit::IsAllowedRequestUrl(url)) {
        result.message = QStringLiteral("Download URL must use https.");
        return result;
    }
    // A Cancel requested before any I/O still removes a temp file left by an earlier run.
    if (isCancelRequested()) {
        result.cancelled = true;
        return fail(QStringLiteral("Download was cancelled."));
    }
    if (!QDir().mkpath(QFileInfo(result.tempPath).absolutePath())) {
        result.message = QStringLiteral("Failed to create update cache directory.");
        return result;
    }
    // Clear leftovers from an interrupted earlier download before opening.
    RemoveFile(result.tempPath);

    QFile file(result.tempPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.message = QStringLiteral("Failed to open temporary update file.");
        return result;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    bool writeFailed = false;
    // Each chunk is written and then hashed, so the digest covers exactly the bytes on disk; a
    // short write returns false and sets writeFailed so the outcome is classed as a write error.
    const auto take = [&](const char* data, std::size_t size) {
        if (file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            writeFailed = true;
            return false;
        }
        hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
        return true;
    };

    if (mock) {
        const QByteArray payload =
            request.url == QStringLiteral("mock://package-alt") ? kMockAltPayload : kMockPayload;
        if (!take(payload.constData(), static_cast<std::size_t>(payload.size()))) {
            file.close();
            return fail(QStringLiteral("Failed to write update package."));
        }
        // Progress is reported once, as complete.
        reportProgress(payload.size(), payload.size());
    } else {
        helmkit::FetchOptions options;  // no time-out: a stalled transfer waits for Cancel
        options.user_agent = buildUserAgent(request).toStdString();
        // Returning false when Cancel is requested ends the transfer, which comes back as
        // CURLE_ABORTED_BY_CALLBACK.
        options.progress = [this](std::int64_t received, std::int64_t total) {
            if (isCancelRequested())
                return false;
            reportProgress(received, total);
            return true;
        };
        const helmkit::FetchOutcome outcome = helmkit::FetchUrl(url, options, take);
        if (outcome.handle_failed) {
            file.close();
            return fail(QStringLiteral("Failed to initialize update download."));
        }
        // Order matters: an abort is reported as cancelled before writeFailed is looked at, and
        // writeFailed before the generic code, so a disk error is not shown as transport text.
        if (outcome.code == CURLE_ABORTED_BY_CALLBACK) {
            file.close();
            result.cancelled = true;
            return fail(QStringLiteral("Download was cancelled."));
        }
        if (writeFailed) {
            file.close();
            return fail(QStringLiteral("Failed to write update package."));
        }
        if (outcome.code != CURLE_OK) {
            file.close();
            return fail(QString::fromLatin1(curl_easy_strerror(outcome.code)));
        }
        // A finished transfer with a non-2xx status, e.g. 404, still fails and removes the partial
        // file.
        if (outcome.status < 200 || outcome.status > 299) {
            file.close();
            return fail(QStringLiteral("The requested URL returned error: %1").arg(outcome.status));
        }
    }
    // Flush and fsync before the rename, so the installer's bytes are on disk before it appears
    // under its final name.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        file.close();
        return fail(QStringLiteral("Failed to write update package."));
    }
    file.close();
    // close can also report a write error, checked here.
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Failed to write update package."));

    result.actualSha256 = QString::fromLatin1(hash.result().toHex());
    // Both sides are lower-case hex: toHex yields lower case and expected was normalized.
    result.sha256Matched = result.actualSha256 == expected;
    if (!result.sha256Matched)
        return fail(QStringLiteral("Downloaded update package sha256 mismatch."));
    // rename() replaces an older installer of the same name in one step.
    if (std::rename(QFile::encodeName(result.tempPath).constData(),
                    QFile::encodeName(result.installerPath).constData()) != 0)
        return fail(QStringLiteral("Failed to finalize update package."));
    result.success = true;
    result.message = QStringLiteral("Update package downloaded.");
    return result;
}

// Checks only that the path is non-blank and names an existing regular file.
InstallerLaunchValidation InstallerLauncher::validateInstallerPath(const QString& path) {
    if (path.trimmed().isEmpty())
        return {false, QStringLiteral("Installer path is empty.")};
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return {false, QStringLiteral("Installer file does not exist.")};
    return {true, {}};
}

InstallerLaunchResult InstallerLauncher::launchInstaller(const QString& path,
                                                         const QString& expectedSha256) const {
    const InstallerLaunchValidation v = validateInstallerPath(path);
    if (!v.valid)
        return {false, v.errorMessage};
    // An empty expected digest skips the re-hash; otherwise the file is hashed again so a change
    // since download stops the launch.
    if (!expectedSha256.isEmpty() && FileSha256(path) != NormalizedDigest(expectedSha256))
        return {false, QStringLiteral("Installer file changed since it was verified.")};
    // A missing opener counts as a launch failure, as does an opener returning false; it receives
    // the path with native separators.
    if (!opener_ || !opener_(QDir::toNativeSeparators(path)))
        return {false, QStringLiteral("Failed to launch installer.")};
    return {true, {}};
}

}  // namespace Helmview
