// Links only the shared library and its public headers: the entry object works through the
// exported interface alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "fake_update_server.h"
#include "helmkit/helmkit.h"
#include "test_support.h"

namespace {

// Records info, warning and error messages in order and drops debug ones, so a test can check the
// last line logged.
class Lines : public helmkit::ILogger {
public:
    void LogDebug(const std::string&) override {}
    void LogInfo(const std::string& m) override { lines.push_back(m); }
    void LogWarning(const std::string& m) override { lines.push_back(m); }
    void LogError(const std::string& m) override { lines.push_back(m); }
    std::vector<std::string> lines;
};

}  // namespace

TEST(ExportedInterface, SupportManagerRoad) {
    dptest::TempDir dir;
    dptest::FakeUpdateServer server;
    // Version 3.0 is newer than the configured 2.5, and force_update arrives as the string "1" yet
    // is read as true.
    server.SetCheckAnswer(R"({"version":"3.0","force_update":"1"})");
    auto logger = std::make_shared<Lines>();
    helmkit::SupportManager manager;
    helmkit::SupportManagerConfig config;
    config.product_id = "prod";
    config.version = "2.5";
    config.cache_dir = (dir / "cache").string();
    config.server_base_url = server.BaseUrl();
    // Keeps any fallback device id file inside the temporary folder.
    config.device_id_file = (dir / "id.dat").string();
    config.logger = logger;
    ASSERT_TRUE(manager.Init(config).ok());
    const auto update = manager.CheckForUpdateLinkOnly();
    ASSERT_TRUE(update.ok()) << update.error.message;
    EXPECT_TRUE(update.value.update_available);
    EXPECT_TRUE(update.value.force_update);
    EXPECT_TRUE(manager.ReportInstall().ok());
    EXPECT_FALSE(manager.GetDeviceId().value.empty());
    // GetDeviceId logs on success and is the last call made, so its line is the last one recorded.
    EXPECT_EQ(logger->lines.back(), "GetDeviceId succeeded");
}

namespace {

// A caller's own file system: files live in a map, nothing touches the disk.
class MemoryFiles : public helmkit::IFileSystemProvider {
public:
    // A path counts as existing when it is either a stored file or a recorded folder.
    bool Exists(const std::string& path) override { return files.count(path) || folders.count(path); }
    helmkit::Result<std::string> ReadFile(const std::string& path) override {
        const auto it = files.find(path);
        if (it == files.end())
            return {std::string(), {10, "no such file: " + path}};
        return {it->second, {}};
    }
    helmkit::Error WriteFile(const std::string& path, const std::string& data) override {
        // A non-empty refuse_writes turns every write into error code 10, with that text as the
        // message.
        if (!refuse_writes.empty())
            return {10, refuse_writes};
        files[path] = data;
        return {};
    }
    helmkit::Error CreateDirectories(const std::string& path) override {
        // Only records the folder, so a test can see that it was requested while the disk stays
        // untouched.
        folders.insert(path);
        return {};
    }
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    std::string refuse_writes;
};

// A caller's own digest (not SHA-256: the size in 64 hexadecimal digits), so that a package verifies only
// when this provider is the one asked.
class SizeDigest : public helmkit::ICryptoProvider {
public:
    helmkit::Result<std::string> Sha256Hex(const std::string& data) override {
        if (!refuse.empty())
            return {std::string(), {11, refuse}};
        return {Of(data.size()), {}};
    }
    // Prints the size in hex, padded to 64 digits; the buffer holds those digits plus the
    // terminating NUL. For the 200 KiB payload, 204800 is 0x32000, which gives 59 zeros followed
    // by 32000.
    static std::string Of(std::size_t size) {
        char text[65];
        std::snprintf(text, sizeof text, "%064zx", size);
        return text;
    }
    std::string refuse;
};

}  // namespace

TEST(ExportedInterface, PackagesGoThroughTheCallersFileSystemAndCryptoProviders) {
    dptest::TempDir dir;
    dptest::FakeUpdateServer server;
    const std::string payload = dptest::RandomBytes(200 * 1024, 3);
    // Served without announcing its length.
    server.ServePackage("/dl/setup.bin", payload, /*send_length=*/false);
    // 1 << 30 bytes (1 GiB), four times the 268435456-byte (256 MiB) limit that the last case
    // expects.
    server.Route("/dl/huge.bin", dptest::Reply::Streamed("", std::size_t(1) << 30));
    auto files = std::make_shared<MemoryFiles>();
    auto digest = std::make_shared<SizeDigest>();
    auto services = std::make_shared<helmkit::ServiceRegistry>();
    services->file_system = files;
    services->crypto = digest;
    helmkit::Helmkit sdk;
    helmkit::SDKConfig config;
    config.product_id = "prod";
    config.version = "1.0";
    config.cache_dir = (dir / "cache").string();
    config.server_base_url = server.BaseUrl();
    config.services = services;
    ASSERT_TRUE(sdk.Init(config).ok());
    helmkit::UpdateInfo info;
    info.download_url = server.Url("/dl/setup.bin");
    // The expected digest follows the caller's own rule, so a real SHA-256 check would not match
    // it.
    info.sha256 = SizeDigest::Of(payload.size());
    const std::string package = (dir / "cache" / "updates" / "setup.bin").string();

    // Verified by the caller's digest and stored in the caller's file system only.
    const auto prepared = sdk.PrepareUpdate(info);
    ASSERT_TRUE(prepared.ok()) << prepared.error.message;
    EXPECT_TRUE(prepared.value.ready);
    EXPECT_EQ(prepared.value.actual_sha256, info.sha256);
    EXPECT_EQ(prepared.value.package_path, package);
    EXPECT_EQ(files->files.at(package), payload);
    EXPECT_TRUE(files->folders.count((dir / "cache" / "updates").string()));
    // CreateDirectories went only to MemoryFiles, so no folder exists on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "cache" / "updates"));

    // Before a launch the stored package is read back and hashed by the same providers.
    files->files["/opt/updater"] = "";
    // The updater must exist in MemoryFiles, and the package now hashes as size 7 instead of
    // 204800, so the launch is refused.
    files->files[package] = "changed";
    EXPECT_EQ(sdk.LaunchPreparedUpdate(prepared.value, "/opt/updater").message,
              "Prepared update package changed since it was verified");

    // Their failures are the answer, and nothing is stored after one.
    const struct {
        const char* name;
        std::string url;
        std::string refuseWrite, refuseDigest;
        int code;
        std::string message;
    } cases[] = {
        {"digest refused", info.download_url, "", "no digest today", 11, "no digest today"},
        {"write refused", info.download_url, "read-only", "", 10, "read-only"},
        {"held in memory up to 256 MiB", server.Url("/dl/huge.bin"), "", "", 7,
         "Update package exceeds 268435456 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first lets the final check show that the failed PrepareUpdate stored nothing.
        files->files.clear();
        files->refuse_writes = c.refuseWrite;
        digest->refuse = c.refuseDigest;
        // Each case sets only the refusals it needs; the huge case turns both off, so only the
        // size limit can fail.
        info.download_url = c.url;
        const auto r = sdk.PrepareUpdate(info);
        EXPECT_EQ(r.error.code, c.code);
        EXPECT_EQ(r.error.message, c.message);
        EXPECT_FALSE(r.value.ready);
        EXPECT_TRUE(files->files.empty());
    }
}
