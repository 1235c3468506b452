/*
 * Tests the storage-medium probe against a fake sysfs tree built in a temporary folder and against
 * hand-written mountinfo text, and also against real tmpfs and block-device folders where the
 * machine has them. ShmDir supplies a tmpfs folder and BlockDeviceFolder supplies a folder whose
 * device has a nonzero major. Tests that need either one skip, or drop those cases, when it is
 * missing. FakeSysfs lays out disk and partition folders with their flag files and
 * dev/block/MAJ:MIN links, and its root is passed as the sysfs root to ReadBlockDeviceMedium and
 * ClassifyDevice. Probe tests clear the process-wide medium cache first because they count its
 * entries.
 */
#include "platform/storage_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;
using platform::StorageMedium;

namespace {

// Used only when stat reports it on device major 0, the kernel's anonymous-device range that tmpfs
// uses.
constexpr const char* kSharedMemory = "/dev/shm";

// A folder on the tmpfs at /dev/shm, removed with its contents; path() is empty when there is none.
class ShmDir {
public:
    ShmDir() {
        struct stat st {};
        // A nonzero major means /dev/shm sits on a real disk, so path_ stays empty and dependent
        // tests skip.
        if (::stat(kSharedMemory, &st) != 0 || ::major(st.st_dev) != 0)
            return;
        std::string tmpl = std::string(kSharedMemory) + "/dptest-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl holds the created name; on failure
        // path_ stays empty.
        if (::mkdtemp(tmpl.data()) != nullptr)
            path_ = tmpl;
    }
    ~ShmDir() {
        std::error_code ec;
        // Errors go into ec and are dropped, so destruction never throws, even if files inside
        // were removed already.
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    // Copying is deleted because two copies would both remove the same folder.
    ShmDir(const ShmDir&) = delete;
    ShmDir& operator=(const ShmDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A folder on a block device (the build folder normally is), or empty.
fs::path BlockDeviceFolder() {
    const char* binary = std::getenv("DP_BINARY_DIR");
    // Tries DP_BINARY_DIR, then the working folder, then "/", and returns the first that stats on
    // a device with a nonzero major. An unset variable becomes an empty path, which the empty()
    // check skips.
    for (const fs::path& candidate : {fs::path(binary ? binary : ""), fs::current_path(), fs::path("/")}) {
        struct stat st {};
        if (!candidate.empty() && ::stat(candidate.c_str(), &st) == 0 && ::major(st.st_dev) != 0)
            return candidate;
    }
    return {};
}

// A fake sysfs: dev/block/MAJ:MIN links into devices/<disk>[/<partition>] with the given flags.
class FakeSysfs {
public:
    void AddDisk(const std::string& name, unsigned major, unsigned minor, const char* removable,
                 const char* rotational) {
        // A partition folder nests inside its disk's folder, so the probe can climb from a
        // partition's resolved link to the disk that holds the flags.
        const fs::path disk = dir_.path() / "devices" / "pci0" / "block" / name;
        fs::create_directories(disk / "queue");
        // A null flag leaves the file absent, which tests unreadable flags. Values get a trailing
        // newline, as sysfs writes them.
        if (removable)
            dptest::WriteFile(disk / "removable", std::string(removable) + "\n");
        if (rotational)
            dptest::WriteFile(disk / "queue" / "rotational", std::string(rotational) + "\n");
        Link(disk, major, minor);
    }
    void AddPartition(const std::string& disk, const std::string& name, unsigned major, unsigned minor) {
        const fs::path part = dir_.path() / "devices" / "pci0" / "block" / disk / name;
        fs::create_directories(part);
        // A partition gets only a partition marker and no flags of its own, so 8:1 must take sda's
        // rotational flag from its parent disk.
        dptest::WriteFile(part / "partition", "1\n");
        Link(part, major, minor);
    }
    const fs::path& root() const { return dir_.path(); }

private:
    void Link(const fs::path& target, unsigned major, unsigned minor) {
        const fs::path links = dir_.path() / "dev" / "block";
        fs::create_directories(links);
        // Relative target, for example dev/block/8:1 -> ../../devices/pci0/block/sda/sda1, so the
        // link resolves inside the temporary root wherever that lives.
        fs::create_symlink(fs::relative(target, links),
                           links / (std::to_string(major) + ":" + std::to_string(minor)));
    }
    dptest::TempDir dir_;
};

}  // namespace

TEST(StorageProbe, ReadsWholeDiskFlagsThroughPartitions) {
    FakeSysfs sys;
    sys.AddDisk("sda", 8, 0, "0", "1");
    sys.AddPartition("sda", "sda1", 8, 1);
    sys.AddDisk("nvme0n1", 259, 0, "0", "0");
    sys.AddPartition("nvme0n1", "nvme0n1p2", 259, 2);
    sys.AddDisk("sdb", 8, 16, "1", "0");
    sys.AddPartition("sdb", "sdb1", 8, 17);
    // vdx has no flag files at all, and odd has an unparsable rotational value; both are expected
    // to fall back to Rotational.
    sys.AddDisk("vdx", 252, 0, nullptr, nullptr);
    sys.AddDisk("odd", 252, 16, "0", "garbage");

    struct Case {
        unsigned major, minor;
        StorageMedium expected;
    };
    // Removable "1" decides before rotational is looked at. Missing or unparsable flags, and a
    // MAJ:MIN with no link such as 7:99, all come out Rotational.
    const Case cases[] = {
        {8, 0, StorageMedium::Rotational},
        {8, 1, StorageMedium::Rotational},
        {259, 0, StorageMedium::SolidState},
        {259, 2, StorageMedium::SolidState},
        {8, 16, StorageMedium::Removable},
        {8, 17, StorageMedium::Removable},    // removable wins over rotational
        {252, 0, StorageMedium::Rotational},  // flags unreadable
        {252, 16, StorageMedium::Rotational},
        {7, 99, StorageMedium::Rotational},  // unknown device
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ReadBlockDeviceMedium(sys.root(), c.major, c.minor), c.expected)
            << c.major << ":" << c.minor;
    }
}

TEST(StorageProbe, ParsesMountInfoWithOptionalFieldsAndEscapes) {
    // The second line has two optional fields before "-" and mountinfo's octal escapes (\040 for a
    // space, \134 for a backslash). "bad line" must be dropped, and the last line is parsed even
    // without a trailing newline.
    const std::string text =
        "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "31 24 0:28 / /mnt/my\\040disk rw master:2 propagate_from:1 - tmpfs tmp\\134fs rw,size=4k\n"
        "bad line\n"
        "40 28 0:44 / /srv rw - nfs4 server:/export rw,vers=4.2";
    const auto entries = platform::ParseMountInfo(text);
    // ASSERT stops the test here, so the indexing below never runs past a short result.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].major, 254u);
    EXPECT_EQ(entries[0].fsType, "ext4");
    EXPECT_EQ(entries[0].source, "/dev/vda");
    EXPECT_EQ(entries[1].minor, 28u);
    EXPECT_EQ(entries[1].mountPoint, "/mnt/my disk");
    EXPECT_EQ(entries[1].fsType, "tmpfs");
    EXPECT_EQ(entries[1].source, "tmp\\fs");
    EXPECT_EQ(entries[1].superOptions, "rw,size=4k");
    EXPECT_EQ(entries[2].fsType, "nfs4");
    EXPECT_EQ(entries[2].superOptions, "rw,vers=4.2");
}

TEST(StorageProbe, ClassifiesNetworkVirtualOverlayAndAnonymousDevices) {
    FakeSysfs sys;
    sys.AddDisk("sda", 8, 0, "0", "0");
    ShmDir shm;
    const fs::path& tmpfsDir = shm.path();
    struct stat tmpfsStat {};
    // tmpfsStat is filled but not read; only the success of stat decides whether the tmpfs overlay
    // case is added.
    const bool haveTmpfs = !tmpfsDir.empty() && ::stat(tmpfsDir.c_str(), &tmpfsStat) == 0;

    // Every line uses major 0. nfs4, cifs and fuse.sshfs are expected to give Network; tmpfs,
    // proc, and an overlay whose upper and lower folders do not exist give Unknown.
    std::string mounts =
        "40 28 0:44 / /srv rw - nfs4 server:/export rw\n"
        "41 28 0:45 / /net rw - cifs //host/share rw\n"
        "42 28 0:46 / /remote rw - fuse.sshfs user@host: rw\n"
        "43 28 0:47 / /dev/shm rw - tmpfs tmpfs rw\n"
        "44 28 0:48 / /proc rw - proc proc rw\n"
        "45 28 0:49 / /merged rw - overlay overlay rw,lowerdir=/nonexistent-lower,upperdir=/nonexistent-up\n";
    if (haveTmpfs) {
        // An overlay whose upper layer is on tmpfs; it is expected to stay Unknown, as the tmpfs
        // itself is.
        mounts += "46 28 0:50 / /ovl rw - overlay overlay rw,lowerdir=/a,upperdir=" + tmpfsDir.string() +
                  ",workdir=/w\n";
    }
    // An overlay whose upper layer sits on the fake disk sda (8:0) is that disk's medium.
    struct Case {
        unsigned major, minor;
        StorageMedium expected;
    };
    // 0:99 has no mount line. 8:0 has a nonzero major, so it is read from the fake sda, whose
    // flags 0/0 give SolidState.
    std::vector<Case> cases = {
        {0, 44, StorageMedium::Network},   {0, 45, StorageMedium::Network}, {0, 46, StorageMedium::Network},
        {0, 47, StorageMedium::Unknown},   {0, 48, StorageMedium::Unknown}, {0, 49, StorageMedium::Unknown},
        {0, 99, StorageMedium::Unknown},  // not mounted at all
        {8, 0, StorageMedium::SolidState},
    };
    if (haveTmpfs)
        cases.push_back({0, 50, StorageMedium::Unknown});
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ClassifyDevice(c.major, c.minor, mounts, sys.root()), c.expected)
            << c.major << ":" << c.minor;
    }

