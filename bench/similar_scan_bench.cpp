// End-to-end similar-image scan benchmark: generates photo-like pictures with edited and exact copies,
// runs our command-line runner (cold, without the feature cache) and Debian's findimagedupes on the same
// folder, and prints wall time, images per second, peak memory, how well each found the families and the
// wall-time ratio. Installs findimagedupes with apt-get when it is missing.
//
//   bench_similar_scan_bench [--families N] [--unrelated N] [--dir DIR] [--runner PATH] [--model FILE]
//                            [--storage WORD] [--keep]
//
// --storage (default "ssd") forces our runner's storage profile through DP_BASELINE_STORAGE, since virtual
// disks often report themselves as rotational.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "../tests/support/photo_corpus.h"
#include "peer_tools.h"
#include "platform/user_folders.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// An empty runner or model is replaced with a default in ParseArgs.
struct Options {
    int families = 150;
    int unrelated = 100;
    fs::path dir = fs::temp_directory_path() / "dp-similarbench";
    fs::path runner;
    fs::path model;
    std::string storage = "ssd";
    bool keep = false;
};

using Group = std::set<std::string>;

// Groups of the newest session of our result database.
std::vector<Group> OurGroups(const fs::path& db) {
    // A failed open returns no groups. Only the session with the highest session_id is read, and
    // items are keyed by "type:id" so equal ids under two group types stay apart.
    std::vector<Group> groups;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return groups;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "SELECT i.group_type || ':' || i.group_id, f.path FROM result_group_items i JOIN files f ON f.id = "
        "i.entity_file_id WHERE i.session_id = (SELECT max(session_id) FROM scan_sessions);";
    std::map<std::string, Group> byId;
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            byId[reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))].insert(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    // Groups come out in key order from the map.
    for (auto& [id, group] : byId)
        groups.push_back(std::move(group));
    return groups;
}

// findimagedupes prints one set of similar files per line, separated by spaces (our names have none).
std::vector<Group> PeerGroups(const fs::path& output) {
    // Lines naming fewer than two files are dropped.
    std::vector<Group> groups;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Group group;
        for (std::string word; words >> word;)
            group.insert(word);
        if (group.size() > 1)
            groups.push_back(std::move(group));
    }
    return groups;
}

struct Quality {
    int copiesFound = 0;  // edited and exact copies in the group of their original
    int copies = 0;
    int mixedGroups = 0;  // groups holding images of two families or an unrelated photo
};

// Only .jpg files are judged. Family -1 marks an unrelated photo, and a family's original is its
// "original.jpg". A group is mixed if it spans more than one family or contains an unrelated
// photo. Each same-family file sharing a group with its original counts as found; for example, {F3
// original, two F3 copies, one unrelated} adds 2 found and 1 mixed. Paths are matched as exact
// strings.
Quality Judge(const photocorpus::Corpus& corpus, const std::vector<Group>& groups) {
    std::map<std::string, int> familyOf;
    std::map<int, std::string> originals;
    Quality quality;
    for (const auto& file : corpus.files) {
        if (file.path.extension() != ".jpg")
            continue;
        familyOf[file.path.string()] = file.family;
        if (file.family >= 0 && file.path.filename() == "original.jpg")
            originals[file.family] = file.path.string();
        else if (file.family >= 0)
            ++quality.copies;
    }
    for (const Group& group : groups) {
        std::set<int> seen;
        for (const std::string& path : group) {
            auto it = familyOf.find(path);
            if (it != familyOf.end())
                seen.insert(it->second);
        }
        if (seen.size() > 1 || seen.count(-1))
            ++quality.mixedGroups;
        for (const auto& [family, original] : originals) {
            if (!group.count(original))
                continue;
            for (const std::string& path : group) {
                auto it = familyOf.find(path);
                if (path != original && it != familyOf.end() && it->second == family)
                    ++quality.copiesFound;
            }
        }
    }
    return quality;
}

