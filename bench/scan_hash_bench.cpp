// Scan and hash benchmark: generates a deterministic tree (realistic size mix, 20 % duplicates, many
// same-size non-duplicates, large near-twins that agree at the sample offsets), then for every storage
// profile forced through DP_BASELINE_ENABLE / DP_BASELINE_STORAGE enumerates it with the local file scanner
// and hashes the candidates with the run configuration's thread counts. Prints enumeration files/s and
// hashing MB/s (candidate bytes per second) and checks the duplicate sets against the generated truth.
// The page cache is warm after the first walk; the figures are CPU and system-call bound.
//
//   bench_scan_hash_bench [--files N] [--dir DIR] [--keep]
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/scans_progress.h"
#include "run/run_configuration.h"
#include "run/run_records.h"
#include "scan/file_hasher.h"
#include "scan/local_file_scanner.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    std::size_t files = 100000;
    fs::path dir = fs::temp_directory_path() / "dp-scanhashbench";
    bool keep = false;
};

// Each file draws its extension uniformly from these eight with rng() % 8. A copy later swaps in
// its original's extension, so a duplicate pair can differ in name but never in extension.
constexpr const char* kExtensions[] = {"jpg", "png", "txt", "pdf", "mp3", "mp4", "bin", "docx"};
// Folder index is i / 50, and folders are spread over 40 parent "g" directories by folder % 40.
// For example, file 2,075 lands in folder 41, written as tree/g1/f41/file2075.<ext>.
constexpr std::size_t kFilesPerFolder = 50;
constexpr double kDuplicateShare = 0.20;
constexpr double kCommonSizeShare = 0.40;  // non-duplicates drawn from a few shared sizes
constexpr double kNearTwinShare = 0.30;    // large non-duplicates that copy another except mid-file

// Plan of one generated file. size, seed and flipAt fully determine its bytes through Content.
// contentId is what the truth count groups on.
struct FileSpec {
    fs::path path;
    std::uint64_t size = 0;
    std::uint64_t seed = 0;     // content identity
    std::int64_t flipAt = -1;   // near twin: one byte changed here
    std::size_t contentId = 0;  // equal ids = equal bytes
};

