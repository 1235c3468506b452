#pragma once

// The autotuning sample file and the three result caches in the run's cache folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pipeline_records.h"
#include "core/run_options.h"

namespace DP {

inline constexpr const char* kAutotuneSampleFileName = "similar_autotune_sample.txt";
inline constexpr const char* kGpuBatchCacheFileName = "gpu_batch_autotune.txt";
inline constexpr const char* kDecodeThreadsCacheFileName = "decode_threads_autotune.txt";
inline constexpr const char* kCpuExecCacheFileName = "cpu_exec_autotune.txt";

struct GpuBatchCacheRecord {
    std::string key;
    std::int32_t batch_size = 32;
    double throughput = 0.0;
};

struct DecodeThreadsCacheRecord {
    std::string key;
    std::int32_t decode_threads = 8;
    double throughput = 0.0;
};

struct CpuExecCacheRecord {
    std::string key;
    std::int32_t batch_size = 16;
    std::int32_t decode_threads = 6;
    std::int32_t intra_threads = 8;
    std::int32_t inter_threads = 1;
    double throughput = 0.0;
};

std::string BuildAutotuneCacheKey(const std::string& modelPath, std::uint32_t hardwareThreads,
                                  const std::string& decoder, const std::string& decodeMode,
                                  const std::string& storageWord);
std::string BuildAutotuneSampleKey(const std::string& root, std::uint64_t itemCount);

// k items spread evenly over the list, the first always included; all items when n <= k or k == 0.
std::vector<FileEntry> PickAutotuneSample(const std::vector<FileEntry>& items, std::size_t k);
// The saved sample or a fresh pick of min(n, 96) items (saved); empty for 1000 items or fewer.
std::vector<FileEntry> PrepareAutotuneSample(const CliOptions& options, const std::vector<FileEntry>& items);

bool ReadAutotuneSample(const std::filesystem::path& path, const std::string& expectedKey,
                        const std::vector<FileEntry>& items, std::vector<FileEntry>* sample);
bool WriteAutotuneSample(const std::filesystem::path& path, const std::string& key,
                         const std::vector<FileEntry>& sample);

// True with the record filled when the file's key equals the expected key. A malformed number makes the
// file a miss (logged as a warning).
bool ReadGpuBatchCache(const std::filesystem::path& path, const std::string& expectedKey,
                       GpuBatchCacheRecord* out);
bool ReadDecodeThreadsCache(const std::filesystem::path& path, const std::string& expectedKey,
                            DecodeThreadsCacheRecord* out);
bool ReadCpuExecCache(const std::filesystem::path& path, const std::string& expectedKey,
                      CpuExecCacheRecord* out);

// Each replaces the whole file through a temporary file.
bool WriteGpuBatchCache(const std::filesystem::path& path, const GpuBatchCacheRecord& record);
bool WriteDecodeThreadsCache(const std::filesystem::path& path, const DecodeThreadsCacheRecord& record);
bool WriteCpuExecCache(const std::filesystem::path& path, const CpuExecCacheRecord& record);

}  // namespace DP
