// Duplicate-scan benchmark: runs our command-line runner and the peer tools jdupes and rmlint on a tree with
// a warm cache, checks our duplicate sets and prints wall time, processor time (user and system), peak memory
// and our ratio to each peer.
//
//   bench_duplicate_scan_bench [--tree mixed|small|real] [--files N] [--roots "A;B"] [--runs N] [--dir DIR]
//                              [--runner PATH] [--storage WORD] [--keep]
//
// "mixed" (default, 100,000 files): folders of 100, sizes 100 B to 4 MiB, 20 % copies. "small" (default
// 500,000 files): folders of 20, sizes 10 B to 20 KiB drawn from few sizes, so that nearly every file is a
// hashing candidate. These two are generated and checked against a byte-exact reference. "real" scans
// folders the machine already has, read-only (--roots, default "/usr/lib;/usr/share": deep folders, many
// large files), and checks our sets against jdupes' under our grouping rules. With --runs N the tools run
// N times interleaved and the medians are printed. Our per-stage times come from the last run's "[Perf]"
// log lines.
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
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <xxhash.h>

#include "peer_tools.h"
#include "platform/user_folders.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Options {
    std::size_t files = 0;  // 0: the tree's default
    std::string tree = "mixed";
    std::string roots = "/usr/lib;/usr/share";  // the real tree's folders
    std::size_t runs = 1;
    fs::path dir = fs::temp_directory_path() / "dp-dupbench";
    fs::path runner;
    std::string storage = "ssd";
    bool keep = false;
};

using Group = std::vector<std::string>;

// Makes the same bytes for the same size and seed, so a copy is written by regenerating its
// original's content rather than by copying a file. Whole 8-byte words come first, then one random
// draw per leftover byte. For size 13, the loop writes bytes 0 to 7 and the tail loop writes bytes
// 8 to 12. Content of size 13 and size 8 with one seed therefore share their first 8 bytes.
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

// Creates missing parent folders; the temporary stream truncates any existing file.
void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 80 % of sizes fall in 100 to 16,483 B, 19 % in 16,384 to 131,071 B and 1 % in 262,144 B to just
// under 4.25 MiB.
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
    // The fixed seed makes each generation of a given file count produce the same tree.
    std::mt19937_64 rng(20261212);
    struct Made {
        std::size_t size;
        std::uint64_t seed;
    };
    // Originals and exact copies that later files may copy. Near-twins are never added, so nothing
    // is ever made identical to one.
    std::vector<Made> made;
    made.reserve(opt.files);
    const std::size_t folderCopies = 20;
    const std::size_t perFolder = 100;
    // Reserves 200 files (20 source folders of 10) for the folder copies below; --files is at
    // least 1000, so the subtraction cannot wrap. The tree ends with about N + 200 files, counting
    // both the sources and their copies.
    for (std::size_t i = 0; i < opt.files - folderCopies * 10; ++i) {
        const fs::path p =
            opt.dir / ("d" + std::to_string(i / perFolder)) / ("f" + std::to_string(i) + ".bin");
        const auto roll = rng() % 100;
        Made m{PickSize(rng), rng()};
        // While nothing has been made yet, both the copy and the twin branch fall through to a
        // fresh file.
        if (roll < 20 && !made.empty()) {
            m = made[rng() % made.size()];
            Write(p, Content(m.size, m.seed));
        } else if (roll < 30 && !made.empty()) {
            const Made twin = made[rng() % made.size()];
            std::string bytes = Content(twin.size, twin.seed);
            // A twin of 40,000 B gets byte 10,000 flipped, one of 16,000 B gets byte 8,000. Size
            // and most content match, but the file must never join a group.
            const std::size_t at = twin.size > 20000 ? twin.size / 4 : twin.size / 2;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
            Write(p, bytes);
            continue;
        } else {
            Write(p, Content(m.size, m.seed));
        }
        made.push_back(m);
    }
    // Each source folder holds 10 fresh files and is copied whole, so each of its files gains
    // exactly one copy. The recursive copy expects the destination to be absent; the tree is only
    // generated when its folder does not exist.
    for (std::size_t c = 0; c < folderCopies; ++c) {
        const fs::path src = opt.dir / ("dupsrc" + std::to_string(c));
        for (std::size_t k = 0; k < 10; ++k)
            Write(src / ("g" + std::to_string(k)), Content(PickSize(rng), rng()));
        fs::create_directories(opt.dir / "copies");
        fs::copy(src, opt.dir / "copies" / ("dup" + std::to_string(c)), fs::copy_options::recursive);
    }
}