// Fills the buffer with one 64-bit mt19937_64 draw per 8 bytes, then one draw per leftover tail
// byte. For size 20, two words cover bytes 0..15, then 20 & ~7 = 16 starts the tail loop for bytes
// 16..19. Equal size and seed therefore give equal bytes; a non-negative flipAt XORs that one byte
// with 0x5A and must be below size.
std::string Content(std::uint64_t size, std::uint64_t seed, std::int64_t flipAt) {
    std::mt19937_64 rng(seed);
    std::string s(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    for (std::size_t i = size & ~std::uint64_t{7}; i < size; ++i)
        s[i] = static_cast<char>(rng());
    if (flipAt >= 0)
        s[static_cast<std::size_t>(flipAt)] ^= 0x5A;
    return s;
}

std::uint64_t DrawSize(std::mt19937_64& rng) {
    const double r = std::uniform_real_distribution<double>(0, 1)(rng);
    if (r < 0.75)
        return std::uniform_int_distribution<std::uint64_t>(256, 16 << 10)(rng);
    if (r < 0.97)
        return std::uniform_int_distribution<std::uint64_t>(16 << 10, 128 << 10)(rng);
    if (r < 0.99)
        return std::uniform_int_distribution<std::uint64_t>(128 << 10, 1 << 20)(rng);
    return std::uniform_int_distribution<std::uint64_t>(1 << 20, 4 << 20)(rng);
}

// The fixed seed makes the same --files value plan the same tree each run, which lets main reuse a
// tree on disk. The 300 shared sizes are drawn first so that many non-duplicates collide on size.
std::vector<FileSpec> PlanTree(const Options& options) {
    std::mt19937_64 rng(20261212);
    std::vector<std::uint64_t> commonSizes;
    for (int i = 0; i < 300; ++i)
        commonSizes.push_back(DrawSize(rng));
    std::vector<FileSpec> specs;
    specs.reserve(options.files);
    std::size_t nextContent = 0;
    // specs.size() equals i at the top of each pass. A near-twin pair pushes two entries and skips
    // one index, so the plan can hold one more entry than options.files when the pair starts at
    // the last index.
    for (std::size_t i = 0; i < options.files; ++i) {
        FileSpec spec;
        const std::size_t folder = i / kFilesPerFolder;
        const std::string ext = kExtensions[rng() % std::size(kExtensions)];
        spec.path = options.dir / "tree" / ("g" + std::to_string(folder % 40)) /
                    ("f" + std::to_string(folder)) / ("file" + std::to_string(i) + "." + ext);
        const double r = std::uniform_real_distribution<double>(0, 1)(rng);
        // The i > 10 guard means at least 11 specs already exist, so the modulo below never
        // divides by zero.
        if (i > 10 && r < kDuplicateShare) {
            // A copy of an earlier file, under this name but with the original's extension.
            const FileSpec& original = specs[rng() % specs.size()];
            spec.size = original.size;
            spec.seed = original.seed;
            spec.flipAt = original.flipAt;
            spec.contentId = original.contentId;
            spec.path.replace_extension(original.path.extension());
        } else {
            // Here r is at least 0.20, except for the first eleven files. Draws below 0.60 take
            // one of the 300 shared sizes, so roughly 40 % of all files share a size with
            // unrelated content.
            spec.size = r < kDuplicateShare + kCommonSizeShare ? commonSizes[rng() % commonSizes.size()]
                                                               : DrawSize(rng);
            spec.seed = rng();
            spec.contentId = nextContent++;
            // Only files larger than twice kWholeHashMaxBytes, past the first eleven, become near
            // twins, and then with a 30 % chance.
            if (spec.size > DP::kWholeHashMaxBytes * 2 && i > 10 &&
                std::uniform_real_distribution<double>(0, 1)(rng) < kNearTwinShare) {
                // Same bytes as a fresh seed's file except one byte between the samples.
                spec.flipAt = static_cast<std::int64_t>(spec.size / 4);
                // The twin keeps the same size and seed but no flip and a new contentId, so the
                // pair agrees everywhere except one byte. It sits in the same folder as "twin<i>"
                // with the same extension, and takes up index i + 1.
                FileSpec twin = spec;
                twin.flipAt = -1;
                twin.contentId = nextContent++;
                twin.path = spec.path;
                twin.path.replace_filename("twin" + std::to_string(i) + spec.path.extension().string());
                specs.push_back(spec);
                specs.push_back(twin);
                ++i;
                continue;
            }
        }
        specs.push_back(spec);
    }
    return specs;
}

// Uses max(2, core count) threads, each writing indices t, t + threads, and so on, so no two
// threads touch the same spec. Directory creation errors are swallowed because several threads
// create the same folders. A file whose fopen fails is not written and nothing is reported.
void WriteTree(const std::vector<FileSpec>& specs) {
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (std::size_t i = t; i < specs.size(); i += threads) {
                std::error_code ec;
                fs::create_directories(specs[i].path.parent_path(), ec);
                const std::string bytes = Content(specs[i].size, specs[i].seed, specs[i].flipAt);
                if (FILE* f = std::fopen(specs[i].path.c_str(), "wb")) {
                    std::fwrite(bytes.data(), 1, bytes.size(), f);
                    std::fclose(f);
                }
            }
        });
    for (auto& th : pool)
        th.join();
}

// Number of files that have at least one byte-identical companion.
std::size_t ExpectedDuplicateFiles(const std::vector<FileSpec>& specs) {
    // Counts files per contentId and sums only the counts of ids seen at least twice. For example,
    // id counts {3, 1, 2} give 5.
    std::unordered_map<std::size_t, std::size_t> counts;
    for (const auto& s : specs)
        ++counts[s.contentId];
    std::size_t n = 0;
    for (const auto& [id, c] : counts)
        if (c >= 2)
            n += c;
    return n;
}

// Same rule as the truth count, applied to the scanner's hashes; files left without a hash never
// count. For the check to pass, near twins must hash apart and same-size files must not group.
std::size_t FilesInHashGroups(const std::vector<DP::ScannedFile>& files) {
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& f : files)
        if (!f.hash.empty())
            ++counts[std::string(f.hash)];
    std::size_t n = 0;
    for (const auto& [h, c] : counts)
        if (c >= 2)
            n += c;
    return n;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Later flags override earlier ones. A value flag in last position falls into the else branch and
