#pragma once

// Facts about the machine: name, processor, memory.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Host name (gethostname); none when it cannot be read.
std::optional<std::string> ComputerName();

// Native processor architecture in the numbering the callers use: 0 x86, 5 ARM, 9 x64, 12 ARM64,
// 0xFFFF anything else.
int NativeProcessorArchitecture();

unsigned LogicalProcessorCount();
std::uint64_t PageSize();

struct MemoryStatus {
    std::uint64_t totalBytes = 0;
    std::uint64_t availableBytes = 0;
    std::uint32_t loadPercent = 0;  // share of memory in use, 0..100
};

// From /proc/meminfo; none when it cannot be read.
std::optional<MemoryStatus> ReadMemoryStatus();

// Contents of /etc/machine-id (32 hexadecimal digits); none when missing.
std::optional<std::string> MachineId();

}  // namespace platform
