// Local delete benchmark: N small selected files (each with a kept copy) of a real result database go
// through DpuiDeleteOrchestrator to the trash, permanently, and moved within and across file systems, plus
// 1,000 files of one name moved into one folder; 10,000 cached thumbnails are present. Prints files per
// second, the share of the run spent outside the file operations (journal, marking, clean-up: a run whose
// file operation does nothing), and the same files through `gio trash`, `rm` and `mv -n`.
// The trash is a private one: HOME and XDG_DATA_HOME point into the benchmark folder.
//
//   bench_local_delete_bench [--files N] [--dir DIR] [--keep]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/database_manager.h"
#include "core/result_saving.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "peer_tools.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Target = DP::DpuiResultMutationService::DeleteTarget;

namespace {

// Number of thumbnail files written for each data set. Only the first targets.size() of them carry
// a real entity file id; the rest are named from 900000 + i, so the cache also holds files that
// match no target. For example, with --files 100, thumbnails 0 to 99 name the 100 targets and
// thumbnails 100 to 9999 take ids 900100 to 909999.
constexpr int kThumbnails = 10000;
// Number of groups in the same-name data set. Every selected file there is called same.txt, so
// moving them all into one destination folder makes their names collide.
constexpr int kSameNameFiles = 1000;

struct Options {
    // Each file pair is one group, so the default builds 20,000 files per data set, of which
    // 10,000 are selected.
    int files = 10000;
    fs::path dir = fs::temp_directory_path() / "dp-local-delete-bench";
    bool keep = false;
};

// A flag that takes a value needs an argument after it. Any other argument, or a value flag given
// last, prints the usage line and exits with 2. --files goes through atoi, so text that is not a
// number gives 0 files.
Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc)
            o.files = std::atoi(argv[++i]);
        else if (arg == "--dir" && i + 1 < argc)
            o.dir = argv[++i];
        else if (arg == "--keep")
            o.keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--files N] [--dir DIR] [--keep]\n", argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// Creates the parent folders and writes one short line that differs only by the index, so every
// file is the same small size.
void Write(const fs::path& path, int i) {
    fs::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "small file %08d of the delete benchmark\n", i);
    std::fclose(f);
}

