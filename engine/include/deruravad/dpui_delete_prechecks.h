#pragma once

// Answers of the checks the program's delete flow makes before a local delete: which mounts cannot take
// the targets into a trash (DpuiDeleteFileOperation::CheckRecycleBinCapacity), and which antivirus
// products are active.
#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/export.h"

namespace DP {

struct DP_API RecycleBinDriveEntry {
    char16_t driveLetter = 0;  // always 0 here: a "drive" is a mount point
    std::string mountPoint;    // UTF-8
    std::uint64_t fileCount = 0;
    std::uint64_t totalBytes = 0;
};

struct DP_API RecycleBinShortfallEntry {
    char16_t driveLetter = 0;
    std::string mountPoint;
    std::uint64_t requiredBytes = 0;
    std::uint64_t remainingBinBytes = 0;
    std::uint64_t shortfallBytes = 0;
};

struct DP_API RecycleBinCheckResult {
    std::vector<RecycleBinDriveEntry> drivesWithoutRecycleBin;       // in order of first occurrence
    std::vector<RecycleBinShortfallEntry> drivesWithFullRecycleBin;  // stays empty: the trash has no limit

    RecycleBinCheckResult();
    RecycleBinCheckResult(const RecycleBinCheckResult&);
    RecycleBinCheckResult(RecycleBinCheckResult&&) noexcept;
    RecycleBinCheckResult& operator=(const RecycleBinCheckResult&);
    RecycleBinCheckResult& operator=(RecycleBinCheckResult&&) noexcept;
    ~RecycleBinCheckResult();
};

struct DP_API AntivirusInfo {
    std::string displayName;
    bool enabled = false;
    bool upToDate = false;

    AntivirusInfo();
    AntivirusInfo(const AntivirusInfo&);
    AntivirusInfo(AntivirusInfo&&) noexcept;
    AntivirusInfo& operator=(const AntivirusInfo&);
    AntivirusInfo& operator=(AntivirusInfo&&) noexcept;
    ~AntivirusInfo();
};

class DP_API DpuiAntivirusDetector {
public:
    DpuiAntivirusDetector() = delete;
    // No security-center query exists on this system: always an empty list.
    static std::vector<AntivirusInfo> QueryActiveAV();
    static bool HasActiveAV();
    // enabled: bit 4 (0x10) set; upToDate: bits 8-15 (0xFF00) all clear. Always true.
    static bool ParseProductState(std::int32_t state, bool& enabled, bool& upToDate);
};

}  // namespace DP
