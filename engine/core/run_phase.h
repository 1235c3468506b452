#pragma once

// The phases of a run and the one table of their names (the texts that progress reports, plans, logs
// and the cloud session's progress columns carry).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace DP {

enum class RunPhase : std::uint8_t {
    Run,
    Scan,
    Hash,
    FolderHash,
    FetchThumbnailUrl,
    Thumbnail,
    Cache,
    Infer,
    Group,
    SaveFiles,
    SaveSession,
    SaveGroups,
    SaveItems,
    SaveResults,
    SaveScanFiles,
    ImageDimensions,
    Report,
    Completed,
};

inline constexpr std::array<std::string_view, 18> kRunPhaseNames = {
    "run",
    "scan",
    "hash",
    "folder_hash",
    "fetch_thumbnail_url",
    "thumbnail",
    "cache",
    "infer",
    "group",
    "save_files",
    "save_session",
    "save_groups",
    "save_items",
    "save_results",
    "save_scan_files",
    "image_dimensions",
    "report",
    "completed",
};

constexpr const char* RunPhaseName(RunPhase phase) {
    return kRunPhaseNames[static_cast<std::size_t>(phase)].data();
}

constexpr std::optional<RunPhase> RunPhaseFromName(std::string_view name) {
    for (std::size_t i = 0; i < kRunPhaseNames.size(); ++i)
        if (kRunPhaseNames[i] == name)
            return static_cast<RunPhase>(i);
    return std::nullopt;
}

}  // namespace DP