    // A real directory on a block device as the upper layer; its medium comes from the fake sysfs.
    const fs::path block = BlockDeviceFolder();
    if (!block.empty()) {
        struct stat st {};
        ASSERT_EQ(::stat(block.c_str(), &st), 0);
        FakeSysfs sys2;
        // The real folder's device number is registered in a fresh fake sysfs as removable. A
        // Removable result therefore shows the overlay was followed to its upper dir's device and
        // looked up in sys2.
        sys2.AddDisk("real", ::major(st.st_dev), ::minor(st.st_dev), "1", "1");
        const std::string overlay =
            "50 28 0:60 / /ovl rw - overlay overlay rw,lowerdir=/x:/y,upperdir=" + block.string() +
            ",workdir=/w\n";
        EXPECT_EQ(platform::ClassifyDevice(0, 60, overlay, sys2.root()), StorageMedium::Removable);
        // With no upperdir, the entry in lowerdir taken here is the block folder, listed first
        // before ":/y", and that again gives Removable.
        const std::string readOnly =
            "51 28 0:61 / /ro rw - overlay overlay ro,lowerdir=" + block.string() + ":/y\n";
        EXPECT_EQ(platform::ClassifyDevice(0, 61, readOnly, sys2.root()), StorageMedium::Removable);
    }
}