// fails. from_chars accepts a leading number, so "12x" reads as 12.
bool ParseArgs(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc) {
            const char* text = argv[++i];
            if (std::from_chars(text, text + std::strlen(text), options.files).ec != std::errc())
                return false;
        } else if (arg == "--dir" && i + 1 < argc) {
            options.dir = argv[++i];
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArgs(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--files N] [--dir DIR] [--keep]\n", argv[0]);
        return 2;
    }
    // The plan is rebuilt every run, even when the tree exists, because the totals and the
    // duplicate truth come from it.
    const std::vector<FileSpec> specs = PlanTree(options);
    std::uint64_t totalBytes = 0;
    for (const auto& s : specs)
        totalBytes += s.size;
    // The marker name carries the spec count, so changing --files normally forces a rebuild. The
    // marker is written only after WriteTree, so an interrupted generation is redone next time.
    const fs::path marker = options.dir / (".generated-" + std::to_string(specs.size()));
    if (!fs::exists(marker)) {
        std::error_code ec;
        // Deletes the whole --dir, not only the tree.
        fs::remove_all(options.dir, ec);
        const auto start = std::chrono::steady_clock::now();
        WriteTree(specs);
        std::FILE* m = std::fopen(marker.c_str(), "wb");
        if (m)
            std::fclose(m);
        std::printf("generated %zu files, %.1f MB in %.1f s\n", specs.size(), totalBytes / 1e6,
                    Seconds(start));
    }
    const std::size_t expectedDuplicates = ExpectedDuplicateFiles(specs);
    std::printf("tree: %s  files=%zu  bytes=%.1f MB  files_with_identical_copy=%zu\n", options.dir.c_str(),
                specs.size(), totalBytes / 1e6, expectedDuplicates);

    {  // warm the page cache and the directory cache
        // One scan and hash pass whose results are discarded, so every profile below is measured
        // against the same warm caches.
        std::vector<DP::ScannedFile> warm;
        DP::RunLocalFileScan((options.dir / "tree").string(), 1, DP::CommonUnit::StorageProfile::Ssd, 8,
                             nullptr, warm, {}, nullptr, nullptr);
        DP::FileHashState state;
        DP::HashCandidateFiles(state, 8, DP::CommonUnit::StorageProfile::Ssd, nullptr, warm,
                               DP::SelectHashCandidates(warm, nullptr));
    }

    std::printf("%-10s %7s %7s %10s %12s %10s %10s %10s %8s %s\n", "profile", "scan_th", "hash_th", "files",
                "enum_files/s", "cand", "cand_MB", "hash_MB/s", "hash_s", "check");
    bool allOk = true;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The configuration is rebuilt for each word after the environment is set, so scan_threads,
    // hash_threads and the profile follow that word.
    for (const char* word : {"ssd", "hdd", "removable", "network", "unknown"}) {
        ::setenv("DP_BASELINE_ENABLE", "1", 1);
        ::setenv("DP_BASELINE_STORAGE", word, 1);
        DP::CliOptions cli;
        cli.mode = "duplicate";
        cli.root = (options.dir / "tree").string();
        const RunPerformanceConfig config = DP::BuildRunPerformanceConfig(cores, cli);
        const auto profile = static_cast<DP::CommonUnit::StorageProfile>(config.storage_profile);

        std::vector<DP::ScannedFile> files;
        // Zeroed counters the scan fills; they are not printed.
        std::uint64_t summary[DP::kScanSummaryCounterCount] = {};
        auto start = std::chrono::steady_clock::now();
        DP::RunLocalFileScan(cli.root, 1, profile, config.scan_threads, nullptr, files, {}, nullptr, summary);
        const double scanSeconds = Seconds(start);

        // Hash time also covers candidate selection and summing candidate bytes.
        start = std::chrono::steady_clock::now();
        const std::vector<std::size_t> candidates = DP::SelectHashCandidates(files, nullptr);
        std::uint64_t candidateBytes = 0;
        for (std::size_t i : candidates)
            candidateBytes += files[i].size;
        DP::FileHashState state;
        DP::HashCandidateFiles(state, config.hash_threads, profile, nullptr, files, candidates);
        const double hashSeconds = Seconds(start);

        const std::size_t grouped = FilesInHashGroups(files);
        // A profile passes only if the scan saw every planned file and the grouped count matches
        // the truth.
        const bool ok = grouped == expectedDuplicates && files.size() == specs.size();
        allOk = allOk && ok;
        // The temporary "MISMATCH" string lives until the end of the full expression, so its c_str
        // stays valid for printf.
        std::printf("%-10s %7d %7d %10zu %12.0f %10zu %10.1f %10.1f %8.2f %s\n", word, config.scan_threads,
                    config.hash_threads, files.size(), files.size() / scanSeconds, candidates.size(),
                    candidateBytes / 1e6, candidateBytes / 1e6 / hashSeconds, hashSeconds,
                    ok ? "ok" : ("MISMATCH grouped=" + std::to_string(grouped)).c_str());
    }
    if (!options.keep) {
        std::error_code ec;
        fs::remove_all(options.dir, ec);
    }
    // Exit status is 1 if any profile failed its check.
    return allOk ? 0 : 1;
}
