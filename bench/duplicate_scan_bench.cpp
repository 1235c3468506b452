// Duplicate-scan benchmark: generates a deterministic tree, runs our command-line runner and the peer tools
// jdupes and rmlint on it with a warm cache, checks our duplicate sets against a byte-exact reference and
// prints wall time, peak memory and our ratio to each peer.
//
//   bench_duplicate_scan_bench [--files N] [--dir DIR] [--runner PATH] [--storage WORD] [--keep]
//
// Virtual disks often report themselves as rotational; --storage (default "ssd") forces our runner's storage
// profile through DP_BASELINE_STORAGE so that the comparison is made at the sizes meant for the real medium.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xxhash.h>

#include "peer_tools.h"
#include "platform/user_folders.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Options {
    std::size_t files = 100000;
    fs::path dir = fs::temp_directory_path() / "dp-dupbench";
    fs::path runner;
    std::string storage = "ssd";
    bool keep = false;
};

struct ToolRun {
    std::string name;
    bench::ToolRun run;
};

using Group = std::vector<std::string>;

std::string Content(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string s(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    for (std::size_t i = size & ~std::size_t{7}; i < size; ++i)
        s[i] = static_cast<char>(rng());
    return s;
}

void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t PickSize(std::mt19937_64& rng) {
    const auto roll = rng() % 100;
    if (roll < 80)
        return 100 + rng() % (16 * 1024);
    if (roll < 99)
        return 16 * 1024 + rng() % (112 * 1024);
    return 256 * 1024 + rng() % (4 * 1024 * 1024);
}

// ~N files in folders of 100: 20 % copies of earlier files, 10 % same size as another file but different
// (half of those differ only away from the start, middle and end), and a few copied folders.
void GenerateTree(const Options& opt) {
    std::mt19937_64 rng(20261212);
    struct Made {
        std::size_t size;
        std::uint64_t seed;
    };
    std::vector<Made> made;
    made.reserve(opt.files);
    const std::size_t folderCopies = 20;
    const std::size_t perFolder = 100;
    for (std::size_t i = 0; i < opt.files - folderCopies * 10; ++i) {
        const fs::path p =
            opt.dir / ("d" + std::to_string(i / perFolder)) / ("f" + std::to_string(i) + ".bin");
        const auto roll = rng() % 100;
        Made m{PickSize(rng), rng()};
        if (roll < 20 && !made.empty()) {
            m = made[rng() % made.size()];
            Write(p, Content(m.size, m.seed));
        } else if (roll < 30 && !made.empty()) {
            const Made twin = made[rng() % made.size()];
            std::string bytes = Content(twin.size, twin.seed);
            const std::size_t at = twin.size > 20000 ? twin.size / 4 : twin.size / 2;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
            Write(p, bytes);
            continue;
        } else {
            Write(p, Content(m.size, m.seed));
        }
        made.push_back(m);
    }
    for (std::size_t c = 0; c < folderCopies; ++c) {
        const fs::path src = opt.dir / ("dupsrc" + std::to_string(c));
        for (std::size_t k = 0; k < 10; ++k)
            Write(src / ("g" + std::to_string(k)), Content(PickSize(rng), rng()));
        fs::create_directories(opt.dir / "copies");
        fs::copy(src, opt.dir / "copies" / ("dup" + std::to_string(c)), fs::copy_options::recursive);
    }
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Groups of identical files: bucket by size and a 128-bit hash, then confirm every member byte by byte.
std::set<Group> ReferenceGroups(const fs::path& root) {
    std::map<std::pair<std::uintmax_t, std::pair<std::uint64_t, std::uint64_t>>, Group> buckets;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        const std::string bytes = ReadAll(e.path());
        const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
        buckets[{bytes.size(), {h.high64, h.low64}}].push_back(e.path().string());
    }
    std::set<Group> groups;
    for (auto& [key, members] : buckets) {
        if (members.size() < 2)
            continue;
        const std::string first = ReadAll(members.front());
        for (const auto& m : members)
            if (ReadAll(m) != first)
                std::fprintf(stderr, "reference: hash collision at %s\n", m.c_str());
        std::sort(members.begin(), members.end());
        groups.insert(members);
    }
    return groups;
}

std::set<Group> OurGroups(const fs::path& db) {
    std::set<Group> groups;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return groups;
    }
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT i.group_id, f.path FROM result_group_items i JOIN files f ON f.id = i.entity_file_id "
        "WHERE i.session_id = (SELECT MAX(session_id) FROM scan_sessions) AND i.item_kind = 'file' "
        "ORDER BY i.group_id, i.item_index;";
    std::map<long long, Group> byId;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            byId[sqlite3_column_int64(st, 0)].push_back(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    for (auto& [id, g] : byId) {
        std::sort(g.begin(), g.end());
        groups.insert(g);
    }
    return groups;
}

std::optional<Options> ParseArgs(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep") {
            opt.keep = true;
        } else if (i + 1 < argc && a == "--files") {
            const std::string v = argv[++i];
            if (std::from_chars(v.data(), v.data() + v.size(), opt.files).ec != std::errc{} ||
                opt.files < 1000)
                return std::nullopt;
        } else if (i + 1 < argc && a == "--dir") {
            opt.dir = argv[++i];
        } else if (i + 1 < argc && a == "--storage") {
            opt.storage = argv[++i];
        } else if (i + 1 < argc && a == "--runner") {
            opt.runner = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (opt.runner.empty())
        opt.runner = platform::ExecutableFolder() / ".." / "tools" / "deruravad_cli";
    return opt;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = ParseArgs(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [--files N>=1000] [--dir DIR] [--runner PATH] [--storage WORD] [--keep]\n",
                     argv[0]);
        return 2;
    }
    const Options& opt = *parsed;
    bench::EnsureTools({"jdupes", "rmlint"});
    const fs::path tree = opt.dir / "tree";
    if (!fs::exists(tree)) {
        std::printf("[bench] generating %zu files under %s\n", opt.files, tree.c_str());
        Options gen = opt;
        gen.dir = tree;
        GenerateTree(gen);
    }
    std::printf("[bench] computing the byte-exact reference (also warms the cache)\n");
    const auto reference = ReferenceGroups(tree);

    const fs::path work = opt.dir / "work";
    fs::create_directories(work);
    const fs::path db = work / "bench.db";
    if (!opt.storage.empty()) {
        ::setenv("DP_BASELINE_ENABLE", "1", 1);
        ::setenv("DP_BASELINE_STORAGE", opt.storage.c_str(), 1);
    }
    fs::remove(db);
    std::vector<ToolRun> runs;
    runs.push_back(ToolRun{
        "ours",
        bench::RunTool({opt.runner.string(), "--mode", "duplicate", "--root", tree.string(), "--db",
                        db.string(), "--report", (work / "report.html").string(), "--log-dir", work.string()},
                       work / "ours.out")});
    if (bench::HaveTool("jdupes"))
        runs.push_back(
            {"jdupes", bench::RunTool({"jdupes", "-r", "-q", tree.string()}, work / "jdupes.out")});
    if (bench::HaveTool("rmlint"))
        runs.push_back({"rmlint", bench::RunTool({"rmlint", "-T", "df", "-o",
                                                  "fdupes:" + (work / "rmlint.out").string(), tree.string()},
                                                 "/dev/null")});

    const auto ours = OurGroups(db);
    const bool equal = ours == reference;
    std::printf("[bench] reference groups=%zu ours=%zu equal=%s\n", reference.size(), ours.size(),
                equal ? "yes" : "NO");
    double fastestPeer = 0;
    for (const auto& r : runs) {
        std::printf("%-8s wall=%8.3f s  peak=%8.1f MiB  exit=%d\n", r.name.c_str(), r.run.seconds,
                    r.run.peakKiB / 1024.0, r.run.exitCode);
        if (r.name != "ours" && r.run.exitCode >= 0 && (fastestPeer == 0 || r.run.seconds < fastestPeer))
            fastestPeer = r.run.seconds;
    }
    for (const auto& r : runs)
        if (r.name != "ours" && r.run.seconds > 0)
            std::printf("ratio ours/%s = %.3f\n", r.name.c_str(), runs[0].run.seconds / r.run.seconds);
    if (fastestPeer > 0)
        std::printf("ratio ours/fastest = %.3f (target <= 1.0)\n", runs[0].run.seconds / fastestPeer);
    if (!opt.keep)
        fs::remove_all(work);
    return equal && runs[0].run.exitCode == 0 ? 0 : 1;
}
