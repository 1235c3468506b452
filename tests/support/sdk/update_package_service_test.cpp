#include "update_package_service.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "crypto_provider.h"
#include "fake_update_server.h"
#include "file_system_provider.h"
#include "network_client.h"
#include "test_support.h"

using dptest::FakeUpdateServer;
using helmkit::DefaultUpdatePackageService;
using helmkit::PreparedUpdate;
using helmkit::UpdateInfo;

namespace fs = std::filesystem;

namespace {

std::string Sha(const std::string& data) {
    // Expected digests are computed with the default provider, so no digest is written out by
    // hand.
    return helmkit::DefaultCryptoProvider().Sha256Hex(data).value;
}

std::shared_ptr<helmkit::ServiceRegistry> Registry() {
    auto r = std::make_shared<helmkit::ServiceRegistry>();
    r->file_system = std::make_shared<helmkit::DefaultFileSystemProvider>();
    r->crypto = std::make_shared<helmkit::DefaultCryptoProvider>();
    return r;
}

UpdateInfo Info(std::string url, std::string sha) {
    UpdateInfo info;
    info.download_url = std::move(url);
    info.sha256 = std::move(sha);
    return info;
}

// Every entry of the updates folder.
std::vector<std::string> UpdatesFolder(const dptest::TempDir& cache) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing updates folder yields an empty list instead of
    // throwing.
    for (const auto& e : fs::directory_iterator(cache / "updates", ec))
        names.push_back(e.path().filename().string());
    return names;
}

class PackageService : public ::testing::Test {
protected:
    dptest::TempDir cache;
    FakeUpdateServer server;
    DefaultUpdatePackageService service{Registry()};
    const std::string payload = dptest::RandomBytes(300 * 1024, 7);
};

}  // namespace

TEST_F(PackageService, VerifiedDownloadAppearsUnderItsName) {
    server.ServePackage("/dl/setup-2.1.exe", payload);
    // This path is served without a length, so the download must also work when the size is not
    // known in advance.
    server.ServePackage("/dl/chunked.bin", payload, /*send_length=*/false);
    for (const auto& [path, digest] : std::vector<std::pair<std::string, std::string>>{
             {"/dl/setup-2.1.exe", Sha(payload)}, {"/dl/chunked.bin", " " + Sha(payload) + "\n"}}) {
        auto upper = digest;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto r = service.PrepareUpdate(Info(server.Url(path), upper), cache.path().string());
        ASSERT_TRUE(r.ok()) << r.error.message;
        EXPECT_TRUE(r.value.ready);
        EXPECT_TRUE(r.value.sha256_matched);
        EXPECT_EQ(r.value.actual_sha256, Sha(payload));
        // The stored file keeps the last segment of the URL path as its name.
        EXPECT_EQ(r.value.package_path, (cache / "updates" / fs::path(path).filename()).string());
        EXPECT_EQ(dptest::ReadFile(r.value.package_path), payload);
    }
    EXPECT_EQ(UpdatesFolder(cache).size(), 2u);
}

TEST_F(PackageService, RefusedDigestsAndFailedTransfersLeaveNoFile) {
    server.ServePackage("/dl/p.bin", payload);
    server.ServeTruncatedPackage("/dl/cut.bin", payload);
    struct Case {
        std::string url;
        std::string sha;
        int code;
        std::string message;
        bool requested;
    };
    const std::string good = Sha(payload);
    // The first three rows fail digest validation before any request is made. A valid but wrong
    // digest and the broken transfers do reach the server. The ftp, file and
    // plain-http-to-another-host URLs are expected to fail as an unsupported protocol without a
    // request. An empty URL is refused with code 1.
    const Case cases[] = {
        {server.Url("/dl/p.bin"), "", 5, "Update package sha256 is missing or invalid", false},
        {server.Url("/dl/p.bin"), good.substr(1), 5, "Update package sha256 is missing or invalid", false},
        {server.Url("/dl/p.bin"), good.substr(1) + "x", 5, "Update package sha256 is missing or invalid",
         false},
        {server.Url("/dl/p.bin"), Sha("other"), 5, "Downloaded update package sha256 mismatch", true},
        {server.Url("/dl/cut.bin"), good, 7, "Update download failed: Transferred a partial file", true},
        {server.Url("/dl/none.bin"), good, 7, "Update download returned HTTP status 404", true},
        {"ftp://127.0.0.1/p.bin", good, 7, "Update download failed: Unsupported protocol", false},
        {"file:///etc/hostname", good, 7, "Update download failed: Unsupported protocol", false},
        {"http://example.com/p.bin", good, 7, "Update download failed: Unsupported protocol", false},
        {"", good, 1, "UpdateInfo.download_url must not be empty", false},
    };
    for (const auto& c : cases) {
        const std::size_t before = server.Requests().size();
        const auto r = service.PrepareUpdate(Info(c.url, c.sha), cache.path().string());
        EXPECT_EQ(r.error.code, c.code) << c.url << " " << c.sha;
        EXPECT_EQ(r.error.message, c.message) << c.url;
        EXPECT_FALSE(r.value.ready);
        EXPECT_EQ(server.Requests().size() > before, c.requested) << c.url << " " << c.sha;
        // Whatever the failure, no file remains in the updates folder.
        EXPECT_TRUE(UpdatesFolder(cache).empty()) << c.url;
    }
    // On a mismatch, the record still carries the digest of what was actually downloaded.
    const auto mismatch =
        service.PrepareUpdate(Info(server.Url("/dl/p.bin"), Sha("x")), cache.path().string());
    EXPECT_EQ(mismatch.value.message, "Downloaded update package sha256 mismatch");
    EXPECT_EQ(mismatch.value.actual_sha256, good);
}

