// Opening a result from the main window: on the paging benchmark's result (200,000 groups, 1,000,000 file
// items) the main window's openResultWindow runs as after a finished scan, offscreen. Times, per round, the
// two group counts that pick the view (duplicate and similar; target < 200 ms together) and the whole open
// up to the result window shown and painted (target < 1 s). The counts are also timed inside the open: the
// window opener notes when it is reached, which is after the database open and both counts. Round 1 of a
// run that saves the result is the first open after the save, which fills the statistics caches (as the
// open after a finished scan does); with --keep every round reopens.
//
//   bench_open_result_bench [--groups N] [--items M] [--rounds N] [--dir DIR] [--keep]
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app_settings.h"
#include "bench_options.h"
#include "deruravad/app_data.h"
#include "paging_result.h"
#include "results/result_data_service.h"
#include "results/scan_result_window.h"
#include "setting_keys.h"
#include "shell/main_window.h"
#include "window/main_window_scans.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    size_t groups = 200000, items = 1000000, rounds = 3;
    fs::path dir = fs::temp_directory_path() / "dp-open-result-bench";
    bool keep = false;
    ParseBenchFlags(argc, argv,
                    {{"--groups", &groups},
                     {"--items", &items},
                     {"--rounds", &rounds},
                     {"--dir", nullptr, &dir},
                     {"--keep", nullptr, nullptr, &keep}});
    if (groups < 2 || items < kLargeGroupItems + 2 * (groups - 1)) {
        std::fprintf(stderr, "need at least 2 groups and 5,000 + 2 items per further group\n");
        return 2;
    }
    rounds = std::max<size_t>(rounds, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fs::create_directories(dir / "data");
    DP::SetAppDataDirOverride(dir / "data");  // settings and the result database stay in the bench's folder
    QApplication app(argc, argv);
    AppSettings::instance()->setBool(SettingKeys::TelemetryEnabled, false);
    const std::string dbPath = (dir / "data" / "local.db").string();
    QElapsedTimer saving;
    saving.start();
    const qint64 sessionId = SavePagingResult(dbPath, groups, items, keep);
    std::printf("result of %zu groups, %zu items ready in %.1f s\n", groups, items, saving.elapsed() / 1000.0);
    ScanResultWindow::setGeometryStorePath(QString::fromStdString((dir / "registry.json").string()));

    MainWindow window;
    auto* scans = new MainWindowScans(&window);  // owned by the window, as in the program
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();

    // The program's opener, with a note of the time it is reached.
    QElapsedTimer clock;
    double reachedOpener = 0;
    scans->setResultWindowOpener([&](ResultDataService* service, int groupType, QWidget* parent) -> QWidget* {
        reachedOpener = clock.nsecsElapsed() / 1e6;
        auto* resultWindow = new ScanResultWindow(service, parent);
        service->setParent(resultWindow);
        QObject::connect(resultWindow, &ScanResultWindow::backRequested, scans,
                         &MainWindowScans::returnFromResultWindow);
        if (!resultWindow->openResultPage(groupType)) {
            resultWindow->deleteLater();
            return nullptr;
        }
        return resultWindow;
    });
    scans->setBoxShower([](QWidget*, const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        std::exit(1);
    });

    double bestCounts = 1e18, worstCounts = 0, bestInOpen = 1e18, worstInOpen = 0, bestShown = 1e18, worstShown = 0;
    const QString qdb = QString::fromStdString(dbPath);
    for (size_t round = 0; round < rounds; ++round) {
        clock.start();
        scans->openResultWindow(qdb, sessionId, QStringLiteral("duplicate"));
        QWidget* result = scans->resultWindow();
        if (result == nullptr) {
            std::fprintf(stderr, "no result window\n");
            return 1;
        }
        QApplication::processEvents();
        result->repaint();
        const double shown = clock.nsecsElapsed() / 1e6;
        scans->returnFromResultWindow();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The two counts alone, on a service of their own (what openResultWindow did before the window).
        double counts = 0;
        {
            ResultDataService service(qdb, sessionId);
            qint64 duplicate = 0, similar = 0;
            counts = MillisecondsOf([&] {
                duplicate = MainWindowScans::resultGroupCount(&service, 0);
                similar = MainWindowScans::resultGroupCount(&service, 1);
            });
            if (duplicate != static_cast<qint64>(groups) || similar != 0) {
                std::fprintf(stderr, "counts %lld / %lld, expected %zu / 0\n", static_cast<long long>(duplicate),
                             static_cast<long long>(similar), groups);
                return 1;
            }
        }
        std::printf("round %zu: two group counts %.1f ms (alone), database open + counts in the open %.1f ms, "
                    "window shown and painted %.1f ms\n",
                    round + 1, counts, reachedOpener, shown);
        bestCounts = std::min(bestCounts, counts);
        worstCounts = std::max(worstCounts, counts);
        bestInOpen = std::min(bestInOpen, reachedOpener);
        worstInOpen = std::max(worstInOpen, reachedOpener);
        bestShown = std::min(bestShown, shown);
        worstShown = std::max(worstShown, shown);
    }
    std::printf("two group counts alone: best %.1f ms, worst %.1f ms (target < 200 ms together)\n", bestCounts,
                worstCounts);
    std::printf("database open + two counts inside the open: best %.1f ms, worst %.1f ms\n", bestInOpen,
                worstInOpen);
    std::printf("window shown: best %.1f ms, worst %.1f ms (target < 1000 ms)\n", bestShown, worstShown);
    if (!keep)
        fs::remove_all(dir);
    return 0;
}