// ~N files of 10 B to 20 KiB in folders of 20; sizes come from 2,000 values so nearly every size is shared;
// 20 % are copies of earlier files.
void GenerateSmallTree(const Options& opt) {
    std::mt19937_64 rng(20261213);
    // 2,000 sizes from 10 to 20,479 B shared by about 500,000 files puts roughly 250 files at each
    // size, so nearly all go to hashing.
    std::vector<std::size_t> sizes(2000);
    for (auto& size : sizes)
        size = 10 + rng() % (20 * 1024 - 10);
    std::vector<std::pair<std::size_t, std::uint64_t>> made;
    made.reserve(opt.files);
    for (std::size_t i = 0; i < opt.files; ++i) {
        // 20 files per d folder and 20 d folders (400 files) per s folder.
        const fs::path p = opt.dir / ("s" + std::to_string(i / 400)) / ("d" + std::to_string(i / 20)) /
                           ("f" + std::to_string(i) + ".dat");
        std::pair<std::size_t, std::uint64_t> m{sizes[rng() % sizes.size()], rng()};
        // Copies are not added to the pick list, so only originals are ever copied.
        if (rng() % 100 < 20 && !made.empty())
            m = made[rng() % made.size()];
        else
            made.push_back(m);
        Write(p, Content(m.first, m.second));
    }
}

// Reads the whole file into memory; a file that cannot be opened yields an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Groups of identical files: bucket by size and a 128-bit hash, then confirm every member byte by byte.
struct TreeFacts {
    // Regular files counted by the walk that fills these facts.
    std::size_t files = 0;
    std::uintmax_t sharedSizeBytes = 0;  // bytes in files whose size another file has: what hashing reads
};

// Reading every byte of every file is what warms the cache before the timed runs. Files are
// bucketed by size plus a 128-bit XXH3 hash. Each bucket of two or more is then compared byte by
// byte against its first member. A mismatch is only reported on stderr; the bucket is still kept
// as a group.
std::set<Group> ReferenceGroups(const fs::path& root, TreeFacts* facts) {
    std::map<std::uintmax_t, std::size_t> sizeCount;
    std::map<std::pair<std::uintmax_t, std::pair<std::uint64_t, std::uint64_t>>, Group> buckets;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        const std::string bytes = ReadAll(e.path());
        ++facts->files;
        ++sizeCount[bytes.size()];
        const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
        buckets[{bytes.size(), {h.high64, h.low64}}].push_back(e.path().string());
    }
    // Only sizes held by two or more files count. For example, three files of 4,096 B and one of
    // 100 B give 12,288 bytes.
    for (const auto& [size, count] : sizeCount)
        if (count > 1)
            facts->sharedSizeBytes += size * count;
    std::set<Group> groups;
    for (auto& [key, members] : buckets) {
        if (members.size() < 2)
            continue;
        const std::string first = ReadAll(members.front());
        for (const auto& m : members)
            if (ReadAll(m) != first)
                std::fprintf(stderr, "reference: hash collision at %s\n", m.c_str());
        // Sorted members make the set comparison with our groups independent of listing order.
        std::sort(members.begin(), members.end());
        groups.insert(members);
    }
    return groups;
}

