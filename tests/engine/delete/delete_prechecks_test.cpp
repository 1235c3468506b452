// The pre-checks of a local delete: trash by mount point, the bin arithmetic, the antivirus state word.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "delete/trash_capacity_check.h"
#include "delete_test_support.h"
#include "deruravad/delete_file_operation.h"

namespace {

namespace fs = std::filesystem;
namespace dd = DP::delete_detail;
using DP::DeletePolicy;
using DP::DpuiDeleteFileOperation;
using Target = DP::DpuiResultMutationService::DeleteTarget;

// Builds a delete target with only its path and size set, which is all the capacity check reads in
// these tests; every other field keeps its default.
Target At(const fs::path& path, std::int64_t size) {
    Target t;
    t.path = path.string();
    t.sizeBytes = size;
    return t;
}

// Six mountinfo lines cover the home disk, a network share, a read-only disk, a tmpfs, a removable
// exFAT disk and a read-only bind of the home disk's /data folder.
TEST(TrashPrecheck, MountTableDecidesWhichMountsKeepATrash) {
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:50 / /mnt/nas rw,relatime - nfs4 server:/export rw,vers=4.2\n"
        "31 22 8:17 / /mnt/ro ro,relatime - ext4 /dev/sdb1 ro\n"
        "32 22 0:40 / /mnt/ram rw,nosuid - tmpfs tmpfs rw,size=4096k\n"
        "33 22 8:33 / /media/usb rw,relatime - exfat /dev/sdc1 rw,fmask=0022\n"
        "34 22 8:1 /data /mnt/bound ro,relatime - ext4 /dev/sda1 rw\n";
    const auto mounts = platform::ParseMountInfo(text);
    ASSERT_EQ(mounts.size(), 6u);
    // onHome and topLevelUsable are inputs to MountHasTrash; mountPoint and hasTrash are what each
    // row expects back.
    const struct {
        const char* path;
        const char* mountPoint;
        bool onHome;
        bool topLevelUsable;
        bool hasTrash;
    } table[] = {
        {"/home/u/a.jpg", "/", true, false, true},           // the home trash
        {"/mnt/nas/a.jpg", "/mnt/nas", false, true, false},  // remote
        {"/mnt/ro/a.jpg", "/mnt/ro", false, true, false},    // read-only
        {"/mnt/ram/a.jpg", "/mnt/ram", false, true, false},  // GIO keeps none on tmpfs
        {"/media/usb/a.jpg", "/media/usb", false, true, true},
        {"/media/usb/a.jpg", "/media/usb", false, false, false},  // no usable top-level trash
        {"/mnt/bound/x", "/mnt/bound", true, true, false},        // read-only bind of the home disk
        {"/mnt/ramfs-not/x", "/", true, false, true},             // a segment prefix is not a mount
    };
    // Each path must land on the deepest mount whose point is a whole-segment prefix of it, so
    // /mnt/ramfs-not/x falls to / and not to /mnt/ram.
    for (const auto& row : table) {
        const platform::MountEntry* m = dd::MountOfPath(row.path, mounts);
        ASSERT_NE(m, nullptr) << row.path;
        EXPECT_EQ(m->mountPoint, row.mountPoint) << row.path;
        EXPECT_EQ(dd::MountHasTrash(*m, row.onHome, row.topLevelUsable), row.hasTrash) << row.path;
    }
}

TEST(TrashPrecheck, BinArithmetic) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    constexpr std::uint64_t TB = 1000000000000ull;
    // 1 TB, empty bin: 95 % of 5 %; 200 GB: 95 % of 10 %; exactly 256 GiB still takes 10 %.
    EXPECT_FALSE(dd::EstimateBinShortfall(TB, 0, 47500000000ull));
    // 1 TB times 5 % is a 50 GB bin, and 95 % of it is 47.5 GB, so one byte more is short by
    // exactly 1; the reported remaining room is the full 50 GB, not the 95 % figure.
    auto s = dd::EstimateBinShortfall(TB, 0, 47500000001ull);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->remainingBinBytes, 50000000000ull);
    EXPECT_EQ(s->shortfallBytes, 1u);
    // 200 GB times 10 % is a 20 GB bin, and 95 % of it is 19 GB, so 19 000 000 000 bytes fit and
    // one byte more does not.
    EXPECT_FALSE(dd::EstimateBinShortfall(200000000000ull, 0, 19000000000ull));
    EXPECT_TRUE(dd::EstimateBinShortfall(200000000000ull, 0, 19000000001ull));
    s = dd::EstimateBinShortfall(256 * GiB, 0, 256 * GiB);
    ASSERT_TRUE(s);
    // 256 GiB times 10 % is 25.6 GiB, worked in double and truncated, the same way the expected
    // value here is worked.
    EXPECT_EQ(s->remainingBinBytes, static_cast<std::uint64_t>(256.0 * GiB * 0.1));
    // A bin holding more than its capacity leaves no room: any byte is short, zero bytes are not.
    s = dd::EstimateBinShortfall(TB, TB, 10);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->remainingBinBytes, 0u);
    // With no room left, the whole request is the shortfall.
    EXPECT_EQ(s->shortfallBytes, 10u);
    EXPECT_FALSE(dd::EstimateBinShortfall(TB, TB, 0));
}

