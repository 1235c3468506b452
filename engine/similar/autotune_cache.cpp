/*
 * Keeps the autotuning sample and the three tuning result caches as small name=value text files in
 * the run's cache folder. PrepareAutotuneSample reuses a saved sample whose key matches the root
 * and file count; otherwise it picks an evenly spread one with PickAutotuneSample and writes it
 * back. The three cache readers share ReadCache, which fills the caller's record only once the
 * whole file has parsed and its key matches, so a miss leaves the record's defaults untouched.
 * Writers replace each file whole, and keys from BuildAutotuneCacheKey tie a cached result to
 * model, thread count, decoder, decode mode and storage kind.
 */
#include "similar/autotune_cache.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "similar/runtime_tuning_profile.h"
#include "similar/tuning_files.h"

namespace DP {
namespace {

// At or below this many files no sample is taken at all, and PrepareAutotuneSample returns an
// empty list.
constexpr std::size_t kMinItemsToSample = 1000;
// Upper bound on sampled images; PrepareAutotuneSample only picks when n exceeds 1000, so min(n,
// 96) is always 96 there.
constexpr std::size_t kSampleSize = 96;

using Values = std::map<std::string, std::string>;

// Binds a name in the file to the record member that receives its value; ReadCache writes through
// the pointer only when the whole read succeeds.
struct IntField {
    const char* name;
    std::int32_t* field;
};

// Fills the key, the int fields (raised to at least 1) and the throughput; false (with a warning) when a
// number is malformed, false without a log when the file is missing or its key differs.
bool ReadCache(const std::filesystem::path& path, const std::string& expectedKey, std::string& key,
               std::initializer_list<IntField> ints, double& throughput) {
    const auto values = tuning::ReadNameValueFile(path);
    if (!values)
        return false;
    std::string readKey;
    if (auto it = values->find("key"); it != values->end())
        readKey = it->second;
    // Parsed values are staged here and copied out only after every check passes, so a failed read
    // never leaves a half-filled record. The map compares name pointers, which matches because
    // lookups use the same IntField entries.
    std::map<const char*, std::int32_t> parsed;
    double readThroughput = throughput;
    for (const auto& f : ints) {
        auto it = values->find(f.name);
        // A missing field is not an error; the record keeps its default for it.
        if (it == values->end())
            continue;
        const auto v = tuning::ParseInt32(it->second);
        if (!v) {
            LogLine(spdlog::level::warn, "[Perf][tune_cache] ignore malformed cache file={} field={}",
                    LogSafe(path.string()), f.name);
            return false;
        }
        // Values below 1 are raised to 1, so batch_size=0 or batch_size=-4 both read as 1.
        parsed[f.name] = std::max(*v, 1);
    }
    if (auto it = values->find("throughput"); it != values->end()) {
        const auto v = tuning::ParseDouble(it->second);
        if (!v) {
            LogLine(spdlog::level::warn, "[Perf][tune_cache] ignore malformed cache file={} field=throughput",
                    LogSafe(path.string()));
            return false;
        }
        readThroughput = *v;
    }
    // The key is compared only after parsing, so a malformed file is reported as a warning even
    // when its key is stale.
    if (readKey != expectedKey)
        return false;
    key = readKey;
    for (const auto& f : ints)
        if (auto it = parsed.find(f.name); it != parsed.end())
            *f.field = it->second;
    throughput = readThroughput;
    return true;
}

}  // namespace

// Every part is compared as one string, so any difference, such as hw=8 against hw=16 or another
// storage word, makes the stored key differ and the file a miss; changing the leading tag misses
// every existing file.
std::string BuildAutotuneCacheKey(const std::string& modelPath, std::uint32_t hardwareThreads,
                                  const std::string& decoder, const std::string& decodeMode,
                                  const std::string& storageWord) {
    return fmt::format("v3|model={}|hw={}|decoder={}|decode_mode={}|storage={}",
                       NormalizeTuningPathText(modelPath), hardwareThreads, decoder, decodeMode, storageWord);
}

// The sample is tied to the normalized root and the file count only: adding or removing a file
// forces a fresh pick, while swapping files at the same count keeps the saved key.
std::string BuildAutotuneSampleKey(const std::string& root, std::uint64_t itemCount) {
    return fmt::format("v1|root={}|files={}", NormalizeTuningPathText(root), itemCount);
}

// Takes index floor(i * n / k) for i = 0..k-1. Example: n = 10, k = 4 gives step 2.5 and indices
// 0, 2, 5, 7.
std::vector<FileEntry> PickAutotuneSample(const std::vector<FileEntry>& items, std::size_t k) {
    const std::size_t n = items.size();
    if (n <= k || k == 0)
        return items;
    std::vector<FileEntry> picked;
    picked.reserve(k);
    const double step = static_cast<double>(n) / static_cast<double>(k);
    // n is never a valid index, so the first pick is never taken for a repeat.
    std::size_t last = n;  // no index taken yet
    for (std::size_t i = 0; i < k; ++i) {
        // Clamped to n - 1 so that rounding in i * step can never index past the end.
        const std::size_t index =
            std::min(static_cast<std::size_t>(std::floor(static_cast<double>(i) * step)), n - 1);
        if (index == last)
            continue;  // indices never decrease, so a repeat is always the previous one
        picked.push_back(items[index]);
        last = index;
    }
    return picked;
}

bool ReadAutotuneSample(const std::filesystem::path& path, const std::string& expectedKey,
                        const std::vector<FileEntry>& items, std::vector<FileEntry>* sample) {
    if (!sample)
        return false;
    std::ifstream in(path);
    if (!in.is_open())
        return false;
    std::string key;
    std::vector<std::string> paths;
    std::string line;
    // Lines without '=' are skipped; a repeated key line keeps the last value, and paths keep
    // their file order.
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (line.empty() || eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        if (name == "key")
            key = line.substr(eq + 1);
        else if (name == "path")
            paths.push_back(line.substr(eq + 1));
    }
    if (key != expectedKey || paths.empty())
        return false;
    // Saved paths are matched against the current listing by exact string, so files that have
    // vanished since the save drop out silently; a path listed twice maps to its first entry.
    std::unordered_map<std::string, const FileEntry*> byPath;
    for (const auto& item : items)
        byPath.emplace(item.path.string(), &item);
    std::vector<FileEntry> result;
    for (const auto& p : paths)
        if (auto it = byPath.find(p); it != byPath.end())
            result.push_back(*it->second);
    // A sample whose paths have all vanished counts as a miss, so the caller picks afresh.
    if (result.empty())
        return false;
    *sample = std::move(result);
    return true;
}

// Writes the layout ReadAutotuneSample parses: one key line, then one path line per sampled item
// in sample order.
bool WriteAutotuneSample(const std::filesystem::path& path, const std::string& key,
                         const std::vector<FileEntry>& sample) {
    std::string content = "key=" + key + "\n";
    for (const auto& item : sample)
        content += "path=" + item.path.string() + "\n";
    return tuning::ReplaceFileWhole(path, content);
}

std::vector<FileEntry> PrepareAutotuneSample(const CliOptions& options, const std::vector<FileEntry>& items) {
    const std::size_t n = items.size();
    if (n <= kMinItemsToSample) {
        LogLine(spdlog::level::info, "[Perf][tune_sample] skip sampling because files={} <= {}", n,
                kMinItemsToSample);
        return {};
    }
    // One sample file per cache folder under a fixed name; a different root or file count
    // overwrites it on the next pick.
    const auto path = std::filesystem::path(options.cache_dir) / kAutotuneSampleFileName;
    const std::string key = BuildAutotuneSampleKey(options.root, n);
    std::vector<FileEntry> sample;
    if (ReadAutotuneSample(path, key, items, &sample)) {
        LogLine(spdlog::level::info, "[Perf][tune_sample] reuse saved sample file={} size={}",
                LogSafe(path.string()), sample.size());
        return sample;
    }
    // A failed save is only logged: the fresh sample is still returned, and the next run picks
    // again.
    sample = PickAutotuneSample(items, std::min(n, kSampleSize));
    if (!sample.empty()) {
        if (!WriteAutotuneSample(path, key, sample)) {
            LogLine(spdlog::level::warn, "[Perf][tune_sample] failed to save sample file={}",
                    LogSafe(path.string()));
        } else {
            LogLine(spdlog::level::info, "[Perf][tune_sample] saved sample file={} size={}",
                    LogSafe(path.string()), sample.size());
        }
    }
    return sample;
}

// r starts from the struct defaults, so a file with a matching key but no batch_size line still
// succeeds with batch size 32.
bool ReadGpuBatchCache(const std::filesystem::path& path, const std::string& expectedKey,
                       GpuBatchCacheRecord* out) {
    if (!out)
        return false;
    GpuBatchCacheRecord r;
    if (!ReadCache(path, expectedKey, r.key, {{"batch_size", &r.batch_size}}, r.throughput))
        return false;
    *out = r;
    return true;
}

// As for the batch cache: without a decode_threads line a matching file yields the default of 8.
bool ReadDecodeThreadsCache(const std::filesystem::path& path, const std::string& expectedKey,
                            DecodeThreadsCacheRecord* out) {
    if (!out)
        return false;
    DecodeThreadsCacheRecord r;
    if (!ReadCache(path, expectedKey, r.key, {{"decode_threads", &r.decode_threads}}, r.throughput))
        return false;
    *out = r;
    return true;
}

// All four int fields are optional in the file; missing ones keep the defaults 16, 6, 8 and 1.
bool ReadCpuExecCache(const std::filesystem::path& path, const std::string& expectedKey,
                      CpuExecCacheRecord* out) {
    if (!out)
        return false;
    CpuExecCacheRecord r;
    if (!ReadCache(path, expectedKey, r.key,
                   {{"batch_size", &r.batch_size},
                    {"decode_threads", &r.decode_threads},
                    {"intra_threads", &r.intra_threads},
                    {"inter_threads", &r.inter_threads}},
                   r.throughput))
        return false;
    *out = r;
    return true;
}

// Writes exactly the names ReadCache looks up; the file is reused only when the key equals the one
// BuildAutotuneCacheKey gives on the next run.
bool WriteGpuBatchCache(const std::filesystem::path& path, const GpuBatchCacheRecord& r) {
    return tuning::ReplaceFileWhole(path, fmt::format("key={}\nbatch_size={}\nthroughput={}\n", r.key,
                                                      r.batch_size, tuning::FormatDouble(r.throughput)));
}

bool WriteDecodeThreadsCache(const std::filesystem::path& path, const DecodeThreadsCacheRecord& r) {
    return tuning::ReplaceFileWhole(path, fmt::format("key={}\ndecode_threads={}\nthroughput={}\n", r.key,
                                                      r.decode_threads, tuning::FormatDouble(r.throughput)));
}

bool WriteCpuExecCache(const std::filesystem::path& path, const CpuExecCacheRecord& r) {
    return tuning::ReplaceFileWhole(
        path,
        fmt::format(
            "key={}\nbatch_size={}\ndecode_threads={}\nintra_threads={}\ninter_threads={}\nthroughput={}\n",
            r.key, r.batch_size, r.decode_threads, r.intra_threads, r.inter_threads,
            tuning::FormatDouble(r.throughput)));
}

}  // namespace DP