// Builds our groups from the newest session in the runner's database. An open or prepare failure
// yields an empty set, which then differs from any non-empty reference. Matching the reference
// also needs the runner to store paths spelled the way the directory iterator yields them under
// the same root.
std::set<Group> OurGroups(const fs::path& db) {
    std::set<Group> groups;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite requires closing the handle even when the open fails.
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

// Splits at semicolons and drops empty pieces. "A;;B;" gives A and B. The loop runs while start is
// at most the text's length, so a final piece without a trailing semicolon is still taken.
std::vector<fs::path> SplitRoots(const std::string& text) {
    std::vector<fs::path> roots;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        if (end > start)
            roots.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

// A leading dot marks a name as hidden, the same test the runner's listing is described to use.
bool IsHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// A real tree as our runner lists it: regular files (no symbolic links) outside hidden files and folders.
TreeFacts RealTreeFacts(const std::vector<fs::path>& roots) {
    TreeFacts facts;
    std::map<std::uintmax_t, std::size_t> sizeCount;
    for (const fs::path& root : roots) {
        std::error_code ec;
        for (auto it =
                 fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            if (IsHidden(it->path())) {
                // Stops descent into a hidden folder, so nothing below it is counted.
                it.disable_recursion_pending();
                continue;
            }
            // The symlink test comes first because the regular-file test follows links.
            if (!it->is_symlink() && it->is_regular_file()) {
                ++facts.files;
                ++sizeCount[it->file_size()];
            }
        }
    }
    for (const auto& [size, count] : sizeCount)
        if (count > 1)
            facts.sharedSizeBytes += size * count;
    return facts;
}

// Our grouping key besides the content: the lower-case extension, with the image spellings folded.
std::string ExtensionKey(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [spelling, folded] :
         std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"jpeg", "jpg"}, {"jpe", "jpg"}, {"tiff", "tif"}, {"heif", "heic"}})
        if (ext == spelling)
            return std::string(folded);
    return ext;
}

// Groups under our rules, each file named by its identity (device and inode, so that hard links are one
// file): symbolic links and hidden paths are left out, a group splits by extension key and groups of empty
// files are dropped (jdupes skips empty files).
std::set<Group> ByOurRules(const std::set<Group>& groups, const std::vector<fs::path>& roots) {
    // The first root a path lies under decides. Only the parts below that root are tested, so a
    // hidden root itself does not hide its files. A path under no root counts as visible.
    const auto hiddenBelowRoot = [&roots](const fs::path& path) {
        for (const fs::path& root : roots) {
            const fs::path rel = path.lexically_relative(root);
            if (rel.empty() || *rel.begin() == "..")
                continue;
            for (const fs::path& part : rel)
                if (IsHidden(part))
                    return true;
            return false;
        }
        return false;
    };
    std::set<Group> out;
    for (const Group& group : groups) {
        std::map<std::string, std::set<std::string>> byExtension;
        for (const std::string& path : group) {
            struct stat st {};
            // lstat does not follow links, so symbolic links fail the regular-file test. Empty
            // files and files that have vanished since the scan are dropped too.
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
                hiddenBelowRoot(path))
                continue;
            byExtension[ExtensionKey(path)].insert(std::to_string(st.st_dev) + ":" +
                                                   std::to_string(st.st_ino));
        }
        for (const auto& [ext, ids] : byExtension)
            if (ids.size() >= 2)
                out.insert(Group(ids.begin(), ids.end()));
    }
    return out;
}

// jdupes' groups: one path a line, a blank line after each group.
std::set<Group> JdupesGroups(const fs::path& out) {
    std::set<Group> groups;
    std::ifstream in(out);
    Group group;
    for (std::string line;;) {
        const bool more = static_cast<bool>(std::getline(in, line));
        if (more && !line.empty()) {
            group.push_back(line);
            continue;
        }
        if (group.size() >= 2)
            groups.insert(group);
        group.clear();
        if (!more)
            break;
    }
    return groups;
}

