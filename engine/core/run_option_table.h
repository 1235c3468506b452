#pragma once

// The run options, listed once. Each row gives the kind, the field (the same name in CliOptions and in
// DeruravadRunOptions), the default, the runner's option name (nullptr: not on the command line) and
// the runner's usage line (nullptr: not listed; "{}" stands for the default).
//
// Kinds: Text (a null C text means the default), Int, Float, Bool (C 0 / 1; the runner takes a number,
// any value but 0 is on), Switch (a Bool the runner sets by its name alone).
//
// The rows of the runner's usage text follow the table's order.

#include <cstdint>
#include <string>

// clang-format off
#define DP_RUN_OPTIONS(X)                                                                                     \
    X(Text, mode, "similar", "--mode", nullptr)                                                               \
    X(Text, source_type, "local", "--source-type", nullptr)                                                   \
    X(Text, root, "", "--root", "  --root <path>         scan root path")                                    \
    X(Text, cloud_provider, "", "--cloud-provider",                                                           \
      "  --cloud-provider <provider> cloud provider for source-type cloud")                                  \
    X(Text, cloud_account, "", "--cloud-account", "  --cloud-account <email|id> cloud account email or id")   \
    X(Text, cloud_root_id, "", "--cloud-root-id", "  --cloud-root-id <id>   cloud root id for source-type cloud") \
    X(Text, cloud_root_path, "", "--cloud-root-path", "  --cloud-root-path <path> cloud root display path")   \
    X(Text, cloud_roots_json, "", "--cloud-roots-json", "  --cloud-roots-json <json> cloud multi-root json payload") \
    X(Text, db_path, "test.db", "--db", "  --db <path>           sqlite db path (default: {})")              \
    X(Text, report_path, "report.html", "--report", "  --report <path>       html report output (default: {})") \
    X(Text, model_path, "", "--model", "  --model <path>        onnx model path (required for similar)")     \
    X(Text, cache_dir, "cache", "--cache-dir", "  --cache-dir <path>    vector index cache directory (default: {})")       \
    X(Text, backend, "auto", "--backend", "  --backend <auto|cpu|dml> inference backend strategy (default: {})") \
    X(Text, decoder, "vips", "--decoder", nullptr)                                                            \
    X(Text, decode_mode, "", "--decode-mode",                                                                 \
      "  --decode-mode <quality|fast> vips geometry strategy (default: quality)")                            \
    X(Float, threshold, 0.6f, "--threshold", "  --threshold <float>   similar threshold (default: {:.2f})")  \
    X(Int, topk, 50, "--topk", "  --topk <int>          faiss topk (default: {})")                           \
    X(Int, batch_size, 0, "--batch-size",                                                                     \
      "  --batch-size <int>    inference batch size, 0 means auto tune on GPU (default: {})")                \
    X(Int, hash_threads, 0, "--hash-threads",                                                                 \
      "  --hash-threads <int>  duplicate hash threads (default: auto by CPU cores)")                         \
    X(Int, cloud_thumbnail_threads, 8, "--cloud-thumbnail-threads",                                           \
      "  --cloud-thumbnail-threads <int> cloud thumbnail download workers (default: {})")                    \
    X(Bool, cloud_enable_local_hydration, 0, "--cloud-enable-local-hydration",                                \
      "  --cloud-enable-local-hydration <0|1> allow local provider hydration fallback (default: {})")        \
    X(Bool, cloud_allow_full_image_download, 0, "--cloud-allow-full-image-download",                          \
      "  --cloud-allow-full-image-download <0|1> allow full image download fallback (default: {})")          \
    X(Int, cloud_thumbnail_download_mode, 0, "--cloud-thumbnail-download-mode",                               \
      "  --cloud-thumbnail-download-mode <0|1|2|3> cloud thumbnail strategy: 0=auto 1=provider-only "        \
      "2=local-mapped-only 3=hydration-only")                                                                \
    X(Bool, cloud_thumbnail_ignore_engine_cache, 0, "--cloud-thumbnail-ignore-engine-cache",                  \
      "  --cloud-thumbnail-ignore-engine-cache <0|1> ignore persisted engine thumbnail cache for cloud "     \
      "tests (default: {})")                                                                                 \
    X(Text, model_name, "model1.onnx", nullptr, nullptr)                                                      \
    X(Int, group_mode, 0, nullptr, nullptr)                                                                   \
    X(Int, scan_tick, 0, "--tick", "  --tick <int>          scan tick (default: auto per run)")              \
    X(Bool, use_feature_cache, 0, "--use-cache",                                                              \
      "  --use-cache <0|1>     use persisted feature cache in similar mode (default: {})")                   \
    X(Int, selection_rule, -1, nullptr, nullptr)                                                              \
    X(Int, duplicate_selection_rule, -1, nullptr, nullptr)                                                    \
    X(Int, similar_selection_rule, -1, nullptr, nullptr)                                                      \
    X(Text, folder_priority_rules, "", nullptr, nullptr)                                                      \
    X(Bool, console_output, 0, nullptr, nullptr)                                                              \
    X(Text, log_dir, "", "--log-dir", "  --log-dir <path>      base directory for logs (files are written under log/)") \
    X(Text, error_log_dir, "", "--error-log",                                                                 \
      "  --error-log <path>    base directory for error logs (decode failures)")                             \
    X(Switch, enable_error_file, 1, "--enable-error-file",                                                    \
      "  --enable-error-file   create a separate error log for decode failures")                             \
    X(Int, file_type_filter, 0, "--file-type-filter",                                                         \
      "  --file-type-filter <int> file type bitmask: b0=all b1=image b2=document b3=video b4=music b5=folder (default: {})") \
    X(Int, min_file_size_kb, 0, "--min-file-size-kb", "  --min-file-size-kb <int> minimum file size in KB (default: {})")   \
    X(Int, max_file_size_mb, 100000, "--max-file-size-mb", "  --max-file-size-mb <int> maximum file size in MB (default: {})") \
    X(Int, file_format_mode, 0, "--file-format-mode",                                                         \
      "  --file-format-mode <0|1> file format filter mode: 0=support, 1=ignore (default: {})")                             \
    X(Text, file_format_text, "", "--file-format-text",                                                       \
      "  --file-format-text <csv> extension csv list for support/ignore filtering")                          \
    X(Bool, ignore_hidden, 1, "--ignore-hidden",                                                              \
      "  --ignore-hidden <0|1> ignore hidden/system-hidden files (default: {})")                             \
    X(Bool, force_tune, 0, "--force-tune",                                                                    \
      "  --force-tune <0|1> force eligible autotune passes (requires >= 1000, default: {})")
// clang-format on

namespace DP::RunOptionTable {

using Text = std::string;
using Int = std::int32_t;
using Float = float;
using Bool = bool;
using Switch = bool;

}  // namespace DP::RunOptionTable
