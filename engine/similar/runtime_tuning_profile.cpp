/*
 * Remembers pipeline sizes between runs of the similar mode, one small name=value file per setup
 * in the cache directory. The key combines the normalized model and root paths, the hardware
 * thread count, the backend, the storage class, a file-count bucket and the decoder. The file name
 * is a hash of that key, and reading also compares the stored key, so a file written for another
 * setup is ignored. LoadRuntimeTuningProfile applies stored or proposed sizes before a run and
 * clamps them by storage. SaveRuntimeTuningProfile, called after the run with the options actually
 * used, measures throughput, blends it with the previous record, proposes the next trial and
 * decides locking. Both sides must rebuild the same key.
 */
#include "similar/runtime_tuning_profile.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/storage_class.h"
#include "similar/tuning_files.h"

namespace DP {
namespace {

constexpr std::uint64_t kMinImagesToLoad = 200;
constexpr std::uint64_t kMinProcessedToSave = 500;
// A read rate at or above this many bytes per second (350 MiB/s) is taken to mean the files came
// from a warm cache.
constexpr double kWarmCacheBytesPerSecond = 350.0 * 1024 * 1024;
// A new throughput more than this factor above the stored one is also treated as warm-cache.
constexpr double kWarmCacheJump = 1.8;
// A run no more than 5% faster than the stored throughput counts as stable: it is no real
// improvement.
constexpr double kStableMargin = 1.05;
constexpr double kNewWeight = 0.3;
constexpr std::int32_t kMaxTrials = 5;
constexpr std::int32_t kStableSavesToLock = 2;
constexpr std::int32_t kSsdClass = static_cast<std::int32_t>(StorageClass::Ssd);

// Buckets keep small changes in file count from changing the key. Thresholds are tried from
// largest to smallest, so 1500 maps to 1000, 5200 maps to 5000, and 150 maps to 0.
std::uint64_t FileCountBucket(std::uint64_t count) {
    for (std::uint64_t bucket : {5000u, 2000u, 1000u, 500u, 200u})
        if (count >= bucket)
            return bucket;
    return 0;
}

// 64-bit FNV-1a hash of the key, printed as 16 hex digits, so the file name has a fixed length
// whatever the key's paths contain.
std::uint64_t Fnv1a64(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

unsigned HardwareThreads() {
    // hardware_concurrency may return 0 when the count is unknown; the max keeps the key value at
    // least 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Writes one name=value line per field, with locked as 1 or 0. ReadRuntimeTuningProfile looks
// fields up by name, so line order does not matter.
std::string ProfileText(const RuntimeTuningProfile& p) {
    return fmt::format(
        "key={}\nbatch_size={}\ndecode_threads={}\nmax_queue_size={}\nintra_threads={}\ninter_threads={}\n"
        "decode_mode={}\nthroughput={}\nquick_probe_rejected={}\ndecode_failures={}\nadaptive_version={}\n"
        "trial_count={}\nstable_count={}\nlocked={}\nnext_batch_size={}\nnext_decode_threads={}\n"
        "next_max_queue_size={}\n",
        p.key, p.batch_size, p.decode_threads, p.max_queue_size, p.intra_threads, p.inter_threads,
        p.decode_mode, tuning::FormatDouble(p.throughput), p.quick_probe_rejected, p.decode_failures,
        p.adaptive_version, p.trial_count, p.stable_count, p.locked ? 1 : 0, p.next_batch_size,
        p.next_decode_threads, p.next_max_queue_size);
}

// Parses an int field raised to `floor`; false when the value is not a number.
bool ReadInt(const std::map<std::string, std::string>& values, const char* name, std::int32_t floor,
             std::int32_t& field) {
    // A missing name is not an error and leaves the field's default in place. A value below floor
    // is raised to it, so batch_size=0 reads back as 1.
    const auto it = values.find(name);
    if (it == values.end())
        return true;
    const auto v = tuning::ParseInt32(it->second);
    if (!v)
        return false;
    field = std::max(*v, floor);
    return true;
}

bool ReadUint(const std::map<std::string, std::string>& values, const char* name, std::uint64_t& field) {
    const auto it = values.find(name);
    if (it == values.end())
        return true;
    const auto v = tuning::ParseUint64(it->second);
    if (!v)
        return false;
    field = *v;
    return true;
}

}  // namespace

const char* PipelineStorageClassWord(std::int32_t storageClass) {
    return StorageClassWord(StorageClassFromNumber(storageClass));
}

// absolute plus weakly_canonical makes "./x/../m.onnx" and the full path yield the same key text.
// On any filesystem error the original text is used as is.
std::string NormalizeTuningPathText(const std::string& text) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(text), ec);
    if (ec)
        return text;
    const auto canonical = std::filesystem::weakly_canonical(absolute, ec);
    if (ec)
        return text;
    return canonical.string();
}

std::string BuildRuntimeTuningKey(const CliOptions& options, const PipelineOptions& pipeline,
                                  std::uint64_t imageCount) {
    // The "v1" prefix is part of the key, so files written under a different prefix never match.
    return fmt::format("v1|model={}|root={}|hw={}|backend={}|storage={}|files={}|decoder={}",
                       NormalizeTuningPathText(options.model_path), NormalizeTuningPathText(options.root),
                       HardwareThreads(), pipeline.useGpu ? "gpu" : "cpu",
                       PipelineStorageClassWord(pipeline.storageClass), FileCountBucket(imageCount),
                       options.decoder);
}

std::filesystem::path RuntimeTuningProfilePath(const CliOptions& options, const std::string& key) {
    return std::filesystem::path(options.cache_dir) / fmt::format("runtime_tuning_{:016x}.txt", Fnv1a64(key));
}

bool ReadRuntimeTuningProfile(const std::filesystem::path& path, const std::string& expectedKey,
                              RuntimeTuningProfile* profile) {
    // Returns false on a null profile, an unreadable file, any unparsable number or a key
    // mismatch. *profile is written only on success.
    if (!profile)
        return false;
    const auto values = tuning::ReadNameValueFile(path);
    if (!values)
        return false;
    RuntimeTuningProfile p;
    const auto& v = *values;
    if (auto it = v.find("key"); it != v.end())
        p.key = it->second;
    if (auto it = v.find("decode_mode"); it != v.end())
        p.decode_mode = it->second;
    bool ok =
        ReadInt(v, "batch_size", 1, p.batch_size) && ReadInt(v, "decode_threads", 1, p.decode_threads) &&
        ReadInt(v, "max_queue_size", 1, p.max_queue_size) &&
        ReadInt(v, "intra_threads", 1, p.intra_threads) && ReadInt(v, "inter_threads", 1, p.inter_threads) &&
        ReadInt(v, "adaptive_version", 1, p.adaptive_version) &&
        ReadInt(v, "trial_count", 0, p.trial_count) && ReadInt(v, "stable_count", 0, p.stable_count) &&
        ReadInt(v, "next_batch_size", 0, p.next_batch_size) &&
        ReadInt(v, "next_decode_threads", 0, p.next_decode_threads) &&
        ReadInt(v, "next_max_queue_size", 0, p.next_max_queue_size) &&
        ReadUint(v, "quick_probe_rejected", p.quick_probe_rejected) &&
        ReadUint(v, "decode_failures", p.decode_failures);
    // locked and throughput are parsed only if everything before them parsed. Any nonzero locked
    // value counts as true.
    if (auto it = v.find("locked"); ok && it != v.end()) {
        const auto locked = tuning::ParseInt32(it->second);
        ok = locked.has_value();
        p.locked = locked.value_or(0) != 0;
    }
    if (auto it = v.find("throughput"); ok && it != v.end()) {
        const auto t = tuning::ParseDouble(it->second);
        ok = t.has_value();
        p.throughput = t.value_or(0.0);
    }
    if (!ok || p.key != expectedKey)
        return false;
    *profile = p;
    return true;
}

bool WriteRuntimeTuningProfile(const std::filesystem::path& path, const RuntimeTuningProfile& profile) {
    return tuning::ReplaceFileWhole(path, ProfileText(profile));
}

void ClampTuningByStorage(PipelineOptions* o) {
    if (!o)
        return;
    // Each cap only lowers a value. The floors that follow then apply to every class, so an SSD
    // batch size of 4 still becomes 8.
    auto cap = [](std::int32_t& v, std::int32_t max) { v = std::min(v, max); };
    // SSD and a number outside the class table keep their sizes.
    switch (static_cast<StorageClass>(o->storageClass)) {
        case StorageClass::Hdd:
            cap(o->decodeThreads, 6), cap(o->batchSize, 32), cap(o->maxQueueSize, 64);
            break;
        case StorageClass::Unknown:
            cap(o->decodeThreads, 4), cap(o->batchSize, 24), cap(o->maxQueueSize, 32);
            break;
        case StorageClass::Removable:
            cap(o->decodeThreads, 2), cap(o->batchSize, 16), cap(o->maxQueueSize, 24);
            break;
        case StorageClass::Network:
            // Network storage always gets a single decode thread, whatever was configured.
            o->decodeThreads = 1, cap(o->batchSize, 16), cap(o->maxQueueSize, 16);
            break;
        default:
            break;
    }
    o->decodeThreads = std::max(o->decodeThreads, 1);
    o->batchSize = std::max(o->batchSize, 8);
    o->maxQueueSize = std::max(o->maxQueueSize, 8);
}

void LoadRuntimeTuningProfile(const CliOptions& options, std::uint64_t imageCount,
                              RunPerformanceConfig* config) {
    // Only the similar mode with a model path uses profiles. Too few files skip loading, so small
    // runs keep the defaults.
    if (!config || options.mode != "similar" || options.model_path.empty())
        return;
    if (imageCount < kMinImagesToLoad) {
        LogLine(spdlog::level::info, "[Perf][runtime_tune] skip loading profile because files={} < {}",
                imageCount, kMinImagesToLoad);
        return;
    }
    PipelineOptions& pipe = config->pipeline;
    const std::string key = BuildRuntimeTuningKey(options, pipe, imageCount);
    const auto path = RuntimeTuningProfilePath(options, key);
    RuntimeTuningProfile p;
    if (!ReadRuntimeTuningProfile(path, key, &p))
        return;
    // An unlocked profile with all three proposals positive runs the proposed trial. Otherwise the
    // stored settled sizes are used.
    const bool useProposal =
        !p.locked && p.next_batch_size > 0 && p.next_decode_threads > 0 && p.next_max_queue_size > 0;
    // The stored batch size is applied only when the command line gave none (below 1).
    if (options.batch_size < 1)
        pipe.batchSize = useProposal ? p.next_batch_size : p.batch_size;
    pipe.decodeThreads = useProposal ? p.next_decode_threads : p.decode_threads;
    pipe.maxQueueSize = useProposal ? p.next_max_queue_size : p.max_queue_size;
    // Thread counts are restored only for CPU runs; GPU runs keep their configured values.
    if (!pipe.useGpu) {
        pipe.intraOpThreads = p.intra_threads;
        pipe.interOpThreads = p.inter_threads;
    }
    ClampTuningByStorage(&pipe);
    // The logged sizes are the clamped pipeline values, and decode_mode comes from the pipeline
    // rather than the profile.
    LogLine(spdlog::level::info,
            "[Perf][runtime_tune] use cached profile file={} batch_size={} decode_threads={} "
            "max_queue_size={} "
            "intra_threads={} inter_threads={} decode_mode={} throughput={:.2f} quick_probe_rejected={} "
            "decode_failures={} locked={} next_batch_size={} next_decode_threads={} next_max_queue_size={}",
            LogSafe(path.string()), pipe.batchSize, pipe.decodeThreads, pipe.maxQueueSize,
            pipe.intraOpThreads, pipe.interOpThreads, pipe.decodeMode == 1 ? "fast" : "quality", p.throughput,
            p.quick_probe_rejected, p.decode_failures, p.locked ? 1 : 0, p.next_batch_size,
            p.next_decode_threads, p.next_max_queue_size);
}

void SaveRuntimeTuningProfile(const CliOptions& options, const PipelineOptions& used,
                              const RuntimeTuningRunSummary& summary, std::uint64_t imageCount) {
    if (options.mode != "similar" || options.model_path.empty() || summary.processed == 0)
        return;
    // Runs with fewer than 500 processed images are too short to measure and leave the file
    // unchanged.
    if (summary.processed < kMinProcessedToSave) {
        LogLine(spdlog::level::info, "[Perf][runtime_tune] skip saving profile because processed={} < {}",
                summary.processed, kMinProcessedToSave);
        return;
    }
    const std::string key = BuildRuntimeTuningKey(options, used, imageCount);
    const auto path = RuntimeTuningProfilePath(options, key);
    const std::uint64_t busyUs = summary.reader_us + summary.decode_us + summary.preprocess_us +
                                 summary.infer_us + summary.feature_write_us;
    // Throughput is images per second of summed stage time, not wall time. For example, 1000
    // images over 4,000,000 us of busy time gives 250.
    const double t =
        busyUs > 0 ? static_cast<double>(summary.processed) / (static_cast<double>(busyUs) / 1e6) : 0.0;

    RuntimeTuningProfile p;
    p.key = key;
    p.batch_size = used.batchSize;
    p.decode_threads = used.decodeThreads;
    p.max_queue_size = used.maxQueueSize;
    p.intra_threads = used.intraOpThreads;
    p.inter_threads = used.interOpThreads;
    p.decode_mode = used.decodeMode == 1 ? "fast" : "quality";
    p.throughput = t;
    p.quick_probe_rejected = summary.quick_probe_rejected;
    p.decode_failures = summary.decode_failures;

    RuntimeTuningProfile q;
    const bool hasQ = ReadRuntimeTuningProfile(path, key, &q);

    if (summary.reader_bytes != 0 && summary.reader_us > 0) {
        const double readRate =
            static_cast<double>(summary.reader_bytes) / (static_cast<double>(summary.reader_us) / 1e6);
        // A run counts as warm if it read at 350 MiB/s or more, or beat the stored throughput by
        // more than 1.8x. Saving such a run would record a rate later cold runs cannot reach, so
        // it is skipped.
        const bool warm = readRate >= kWarmCacheBytesPerSecond ||
                          (hasQ && q.throughput > 0 && t > kWarmCacheJump * q.throughput);
        if (warm) {
            LogLine(spdlog::level::info,
                    "[Perf][runtime_tune] skip saving profile because runtime looks warm-cached file={} "
                    "processed={} "
                    "reader_bytes={} reader_us={}",
                    LogSafe(path.string()), summary.processed, summary.reader_bytes, summary.reader_us);
            return;
        }
    }

    const bool ssd = used.storageClass == kSsdClass;
    if (hasQ) {
        if (q.throughput > 0)
            p.throughput = kNewWeight * t + (1.0 - kNewWeight) * q.throughput;
        p.quick_probe_rejected = std::max(p.quick_probe_rejected, q.quick_probe_rejected);
        p.decode_failures = std::max(p.decode_failures, q.decode_failures);
        if (!ssd) {
            // Off SSD, sizes only shrink across saves, keeping the smaller of the old and new
            // values.
            p.batch_size = std::min(p.batch_size, q.batch_size);
            p.decode_threads = std::min(p.decode_threads, q.decode_threads);
            p.max_queue_size = std::min(p.max_queue_size, q.max_queue_size);
        } else if (q.throughput * kStableMargin >= t) {
            p.batch_size = q.batch_size;
            p.decode_threads = q.decode_threads;
            p.max_queue_size = q.max_queue_size;
            p.intra_threads = q.intra_threads;
            p.inter_threads = q.inter_threads;
            p.decode_mode = q.decode_mode;
        }
    }

    std::int32_t nextDecode = used.decodeThreads;
    std::int32_t nextBatch = used.batchSize;
    std::int32_t nextQueue = used.maxQueueSize;
    // On SSD, while fewer than five trials have run and the profile is unlocked, one knob is
    // stepped per save, starting from the sizes used rather than the merged ones. The batch size
    // grows first, then decode threads. The queue is raised to at least the batch size. In every
    // other case the proposal repeats the sizes used.
    if (ssd && (!hasQ || (!q.locked && q.trial_count < kMaxTrials))) {
        if (used.useGpu) {
            if (used.batchSize < 128) {
                // For example, a GPU batch of 64 with a queue of 32 proposes batch 108 and queue
                // 108. From 108 to 127 it proposes 128.
                nextBatch = used.batchSize < 108 ? 108 : 128;
                nextQueue = std::max(used.maxQueueSize, nextBatch);
            } else if (used.decodeThreads < 16) {
                nextDecode = std::min(used.decodeThreads + 2, 16);
            }
        } else {
            if (used.batchSize < 24) {
                // For example, a CPU batch of 22 proposes 24, the cap.
                nextBatch = std::min(used.batchSize + 4, 24);
                nextQueue = std::max(used.maxQueueSize, nextBatch);
            } else if (used.decodeThreads < 12) {
                nextDecode = std::min(used.decodeThreads + 2, 12);
            }
        }
    }
    p.next_batch_size = nextBatch;
    p.next_decode_threads = nextDecode;
    p.next_max_queue_size = nextQueue;

    p.trial_count = hasQ ? q.trial_count + 1 : 1;
    // stable_count grows by one per stable save and resets to 0 after any improvement or when
    // there is no usable previous throughput.
    p.stable_count = (hasQ && q.throughput > 0 && q.throughput * kStableMargin >= t) ? q.stable_count + 1 : 0;
    // locked is recomputed on every save from the counters: five trials, or two stable saves in a
    // row. A locked profile makes Load use the settled sizes.
    p.locked = p.trial_count >= kMaxTrials || p.stable_count >= kStableSavesToLock;
    p.adaptive_version = 1;

    if (WriteRuntimeTuningProfile(path, p)) {
        LogLine(spdlog::level::info,
                "[Perf][runtime_tune] saved profile file={} processed={} profile_file_count={} "
                "throughput={:.2f} "
                "batch_size={} decode_threads={} max_queue_size={} decode_mode={} quick_probe_rejected={} "
                "decode_failures={} trial_count={} stable_count={} locked={} next_batch_size={} "
                "next_decode_threads={} next_max_queue_size={}",
                LogSafe(path.string()), summary.processed, imageCount, t, p.batch_size, p.decode_threads,
                p.max_queue_size, p.decode_mode, p.quick_probe_rejected, p.decode_failures, p.trial_count,
                p.stable_count, p.locked ? 1 : 0, p.next_batch_size, p.next_decode_threads,
                p.next_max_queue_size);
    } else
        LogLine(spdlog::level::warn, "[Perf][runtime_tune] failed to save profile file={}",
                LogSafe(path.string()));
}

}  // namespace DP