TEST(StorageProbe, TmpfsIsUnknownAndCachedOncePerDevice) {
    ShmDir shm;
    const fs::path& tmpfsDir = shm.path();
    if (tmpfsDir.empty())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    dptest::WriteFile(tmpfsDir / "a.jpg", "a");
    dptest::WriteFile(tmpfsDir / "sub" / "b.jpg", "b");

    platform::ClearStorageMediumCache();
    // The cache holds one entry per device, so three probes on one tmpfs, including a missing
    // file, must leave a count of 1.
    EXPECT_EQ(platform::ProbeStorageMedium(tmpfsDir / "a.jpg"), StorageMedium::Unknown);
    EXPECT_EQ(platform::ProbeStorageMedium(tmpfsDir / "sub" / "b.jpg"), StorageMedium::Unknown);
    // A missing file is probed through its nearest existing folder.
    EXPECT_EQ(platform::ProbeStorageMedium(tmpfsDir / "missing" / "c.jpg"), StorageMedium::Unknown);
    EXPECT_EQ(platform::StorageMediumCacheSize(), 1u);

    const fs::path block = BlockDeviceFolder();
    if (!block.empty()) {
        // The real disk's medium depends on the machine, so any of the three block kinds is
        // accepted.
        const auto medium = platform::ProbeStorageMedium(block);
        EXPECT_TRUE(medium == StorageMedium::SolidState || medium == StorageMedium::Rotational ||
                    medium == StorageMedium::Removable)
            << static_cast<int>(medium);
        EXPECT_EQ(platform::StorageMediumCacheSize(), 2u);
        // The missing file is probed through the block folder itself, so it reuses that cached
        // entry and the count stays 2.
        EXPECT_EQ(platform::ProbeStorageMedium(block / "no-such-file"), medium);
        EXPECT_EQ(platform::StorageMediumCacheSize(), 2u);
    }
}

