/*
 * Tests UpdateDownloadService and InstallerLauncher against FakeUpdateServer. Each download
 * targets a fixed installer path under the temporary folder's updates directory, and the tests
 * check that success leaves only the verified installer there, while cancellation or any failure
 * leaves no .tmp file beside it and keeps an older installer untouched. Launcher tests use an
 * injected opener so nothing is run, and check that the file is hashed again before it is opened.
 */
#include "helmview/update_download.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include "fake_update_server.h"
#include "test_support.h"

using dptest::FakeUpdateServer;
using Helmview::InstallerLauncher;
using Helmview::UpdateDownloadRequest;
using Helmview::UpdateDownloadService;

namespace {

// Lowercase hex SHA-256 of the bytes, the form the service reports in actualSha256.
QString Sha(const std::string& data) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256).toHex());
}

class DownloadTest : public ::testing::Test {
protected:
    // A request for a path on the fake server; product Photo Tool and version 5.0.3 fix the
    // installer file name that Installer() expects.
    UpdateDownloadRequest Request(const std::string& path, const QString& sha) const {
        UpdateDownloadRequest r;
        r.url = QString::fromStdString(server.Url(path));
        r.downloadDirectory = QString::fromStdString(dir.path().string());
        r.productName = QStringLiteral("Photo Tool");
        r.version = QStringLiteral("5.0.3");
        r.sha256 = sha;
        return r;
    }
    QString Installer() const {
        return QString::fromStdString((dir / "updates/Photo_Tool_5.0.3_Setup.exe").string());
    }
    bool TempExists() const { return QFile::exists(Installer() + ".tmp"); }

    dptest::TempDir dir;
    FakeUpdateServer server;
    // 256 KiB of bytes from seed 11, so the same payload and digest come back in every test.
    const std::string payload = dptest::RandomBytes(256 * 1024, 11);
};

}  // namespace

// Runs once with and once without a Content-Length: totalBytes is positive only when the length is
// sent, and then equals the payload size, while receivedBytes must end at the full size either
// way. The first request's User-Agent joins the product name with its space turned into an
// underscore, the version, and a fixed Helmview part.
TEST_F(DownloadTest, ProgressHasATotalOnlyWhenTheLengthIsSent) {
    for (const bool withLength : {true, false}) {
        server.ServePackage("/setup.exe", payload, withLength);
        UpdateDownloadService service;
        qint64 lastReceived = 0;
        bool sawTotal = false;
        service.setProgressCallback([&](const Helmview::UpdateDownloadProgress& p) {
            lastReceived = p.receivedBytes;
            sawTotal = sawTotal || p.totalBytes > 0;
            if (p.totalBytes > 0) {
                EXPECT_EQ(p.totalBytes, static_cast<qint64>(payload.size()));
            }
        });
        const auto r = service.download(Request("/setup.exe", Sha(payload)));
        ASSERT_TRUE(r.success) << r.message.toStdString();
        EXPECT_EQ(r.message, "Update package downloaded.");
        EXPECT_EQ(sawTotal, withLength);
        EXPECT_EQ(lastReceived, static_cast<qint64>(payload.size()));
        EXPECT_EQ(r.installerPath, Installer());
        EXPECT_EQ(dptest::ReadFile(r.installerPath.toStdString()), payload);
        EXPECT_FALSE(TempExists());
    }
    const auto log = server.Requests();
    ASSERT_FALSE(log.empty());
    const auto agent = log[0].headers.find("User-Agent");
    ASSERT_NE(agent, log[0].headers.end());
    EXPECT_EQ(agent->second, "Photo_Tool/5.0.3 Helmview/1.0");
}

// A cancel callback that is already true stops the download before any request reaches the server.
// A callback that turns true after the first received bytes, with the package served slowly,
// cancels mid-transfer and leaves neither a partial .tmp nor an installer.
TEST_F(DownloadTest, Cancel) {
    // The last argument makes the server serve slowly, so the cancel can land before the transfer
    // ends.
    server.ServePackage("/slow.exe", payload, true, std::chrono::milliseconds(20));
    UpdateDownloadService before;
    before.setCancelCallback([] { return true; });
    auto r = before.download(Request("/slow.exe", Sha(payload)));
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.message, "Download was cancelled.");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(TempExists());

    UpdateDownloadService during;
    std::atomic<bool> cancel{false};
    during.setCancelCallback([&] { return cancel.load(); });
    during.setProgressCallback([&](const Helmview::UpdateDownloadProgress& p) {
        if (p.receivedBytes > 0)
            cancel = true;
    });
    r = during.download(Request("/slow.exe", Sha(payload)));
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, "Download was cancelled.");
    EXPECT_FALSE(TempExists());
    EXPECT_FALSE(QFile::exists(Installer()));
}

