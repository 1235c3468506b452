// Locks on one byte of a file: every name of the file meets them, one holder of this process has a byte at a
// time, another process sees them, and taking, testing and releasing them leave the process's record locks
// of the file (SQLite's) in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_lock.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr off_t kLockByte = 0x40000200;
constexpr off_t kRecordByte = 0x40000001;  // where SQLite takes its reserved lock

struct flock WriteLockOf(off_t offset) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    return lock;
}

// 1 when another process, through an open of its own, finds the byte locked; 0 when free.
int LockedForAnotherProcess(const fs::path& path, off_t offset) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct flock probe = WriteLockOf(offset);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fcntl(fd, F_OFD_GETLK, &probe) != 0)
            ::_exit(2);
        ::_exit(probe.l_type != F_UNLCK ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProbedHeld(const fs::path& path) {
    bool held = false;
    EXPECT_EQ(platform::FileByteLock::Probe(path.string(), kLockByte, &held), 0) << path;
    return held;
}

TEST(FileByteLock, EveryNameOfTheFileMeetsItAndOneHolderOfTheProcessHasIt) {
    dptest::TempDir dir;
    const fs::path file = dir.path() / "result.db";
    dptest::WriteFile(file, "data");
    fs::create_hard_link(file, dir.path() / "linked.db");
    fs::create_symlink(file, dir.path() / "symlinked.db");
    const fs::path names[] = {file, dir.path() / "linked.db", dir.path() / "symlinked.db"};

    platform::FileByteLock holder;
    ASSERT_EQ(holder.TryTake(file.string(), kLockByte), 0);
    for (const fs::path& name : names) {
        SCOPED_TRACE(name.string());
        platform::FileByteLock second;
        EXPECT_EQ(second.TryTake(name.string(), kLockByte), EAGAIN);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(ProbedHeld(name));
        EXPECT_EQ(LockedForAnotherProcess(name, kLockByte), 1);
    }
    platform::FileByteLock otherByte;
    EXPECT_EQ(otherByte.TryTake(names[1].string(), kLockByte + 1), 0);

    holder.Release();
    EXPECT_FALSE(ProbedHeld(names[1]));
    EXPECT_EQ(LockedForAnotherProcess(file, kLockByte), 0);
    platform::FileByteLock next;
    EXPECT_EQ(next.TryTake(names[2].string(), kLockByte), 0);

    next.Release();

    // A holder elsewhere (another process): a lock of another open of the file.
    const int elsewhere = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(elsewhere, 0);
    struct flock lock = WriteLockOf(kLockByte);
    ASSERT_EQ(::fcntl(elsewhere, F_OFD_SETLK, &lock), 0);
    for (const fs::path& name : names) {
        EXPECT_TRUE(ProbedHeld(name)) << name;
        EXPECT_EQ(next.TryTake(name.string(), kLockByte), EAGAIN) << name;
    }
    ::close(elsewhere);
    EXPECT_FALSE(ProbedHeld(file));

    bool held = false;
    EXPECT_EQ(platform::FileByteLock::Probe((dir.path() / "missing.db").string(), kLockByte, &held), ENOENT);
    EXPECT_EQ(next.TryTake((dir.path() / "missing.db").string(), kLockByte), ENOENT);
    EXPECT_FALSE(next.held());
}

TEST(FileByteLock, TakingTestingAndReleasingLeaveTheProcessRecordLocksOfTheFile) {
    dptest::TempDir dir;
    const fs::path file = dir.path() / "result.db";
    dptest::WriteFile(file, "data");
    fs::create_hard_link(file, dir.path() / "linked.db");
    const int own = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(own, 0);
    struct flock record = WriteLockOf(kRecordByte);
    ASSERT_EQ(::fcntl(own, F_SETLK, &record), 0);

    for (const fs::path& name : {dir.path() / "linked.db", file}) {
        ProbedHeld(name);
        platform::FileByteLock lock;
        ASSERT_EQ(lock.TryTake(name.string(), kLockByte), 0);
        lock.Release();
    }
    EXPECT_EQ(LockedForAnotherProcess(file, kRecordByte), 1) << "the process's record lock was dropped";
    ::close(own);
}

}  // namespace
