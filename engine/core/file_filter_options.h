#pragma once

// The run's file filter settings: built by the run configuration, applied by the walk's filter.

#include <cstdint>
#include <string>

namespace DP {

struct FileFilterOptions {
    // Bit 0 all files, bit 1 image, bit 2 document, bit 3 video, bit 4 music, bit 5 folder.
    std::uint32_t type_mask = 1;
    std::int32_t min_kb = 0;       // files smaller than min_kb * 1024 bytes are skipped
    std::int32_t max_mb = 0;       // when > 0, files larger than max_mb * 1048576 bytes are skipped
    std::int32_t format_mode = 0;  // 0 support list, 1 ignore list, other values: list not applied
    std::string format_text;       // extension list ("jpg; .PNG ,gif")
    bool ignore_hidden = false;    // skip hidden files and folders and junk files
    bool folder_duplicate = false;
    bool folder_only = false;
};

}  // namespace DP