std::optional<Options> ParseArgs(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument and rejects non-numbers and negatives; --families must also
        // be at least 1.
        const auto number = [&](int* out) {
            const std::string v = argv[++i];
            return std::from_chars(v.data(), v.data() + v.size(), *out).ec == std::errc{} && *out >= 0;
        };
        if (a == "--keep") {
            opt.keep = true;
        } else if (i + 1 < argc && a == "--families") {
            if (!number(&opt.families) || opt.families < 1)
                return std::nullopt;
        } else if (i + 1 < argc && a == "--unrelated") {
            if (!number(&opt.unrelated))
                return std::nullopt;
        } else if (i + 1 < argc && a == "--dir") {
            opt.dir = argv[++i];
        } else if (i + 1 < argc && a == "--runner") {
            opt.runner = argv[++i];
        } else if (i + 1 < argc && a == "--model") {
            opt.model = argv[++i];
        } else if (i + 1 < argc && a == "--storage") {
            opt.storage = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    // Default paths are resolved against the executable's folder. The model is first looked for at
    // models/model1.onnx relative to the current directory.
    const fs::path exeDir = platform::ExecutableFolder();
    if (opt.runner.empty())
        opt.runner = exeDir / ".." / "tools" / "deruravad_cli";
    if (opt.model.empty())
        opt.model = fs::exists("models/model1.onnx") ? fs::absolute("models/model1.onnx")
                                                     : exeDir / ".." / ".." / "models" / "model1.onnx";
    return opt;
}

// Images per second is 0 when no time was measured; peak memory is converted from KiB to MiB by
// integer division.
void PrintRow(const char* name, const bench::ToolRun& run, std::size_t images, const Quality& quality) {
    std::printf("%-16s %9.2f %10.1f %10ld %5d %9d/%-5d %7d\n", name, run.seconds,
                run.seconds > 0 ? static_cast<double>(images) / run.seconds : 0.0, run.peakKiB / 1024,
                run.exitCode, quality.copiesFound, quality.copies, quality.mixedGroups);
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = ParseArgs(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "usage: %s [--families N] [--unrelated N] [--dir DIR] [--runner PATH] [--model FILE] "
                     "[--storage WORD] [--keep]\n",
                     argv[0]);
        return 2;
    }
    const Options& opt = *parsed;
    bench::EnsureTools({"findimagedupes"});

    const fs::path root = opt.dir / "root";
    const fs::path work = opt.dir / "work";
    // The whole work area is removed and the corpus regenerated on every run.
    fs::remove_all(opt.dir);
    fs::create_directories(work);
    std::fprintf(stderr, "[bench] generating %d families and %d unrelated photos in %s\n", opt.families,
                 opt.unrelated, root.c_str());
    const photocorpus::Corpus corpus = photocorpus::MakeCorpus(root, opt.families, opt.unrelated);
    std::size_t images = 0;
    // Only .jpg files count as images, matching Judge.
    for (const auto& file : corpus.files)
        images += file.path.extension() == ".jpg" ? 1 : 0;
    // Warm the page cache so that both tools read from memory.
    for (const auto& file : corpus.files) {
        std::ifstream in(file.path, std::ios::binary);
        std::string sink((std::istreambuf_iterator<char>(in)), {});
    }

    // Set in this process's environment before either tool starts.
    setenv("DP_BASELINE_ENABLE", "1", 1);
    setenv("DP_BASELINE_STORAGE", opt.storage.c_str(), 1);
    const fs::path db = work / "similar.db";
    // --use-cache 0 makes our run cold; its output goes to ours.txt.
    const bench::ToolRun ours = bench::RunTool(
        {opt.runner.string(), "--mode", "similar", "--root", root.string(), "--model", opt.model.string(),
         "--db", db.string(), "--report", (work / "report.html").string(), "--cache-dir",
         (work / "cache").string(), "--use-cache", "0", "--log-dir", (work / "logs").string()},
        work / "ours.txt");
    const bench::ToolRun peer =
        bench::RunTool({"findimagedupes", "-R", "-q", root.string()}, work / "findimagedupes.txt");

    // Our groups come from the result database, the peer's from its saved output; both are scored
    // by the same Judge.
    const Quality ourQuality = Judge(corpus, OurGroups(db));
    const Quality peerQuality = Judge(corpus, PeerGroups(work / "findimagedupes.txt"));
    std::printf("similar scan: %zu images (%d families of 5-6, %d unrelated), storage=%s, model=%s\n", images,
                opt.families, opt.unrelated, opt.storage.c_str(), opt.model.filename().c_str());
    std::printf("%-16s %9s %10s %10s %5s %15s %7s\n", "tool", "wall s", "images/s", "peak MiB", "exit",
                "copies found", "mixed");
    PrintRow("deruravad", ours, images, ourQuality);
    PrintRow("findimagedupes", peer, images, peerQuality);
    // The ratio is printed only when both runs recorded a positive time.
    if (ours.seconds > 0 && peer.seconds > 0)
        std::printf("wall-time ratio deruravad/findimagedupes: %.3f\n", ours.seconds / peer.seconds);
    if (!opt.keep)
        fs::remove_all(opt.dir);
    // Exit status depends only on our runner's exit code, not on the quality figures.
    return ours.exitCode == 0 ? 0 : 1;
}