TEST(StorageProbe, EmptyAndRelativePathsUseTheCurrentFolder) {
    ShmDir shm;
    const fs::path& tmpfsDir = shm.path();
    const fs::path block = BlockDeviceFolder();
    if (tmpfsDir.empty() || block.empty())
        GTEST_SKIP() << "needs both a tmpfs and a block device";
    const fs::path before = fs::current_path();
    platform::ClearStorageMediumCache();
    // Probed before the working folder changes, as the reference for the relative probes below.
    const auto blockMedium = platform::ProbeStorageMedium(block);

    fs::current_path(tmpfsDir);
    EXPECT_EQ(platform::ProbeStorageMedium(""), StorageMedium::Unknown);
    EXPECT_EQ(platform::ProbeStorageMedium("relative/x.jpg"), StorageMedium::Unknown);
    fs::current_path(block);
    EXPECT_EQ(platform::ProbeStorageMedium(""), blockMedium);
    EXPECT_EQ(platform::ProbeStorageMedium("relative/x.jpg"), blockMedium);
    // Restores the working folder so later tests, and BlockDeviceFolder's current-path candidate,
    // see the one they started with.
    fs::current_path(before);
}

TEST(StorageProbe, AnonymousDeviceIsReadThroughItsMountSource) {
    ShmDir shm;
    const fs::path block = BlockDeviceFolder();
    if (shm.path().empty() || block.empty())
        GTEST_SKIP() << "needs both a tmpfs and a block device";
    struct stat st {};
    ASSERT_EQ(::stat(block.c_str(), &st), 0);
    // A device node under /dev names the block device, as btrfs mounts do for their anonymous device.
    const fs::path node = shm.path() / "disk";
    // Creating a block device node usually needs privilege, so the test skips rather than fails.
    // The node carries the block folder's own device number.
    if (::mknod(node.c_str(), S_IFBLK | 0600, st.st_dev) != 0)
        GTEST_SKIP() << "mknod not permitted";
    FakeSysfs sys;
    sys.AddDisk("disk", ::major(st.st_dev), ::minor(st.st_dev), "0", "0");
    // The btrfs source is a path to that node. Classification of the anonymous 0:70 is expected to
    // read the node's device and find the fake disk's 0/0 flags, giving SolidState.
    const std::string mounts = "60 28 0:70 / /data rw - btrfs " + node.string() + " rw,ssd\n";
    EXPECT_EQ(platform::ClassifyDevice(0, 70, mounts, sys.root()), StorageMedium::SolidState);
    // A zfs dataset name is not a device path, so nothing can be looked up and the result is
    // Unknown.
    const std::string notDevice = "60 28 0:70 / /data rw - zfs pool/data rw\n";
    EXPECT_EQ(platform::ClassifyDevice(0, 70, notDevice, sys.root()), StorageMedium::Unknown);
}

TEST(StorageProbe, ConcurrentProbesAgree) {
    ShmDir shm;
    const fs::path block = BlockDeviceFolder();
    if (shm.path().empty() || block.empty())
        GTEST_SKIP() << "needs both a tmpfs and a block device";
    platform::ClearStorageMediumCache();
    const auto expected = platform::ProbeStorageMedium(block);
    // Cleared again so that all threads race to fill an empty cache.
    platform::ClearStorageMediumCache();
    constexpr int kThreads = 8;
    // Each thread writes only its own slots, i*2 and i*2+1, so results needs no locking.
    std::vector<StorageMedium> results(kThreads * 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            results[i * 2] = platform::ProbeStorageMedium(block / "f.jpg");
            results[i * 2 + 1] = platform::ProbeStorageMedium(shm.path() / "g.jpg");
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i * 2], expected);
        EXPECT_EQ(results[i * 2 + 1], StorageMedium::Unknown);
    }
    // Sixteen concurrent probes over two devices must leave exactly two entries, with no
    // duplicates from the race.
    EXPECT_EQ(platform::StorageMediumCacheSize(), 2u);
}
