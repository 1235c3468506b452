#pragma once

// Records shared by the hashing flows, the embedding pipeline, the feature
// cache and the similarity grouping.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One file handed to exact-duplicate bucketing and to the embedding pipeline.
struct FileEntry {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;  // carried unchanged from the scan
    std::string hashText;     // whole-content hash text; empty when not hashed
    // Kind, canonical extension and content class ("1:.jpg:0"): entries share content only when size,
    // hash text and this key are equal.
    std::string contentKey;
};

// One candidate file of the feature cache and of the hashing entry of the flows.
struct PathStampRecord {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::string hash;  // carried for the caller
};

// One image with its embedding.
struct ImageEmbeddingRecord {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float avgR = 0.0f;  // channel means of the decoded picture, 0..1
    float avgG = 0.0f;
    float avgB = 0.0f;
    float detailScore = 0.0f;
    std::vector<float> embedding;
};

// Sizes and switches of the embedding pipeline. storageClass numbering:
// 0 unknown, 1 hdd, 2 ssd, 3 removable, 4 network.
struct PipelineOptions {
    std::int32_t decodeThreads = 2;
    std::int32_t batchSize = 16;
    std::int32_t maxQueueSize = 128;
    bool useGpu = true;
    std::int32_t intraOpThreads = 32;
    std::int32_t interOpThreads = 4;
    std::int32_t storageClass = 0;
    std::int32_t keepVipsConcurrency = 0;
    std::int32_t decodeMode = 0;  // 1 fast, otherwise quality
    bool imagenetNormalize = true;
};

// Counters of the last pipeline run, in the order the flow prints them.
struct PipelineRunStats {
    std::uint64_t reader_us = 0;
    std::uint64_t decode_us = 0;
    std::uint64_t preprocess_us = 0;
    std::uint64_t infer_us = 0;
    std::uint64_t feature_write_us = 0;
    std::uint64_t quick_probe_rejected = 0;
    std::uint64_t quick_probe_io = 0;
    std::uint64_t quick_probe_too_small = 0;
    std::uint64_t quick_probe_corrupt = 0;
    std::uint64_t quick_probe_mismatch = 0;
    std::uint64_t quick_probe_unknown = 0;
    std::uint64_t reader_bytes = 0;
    std::uint64_t reader_items = 0;
    std::uint64_t reader_skipped_large = 0;
    std::uint64_t raw_queue_peak = 0;
    std::uint64_t raw_queued_bytes_peak = 0;
    std::uint64_t buffer_decode_ok = 0;
    std::uint64_t path_fallback_ok = 0;
    std::uint64_t path_decode_ok = 0;
    std::uint64_t path_decode_failed = 0;
    std::uint64_t memory_fallback_ok = 0;
    std::uint64_t memory_fallback_failed = 0;
    std::uint64_t alpha_flatten_count = 0;
    std::uint64_t colorspace_convert_count = 0;
    std::uint64_t fast_thumbnail_geometry_count = 0;
    std::uint64_t quality_resize_geometry_count = 0;
    std::uint64_t raw_thumbnail_attempted = 0;
    std::uint64_t raw_thumbnail_succeeded = 0;
    std::uint64_t raw_full_decode_used = 0;
    std::uint64_t decode_failures = 0;
    std::uint64_t decode_read_failures = 0;
    std::uint64_t decode_source_failures = 0;
    std::uint64_t decode_fallback_failures = 0;
    std::uint64_t decode_format_failures = 0;
    std::uint64_t infer_batches = 0;
    std::uint64_t infer_items = 0;
    std::uint64_t infer_batch_min = 0;
    std::uint64_t infer_batch_max = 0;
    std::uint64_t infer_batch_underfilled = 0;
    std::uint64_t infer_us_min = 0;
    std::uint64_t infer_us_max = 0;
    std::uint64_t pipeline_wall_ms = 0;
    std::uint64_t reader_wall_ms = 0;
    std::uint64_t decode_wall_ms = 0;
    std::uint64_t infer_wall_ms = 0;
    std::uint64_t writer_wall_ms = 0;
    std::uint64_t decode_wait_input_ms = 0;
    std::uint64_t decode_wait_output_ms = 0;
    std::uint64_t infer_wait_input_ms = 0;
    std::uint64_t infer_wait_output_ms = 0;
    std::uint64_t writer_wait_input_ms = 0;
    std::uint64_t batch_build_us = 0;
    std::uint64_t input_copy_us = 0;
    std::uint64_t ort_run_us = 0;
    std::uint64_t output_copy_us = 0;
    std::uint64_t normalize_us = 0;
    std::uint64_t decode_skipped = 0;  // inputs the skip rules kept from the decoder
};

// Similarity and grouping settings of one run.
struct RuntimeConfig {
    std::int32_t duplicateMode = 0;  // 1 when the mode text is "duplicate"
    std::int32_t storageKind = 0;    // 0 unknown, 1 HDD, 2 SSD, 3 removable, 4 network
    std::int32_t gpuRequested = 0;
    std::int32_t algorithm = 0;   // 1 exact inner-product range search, else HNSW
    std::int32_t group_mode = 1;  // 0 Medium Representative, 1 Tight All Members, 2 Loose Connected
    std::int64_t topk = 50;
    std::int64_t hnswM = 32;
    std::int64_t efSearch = 64;
    std::int64_t rangeBatch = 256;  // queries per range search on the exact path
    std::filesystem::path cacheDir;
    std::filesystem::path featureStorePath;
};
