#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/common_unit.h"
#include "core/storage_class.h"
#include "platform/storage_probe.h"

namespace cu = DP::CommonUnit;
using cu::StorageProfile;
using namespace std::chrono_literals;

namespace {

// A path on the tmpfs at /dev/shm, or empty when there is none.
std::string TmpfsPath() {
    struct stat st {};
    if (::stat("/dev/shm", &st) != 0 || ::major(st.st_dev) != 0)
        return {};
    return "/dev/shm/dptest-no-such-file.jpg";
}

// A path on a block device (the build folder normally is), or empty.
std::string BlockDevicePath() {
    const char* binary = std::getenv("DP_BINARY_DIR");
    for (const std::string& candidate : {std::string(binary ? binary : ""), std::string("/")}) {
        struct stat st {};
        if (!candidate.empty() && ::stat(candidate.c_str(), &st) == 0 && ::major(st.st_dev) != 0) {
            return candidate + "/x.jpg";
        }
    }
    return {};
}

}  // namespace

TEST(StorageProfile, TmpfsIsUndeterminedAndBlockDeviceIsAFixedOrRemovableDisk) {
    const std::string tmpfs = TmpfsPath();
    const std::string block = BlockDevicePath();
    if (tmpfs.empty() || block.empty())
        GTEST_SKIP() << "needs both a tmpfs and a block device";
    platform::ClearStorageMediumCache();
    EXPECT_EQ(cu::ProbeStorageProfile(tmpfs), StorageProfile::Undetermined);
    const auto profile = cu::ProbeStorageProfile(block);
    EXPECT_TRUE(profile == StorageProfile::Ssd || profile == StorageProfile::Hdd ||
                profile == StorageProfile::Removable)
        << static_cast<int>(profile);
    // Two volumes, one cache entry each, however often they are probed.
    EXPECT_EQ(cu::ProbeStorageProfile(block), profile);
    EXPECT_EQ(cu::ProbeStorageProfile("/dev/shm/another.png"), StorageProfile::Undetermined);
    EXPECT_EQ(platform::StorageMediumCacheSize(), 2u);
}

TEST(StorageProfile, ReadGuardSerialisesReadsOffSolidStateVolumes) {
    const std::string tmpfs = TmpfsPath();
    if (tmpfs.empty())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    platform::ClearStorageMediumCache();
    auto first = cu::AcquireStorageReadGuard(tmpfs);
    ASSERT_TRUE(first.owns_lock());
    EXPECT_EQ(first.mutex(), &cu::StorageReadMutex());

    std::atomic<bool> acquired{false};
    auto waiter = std::async(std::launch::async, [&] {
        auto second = cu::AcquireStorageReadGuard(tmpfs);
        acquired = true;
        return second.owns_lock();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(acquired.load());  // blocked while the first guard lives
    first.unlock();
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(acquired.load());

    // The guard is movable: ownership travels with it.
    auto moved = cu::AcquireStorageReadGuard(tmpfs);
    cu::StorageReadGuard target = std::move(moved);
    EXPECT_TRUE(target.owns_lock());
    EXPECT_FALSE(moved.owns_lock());
}

TEST(StorageProfile, SolidStateReadsDoNotTakeTheMutex) {
    const std::string tmpfs = TmpfsPath();
    if (tmpfs.empty())
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    ASSERT_TRUE(platform::OverrideStorageMedium(tmpfs, platform::StorageMedium::SolidState));
    ASSERT_EQ(cu::ProbeStorageProfile(tmpfs), StorageProfile::Ssd);
    {
        // The future is declared first so that the mutex is released before a blocked guard is awaited.
        std::future<bool> guard;
        std::lock_guard held(cu::StorageReadMutex());
        guard =
            std::async(std::launch::async, [&] { return cu::AcquireStorageReadGuard(tmpfs).owns_lock(); });
        ASSERT_EQ(guard.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(guard.get());
    }
    platform::ClearStorageMediumCache();
    EXPECT_EQ(cu::ProbeStorageProfile(tmpfs), StorageProfile::Undetermined);
}

TEST(StorageProfile, LogAndReportWords) {
    struct Case {
        int value;
        const char* logWord;
        const char* reportWord;  // of the storage kind with the same number
    };
    const Case cases[] = {
        {0, "unknown", "Unknown"},
        {1, "ssd", "HDD"},
        {2, "hdd", "SSD"},
        {3, "removable", "Removable"},
        {4, "network", "Network Storage"},
        {7, "unknown", "Unknown"},
        {-1, "unknown", "Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(cu::StorageProfileLogWord(static_cast<StorageProfile>(c.value)), c.logWord) << c.value;
        EXPECT_STREQ(DP::StorageProfileDisplayName(c.value), c.reportWord) << c.value;
    }
}

// The probe numbers SSD 1 and HDD 2, the pipeline and the report the other way round: both convert
// through the one table, and words read back to the class they came from.
TEST(StorageProfile, ProbeAndClassNumberingsConvert) {
    EXPECT_EQ(DP::StorageClassOfProfile(StorageProfile::Ssd), DP::StorageClass::Ssd);
    EXPECT_EQ(DP::StorageClassOfProfile(StorageProfile::Hdd), DP::StorageClass::Hdd);
    for (int value = 0; value <= 4; ++value) {
        const auto profile = static_cast<StorageProfile>(value);
        const DP::StorageClass storageClass = DP::StorageClassOfProfile(profile);
        EXPECT_EQ(DP::StorageProfileOfClass(storageClass), profile) << value;
        EXPECT_STREQ(DP::StorageClassWord(storageClass), cu::StorageProfileLogWord(profile)) << value;
        EXPECT_EQ(DP::StorageClassFromWord(DP::StorageClassWord(storageClass)), storageClass) << value;
    }
    EXPECT_EQ(DP::StorageClassFromNumber(9), DP::StorageClass::Unknown);
    EXPECT_FALSE(DP::StorageClassFromWord("SSD").has_value());
}
