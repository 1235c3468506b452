// Delete flow benchmark: N small selected files (each with a kept copy) go to a private trash through the
// engine's orchestrator alone (the figure of bench/local_delete_bench) and through the program's delete
// action handler with its confirmation (answered by a timer) and progress dialog, in alternating rounds.
// Prints the best time of each, their ratio (target within 1.1x) and the largest GUI-thread gap during the
// handler's runs (target < 100 ms). With --confirm-items N it measures instead the time from the window's
// request for the whole selection of N items to the confirmation on screen (target < 1 s), declined there.
//
//   bench_delete_flow_bench [--files N] [--rounds N] [--dir DIR] [--confirm-items N [--keep]]
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "bench_options.h"
#include "core/database_manager.h"
#include "core/result_saving.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"
#include "results/delete_action_handler.h"
#include "results/delete_progress_dialog.h"

namespace fs = std::filesystem;

namespace {

struct DataSet {
    std::string dbPath;
    std::int64_t sessionId = 0;
};

DataSet MakeDataSet(const fs::path& folder, size_t files) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    DataSet set;
    set.dbPath = (folder / "local.db").string();
    DP::DPDatabaseManager manager;
    if (!manager.open(set.dbPath))
        std::exit(1);
    DP::ResultSessionDraft draft;
    draft.sourceType = "local";
    draft.mode = "duplicate";
    draft.rootPath = (folder / "root").string();
    for (size_t i = 0; i < files; ++i) {
        DP::ResultGroupDraft group;
        group.groupType = "duplicate";
        group.category = "other";
        const std::string name = "f" + std::to_string(i) + ".txt";
        for (const char* side : {"keep", "del"}) {
            const fs::path path = folder / "root" / side / std::to_string(i / 1000) / name;
            fs::create_directories(path.parent_path());
            FILE* f = std::fopen(path.c_str(), "wb");
            std::fprintf(f, "small file %08zu of the delete flow benchmark\n", i);
            std::fclose(f);
            DP::ResultItemDraft item;
            item.pathUtf8 = path.string();
            item.fileName = name;
            item.folder = path.parent_path().string();
            item.sizeBytes = fs::file_size(path);
            struct stat st {};
            ::stat(path.c_str(), &st);
            item.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            item.isSelectedForDelete = std::string(side) == "del";
            group.items.push_back(item);
        }
        group.items.front().isRepresentative = true;
        group.itemCount = 2;
        group.selectedCount = 1;
        draft.groups.push_back(std::move(group));
    }
    DP::SaveResultSessionResult saved;
    if (!DP::ResultDbOps::SaveResultSessionToDb(manager.connectionHandle(), draft, &saved, nullptr, 0))
        std::exit(1);
    set.sessionId = saved.sessionId;
    return set;
}

// No telemetry leaves the benchmark.
DeleteSeams QuietSeams() {
    DeleteSeams seams;
    seams.telemetrySink = [](const Telemetry::DeleteResultEvent&) {};
    return seams;
}

// Empties the private trash, so every run moves its files into the same empty trash (no renamed names).
void EmptyTrash(const fs::path& dir) { fs::remove_all(dir / "home/.local/share/Trash"); }

double RunOrchestratorAlone(const fs::path& folder, size_t files) {
    const DataSet set = MakeDataSet(folder, files);
    std::vector<EngineDeleteTarget> targets;
    DP::DpuiFacadeService facade;
    facade.OpenResultDb(set.dbPath.c_str(), nullptr);
    facade.QuerySelectedForDelete(set.sessionId, DP::kGroupTypeDuplicate, 0, &targets, nullptr);
    facade.CloseResultDb();
    DP::DpuiDeleteOrchestrator o(set.dbPath);
    o.SetThumbnailCacheDir("cache");
    const auto start = std::chrono::steady_clock::now();
    o.StartDelete(targets, DP::DeletePolicy::MoveToTrash, set.sessionId, DP::kGroupTypeDuplicate, "");
    o.WaitForCompletion(-1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  orchestrator alone: %llu files in %.2f s\n",
                static_cast<unsigned long long>(o.GetResult().deletedCount), seconds);
    return seconds;
}

