// Thumbnails from local sync copies in a temporary home with a written registry file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include "cloudscan/cloud_local_sync.h"
#include "fake_cloud_scenario.h"
#include "platform/registry.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The same string fills both path fields of the snapshot, so resolution works whichever one it
// reads.
DP::CloudFileSnapshot File(const std::string& provider, const std::string& cloudPath) {
    auto s = DP::MakeCloudFileSnapshot(provider, "acc", "root", "id", "", cloudPath, cloudPath, 10, 0, 0, 0,
                                       "image/jpeg", "h", "k", "", "", "", "", "");
    return s;
}

class CloudLocalSyncTest : public ::testing::Test {
protected:
    // HOME points at the temp dir, where the Dropbox test later creates the Dropbox folder. The
    // registry file lists two OneDrive accounts: Personal names a real folder holding
    // Pictures/Camera Roll/a.jpg, Business1 a folder that does not exist.
    CloudLocalSyncTest() : home(std::make_unique<dptest::ScopedEnv>("HOME", dir.path().string().c_str())) {
        oneDrive = dir / "OneDrive";
        fs::create_directories(oneDrive / "Pictures" / "Camera Roll");
        dptest::WriteFile(oneDrive / "Pictures" / "Camera Roll" / "a.jpg", dptest::SmallJpeg(64, 48));
        registry = dir / "app" / "registry.json";
        platform::RegistryFile file(registry);
        const std::string key = "Software\\Microsoft\\OneDrive\\Accounts\\";
        EXPECT_TRUE(file.Write(key + "Personal", {{"UserFolder", oneDrive.string()}}));
        EXPECT_TRUE(file.Write(key + "Business1", {{"UserFolder", (dir / "gone").string()}}));
    }

    dptest::TempDir dir;
    std::unique_ptr<dptest::ScopedEnv> home;
    fs::path oneDrive;
    fs::path registry;
};

TEST_F(CloudLocalSyncTest, OneDriveRootsAndCandidates) {
    // Only the Personal folder is returned, and a registry file that does not exist yields no
    // roots rather than an error.
    const auto roots = DP::GetOneDriveLocalRoots(registry);
    ASSERT_EQ(roots, std::vector<fs::path>{oneDrive}) << "a UserFolder naming a missing folder adds no root";
    EXPECT_TRUE(DP::GetOneDriveLocalRoots(dir / "none.json").empty());

    fs::path local;
    std::string error;
    const fs::path target = dir / "out" / "t.jpg";
    ASSERT_TRUE(DP::TryCreateOneDriveThumbnailFromReadableLocalFile(roots, File("onedrive", "/Camera Roll/a.jpg"),
                                                                    target, &local, &error))
        << error;
    // The resolved file sits under Pictures, though the cloud path "/Camera Roll/a.jpg" does not
    // name that folder.
    EXPECT_EQ(local, oneDrive / "Pictures" / "Camera Roll" / "a.jpg");
    EXPECT_TRUE(fs::exists(target));

    struct Case {
        std::vector<fs::path> roots;
        std::string cloudPath;
        std::string errorStart;
    };
    // secret.jpg lies outside the OneDrive root; the ".." cases expect "not found", which shows
    // resolution does not step out of the root to reach it.
    dptest::WriteFile(dir / "secret.jpg", dptest::SmallJpeg(8, 8));
    const std::vector<Case> cases = {
        {{}, "/a.jpg", "no OneDrive local roots found"},
        {roots, "", "failed to resolve OneDrive local readable path"},
        {roots, "/missing.jpg", "resolved OneDrive local path not found: "},
        {roots, "/../secret.jpg", "resolved OneDrive local path not found: "},
        {roots, "//Pictures/../../secret.jpg", "resolved OneDrive local path not found: "},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(DP::TryCreateOneDriveThumbnailFromReadableLocalFile(c.roots, File("onedrive", c.cloudPath),
                                                                         dir / "x.jpg", nullptr, &error));
        // rfind with position 0 is a starts-with check, needed because some messages end with the
        // path.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.cloudPath << ": " << error;
    }
    // No failing case may leave an output file behind.
    EXPECT_FALSE(fs::exists(dir / "x.jpg"));
}

TEST_F(CloudLocalSyncTest, PlaceholdersAndDropbox) {
    // A sparse file: a size but no blocks on disk, as a sync client's cloud-only placeholder.
    const fs::path placeholder = oneDrive / "cloud-only.jpg";
    {
        // ftruncate on an empty file gives it a 4096-byte size with no data blocks written.
        const int fd = ::open(placeholder.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 4096), 0);
        ::close(fd);
    }
    ASSERT_TRUE(DP::IsCloudOnlyPlaceholder(placeholder));
    std::string error;
    EXPECT_FALSE(DP::TryCreateOneDriveThumbnailFromReadableLocalFile({oneDrive}, File("onedrive", "/cloud-only.jpg"),
                                                                     dir / "p.jpg", nullptr, &error));
    // The placeholder resolves to a local file, but its content is not present, so the thumbnail
    // is refused with this message.
    EXPECT_EQ(error, "resolved OneDrive local path is not fully readable");

    // No Dropbox folder exists under HOME yet, so the root lookup fails. The folder is created
    // next and the same kind of call then succeeds.
    EXPECT_FALSE(DP::TryCreateDropboxThumbnailFromReadableLocalFile(File("dropbox", "/a.jpg"), dir / "d.jpg", nullptr,
                                                                    &error));
    EXPECT_EQ(error, "Dropbox local root not found");
    fs::create_directories(dir / "Dropbox" / "Photos");
    dptest::WriteFile(dir / "Dropbox" / "Photos" / "b.jpg", dptest::SmallJpeg(32, 32));
    fs::path local;
    ASSERT_TRUE(DP::TryCreateDropboxThumbnailFromReadableLocalFile(File("dropbox", "/Photos/b.jpg"), dir / "d.jpg",
                                                                   &local, &error))
        << error;
    EXPECT_EQ(local, dir / "Dropbox" / "Photos" / "b.jpg");
    // The provider check is case-sensitive ("Dropbox" is refused). Empty, "..", double-slash and
    // absent paths all fail before any output file is written.
    const std::vector<std::pair<DP::CloudFileSnapshot, std::string>> refusals = {
        {File("Dropbox", "/Photos/b.jpg"), "not a Dropbox file"},
        {File("dropbox", ""), "no cloud path for Dropbox file"},
        {File("dropbox", "/Photos/../../secret.jpg"), "Dropbox local file not found: "},
        {File("dropbox", "//etc/hostname"), "Dropbox local file not found: "},
        {File("dropbox", "/Photos/none.jpg"), "Dropbox local file not found: "},
    };
    for (const auto& [file, want] : refusals) {
        error.clear();
        EXPECT_FALSE(DP::TryCreateDropboxThumbnailFromReadableLocalFile(file, dir / "r.jpg", nullptr, &error));
        EXPECT_EQ(error.rfind(want, 0), 0u) << file.cloud_path_utf8 << ": " << error;
    }
    EXPECT_FALSE(fs::exists(dir / "r.jpg"));
}

}  // namespace
