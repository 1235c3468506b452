/*
 * Works out the sizes of one run: the file filter from the type mask and size options, the
 * similarity settings, and thread, batch and queue sizes from a table row chosen by the storage of
 * the roots and the processor count. BuildRunPerformanceConfig passes BuildConfiguration a probe
 * lambda, so the roots are probed only for a non-cloud run. The user's batch size and thread count
 * are then applied and held to limits. When DP_BASELINE_ENABLE is set, DP_BASELINE_* variables
 * replace the probed storage, decode threads and queue size.
 */
#include "run/run_configuration.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "core/log_text.h"
#include "core/run_options.h"
#include "core/storage_class.h"
#include "scan/local_file_filter.h"
#include "scan/scan_roots.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kTypeMaskFolder = 32u;
constexpr std::int32_t kMinQueueSizeOverride = 8;

// This system has no GPU inference provider: every backend runs on the CPU.
constexpr bool kGpuInferenceAvailable = false;

// When lo is above hi the result is hi, since the min is taken last.
std::int64_t Clamp(std::int64_t value, std::int64_t lo, std::int64_t hi) {
    return std::min(std::max(value, lo), hi);
}

// Sizes of one storage row of the configuration table.
struct StorageRow {
    StorageClass storageClass = StorageClass::Unknown;
    std::int64_t scanThreads = 2;
    std::int64_t hashThreads = 1;
    std::int64_t batchGpu = 16;
    std::int64_t batchCpu = 8;
    std::int64_t decodeGpu = 2;
    std::int64_t decodeCpu = 2;
    std::int64_t queueGpu = 32;
    std::int64_t queueCpu = 32;
};

// The row of one storage class on `c` processors.
StorageRow RowForClass(StorageClass storageClass, std::int64_t c) {
    // Worked row for an SSD with c = 8: scan 8, hash clamp(4,4,16)=4, CPU batch clamp(4,8,24)=8,
    // CPU decode clamp(2,2,12)=2, CPU queue 96.
    switch (storageClass) {
        case StorageClass::Ssd:
            return {StorageClass::Ssd,
                    Clamp(c, 4, 8),
                    Clamp(c / 2, 4, 16),
                    Clamp(3 * c, 32, 128),
                    Clamp(c / 2, 8, 24),
                    Clamp(c / 2, 2, 14),
                    Clamp(c / 3, 2, 12),
                    128,
                    96};
        // HDD keeps scanning to 2 threads whatever c is; with c = 8 hashing and decoding both get
        // 2.
        case StorageClass::Hdd:
            return {StorageClass::Hdd,
                    2,
                    Clamp(c / 4, 1, 4),
                    32,
                    12,
                    Clamp(c / 4, 2, 6),
                    Clamp(c / 4, 2, 6),
                    64,
                    48};
        case StorageClass::Removable:
            return {StorageClass::Removable, 2, 1, 16, 8, 2, 2, 32, 32};
        case StorageClass::Network:
            return {StorageClass::Network, 1, 1, 16, 8, 1, 1, 16, 16};
        case StorageClass::Unknown:
            break;
    }
    // The Unknown class, and any class the switch does not return for, gets this row; hash threads
    // are 1 below 16 processors and 2 from 16 on.
    return {StorageClass::Unknown, 2, Clamp(c / 8, 1, 2), 16, 8, 2, 2, 32, 32};
}

// The row of a probe profile number; a number the probe does not use gets middle sizes.
StorageRow RowForProfile(std::int32_t profile, std::int64_t c) {
    // A profile number counts as known only if mapping it to a class and back gives the same
    // number; any other number takes the middle row below, whose queues are 64 rather than the
    // Unknown class's 32.
    const auto probed = static_cast<CommonUnit::StorageProfile>(profile);
    const StorageClass storageClass = StorageClassOfProfile(probed);
    if (StorageProfileOfClass(storageClass) != probed)
        return {StorageClass::Unknown,
                2,
                Clamp(c / 4, 1, 4),
                16,
                8,
                Clamp(c / 4, 2, 6),
                Clamp(c / 4, 2, 6),
                64,
                64};
    return RowForClass(storageClass, c);
}