// The whole flow from the window's request; the largest gap between two turns of the GUI thread's loop.
bool RunHandler(QApplication& app, const fs::path& folder, size_t files, double* seconds, qint64* largestGap) {
    const DataSet set = MakeDataSet(folder, files);
    QTimer answer;  // accepts the confirmation as soon as it shows, and closes a finished progress dialog
    QObject::connect(&answer, &QTimer::timeout, &app, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* progress = qobject_cast<DeleteProgressDialog*>(modal)) {
            if (progress->isCompleted())
                progress->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->windowTitle() == "Confirm Delete") {
            dialog->accept();
        }
    });
    answer.start(1);
    QElapsedTimer gap;
    *largestGap = 0;
    bool running = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        if (running)
            *largestGap = std::max(*largestGap, gap.restart());
    });
    probe.start(1);
    DeleteActionHandler handler(QuietSeams());
    handler.setDbPath(QString::fromStdString(set.dbPath));
    QElapsedTimer clock;
    clock.start();
    gap.start();
    running = true;
    const bool ok = handler.executeDelete({set.sessionId, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToTrash);
    running = false;
    *seconds = clock.elapsed() / 1000.0;
    std::printf("  handler with dialogs: %s in %.2f s, largest GUI-thread gap %lld ms\n",
                ok ? "done" : qPrintable(handler.errorText()), *seconds, static_cast<long long>(*largestGap));
    return ok;
}

// The time from the request to the confirmation's show; the confirmation is declined, nothing is removed.
double RunToConfirmation(const DataSet& set) {
    struct ShowWatch : QObject {
        QElapsedTimer clock;
        qint64 shownAt = -1;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && shownAt < 0 && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->windowTitle() == "Confirm Delete") {
                shownAt = clock.elapsed();
                QTimer::singleShot(0, static_cast<QDialog*>(watched), &QDialog::reject);
            }
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    DeleteActionHandler handler(QuietSeams());
    handler.setDbPath(QString::fromStdString(set.dbPath));
    watch.clock.start();
    handler.executeDelete({set.sessionId, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToTrash);
    qApp->removeEventFilter(&watch);
    const double seconds = watch.shownAt / 1000.0;
    std::printf("  request to confirmation: %.3f s\n", seconds);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    size_t files = 10000;
    size_t rounds = 2;
    size_t confirmItems = 0;
    bool keep = false;
    fs::path dir = fs::temp_directory_path() / "dp-delete-flow-bench";
    ParseBenchFlags(argc, argv,
                    {{"--files", &files}, {"--rounds", &rounds}, {"--dir", nullptr, &dir}, {"--confirm-items", &confirmItems},
                     {"--keep", nullptr, nullptr, &keep}});
    if (!keep)
        fs::remove_all(dir);
    fs::create_directories(dir / "home");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "home/.local/share").c_str(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    if (confirmItems > 0) {
        // --keep leaves the data set in DIR for the next run, which uses it again.
        const fs::path confirmDir = dir / "confirm";
        const fs::path madeMark = confirmDir / ("made-" + std::to_string(confirmItems));
        DataSet set{(confirmDir / "local.db").string(), 1};
        if (!keep || !fs::exists(madeMark)) {
            set = MakeDataSet(confirmDir, confirmItems);
            std::fclose(std::fopen(madeMark.c_str(), "wb"));
        }
        std::vector<double> times;
        for (size_t round = 0; round < std::max<size_t>(rounds, 1); ++round)
            times.push_back(RunToConfirmation(set));
        std::sort(times.begin(), times.end());
        std::printf("request to confirmation, %zu items: median %.3f s over %zu rounds (target < 1 s)\n", confirmItems,
                    times[times.size() / 2], times.size());
        if (!keep)
            fs::remove_all(dir);
        return 0;
    }

    // Rounds alternate the two runs; the best time of each is compared (a shared machine adds noise).
    double bestEngine = 1e9, bestHandler = 1e9;
    qint64 largestGap = 0;
    bool ok = true;
    for (size_t round = 0; round < std::max<size_t>(rounds, 1); ++round) {
        std::printf("round %zu\n", round + 1);
        EmptyTrash(dir);
        bestEngine = std::min(bestEngine, RunOrchestratorAlone(dir / ("engine" + std::to_string(round)), files));
        EmptyTrash(dir);
        double seconds = 0;
        qint64 gap = 0;
        ok = RunHandler(app, dir / ("handler" + std::to_string(round)), files, &seconds, &gap) && ok;
        bestHandler = std::min(bestHandler, seconds);
        largestGap = std::max(largestGap, gap);
    }
    std::printf("best of %zu: orchestrator alone %.2f s, handler with dialogs %.2f s (%.2fx; target within 1.1x)\n",
                std::max<size_t>(rounds, 1), bestEngine, bestHandler, bestHandler / bestEngine);
    std::printf("largest GUI-thread gap over all rounds: %lld ms (target < 100 ms)\n",
                static_cast<long long>(largestGap));
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
