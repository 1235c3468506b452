// Similarity grouping benchmark: planted clusters of unit vectors grouped with HNSW and with the exact
// inner-product range search, at 10k and 50k vectors by default. Prints wall time, vectors per second, the
// group count and whether both searches found the same groups.
//
//   bench_similarity_grouping_bench [--sizes 10000,50000] [--dim 128] [--cluster 5] [--threads N]
#include <omp.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "similar/similarity_grouping.h"

namespace {

// Each entry of sizes is a separate run with freshly generated records; dim and cluster apply to
// every run.
struct Options {
    std::vector<std::size_t> sizes = {10000, 50000};
    std::size_t dim = 128;
    std::size_t cluster = 5;
    int threads = 0;  // 0: OpenMP's default
};

using GroupSet = std::set<std::set<std::string>>;

// Every block of `cluster` consecutive records shares one random unit centre. Each record is that
// centre plus Gaussian noise of 0.02 per coordinate, normalised again. The fixed seed repeats the
// same data on every run. When n is not a multiple of cluster, the last block is smaller: n=12
// with cluster 5 gives blocks of 5, 5 and 2.
std::vector<ImageEmbeddingRecord> PlantedClusters(std::size_t n, std::size_t dim, std::size_t cluster) {
    std::mt19937 rng(20261212);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const auto normalise = [](std::vector<float>& v) {
        float norm = 0.0f;
        for (float x : v)
            norm += x * x;
        norm = std::sqrt(norm);
        for (float& x : v)
            x /= norm;
    };
    std::vector<ImageEmbeddingRecord> records;
    records.reserve(n);
    std::vector<float> centre(dim);
    for (std::size_t i = 0; i < n; ++i) {
        // A new centre is drawn only at the start of each block; the next cluster-1 records reuse
        // it.
        if (i % cluster == 0) {
            for (float& x : centre)
                x = normal(rng);
            normalise(centre);
        }
        ImageEmbeddingRecord record;
        char name[64];
        // The block index is zero-padded to seven digits and the member index follows, so every
        // path is distinct. AsSet relies on this to tell records apart by path.
        std::snprintf(name, sizeof name, "/bench/c%07zu/m%zu.jpg", i / cluster, i % cluster);
        record.path = name;
        record.detailScore = 0.3f;
        record.embedding = centre;
        for (float& x : record.embedding)
            x += 0.02f * normal(rng);
        normalise(record.embedding);
        records.push_back(std::move(record));
    }
    return records;
}

// Turns each group into a set of paths and collects those into a set of sets. Two results then
// compare equal whatever order the groups, or the files inside them, come out in.
GroupSet AsSet(const std::vector<SimilarImageGroup>& groups) {
    GroupSet set;
    for (const SimilarImageGroup& group : groups) {
        std::set<std::string> paths;
        for (const DPFileRecord& file : group.files)
            paths.insert(file.path);
        set.insert(std::move(paths));
    }
    return set;
}

// Accepts comma-separated positive integers: "10000,50000" gives {10000, 50000}. A zero, a
// non-number or an empty text returns false. A single trailing comma is accepted: "10," gives
// {10}.
bool ParseSizes(const char* text, std::vector<std::size_t>* sizes) {
    sizes->clear();
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end) {
        std::size_t value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc() || value == 0)
            return false;
        sizes->push_back(value);
        p = next < end && *next == ',' ? next + 1 : next;
        // After "10x" the parse stops at 'x'. That is not a comma, so p stays equal to next while
        // input remains, and the whole argument is rejected.
        if (next == p && p < end)
            return false;
    }
    return !sizes->empty();
}

}  // namespace

int main(int argc, char* argv[]) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    // Flags are read in flag/value pairs, so a final flag without a value is ignored. A --sizes
    // value that fails to parse falls through to the usage message.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--sizes" && ParseSizes(argv[i + 1], &options.sizes))
            continue;
        if (flag == "--dim")
            options.dim = std::strtoul(argv[i + 1], nullptr, 10);
        else if (flag == "--cluster")
            options.cluster = std::max<std::size_t>(1, std::strtoul(argv[i + 1], nullptr, 10));
        else if (flag == "--threads")
            options.threads = std::atoi(argv[i + 1]);
        else {
            std::fprintf(stderr, "usage: %s [--sizes 10000,50000] [--dim 128] [--cluster 5] [--threads N]\n",
                         argv[0]);
            return 2;
        }
    }
    // Zero or a negative count leaves OpenMP's own thread count in place.
    if (options.threads > 0)
        omp_set_num_threads(options.threads);
    std::printf("similarity grouping: dim=%zu cluster=%zu openmp_threads=%d threshold=0.8 group_mode=1\n",
                options.dim, options.cluster, omp_get_max_threads());
    std::printf("%10s %8s %10s %14s %8s\n", "vectors", "search", "seconds", "vectors/s", "groups");
    for (std::size_t n : options.sizes) {
        const std::vector<ImageEmbeddingRecord> records = PlantedClusters(n, options.dim, options.cluster);
        RuntimeConfig config;
        GroupSet results[2];
        double seconds[2] = {0, 0};
        // Index 0 is printed as hnsw and index 1 as exact; both the results and the timings are
        // stored under these indices.
        for (int algorithm : {0, 1}) {
            const auto start = std::chrono::steady_clock::now();
            const auto groups = SimilarImageGrouping(algorithm).BuildGroups(records, config, 0.8f, {});
            seconds[algorithm] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            results[algorithm] = AsSet(groups);
            std::printf("%10zu %8s %10.3f %14.0f %8zu\n", n, algorithm == 1 ? "exact" : "hnsw",
                        seconds[algorithm], static_cast<double>(n) / seconds[algorithm], groups.size());
        }
        // Different groups are only reported; the exit status stays 0.
        const bool agree = results[0] == results[1];
        // A ratio below 1 means HNSW was faster than the exact search.
        std::printf("%10zu hnsw/exact time ratio %.3f, same groups: %s\n", n, seconds[0] / seconds[1],
                    agree ? "yes" : "no (HNSW is approximate)");
    }
    return 0;
}
