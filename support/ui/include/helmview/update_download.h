#pragma once

// The installer download (through a temporary file, verified against its SHA-256) and its launcher.
#include <QString>

#include <functional>

#include "helmview/export.h"
#include "helmview/support_types.h"

namespace Helmview {

struct UpdateDownloadRequest {
    QString url;
    QString downloadDirectory;
    QString productName;
    QString version;
    QString sha256;
};

struct UpdateDownloadResult {
    bool success = false;
    bool cancelled = false;
    bool sha256Matched = false;
    QString installerPath;
    QString tempPath;
    QString actualSha256;
    QString message;
};

class HELMVIEW_API UpdateDownloadService {
public:
    void setCancelCallback(std::function<bool()> callback) { cancel_ = std::move(callback); }
    void setProgressCallback(std::function<void(const UpdateDownloadProgress&)> callback) {
        progress_ = std::move(callback);
    }
    bool isCancelRequested() const { return cancel_ && cancel_(); }
    void reportProgress(qint64 received, qint64 total) const;

    // Blocks until the installer is verified and in place, the transfer failed or it was cancelled.
    // The announced digest must be 64 hexadecimal digits; the address must be https (http only to
    // 127.0.0.1, ::1 or localhost), with at most 5 redirects, each to https. An existing installer is
    // replaced only by a verified download.
    UpdateDownloadResult download(const UpdateDownloadRequest& request);

    static QString buildInstallerPath(const UpdateDownloadRequest& request);
    static QString buildTempPath(const QString& path);
    static QString buildUserAgent(const UpdateDownloadRequest& request);

private:
    std::function<bool()> cancel_;
    std::function<void(const UpdateDownloadProgress&)> progress_;
};

struct InstallerLaunchValidation {
    bool valid = false;
    QString errorMessage;
};

struct InstallerLaunchResult {
    bool success = false;
    QString errorMessage;
};

class HELMVIEW_API InstallerLauncher {
public:
    // Hands the verified installer to the system; true when it was started.
    using Opener = std::function<bool(const QString& path)>;

    // Without an opener, launching is refused: a Windows installer cannot run on this system.
    explicit InstallerLauncher(Opener opener = {}) : opener_(std::move(opener)) {}

    static InstallerLaunchValidation validateInstallerPath(const QString& path);
    // Validates the file and, when expectedSha256 is given, checks that it still has that digest.
    InstallerLaunchResult launchInstaller(const QString& path, const QString& expectedSha256 = {}) const;

private:
    Opener opener_;
};

}  // namespace Helmview