// Modification time in milliseconds since the epoch, taken from st_mtim. For example, 1700000000 s
// and 123456789 ns give 1700000000123.
std::int64_t ModificationMs(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// A result database over pairs of files (a kept copy and a selected one) and the session's thumbnails.
struct DataSet {
    fs::path folder;
    std::string dbPath;
    std::int64_t sessionId = 0;
    std::vector<Target> targets;
};

DataSet MakeDataSet(const fs::path& folder, int files, bool sameName) {
    DataSet set;
    set.folder = folder;
    fs::remove_all(folder);
    fs::create_directories(folder);
    set.dbPath = (folder / "local.db").string();
    DP::DPDatabaseManager manager;
    if (!manager.open(set.dbPath)) {
        std::fprintf(stderr, "cannot open %s\n", set.dbPath.c_str());
        std::exit(1);
    }
    DP::ResultSessionDraft draft;
    draft.sourceType = "local";
    draft.mode = "duplicate";
    draft.rootPath = (folder / "root").string();
    for (int i = 0; i < files; ++i) {
        DP::ResultGroupDraft group;
        group.groupType = "duplicate";
        group.category = "other";
        const std::string name = sameName ? "same.txt" : "f" + std::to_string(i) + ".txt";
        for (const char* side : {"keep", "del"}) {
            const fs::path path = folder / "root" / side / std::to_string(i / 1000) /
                                  (sameName ? fs::path(std::to_string(i)) / name : fs::path(name));
            Write(path, i);
            DP::ResultItemDraft item;
            item.pathUtf8 = path.string();
            item.fileName = name;
            item.folder = path.parent_path().string();
            item.sizeBytes = fs::file_size(path);
            item.mtime = ModificationMs(path);
            // Only the del side is selected, so QuerySelectedForDelete yields exactly one target
            // per group.
            item.isSelectedForDelete = std::string(side) == "del";
            group.items.push_back(item);
        }
        // The loop writes keep before del, so front() is always the kept copy.
        group.items.front().isRepresentative = true;
        group.itemCount = 2;
        draft.groups.push_back(std::move(group));
    }
    DP::SaveResultSessionResult saved;
    if (!DP::ResultDbOps::SaveResultSessionToDb(manager.connectionHandle(), draft, &saved, nullptr, 0)) {
        std::fprintf(stderr, "saving the session failed\n");
        std::exit(1);
    }
    set.sessionId = saved.sessionId;
    // The targets are read back from the saved session rather than built by hand, so their ids are
    // the ones the orchestrator will find in the database.
    DP::DpuiResultMutationService(manager.connectionHandle())
        .QuerySelectedForDelete(set.sessionId, DP::kGroupTypeDuplicate, 0, &set.targets, nullptr);
    // The thumbnail files are named v2_<id>_1000_64x64.png, so the first ones belong to the entity
    // files being deleted.
    const fs::path thumbs = folder / "cache/dpui_thumbs/image" / ("session_" + std::to_string(set.sessionId));
    fs::create_directories(thumbs);
    for (int i = 0; i < kThumbnails; ++i) {
        const std::int64_t id =
            i < static_cast<int>(set.targets.size()) ? set.targets[i].entityFileId : 900000 + i;
        Write(thumbs / ("v2_" + std::to_string(id) + "_1000_64x64.png"), i);
    }
    ::sync();  // no write-back of the new files during the timed run
    return set;
}

// Timing runs from StartDelete to completion and leaves out construction and data set building.
// With thumbnails false, no cache folder is set, so there is no thumbnail clean-up. A null func
// keeps the orchestrator's own file operation. A run that does not succeed still reports its time
// and deleted count after printing the error.
double RunOrchestrator(const DataSet& set, DP::DeletePolicy policy, const std::string& dest,
                       DP::DeleteFileFunc func, std::uint64_t* deleted, bool thumbnails = true) {
    DP::DpuiDeleteOrchestrator o(set.dbPath);
    if (thumbnails)
        o.SetThumbnailCacheDir("cache");
    if (func)
        o.SetDeleteFileFunc(std::move(func));
    const auto start = Clock::now();
    if (!o.StartDelete(set.targets, policy, set.sessionId, DP::kGroupTypeDuplicate, dest)) {
        std::fprintf(stderr, "start refused\n");
        std::exit(1);
    }
    o.WaitForCompletion(-1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *deleted = o.GetResult().deletedCount;
    if (!o.GetResult().succeeded)
        std::fprintf(stderr, "run did not succeed: %s\n", o.GetResult().errorMessage.c_str());
    return seconds;
}

// A zero duration prints 0 files/s instead of dividing by zero. For example, 10,000 files in 2.5 s
// print 4000 files/s.
void Report(const char* name, std::uint64_t files, double seconds) {
    std::printf("%-34s %7llu files %8.3f s %10.0f files/s\n", name, static_cast<unsigned long long>(files),
                seconds, seconds > 0 ? static_cast<double>(files) / seconds : 0.0);
}

// N fresh files for a peer tool, as its argument list.
std::vector<std::string> PeerFiles(const fs::path& folder, int files) {
    // Uses the same f<i>.txt names and i/1000 sharding as the selected side of MakeDataSet, then
    // syncs so the peer run does not pay for their write-back.
    fs::remove_all(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const fs::path p = folder / std::to_string(i / 1000) / ("f" + std::to_string(i) + ".txt");
        Write(p, i);
        paths.push_back(p.string());
    }
    ::sync();
    return paths;
}

// All paths go on one command line, so a single process handles all N files. A nonzero exit is
// printed, but the time is still returned. `out` takes the tool's stdout and is overwritten by
// each run.
double RunPeer(std::vector<std::string> argv, std::vector<std::string> files, const fs::path& out) {
    argv.insert(argv.end(), files.begin(), files.end());
    const bench::ToolRun run = bench::RunTool(argv, out);
    if (run.exitCode != 0)
        std::fprintf(stderr, "%s exited with %d\n", argv[0].c_str(), run.exitCode);
    return run.seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    fs::remove_all(o.dir);
    fs::create_directories(o.dir / "home");
    // A private trash, set before GLib's first use; the peer tools inherit it.
    ::setenv("HOME", (o.dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (o.dir / "home/.local/share").c_str(), 1);
    // gio is installed only when it is missing, and a failed install is only printed. If gio then
    // cannot start, RunTool returns 0 seconds and the ratios below print 0.
    if (!bench::HaveTool("gio") &&
        std::system("DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libglib2.0-bin >/dev/null") != 0)
        std::fprintf(stderr, "[bench] could not install gio\n");

    // Another file system for the cross moves: a tmpfs of our own, else /dev/shm.
    fs::path other = o.dir / "other";
    fs::create_directories(other);
    // Mounting needs privileges. Without them the call fails, and the cross-file-system moves go
    // to /dev/shm instead.
    const bool mounted = ::mount("dpbench", other.c_str(), "tmpfs", 0, "size=512m") == 0;
    if (!mounted)
        other = "/dev/shm/dp-local-delete-bench";

    // Shared by all orchestrator runs, and overwritten by each RunOrchestrator call.
    std::uint64_t deleted = 0;
    double trashSeconds = 0;
    {
        const DataSet set = MakeDataSet(o.dir / "trash", o.files, false);
        // Kept for the overhead percentage and the ratio to gio trash.
        trashSeconds = RunOrchestrator(set, DP::DeletePolicy::MoveToTrash, "", nullptr, &deleted);
        Report("orchestrator: trash", deleted, trashSeconds);
    }
    double bareTrashSeconds = 0;
    {
        const DataSet set = MakeDataSet(o.dir / "trash-bare", o.files, false);
        bareTrashSeconds = RunOrchestrator(set, DP::DeletePolicy::MoveToTrash, "", nullptr, &deleted, false);
        Report("orchestrator: trash, no thumbnails", deleted, bareTrashSeconds);
    }
    {
        const DataSet set = MakeDataSet(o.dir / "overhead", o.files, false);
        // The replacement operation reports success without touching the file, so the time
        // measured is only the orchestrator's own work. For example, 0.5 s here against a 2.0 s
        // trash run prints 25 %.
        const double s = RunOrchestrator(
            set, DP::DeletePolicy::MoveToTrash, "",
            [](const std::string& path) { return DP::DeleteItemProgress(path, 0, true, "", ""); }, &deleted);
        Report("orchestrator: no file operation", deleted, s);
        std::printf("journal, marking and clean-up: %.0f %% of the trash run\n", 100.0 * s / trashSeconds);
    }
    {
        const DataSet set = MakeDataSet(o.dir / "permanent", o.files, false);
        Report("orchestrator: permanent", deleted,
               RunOrchestrator(set, DP::DeletePolicy::Permanent, "", nullptr, &deleted));
    }
    {
        // The destination is inside the benchmark folder, on the same file system as the sources.
        const DataSet set = MakeDataSet(o.dir / "move", o.files, false);
        Report("orchestrator: move, same fs", deleted,
               RunOrchestrator(set, DP::DeletePolicy::MoveToDesignated, (o.dir / "moved").string(), nullptr,
                               &deleted));
    }
    {
        // The destination is on the tmpfs or /dev/shm, so each file has to cross file systems.
        const DataSet set = MakeDataSet(o.dir / "movex", o.files, false);
        Report("orchestrator: move, other fs", deleted,
               RunOrchestrator(set, DP::DeletePolicy::MoveToDesignated, (other / "moved").string(), nullptr,
                               &deleted));
    }
    {
        // 1,000 files all named same.txt go into one folder, so every move after the first meets a
        // name that already exists.
        const DataSet set = MakeDataSet(o.dir / "same", kSameNameFiles, true);
        Report("orchestrator: move, 1,000 same name", deleted,
               RunOrchestrator(set, DP::DeletePolicy::MoveToDesignated, (o.dir / "same-moved").string(),
                               nullptr, &deleted));
    }

    const fs::path out = o.dir / "peer.out";
    // Kept for the final ratio.
    const double gio = RunPeer({"gio", "trash"}, PeerFiles(o.dir / "peer-gio", o.files), out);
    Report("gio trash", o.files, gio);
    Report("rm", o.files, RunPeer({"rm", "-f"}, PeerFiles(o.dir / "peer-rm", o.files), out));
    // mv -t needs its target folder to exist. With -n nothing is overwritten, and the f<i>.txt
    // names are distinct anyway.
    fs::create_directories(o.dir / "peer-moved");
    Report("mv -n", o.files,
           RunPeer({"mv", "-n", "-t", (o.dir / "peer-moved").string()}, PeerFiles(o.dir / "peer-mv", o.files),
                   out));
    // Seconds of the orchestrator trash run over seconds of gio trash. For example, 3.0 s against
    // 2.0 s prints 1.50x. When gio took 0 s, 0 is printed.
    std::printf(
        "trash run / gio trash: %.2fx with the thumbnail clean-up, %.2fx without (target: within 2x)\n",
        gio > 0 ? trashSeconds / gio : 0.0, gio > 0 ? bareTrashSeconds / gio : 0.0);

    // MNT_DETACH detaches the tmpfs even if it is still busy. Without a mount, the /dev/shm folder
    // is removed instead.
    if (mounted)
        ::umount2(other.c_str(), MNT_DETACH);
    else
        fs::remove_all(other);
    if (!o.keep)
        fs::remove_all(o.dir);
    return 0;
}
