/*
 * Compares the platform process and system queries with what the POSIX calls report directly. It
 * covers process and thread ids, process start time, host name, the processor architecture code,
 * processor count, page size, memory figures and the machine id.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process_identity.h"
#include "platform/system_info.h"

TEST(ProcessIdentity, IdsAndStartTimeDescribeThisProcess) {
    EXPECT_EQ(platform::CurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
    // The main thread's kernel id is the process id; another thread has its own.
    EXPECT_EQ(platform::CurrentThreadId(), platform::CurrentProcessId());
    std::uint32_t other = 0;
    // The thread is joined before other is read, so the write inside the lambda is complete.
    std::thread([&] { other = platform::CurrentThreadId(); }).join();
    EXPECT_NE(other, platform::CurrentProcessId());

    const auto start = platform::ReadProcessStartTime();
    ASSERT_TRUE(start.ok) << start.error;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Boot time is whole seconds, so allow a little slack either way.
    EXPECT_LE(start.unixMillis, now + 2000);
    // The start time must fall within ten minutes before now, which assumes the test binary
    // started less than ten minutes ago.
    EXPECT_GT(start.unixMillis, now - 10 * 60 * 1000);
}

TEST(SystemInfo, ReportsThisMachine) {
    char host[256] = {};
    // The buffer starts zeroed and one byte is held back, so the name stays terminated even if it
    // is cut short.
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    ASSERT_TRUE(platform::ComputerName().has_value());
    EXPECT_EQ(*platform::ComputerName(), host);

    struct utsname info {};
    ASSERT_EQ(::uname(&info), 0);
    const std::string machine = info.machine;
    const int arch = platform::NativeProcessorArchitecture();
    // Only x86_64 and aarch64 have a fixed expected code (9 and 12); on any other machine whatever
    // is returned is accepted.
    const int expected = machine == "x86_64" ? 9 : machine == "aarch64" ? 12 : arch;
    EXPECT_EQ(arch, expected);

    EXPECT_GE(platform::LogicalProcessorCount(), 1u);
    EXPECT_EQ(platform::PageSize(), static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
    const auto memory = platform::ReadMemoryStatus();
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(memory->totalBytes, 0u);
    // Available memory can never exceed the total, and the load is a percentage from 0 to 100.
    EXPECT_LE(memory->availableBytes, memory->totalBytes);
    EXPECT_LE(memory->loadPercent, 100u);

    // The id is checked only where the file exists, and it must then be 32 lowercase hex
    // characters.
    if (std::filesystem::exists("/etc/machine-id")) {
        const auto id = platform::MachineId();
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->size(), 32u);
        EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}
