#pragma once

// Plain-structure run interface of the engine: fill DeruravadRunOptions,
// optionally create a context (to cancel), call DeruravadRunWithContext on a
// worker thread, watch DeruravadProgressInfo reports, read DeruravadRunResult.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "deruravad/export.h"

namespace DP {

// Status codes of a run (returned and stored in DeruravadRunResult::status).
inline constexpr std::int32_t kRunStatusOk = 0;
inline constexpr std::int32_t kRunStatusInvalidOptions = 2;
inline constexpr std::int32_t kRunStatusDbOpenFailed = 3;
inline constexpr std::int32_t kRunStatusModelNotFound = 4;
inline constexpr std::int32_t kRunStatusInvalidMode = 5;
inline constexpr std::int32_t kRunStatusReportFailed = 7;
inline constexpr std::int32_t kRunStatusException = 9;
inline constexpr std::int32_t kRunStatusUnknownException = 10;
inline constexpr std::int32_t kRunStatusCanceled = 11;
inline constexpr std::int32_t kRunStatusSaveFailed = 12;

inline constexpr std::size_t kRunResultTextSize = 1024;

struct DeruravadRunOptions {
    const char* mode;
    const char* source_type;
    const char* root;
    const char* cloud_provider;
    const char* cloud_account;
    const char* cloud_root_id;
    const char* cloud_root_path;
    const char* cloud_roots_json;
    const char* db_path;
    const char* report_path;
    const char* model_path;
    const char* cache_dir;
    const char* backend;
    const char* decoder;
    const char* decode_mode;
    float threshold;
    std::int32_t topk;
    std::int32_t batch_size;
    std::int32_t hash_threads;
    std::int32_t cloud_thumbnail_threads;
    std::int32_t cloud_enable_local_hydration;
    std::int32_t cloud_allow_full_image_download;
    std::int32_t cloud_thumbnail_download_mode;
    std::int32_t cloud_thumbnail_ignore_engine_cache;
    const char* model_name;
    std::int32_t group_mode;
    std::int32_t scan_tick;
    std::int32_t use_feature_cache;
    std::int32_t selection_rule;
    std::int32_t duplicate_selection_rule;
    std::int32_t similar_selection_rule;
    const char* folder_priority_rules;
    std::int32_t console_output;
    const char* log_dir;
    const char* error_log_dir;
    std::int32_t enable_error_file;
    std::int32_t file_type_filter;
    std::int32_t min_file_size_kb;
    std::int32_t max_file_size_mb;
    std::int32_t file_format_mode;
    const char* file_format_text;
    std::int32_t ignore_hidden;
    std::int32_t force_tune;
};

struct DeruravadRunResult {
    std::int32_t status;
    std::int32_t scan_tick;
    std::int64_t session_id;
    std::int64_t scanned_files;
    std::int64_t image_files;
    std::int64_t processed_files;
    std::int64_t failed_files;
    std::int64_t result_groups;
    std::int64_t elapsed_ms;
    char report_path[kRunResultTextSize];
    char run_log_path[kRunResultTextSize];
    char message[kRunResultTextSize];
};

// One progress notification; the record and its texts are valid only during
// the callback.
struct DeruravadProgressInfo {
    const char* phase;
    std::uint64_t done;
    std::uint64_t total;
    std::int32_t percent;
    double percent_exact;
    const char* message;
    std::uint64_t summary[7];
};

using DeruravadProgressCallback = void (*)(const DeruravadProgressInfo* info, void* user);

struct RunObserver {
    DeruravadProgressCallback callback = nullptr;
    void* user = nullptr;
};

// One run's cancel flag (0 run, 1 cancel requested). Set with an atomic
// exchange by DeruravadRequestCancel; never cleared, so a context serves one run.
struct DeruravadContext {
    std::atomic<std::uint8_t> cancel{0};
};

DP_API void DeruravadInitRunOptions(DeruravadRunOptions* options);
DP_API DeruravadContext* DeruravadCreateContext();
DP_API void DeruravadDestroyContext(DeruravadContext* context);
DP_API void DeruravadRequestCancel(DeruravadContext* context);
DP_API std::int32_t DeruravadIsCancelRequested(const DeruravadContext* context);

// Blocks for the whole run on the calling thread. Null context: cannot be
// cancelled; null result: only the return value; null callback: no progress.
DP_API std::int32_t DeruravadRunWithContext(DeruravadContext* context, const DeruravadRunOptions* options,
                                            DeruravadRunResult* result, DeruravadProgressCallback callback,
                                            void* user);
DP_API std::int32_t DeruravadRun(const DeruravadRunOptions* options, DeruravadRunResult* result,
                                 DeruravadProgressCallback callback, void* user);

}  // namespace DP