// Higher is more conservative: fewer threads, smaller queues.
int ConservativeRank(std::int32_t profile) {
    // The rank is the index in this list, from 0 for Ssd to 4 for Network; a class not listed gets
    // 5 and so outranks Network.
    constexpr StorageClass kLeastToMostConservative[] = {StorageClass::Ssd, StorageClass::Hdd,
                                                         StorageClass::Unknown, StorageClass::Removable,
                                                         StorageClass::Network};
    const StorageClass storageClass = StorageClassOfProfile(static_cast<CommonUnit::StorageProfile>(profile));
    const auto* found =
        std::find(std::begin(kLeastToMostConservative), std::end(kLeastToMostConservative), storageClass);
    return static_cast<int>(found - std::begin(kLeastToMostConservative));
}

// A whole decimal integer above 0, else nothing.
std::optional<std::int32_t> ReadPositiveEnvInt(const char* name) {
    // Unset and empty variables both count as absent.
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    const std::string_view text(value);
    // Only digits pass, so a sign, a space or a decimal point rejects the value; leading zeros are
    // allowed, so "007" reads as 7.
    if (!std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    std::int32_t parsed = 0;
    // A value too large for int32 fails here with result_out_of_range, and "0" is rejected by the
    // check that follows.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size() || parsed <= 0)
        return std::nullopt;
    return parsed;
}

bool IsBackendGpuWord(const std::string& backend) {
    // This only matters where kGpuInferenceAvailable is true; with it false no backend word
    // requests the GPU.
    return backend == "dml" || backend == "gpu" || backend == "auto";
}

// The key is the model name cut at the first ".onnx" with every byte other than ASCII letters,
// digits, '_' and '-' turned into '_'; "my model.onnx" gives "my_model", and each byte of a
// non-ASCII character becomes its own '_'.
std::string FeatureStoreKey(const std::string& modelName) {
    std::string key = modelName;
    if (const std::size_t pos = key.find(".onnx"); pos != std::string::npos)
        key.resize(pos);
    for (char& ch : key) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                          ch == '_' || ch == '-';
        if (!keep)
            ch = '_';
    }
    return key;
}

// The most conservative storage profile over the paths; the profile of an empty path when there is none.
std::int32_t MostConservativeProfile(const std::vector<std::string>& paths) {
    if (paths.empty())
        return static_cast<std::int32_t>(CommonUnit::ProbeStorageProfile(std::string()));
    std::int32_t chosen = static_cast<std::int32_t>(CommonUnit::ProbeStorageProfile(paths.front()));
    // The comparison is strict, so among paths of equal rank the first one's profile is kept.
    for (std::size_t i = 1; i < paths.size(); ++i) {
        const std::int32_t profile = static_cast<std::int32_t>(CommonUnit::ProbeStorageProfile(paths[i]));
        if (ConservativeRank(profile) > ConservativeRank(chosen))
            chosen = profile;
    }
    return chosen;
}

}  // namespace

bool IsFolderOnlyLocalRun(const CliOptions& options) {
    // Only a local run whose filter is exactly the folder bit counts; folder plus any other type
    // does not.
    return options.source_type == "local" &&
           options.file_type_filter == static_cast<std::int32_t>(kTypeMaskFolder);
}

FileFilterOptions BuildFileFilterOptions(const CliOptions& options) {
    FileFilterOptions filter = RunPerformanceConfig().fileFilter;
    const std::uint32_t given = static_cast<std::uint32_t>(options.file_type_filter);
    // The given mask of 0 or of the folder bit alone gains the all-files bits; once any all-files
    // bit is present, every bit outside all-files and folder is dropped; and a mask left with
    // nothing but the folder bit gains the all-files bits.
    std::uint32_t mask = given;
    if (mask == 0 || mask == kTypeMaskFolder)
        mask |= kTypeMaskAllFiles;
    if (mask & kTypeMaskAllFiles)
        mask &= (kTypeMaskAllFiles | kTypeMaskFolder);
    if ((mask & ~kTypeMaskFolder) == 0)
        mask |= kTypeMaskAllFiles;
    filter.type_mask = mask;
    // Sizes below 1 become 0.
    filter.min_kb = options.min_file_size_kb < 1 ? 0 : options.min_file_size_kb;
    filter.max_mb = options.max_file_size_mb < 1 ? 0 : options.max_file_size_mb;
    filter.format_mode = options.file_format_mode == 1 ? 1 : 0;
    filter.format_text = options.file_format_text;
    filter.ignore_hidden = options.ignore_hidden;
    // Folder grouping follows the caller's mask, before the all-files bits were added.
    filter.folder_duplicate = (given & kTypeMaskFolder) != 0;
    filter.folder_only = IsFolderOnlyLocalRun(options);
    return filter;
}

