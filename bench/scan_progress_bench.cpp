// A duplicate scan of a generated tree through the program's scan service (offscreen, with a 16 ms
// probe timer on the GUI thread) beside the same run through the engine's run interface alone. Prints
// reports per second, the largest gap between two probe ticks and both run times.
//
//   bench_scan_progress_bench [--files N] [--dir PATH] [--rounds N]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "deruravad/app_data.h"
#include "deruravad/run_interface.h"
#include "home/scan_service_facade.h"

namespace fs = std::filesystem;

namespace {

// rounds counts measured rounds; one warm-up round always runs before them.
struct Options {
    int files = 100000;
    fs::path dir = fs::temp_directory_path() / "scan_progress_bench";
    int rounds = 2;
};

// Arguments are read as key/value pairs. An unknown key or a missing value prints usage and exits
// 2. Non-numeric values parse as 0 through atoi and are clamped to 1.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (i + 1 >= argc || (key != "--files" && key != "--dir" && key != "--rounds")) {
            std::fprintf(stderr, "usage: %s [--files N] [--dir PATH] [--rounds N]\n", argv[0]);
            std::exit(2);
        }
        if (key == "--files")
            o.files = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--dir")
            o.dir = argv[i + 1];
        else
            o.rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    return o;
}

// Files of 1 to 8 KiB; every tenth is a copy of the file before it.
void makeTree(const fs::path& root, int files) {
    // The tree is reused only if .complete exists, is non-empty and holds the same file count.
    // Otherwise the root is wiped and rebuilt, and the marker is written last.
    const fs::path marker = root / ".complete";
    if (fs::exists(marker) && std::ifstream(marker).get() != EOF) {
        std::ifstream in(marker);
        int n = 0;
        in >> n;
        if (n == files)
            return;
    }
    fs::remove_all(root);
    std::mt19937_64 rng(42);
    std::string previous;
    for (int i = 0; i < files; ++i) {
        // 500 files per directory; each directory is created at its first file.
        const fs::path dir = root / ("d" + std::to_string(i / 500));
        if (i % 500 == 0)
            fs::create_directories(dir);
        std::string bytes;
        // Files f9, f19 and so on copy their predecessor's bytes, so each such pair forms one
        // duplicate group of two.
        if (i % 10 == 9 && !previous.empty()) {
            bytes = previous;
        } else {
            // The size is 1024 + [0, 7168] bytes, that is 1 to 8 KiB.
            bytes.resize(1024 + rng() % (7 * 1024 + 1));
            for (char& c : bytes)
                c = static_cast<char>(rng());
        }
        std::ofstream(dir / ("f" + std::to_string(i) + ".bin"), std::ios::binary).write(bytes.data(), bytes.size());
        previous = std::move(bytes);
    }
    std::ofstream(marker) << files;
}

// Removes the SQLite database together with its -wal and -shm companions; missing files are not an
// error.
void removeDb(const fs::path& db) {
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(db.string() + suffix);
}

// Reset before each engine run and read after it returns; relaxed ordering is enough because only
// the final count is used.
std::atomic<uint64_t> g_engineReports{0};

void countReports(const DP::DeruravadProgressInfo*, void*) {
    g_engineReports.fetch_add(1, std::memory_order_relaxed);
}

struct RunTimes {
    double ms = 0;
    uint64_t reports = 0;
    qint64 largestGapMs = 0;  // between two probe ticks, from before the start to the end
    qint64 startMs = 0;       // the synchronous part of starting (rules written, thread started)
};

// The string locals keep the c_str pointers stored in the options valid through the run call. Only
// DeruravadRunWithContext is timed, not context creation or destruction.
RunTimes runEngineAlone(const fs::path& root, const fs::path& data) {
    const fs::path db = data / "engine.db";
    const std::string rootText = root.string(), dbText = db.string(), logs = data.string(),
                      cache = (data / "cache").string();
    DP::DeruravadRunOptions o;
    DP::DeruravadInitRunOptions(&o);
    o.mode = "duplicate";
    o.source_type = "local";
    o.root = rootText.c_str();
    o.db_path = dbText.c_str();
    o.report_path = "";
    o.log_dir = logs.c_str();
    o.cache_dir = cache.c_str();
    g_engineReports = 0;
    DP::DeruravadContext* context = DP::DeruravadCreateContext();
    DP::DeruravadRunResult result{};
    QElapsedTimer clock;
    clock.start();
    const int status = DP::DeruravadRunWithContext(context, &o, &result, &countReports, nullptr);
    RunTimes t;
    t.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    t.reports = g_engineReports.load();
    DP::DeruravadDestroyContext(context);
    if (status != 0)
        std::fprintf(stderr, "engine run failed: %d %s\n", status, result.message);
    return t;
}