// Any unknown flag, or a flag whose value is missing, makes main print the usage and exit with 2.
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
        } else if (i + 1 < argc && a == "--tree") {
            opt.tree = argv[++i];
            if (opt.tree != "mixed" && opt.tree != "small" && opt.tree != "real")
                return std::nullopt;
        } else if (i + 1 < argc && a == "--roots") {
            opt.roots = argv[++i];
        } else if (i + 1 < argc && a == "--runs") {
            const std::string v = argv[++i];
            if (std::from_chars(v.data(), v.data() + v.size(), opt.runs).ec != std::errc{} || opt.runs < 1)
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
    // A --files of 0 cannot pass the check above, so 0 here means the flag was not given.
    if (opt.files == 0)
        opt.files = opt.tree == "small" ? 500000 : 100000;
    if (opt.runner.empty())
        opt.runner = platform::ExecutableFolder() / ".." / "tools" / "deruravad_cli";
    return opt;
}

// The numbers after "key=" on the last log line holding `tag`, by key.
std::map<std::string, double> LogFigures(const fs::path& logDir, const std::string& tag) {
    std::map<std::string, double> figures;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(logDir, ec)) {
        std::ifstream in(e.path());
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(tag);
            if (at == std::string::npos)
                continue;
            figures.clear();
            std::size_t pos = at + tag.size();
            while ((pos = line.find('=', pos)) != std::string::npos) {
                const auto keyStart = line.rfind(' ', pos) + 1;
                const std::string key = line.substr(keyStart, pos - keyStart);
                figures[key] = std::atof(line.c_str() + pos + 1);
                ++pos;
            }
        }
    }
    return figures;
}

// Missing keys read as 0 through operator[]. Without accounted_ms, only a notice prints.
void PrintStages(const fs::path& logDir, const TreeFacts& facts) {
    auto stages = LogFigures(logDir, "[Perf][flow_wall]");
    // The tag ends with the word "groups", so the first '=' after it still yields the key "groups"
    // through the backward search for a space.
    auto saved = LogFigures(logDir, "[Perf][save_total] session_id=1 groups");
    const double total = stages["accounted_ms"];
    if (total <= 0) {
        std::printf("[bench] no stage figures in the run log\n");
        return;
    }
    const auto share = [&](const char* key) { return 100.0 * stages[key] / total; };
    const double scanS = stages["scan_ms"] / 1000.0;
    const double hashS = stages["hash_ms"] / 1000.0;
    const double saveS = stages["save_ms"] / 1000.0;
    std::printf("stage walk   %7.0f ms %5.1f %%  %10.0f files/s\n", stages["scan_ms"], share("scan_ms"),
                scanS > 0 ? facts.files / scanS : 0.0);
    // The hash rate divides the bytes in size-shared files by the hash time, for example 2,048 MiB
    // in 4 s prints 512 MiB/s. That many bytes could be read, not necessarily all of them were.
    std::printf("stage hash   %7.0f ms %5.1f %%  %10.1f MiB/s (of %.1f MiB in size-shared files)\n",
                stages["hash_ms"], share("hash_ms"),
                hashS > 0 ? facts.sharedSizeBytes / 1048576.0 / hashS : 0.0,
                facts.sharedSizeBytes / 1048576.0);
    std::printf("stage group  %7.0f ms %5.1f %%\n", stages["group_ms"], share("group_ms"));
    const double rows = saved["items"] + saved["entities"] + saved["groups"];
    std::printf("stage save   %7.0f ms %5.1f %%  %10.0f rows/s (%.0f rows)\n", stages["save_ms"],
                share("save_ms"), saveS > 0 ? rows / saveS : 0.0, rows);
    std::printf("stage report %7.0f ms %5.1f %%\n", stages["report_ms"], share("report_ms"));
    std::printf("run total    %7.0f ms (other %.0f ms)\n", total, total - stages["stage_sum_ms"]);
}