TEST_F(DownloadTest, FailuresLeaveTheOlderInstaller) {
    server.ServePackage("/setup.exe", payload);
    const std::string old = "older installer";
    struct Case {
        QString url;
        QString sha;
        QString message;
        bool requested;
    };
    const QString good = Sha(payload);
    const QString base = QString::fromStdString(server.BaseUrl());
    const Case cases[] = {
        {base + "/setup.exe", "", "Update package checksum is missing or invalid.", false},
        {base + "/setup.exe", "   ", "Update package checksum is missing or invalid.", false},
        {base + "/setup.exe", good.left(63), "Update package checksum is missing or invalid.", false},
        {base + "/setup.exe", good.left(63) + "z", "Update package checksum is missing or invalid.", false},
        {base + "/setup.exe", Sha("other"), "Downloaded update package sha256 mismatch.", true},
        {base + "/missing.exe", good, "The requested URL returned error: 404", true},
        {base + "/loop", good, "Number of redirects hit maximum amount", true},
        {"ftp://127.0.0.1/setup.exe", good, "Download URL must use https.", false},
        {"http://example.com/setup.exe", good, "Download URL must use https.", false},
        {"not a url", good, "Download URL must use https.", false},
        {"  ", good, "Download URL is empty.", false},
    };
    for (const auto& c : cases) {
        dptest::WriteFile(Installer().toStdString(), old);
        const std::size_t before = server.Requests().size();
        UpdateDownloadService service;
        UpdateDownloadRequest request = Request("/setup.exe", c.sha);
        request.url = c.url;
        const auto r = service.download(request);
        EXPECT_FALSE(r.success) << c.url.toStdString();
        EXPECT_EQ(r.message, c.message) << c.url.toStdString() << " " << c.sha.toStdString();
        EXPECT_EQ(server.Requests().size() > before, c.requested) << c.url.toStdString();
        EXPECT_EQ(dptest::ReadFile(Installer().toStdString()), old) << c.url.toStdString();
        EXPECT_FALSE(TempExists());
    }
    // Six requests reach the loop route before the redirect limit stops it.
    EXPECT_EQ(server.CountFor("/loop"), 6u);

    // Upper case and padding are accepted; a verified download replaces the older installer.
    for (const QString& sha : {good.toUpper(), "  " + good + "\n"}) {
        // Each verified download must report sha256Matched and the lowercase digest, and it
        // replaces the older installer left by the last failure case.
        UpdateDownloadService service;
        const auto r = service.download(Request("/setup.exe", sha));
        EXPECT_TRUE(r.success) << r.message.toStdString();
        EXPECT_TRUE(r.sha256Matched);
        EXPECT_EQ(r.actualSha256, good);
        EXPECT_EQ(dptest::ReadFile(Installer().toStdString()), payload);
    }
}

TEST_F(DownloadTest, MockPayloadsAndNames) {
    struct Case {
        QString url;
        std::string payload;
    };
    for (const Case& c : {Case{"mock://anything", "mock update package payload"},
                          Case{"mock://package-alt", "alternate mock update payload"}}) {
        UpdateDownloadService service;
        UpdateDownloadRequest request = Request("", Sha(c.payload));
        request.url = c.url;
        const auto r = service.download(request);
        EXPECT_TRUE(r.success) << r.message.toStdString();
        EXPECT_EQ(dptest::ReadFile(r.installerPath.toStdString()), c.payload);
    }
    UpdateDownloadRequest upper = Request("", Sha("mock update package payload"));
    upper.url = "MOCK://anything";
    EXPECT_EQ(UpdateDownloadService().download(upper).message, "Download URL must use https.");

    struct Name {
        QString product, version, file;
    };
    const Name names[] = {
        {"Photo Tool", "5.0.3", "Photo_Tool_5.0.3_Setup.exe"},
        {"", "", "Product_latest_Setup.exe"},
        {"  A//B  ", "1 .2", "A_B_1_.2_Setup.exe"},
        {"***", "+++", "Product_Product_Setup.exe"},
        {"../../evil", "..", ".._.._evil_.._Setup.exe"},
    };
    for (const auto& n : names) {
        UpdateDownloadRequest r;
        r.downloadDirectory = "/data";
        r.productName = n.product;
        r.version = n.version;
        EXPECT_EQ(UpdateDownloadService::buildInstallerPath(r), "/data/updates/" + n.file)
            << n.product.toStdString();
    }
}

// validateInstallerPath rejects blank paths, missing files and folders with their own messages.
// With an expected sha, launchInstaller calls the opener only while the file's current hash still
// matches, so rewriting it after verification blocks the opener; a launcher built without an
// opener is expected to fail with a launch error.
TEST_F(DownloadTest, Launcher) {
    struct Case {
        QString path;
        bool valid;
        QString message;
    };
    dptest::WriteFile(dir / "setup.exe", "installer");
    const QString file = QString::fromStdString((dir / "setup.exe").string());
    const Case cases[] = {
        {"", false, "Installer path is empty."},
        {"  ", false, "Installer path is empty."},
        {file + ".missing", false, "Installer file does not exist."},
        {QString::fromStdString(dir.path().string()), false, "Installer file does not exist."},
        {file, true, ""},
    };
    for (const auto& c : cases) {
        const auto v = InstallerLauncher::validateInstallerPath(c.path);
        EXPECT_EQ(v.valid, c.valid) << c.path.toStdString();
        EXPECT_EQ(v.errorMessage, c.message);
    }
    QString opened;
    const InstallerLauncher accepting([&](const QString& p) {
        opened = p;
        return true;
    });
    EXPECT_TRUE(accepting.launchInstaller(file, Sha("installer")).success);
    EXPECT_EQ(opened, file);
    opened.clear();
    dptest::WriteFile(dir / "setup.exe", "changed");
    const auto changed = accepting.launchInstaller(file, Sha("installer"));
    EXPECT_FALSE(changed.success);
    EXPECT_EQ(changed.errorMessage, "Installer file changed since it was verified.");
    EXPECT_TRUE(opened.isEmpty());
    const auto refused = InstallerLauncher().launchInstaller(file);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.errorMessage, "Failed to launch installer.");
}