TEST(TrashPrecheck, RealTargetsByMount) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "a.txt", "a");
    const std::vector<Target> local = {At(dir / "a.txt", 5), At(dir / "missing.txt", 7),
                                       At("relative.txt", 1)};
    // Only moving to the trash is checked; the other policies report no drive, even for a missing
    // or relative path.
    for (const DeletePolicy p : {DeletePolicy::Permanent, DeletePolicy::MoveToDesignated}) {
        const auto r = DpuiDeleteFileOperation::CheckRecycleBinCapacity(local, p);
        EXPECT_TRUE(r.drivesWithoutRecycleBin.empty() && r.drivesWithFullRecycleBin.empty());
    }
    dptest::ScopedMount mount(dir / "ram", "tmpfs");
    // Mounting needs privileges the test run may lack, so the mount-dependent part is skipped
    // rather than failed.
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    std::vector<Target> targets = local;
    targets.push_back(At(dir / "ram/x", 10));
    targets.push_back(At(dir / "ram/y", 20));
    // A link is trashed as itself: it counts on the mount of its own path, not of what it points to.
    fs::create_symlink(dir / "ram/x", dir / "link-into-ram");
    fs::create_symlink(dir / "a.txt", dir / "ram/link-out");
    targets.push_back(At(dir / "link-into-ram", 100));
    targets.push_back(At(dir / "ram/link-out", 40));
    const auto r = DpuiDeleteFileOperation::CheckRecycleBinCapacity(targets, DeletePolicy::MoveToTrash);
    EXPECT_TRUE(r.drivesWithFullRecycleBin.empty());
    ASSERT_EQ(r.drivesWithoutRecycleBin.size(), 1u);
    EXPECT_EQ(r.drivesWithoutRecycleBin[0].mountPoint, (dir / "ram").string());
    // Mounts here are named by mount point, so the drive letter stays zero.
    EXPECT_EQ(r.drivesWithoutRecycleBin[0].driveLetter, 0);
    // ram/x (10), ram/y (20) and the link ram/link-out (40) sit on the tmpfs: 3 files, 70 bytes;
    // link-into-ram (100) counts on the folder's own mount.
    EXPECT_EQ(r.drivesWithoutRecycleBin[0].fileCount, 3u);
    EXPECT_EQ(r.drivesWithoutRecycleBin[0].totalBytes, 70u);
}

// No products are reported here, so nothing is active; the state word is still parsed on its own.
TEST(AntivirusDetector, NoProductsAndTheStateWordBits) {
    EXPECT_TRUE(DP::DpuiAntivirusDetector::QueryActiveAV().empty());
    EXPECT_FALSE(DP::DpuiAntivirusDetector::HasActiveAV());
    // As the rows expect, 0x10 alone sets enabled, a set 0x1000 or 0x0100 bit clears up to date,
    // and the top sixteen bits change neither.
    const struct {
        std::int32_t state;
        bool enabled, upToDate;
    } table[] = {
        {0x10, true, true},       {0x0, false, true},
        {0x1000, false, false},   {0x1010, true, false},
        {0x0100, false, false},   {0x0F | 0xE0, false, true},
        {0x7FFF0010, true, true}, {static_cast<std::int32_t>(0xFFFF00EF), false, true},
        {0x00FF0010, true, true},
    };
    for (const auto& row : table) {
        // Both outputs start opposite to the expected values, so a pass shows the parser wrote
        // each of them.
        bool enabled = !row.enabled, upToDate = !row.upToDate;
        EXPECT_TRUE(DP::DpuiAntivirusDetector::ParseProductState(row.state, enabled, upToDate));
        EXPECT_EQ(enabled, row.enabled) << std::hex << row.state;
        EXPECT_EQ(upToDate, row.upToDate) << std::hex << row.state;
    }
}

}  // namespace