// Takes a copy so the caller's order is kept. Four values 3, 1, 4, 2 give (2 + 3) / 2 = 2.5; no
// values give 0.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = ParseArgs(argc, argv);
    if (!parsed) {
        std::fprintf(
            stderr,
            "usage: %s [--tree mixed|small|real] [--files N>=1000] [--roots \"A;B\"] [--runs N] [--dir DIR] "
            "[--runner PATH] [--storage WORD] [--keep]\n",
            argv[0]);
        return 2;
    }
    const Options& opt = *parsed;
    bench::EnsureTools({"jdupes", "rmlint", "time"});  // GNU time measures each tool on its own
    const bool real = opt.tree == "real";
    std::vector<fs::path> roots;
    std::set<Group> reference;
    TreeFacts facts;
    if (real) {
        roots = SplitRoots(opt.roots);
        std::printf("[bench] real tree %s: listing\n", opt.roots.c_str());
        facts = RealTreeFacts(roots);
        std::printf("[bench] %zu files, %.1f MiB in size-shared files\n", facts.files,
                    facts.sharedSizeBytes / 1048576.0);
    } else {
        // Only the default mixed tree of 100,000 files uses the plain name; other sizes and kinds
        // get their own folder. An existing folder is reused as it is, but the reference is
        // recomputed on each start.
        const fs::path tree = opt.dir / (opt.tree == "mixed" && opt.files == 100000
                                             ? std::string("tree")
                                             : "tree-" + opt.tree + "-" + std::to_string(opt.files));
        if (!fs::exists(tree)) {
            std::printf("[bench] generating %zu files under %s\n", opt.files, tree.c_str());
            Options gen = opt;
            gen.dir = tree;
            if (opt.tree == "small")
                GenerateSmallTree(gen);
            else
                GenerateTree(gen);
        }
        roots = {tree};
        std::printf("[bench] computing the byte-exact reference (also warms the cache)\n");
        reference = ReferenceGroups(tree, &facts);
    }

    const fs::path work = opt.dir / "work";
    fs::create_directories(work);
    const fs::path db = work / "bench.db";
    // With an empty --storage, neither variable is set and the runner's own storage detection
    // stays in effect.
    if (!opt.storage.empty()) {
        ::setenv("DP_BASELINE_ENABLE", "1", 1);
        ::setenv("DP_BASELINE_STORAGE", opt.storage.c_str(), 1);
    }
    // Our runner takes the roots as one semicolon-joined argument; the peers take each root as its
    // own argument.
    std::string rootText;
    std::vector<std::string> peerRoots;
    for (const fs::path& root : roots) {
        rootText += (rootText.empty() ? "" : ";") + root.string();
        peerRoots.push_back(root.string());
    }
    const auto withRoots = [&peerRoots](std::vector<std::string> argv) {
        argv.insert(argv.end(), peerRoots.begin(), peerRoots.end());
        return argv;
    };
    const bool haveJdupes = bench::HaveTool("jdupes");
    const bool haveRmlint = bench::HaveTool("rmlint");
    if (real && !haveJdupes) {
        std::fprintf(stderr, "[bench] the real tree is checked against jdupes, which is missing\n");
        return 1;
    }
    if (real) {
        // The listing warmed the folders only: an untimed jdupes run reads what the timed runs compare.
        std::printf("[bench] warming the cache with an untimed jdupes run\n");
        // Its output is discarded; only the reading matters.
        bench::RunTool(withRoots({"jdupes", "-r", "-q"}), "/dev/null");
    }
    std::vector<std::string> names{"ours"};
    if (haveJdupes)
        names.push_back("jdupes");
    if (haveRmlint)
        names.push_back("rmlint");
    std::map<std::string, std::vector<bench::ToolRun>> runs;
    bool allEqual = true;
    bool oursExited = true;
    for (std::size_t n = 0; n < opt.runs; ++n) {
        // Clearing the database and the logs before each run means the group check and the stage
        // figures see only the current run, so the stage table reflects the last run.
        fs::remove(db);
        fs::remove_all(work / "logs");
        const auto ours = bench::RunTool(
            {opt.runner.string(), "--mode", "duplicate", "--root", rootText, "--db", db.string(), "--report",
             (work / "report.html").string(), "--log-dir", work.string()},
            work / "ours.out");
        runs["ours"].push_back(ours);
        // A non-zero exit from our runner in any run makes the program fail, whatever the timings.
        oursExited = oursExited && ours.exitCode == 0;
        if (haveJdupes)
            runs["jdupes"].push_back(bench::RunTool(withRoots({"jdupes", "-r", "-q"}), work / "jdupes.out"));
        // rmlint writes its fdupes-style list to its own file; nothing reads that file, so rmlint
        // contributes timings only.
        if (haveRmlint)
            runs["rmlint"].push_back(bench::RunTool(
                withRoots({"rmlint", "-T", "df", "-o", "fdupes:" + (work / "rmlint.out").string()}),
                "/dev/null"));

        bool equal = false;
        // For the real tree, jdupes' output from this same run is the reference.
        if (real) {
            const auto mine = ByOurRules(OurGroups(db), roots);
            const auto peer = ByOurRules(JdupesGroups(work / "jdupes.out"), roots);
            equal = mine == peer;
            std::printf("[bench] run %zu: jdupes groups=%zu ours=%zu (under our rules) equal=%s\n", n + 1,
                        peer.size(), mine.size(), equal ? "yes" : "NO");
        } else {
            const auto mine = OurGroups(db);
            equal = mine == reference;
            std::printf("[bench] run %zu: reference groups=%zu ours=%zu equal=%s\n", n + 1, reference.size(),
                        mine.size(), equal ? "yes" : "NO");
        }
        allEqual = allEqual && equal;
        for (const std::string& name : names) {
            // Each listed tool added one run this round, so back() is this round's entry.
            const bench::ToolRun& r = runs[name].back();
            std::printf("  %-8s wall=%8.3f s  cpu=%8.3f s  peak=%8.1f MiB  exit=%d\n", name.c_str(),
                        r.seconds, r.cpuSeconds, r.peakKiB / 1024.0, r.exitCode);
        }
    }

    struct Medians {
        double seconds = 0;
        double cpuSeconds = 0;
        double mib = 0;
    };
    std::map<std::string, Medians> medians;
    std::printf("median of %zu run(s):\n", opt.runs);
    for (const std::string& name : names) {
        std::vector<double> seconds;
        std::vector<double> cpu;
        std::vector<double> mib;
        for (const bench::ToolRun& r : runs[name]) {
            seconds.push_back(r.seconds);
            cpu.push_back(r.cpuSeconds);
            mib.push_back(r.peakKiB / 1024.0);
        }
        // Each figure's median is taken on its own, so the wall, processor and memory medians can
        // come from different runs.
        medians[name] = {Median(seconds), Median(cpu), Median(mib)};
        std::printf("%-8s wall=%8.3f s  cpu=%8.3f s  peak=%8.1f MiB\n", name.c_str(), medians[name].seconds,
                    medians[name].cpuSeconds, medians[name].mib);
    }
    PrintStages(work / "logs", facts);
    double fastestPeer = 0;
    for (const std::string& name : names) {
        // A peer whose median time is zero is left out of both the ratios and the fastest-peer
        // search.
        if (name == "ours" || medians[name].seconds <= 0)
            continue;
        const Medians& ours = medians["ours"];
        const Medians& peer = medians[name];
        std::printf(
            "ratio ours/%s = %.3f time (target <= 0.5), %.3f processor time, %.3f peak memory (target "
            "<= 2.0)\n",
            name.c_str(), ours.seconds / peer.seconds,
            peer.cpuSeconds > 0 ? ours.cpuSeconds / peer.cpuSeconds : 0.0,
            peer.mib > 0 ? ours.mib / peer.mib : 0.0);
        if (fastestPeer == 0 || peer.seconds < fastestPeer)
            fastestPeer = peer.seconds;
    }
    if (fastestPeer > 0)
        std::printf("ratio ours/fastest = %.3f (target <= 1.0)\n", medians["ours"].seconds / fastestPeer);
    // --keep spares only the work folder; a generated tree stays under DIR in every case and is
    // reused by the next run.
    if (!opt.keep)
        fs::remove_all(work);
    // Exit status depends only on the group checks and our runner's exit codes; the ratio targets
    // are printed, not enforced.
    return allEqual && oursExited ? 0 : 1;
}