TEST(PackagePath, StaysInsideUpdates) {
    struct Case {
        std::string url;
        std::string name;
    };
    // The name is the text after the URL's last slash, and it is kept only if it is a plain file
    // name. So "get?id=7" falls back to update_package.bin because of its '?', while
    // "get?path=a/b" yields "b". A dot or double dot, backslashes, a percent escape, a colon, an
    // empty segment or a 129-char name also fall back.
    const Case cases[] = {
        {"https://h.example/dl/setup-2.1.exe", "setup-2.1.exe"},
        {"https://h.example/get?id=7", "update_package.bin"},
        {"https://h.example/a/setup.exe?x=1", "update_package.bin"},
        {"https://h.example/get?path=a/b", "b"},
        {"https://h.example/dl/..", "update_package.bin"},
        {"https://h.example/dl/.", "update_package.bin"},
        {"https://h.example/dl/..\\..\\evil.exe", "update_package.bin"},
        {"https://h.example/dl/setup%202.exe", "update_package.bin"},
        {"https://h.example/dl/C:evil.exe", "update_package.bin"},
        {"https://h.example/dl/", "update_package.bin"},
        {"https://h.example/dl/" + std::string(129, 'a'), "update_package.bin"},
        {"mock://package-alt", "package-alt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helmkit::BuildPackagePath("/cache", c.url), "/cache/updates/" + c.name) << c.url;
}

TEST_F(PackageService, MockUrls) {
    const std::string mock_sha = helmkit::MockPackageSha256();
    auto r = service.PrepareUpdate(Info("mock://package", mock_sha), cache.path().string());
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(dptest::ReadFile(r.value.package_path), "mock update package payload");
    r = service.PrepareUpdate(Info("mock://package-alt", mock_sha), cache.path().string());
    EXPECT_EQ(r.error.code, 5);
    EXPECT_FALSE(fs::exists(cache / "updates/package-alt"));
    r = service.PrepareUpdate(Info("mock://offline-now", mock_sha), cache.path().string());
    EXPECT_EQ(r.error.code, 7);
    EXPECT_EQ(r.error.message, "Mock update download is offline");
    // The updates folder exists even though the mock download was offline.
    EXPECT_TRUE(fs::is_directory(cache / "updates"));

    // A registry without the file-system and crypto providers is refused with code 2.
    DefaultUpdatePackageService no_deps(std::make_shared<helmkit::ServiceRegistry>());
    r = no_deps.PrepareUpdate(Info("mock://package", mock_sha), cache.path().string());
    EXPECT_EQ(r.error.code, 2);
    EXPECT_EQ(r.error.message, "Update package service dependencies are not configured");
}

TEST_F(PackageService, Launch) {
    const auto prepared =
        service.PrepareUpdate(Info("mock://package", helmkit::MockPackageSha256()), cache.path().string());
    ASSERT_TRUE(prepared.ok());
    struct Case {
        PreparedUpdate prepared;
        std::string updater;
        int code;
        std::string message;
    };
    PreparedUpdate gone = prepared.value;
    gone.package_path = (cache / "updates/missing.bin").string();
    const Case cases[] = {
        {PreparedUpdate{}, "mock://launch-ok", 1, "Prepared update is not ready"},
        {prepared.value, "", 1, "updater_path must not be empty"},
        {gone, "mock://launch-ok", 0, ""},
        {prepared.value, "mock://launch-fail", 2, "Mock updater launch failed"},
        {gone, "/bin/true", 2, "Prepared update package does not exist"},
        {prepared.value, (cache / "no-updater").string(), 3, "Updater executable was not found"},
    };
    for (const auto& c : cases) {
        const auto e = service.LaunchPreparedUpdate(c.prepared, c.updater);
        EXPECT_EQ(e.code, c.code) << c.updater;
        EXPECT_EQ(e.message, c.message) << c.updater;
    }
    // A package changed after the prepare is refused.
    dptest::WriteFile(prepared.value.package_path, "tampered");
    const auto e = service.LaunchPreparedUpdate(prepared.value, "/bin/true");
    EXPECT_EQ(e.code, 5);
    EXPECT_EQ(e.message, "Prepared update package changed since it was verified");
}

TEST_F(PackageService, LaunchStartsTheUpdaterWithThePackageAsItsArgument) {
    // Quotes and spaces in the directory check that the package path reaches the updater
    // unchanged, as one argument.
    const fs::path weird = cache / "dir with \"quotes\" and 'spaces'";
    fs::create_directories(weird);
    const fs::path updater = weird / "updater.sh";
    const fs::path out = weird / "updater.sh.args";
    // The updater answers only once the test lets it (or after 30 s).
    const fs::path go = weird / "updater.sh.go";
    // The script waits for the .go file, then writes its argument count and first argument to a
    // temporary file and renames it. The .args file therefore only ever appears complete.
    dptest::WriteFile(
        updater,
        "#!/bin/sh\ni=0\nwhile [ ! -e \"$0.go\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
        "printf '%s\\n' \"$#\" \"$1\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.args\"\n");
    ::chmod(updater.c_str(), 0755);
    const auto prepared =
        service.PrepareUpdate(Info("mock://package", helmkit::MockPackageSha256()), weird.string());
    ASSERT_TRUE(prepared.ok()) << prepared.error.message;

    const auto e = service.LaunchPreparedUpdate(prepared.value, updater.string());
    ASSERT_TRUE(e.ok()) << e.message;
    EXPECT_FALSE(fs::exists(out)) << "the launch does not wait for the updater";
    // No child is left for this process to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    dptest::WriteFile(go, "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The updater must have received exactly one argument, the package path.
    EXPECT_EQ(dptest::ReadFile(out), "1\n" + prepared.value.package_path + "\n");
}