RuntimeConfig BuildRuntimeConfig(const CliOptions& options) {
    RuntimeConfig config;
    config.duplicateMode = options.mode == "duplicate" ? 1 : 0;
    // kGpuInferenceAvailable is false, so this is 0 for every backend word.
    config.gpuRequested = (kGpuInferenceAvailable && IsBackendGpuWord(options.backend)) ? 1 : 0;
    config.algorithm = 0;
    // The option value is inverted: 1 gives group mode 0 and any other value gives 1.
    config.group_mode = options.group_mode == 1 ? 0 : 1;
    config.topk = std::max<std::int64_t>(options.topk, 2);
    config.cacheDir = fs::path(options.cache_dir);
    const std::string modelName = options.model_name;
    // A model name of "model.onnx" stores features in <cache_dir>/features_model.dpfs, so each
    // model keeps its own feature file.
    config.featureStorePath =
        fs::path(options.cache_dir) / ("features_" + FeatureStoreKey(modelName) + ".dpfs");
    return config;
}

void ApplyModelBatchSettings(const CliOptions& options, PipelineOptions& pipeline) {
    if (options.batch_size > 0)
        pipeline.batchSize = options.batch_size;
    // Whether or not the option gave a size, the batch is held between 1 and the queue size; a
    // queue of 32 turns a requested 100 into 32.
    pipeline.batchSize = std::max(std::min(pipeline.batchSize, pipeline.maxQueueSize), 1);
    const std::string lower = CommonUnit::ToLowerAscii(options.model_name);
    // Normalization is off only for the name "model2.onnx" or a name containing "resnet", compared
    // in lower case.
    pipeline.imagenetNormalize = !(lower == "model2.onnx" || lower.find("resnet") != std::string::npos);
}

std::int32_t ProbeRootsStorageProfile(const ScanRoots& roots) {
    std::vector<std::string> canonical;
    canonical.reserve(roots.roots.size());
    for (const ScanRoot& root : roots.roots)
        canonical.push_back(root.canonical);
    return MostConservativeProfile(canonical);
}

std::int32_t ProbeRootsStorageProfile(const std::string& rootList) {
    return MostConservativeProfile(SplitRootList(rootList));
}

std::int32_t CapThreadCount(std::int64_t requested, std::uint64_t cores) {
    constexpr std::int64_t kPerProcessor = 4;
    constexpr std::int64_t kMostThreads = 256;
    const std::int64_t limit = std::min<std::int64_t>(
        kPerProcessor * static_cast<std::int64_t>(std::max<std::uint64_t>(cores, 1)), kMostThreads);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(requested, 1, limit));
}

bool IsBaselineOverrideEnabled() {
    const char* value = std::getenv("DP_BASELINE_ENABLE");
    if (!value || !*value)
        return false;
    const std::string lower = CommonUnit::ToLowerAscii(value);
    // Case does not matter, so "TRUE" and "On" enable it; an empty value does not.
    return lower == "1" || lower == "true" || lower == "yes" || lower == "on";
}

std::optional<std::int32_t> ReadBaselineStorageProfile() {
    const char* value = std::getenv("DP_BASELINE_STORAGE");
    if (!value)
        return std::nullopt;
    // A word that names no storage class leaves the probed profile in place.
    if (const std::optional<StorageClass> storageClass = StorageClassFromWord(value))
        return static_cast<std::int32_t>(StorageProfileOfClass(*storageClass));
    return std::nullopt;
}