// Counts both progress signals together. A 16 ms probe timer records the longest wait between
// ticks, and startMs is how long facade.start takes to return.
RunTimes runThroughFacade(const fs::path& root) {
    ScanRequest r;
    r.mode = QStringLiteral("duplicate");
    r.sourceType = QStringLiteral("local");
    r.rootPath = QString::fromStdString(root.string());
    r.maxFileSizeMb = 100000;
    r.ignoreSystemHidden = 1;
    r.threshold = 0.6;
    r.topK = 50;
    r.modelName = QStringLiteral("model1.onnx");

    RunTimes t;
    ScanServiceFacade facade;
    bool done = false;
    uint64_t emitted = 0;
    QObject::connect(&facade, &ScanServiceFacade::progressUpdated, [&] { ++emitted; });
    QObject::connect(&facade, &ScanServiceFacade::phaseProgressChanged, [&] { ++emitted; });
    QObject::connect(&facade, &ScanServiceFacade::scanFinished, [&](int code) {
        done = true;
        if (code != 0)
            std::fprintf(stderr, "facade run failed: %d %s\n", code, qPrintable(facade.lastError().message));
    });
    QElapsedTimer probeClock;
    QTimer probe;
    probe.setInterval(16);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        t.largestGapMs = std::max(t.largestGapMs, probeClock.restart());
    });
    QElapsedTimer clock;
    clock.start();
    probeClock.start();
    probe.start();
    facade.start(r);
    const qint64 startMs = clock.elapsed();
    // WaitForMoreEvents blocks, and the probe timer guarantees wake-ups; the loop ends on
    // scanFinished.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    probe.stop();
    t.reports = emitted;
    t.startMs = startMs;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    // Set before the application object is created.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const fs::path root = o.dir / "tree";
    const fs::path data = o.dir / "data";
    fs::create_directories(data);
    // Redirects the program's data, including the local.db removed below, under data.
    DP::SetAppDataDirOverride(data);
    std::printf("generating %d files under %s ...\n", o.files, root.c_str());
    makeTree(root, o.files);

    // Both databases start empty; the first round creates their schema (a one-time cost of a new
    // database, paid on the GUI thread by the rules write) and is a warm-up, as is the page cache.
    removeDb(data / "engine.db");
    removeDb(data / "local.db");
    // Best means fastest; the 1e18 sentinel lets the first measured round replace it.
    RunTimes bestEngine, bestFacade;
    bestEngine.ms = bestFacade.ms = 1e18;
    // Round 0 is the warm-up, so o.rounds + 1 rounds run in total.
    for (int round = 0; round <= o.rounds; ++round) {
        const RunTimes e = runEngineAlone(root, data);
        const RunTimes f = runThroughFacade(root);
        std::printf("%s %d: engine alone %.0f ms (%llu reports), scan service %.0f ms (%llu signals, "
                    "largest gap %lld ms, start %lld ms)\n",
                    round == 0 ? "warm-up" : "round", round, e.ms, static_cast<unsigned long long>(e.reports), f.ms,
                    static_cast<unsigned long long>(f.reports), static_cast<long long>(f.largestGapMs), static_cast<long long>(f.startMs));
        if (round == 0)
            continue;
        if (e.ms < bestEngine.ms)
            bestEngine = e;
        if (f.ms < bestFacade.ms)
            bestFacade = f;
        // The gap reported is the largest across all measured rounds, not the gap of the fastest
        // run.
        bestFacade.largestGapMs = std::max(bestFacade.largestGapMs, f.largestGapMs);
    }
    std::printf("engine reports per second: %.0f\n", bestEngine.reports / (bestEngine.ms / 1000.0));
    std::printf("scan service emitted per second: %.0f\n", bestFacade.reports / (bestFacade.ms / 1000.0));
    std::printf("largest event-loop gap: %lld ms (target < 100)\n", static_cast<long long>(bestFacade.largestGapMs));
    std::printf("time: %.0f ms vs %.0f ms, ratio %.3f (target <= 1.05)\n", bestFacade.ms, bestEngine.ms,
                bestFacade.ms / bestEngine.ms);
    return 0;
}
