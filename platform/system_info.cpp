/*
 * Gathers machine facts from the C library and from /proc and /etc files: the host name, the uname
 * machine string mapped to numeric architecture codes, processor count and page size from sysconf
 * with fallbacks, memory figures parsed from /proc/meminfo, and the machine id. The functions
 * share no state.
 */
#include "platform/system_info.h"

#include "platform/text_file.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <string_view>

namespace platform {
namespace {

constexpr int kArchX86 = 0;
constexpr int kArchArm = 5;
constexpr int kArchX64 = 9;
constexpr int kArchArm64 = 12;
constexpr int kArchUnknown = 0xFFFF;

// Value in kB of one /proc/meminfo key such as "MemTotal:".
std::optional<std::uint64_t> MeminfoKilobytes(const std::string& text, std::string_view key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        const std::string_view line(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
        // The key's trailing colon keeps it from matching a longer key; from_chars then stops at "
        // kB", so "MemTotal:   16318412 kB" gives 16318412.
        if (line.substr(0, key.size()) == key) {
            auto rest = line.substr(key.size());
            const auto digits = rest.find_first_not_of(' ');
            if (digits == std::string_view::npos)
                return std::nullopt;
            rest = rest.substr(digits);
            std::uint64_t value = 0;
            const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (result.ec != std::errc())
                return std::nullopt;
            return value;
        }
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ComputerName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps the last byte zero, so the name stays terminated
    // even when truncated.
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0 || buffer[0] == '\0')
        return std::nullopt;
    return std::string(buffer);
}

int NativeProcessorArchitecture() {
    struct utsname info {};
    if (::uname(&info) != 0)
        return kArchUnknown;
    const std::string_view machine(info.machine);
    if (machine == "x86_64" || machine == "amd64")
        return kArchX64;
    if (machine == "aarch64" || machine == "arm64")
        return kArchArm64;
    // Four characters, 'i' first and "86" last, as in "i686".
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return kArchX86;
    // arm64 was taken above, so this catches names such as "armv7l".
    if (machine.substr(0, 3) == "arm")
        return kArchArm;
    return kArchUnknown;
}

unsigned LogicalProcessorCount() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1U;
}

std::uint64_t PageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint64_t>(size) : 4096U;
}

std::optional<MemoryStatus> ReadMemoryStatus() {
    const auto meminfo = ReadSmallTextFile("/proc/meminfo");
    if (!meminfo)
        return std::nullopt;
    const std::string& text = *meminfo;
    const auto total = MeminfoKilobytes(text, "MemTotal:");
    const auto available = MeminfoKilobytes(text, "MemAvailable:");
    if (!total || !available || *total == 0)
        return std::nullopt;
    MemoryStatus status;
    status.totalBytes = *total * 1024;
    status.availableBytes = *available * 1024;
    // available above total gives used 0; 8000000 kB total with 2000000 available gives used
    // 6000000 and loadPercent 75.
    const std::uint64_t used = *total > *available ? *total - *available : 0;
    status.loadPercent = static_cast<std::uint32_t>(used * 100 / *total);
    return status;
}

std::optional<std::string> MachineId() {
    const auto text = ReadSmallTextFile("/etc/machine-id");
    if (!text)
        return std::nullopt;
    // An empty first line counts as no id.
    std::string id = text->substr(0, text->find('\n'));
    if (id.empty())
        return std::nullopt;
    return id;
}

}  // namespace platform