namespace {

// The configuration with the storage profile that `probeRoots` finds for a local run.
template <typename ProbeRoots>
RunPerformanceConfig BuildConfiguration(std::uint64_t cores, const CliOptions& options,
                                        ProbeRoots probeRoots) {
    RunPerformanceConfig config;
    config.fileFilter = BuildFileFilterOptions(options);
    const bool cloud = options.source_type == "cloud";
    const bool baseline = IsBaselineOverrideEnabled();
    // A cloud run always uses the network row; the roots are not probed and the baseline storage
    // is not read.
    if (cloud) {
        config.storage_profile = static_cast<std::int32_t>(CommonUnit::StorageProfile::Network);
    } else {
        config.storage_profile = probeRoots();
        if (baseline) {
            if (const auto forced = ReadBaselineStorageProfile())
                config.storage_profile = *forced;
        }
    }
    config.similarity = BuildRuntimeConfig(options);

    // Cores are capped at 2^20 so that products such as 3 * c stay within range; the uncapped
    // count is still passed to CapThreadCount.
    const std::int64_t c = static_cast<std::int64_t>(std::min<std::uint64_t>(cores, 1u << 20));
    const bool gpu = config.similarity.gpuRequested == 1;
    // With gpu false, as it always is while kGpuInferenceAvailable is false, the CPU columns of
    // the row are taken.
    const StorageRow row = RowForProfile(config.storage_profile, c);
    config.similarity.storageKind = static_cast<std::int32_t>(row.storageClass);
    PipelineOptions& pipeline = config.pipeline;
    pipeline.storageClass = static_cast<std::int32_t>(row.storageClass);
    config.scan_threads = static_cast<std::int32_t>(row.scanThreads);
    config.hash_threads = options.hash_threads > 0 ? CapThreadCount(options.hash_threads, cores)
                                                   : static_cast<std::int32_t>(row.hashThreads);
    pipeline.batchSize = static_cast<std::int32_t>(gpu ? row.batchGpu : row.batchCpu);
    pipeline.decodeThreads = static_cast<std::int32_t>(gpu ? row.decodeGpu : row.decodeCpu);
    pipeline.maxQueueSize = static_cast<std::int32_t>(gpu ? row.queueGpu : row.queueCpu);

    if (gpu) {
        pipeline.intraOpThreads = 1;
    } else {
        const std::int64_t decode = std::max<std::int64_t>(pipeline.decodeThreads, 1);
        // Inference gets the processors that decoding leaves free: c = 8 with 2 decode threads
        // gives 6, and c no larger than the decode count gives 1.
        pipeline.intraOpThreads = c > decode ? static_cast<std::int32_t>(c - decode) : 1;
    }
    pipeline.interOpThreads = 1;
    pipeline.useGpu = gpu;
    pipeline.keepVipsConcurrency = 0;
    pipeline.imagenetNormalize = true;
    pipeline.decodeMode = 0;

    // This runs after the row sizes so that a user batch size is held to the row's queue size.
    ApplyModelBatchSettings(options, pipeline);

    // The baseline variables act after the user settings and win over them; the queue is then kept
    // at 8 or more and the batch is clamped again against the new queue.
    if (baseline) {
        if (const auto decode = ReadPositiveEnvInt("DP_BASELINE_DECODE_THREADS"))
            pipeline.decodeThreads = *decode;
        if (const auto queue = ReadPositiveEnvInt("DP_BASELINE_QUEUE_SIZE"))
            pipeline.maxQueueSize = *queue;
        pipeline.decodeThreads = std::max(pipeline.decodeThreads, 1);
        pipeline.maxQueueSize = std::max(pipeline.maxQueueSize, kMinQueueSizeOverride);
        pipeline.batchSize = std::max(std::min(pipeline.batchSize, pipeline.maxQueueSize), 1);
    }

    // The mode changes only when the caller named one: "fast" gives 1 and any other word gives 0.
    if (options.decode_mode_set)
        pipeline.decodeMode = options.decode_mode == "fast" ? 1 : 0;
    return config;
}

}  // namespace

RunPerformanceConfig BuildRunPerformanceConfig(std::uint64_t cores, const CliOptions& options,
                                               const ScanRoots& roots) {
    // The lambda holds a reference to `roots`, which stays valid because BuildConfiguration calls
    // it before returning.
    return BuildConfiguration(cores, options, [&roots] { return ProbeRootsStorageProfile(roots); });
}

RunPerformanceConfig BuildRunPerformanceConfig(std::uint64_t cores, const CliOptions& options) {
    // The list in `options.root` is split and every root is probed as it stands.
    return BuildConfiguration(cores, options, [&options] { return ProbeRootsStorageProfile(options.root); });
}

}  // namespace DP
