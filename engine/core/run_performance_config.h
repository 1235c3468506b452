#pragma once

// The configuration of one run: storage profile, thread counts, pipeline
// sizes, similarity settings and file filter.
// Built once at the start of a run and only read afterwards.

#include <cstdint>

#include "core/file_filter_options.h"
#include "core/pipeline_records.h"

struct RunPerformanceConfig {
    RunPerformanceConfig() {
        fileFilter.type_mask = 0;
        fileFilter.min_kb = 0;
        fileFilter.max_mb = 100000;
        fileFilter.format_mode = 0;
        fileFilter.format_text.clear();
        fileFilter.ignore_hidden = true;
        fileFilter.folder_duplicate = false;
        fileFilter.folder_only = false;
    }

    RuntimeConfig similarity;
    PipelineOptions pipeline;
    DP::FileFilterOptions fileFilter;
    // DP::CommonUnit::StorageProfile of the scanned roots: 0 unknown, 1 fixed
    // without seek penalty, 2 fixed with seek penalty, 3 removable, 4 network.
    std::int32_t storage_profile = 0;
    std::int32_t scan_threads = 1;
    std::int32_t hash_threads = 1;
};
