// Result window benchmark: on the paging benchmark's result (200,000 groups, 1,000,000 file items) opens
// the result window offscreen and times, up to the painted first page of the list, a category switch and
// a sort change, and the one-row refresh that follows a delete which leaves a group with two copies; then
// the longest time the GUI thread goes without turning its event loop while the list is dragged to its end,
// and while Smart Selection, keep oldest and Clear Selection run over every group (to the refreshed list).
//
//   bench_result_window_bench [--groups N] [--items M] [--dir DIR] [--keep]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_options.h"
#include "paging_result.h"
#include "results/result_data_service.h"
#include "results/result_window_pages.h"
#include "results/scan_result_window.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_top_bar.h"

namespace fs = std::filesystem;

namespace {

// The longest gap between two turns of the GUI thread's event loop from `start` (run from the loop) until
// `done` answers true, in ms.
double LongestStallMs(const std::function<void()>& start, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QEventLoop loop;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (done())
            loop.quit();
    });
    beat.start();
    QTimer::singleShot(0, [&] {
        last = clock.nsecsElapsed();
        start();
    });
    loop.exec();
    return static_cast<double>(worst) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    size_t groups = 200000, items = 1000000;
    fs::path dir = fs::temp_directory_path() / "dp-result-window-bench";
    bool keep = false;
    ParseBenchFlags(argc, argv,
                    {{"--groups", &groups}, {"--items", &items}, {"--dir", nullptr, &dir}, {"--keep", nullptr, nullptr, &keep}});
    if (groups < 2 || items < kLargeGroupItems + 2 * (groups - 1)) {
        std::fprintf(stderr, "need at least 2 groups and 5,000 + 2 items per further group\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    fs::create_directories(dir);
    const std::string dbPath = (dir / "local.db").string();
    const int64_t sessionId = SavePagingResult(dbPath, groups, items, keep);
    ScanResultWindow::setGeometryStorePath(QString::fromStdString((dir / "registry.json").string()));
    auto* service = new ResultDataService(QString::fromStdString(dbPath), sessionId);
    ScanResultWindow window(service);
    service->setParent(&window);
    const double open = MillisecondsOf([&] { window.openResultPage(DP::kGroupTypeDuplicate); });
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    QListView* list = window.workspacePage()->groupListPanel()->listView();
    const auto painted = [&] {
        QApplication::processEvents();
        list->viewport()->repaint();
    };
    std::printf("open: %.1f ms\n", open);
    for (int code : {3, 2, 1}) {
        const double ms = MillisecondsOf([&] {
            emit window.topBar()->categoryChanged(code);
            painted();
        });
        std::printf("category %d to the painted first page: %.1f ms (target < 100 ms)\n", code, ms);
    }
    for (int mode : {1, 0, 2}) {
        const double ms = MillisecondsOf([&] {
            emit window.workspacePage()->groupListPanel()->sortChanged(mode);
            painted();
        });
        std::printf("sort %d to the painted first page: %.1f ms (target < 100 ms)\n", mode, ms);
    }
    // The one-row refresh after a delete: the row of a loaded group read again with up to 500 items.
    ResultGroupDetail::ResultGroupListModel* model = window.workspacePage()->groupListPanel()->groupModel();
    const qint64 groupId = model->groupAt(1).groupId;
    const double row = MillisecondsOf([&] {
        DP::DpuiGroupListItem item;
        service->queryGroupItems(DP::kGroupTypeDuplicate, groupId, {}, {}, DP::DpuiPageOption{0, 500}, nullptr, &item);
        window.workspacePage()->groupListPanel()->updateGroupRow(item);
        painted();
    });
    std::printf("one-row refresh after a delete: %.1f ms (target < 50 ms)\n", row);

    // Back to the window's own order, then the stalls.
    emit window.topBar()->categoryChanged(0);
    painted();
    const int total = model->rowCount();
    QScrollBar* bar = list->verticalScrollBar();
    double wall = 0;
    double stall = 0;
    wall = MillisecondsOf([&] {
        stall = LongestStallMs([&] { bar->setValue(bar->maximum()); },
                               [&] { return model->groupAt(total - 1).groupId > 0; });
    });
    std::printf("drag to the end of %d groups: longest stall %.1f ms (%.0f ms to the last row; target < 100 ms)\n",
                total, stall, wall);
    struct Rule {
        const char* name;
        int action;
        int rule;
    };
    for (const Rule& r : {Rule{"Smart Selection", 0, 10}, Rule{"keep oldest", 0, 2}, Rule{"Clear Selection", 2, 0}}) {
        size_t reports = 0;
        const auto connection = QObject::connect(service, &ResultDataService::selectionProgress,
                                                 [&](qulonglong, int, qulonglong, qulonglong) { ++reports; });
        int started = 0;  // 1 started, -1 refused
        const double cpuBefore = ProcessCpuMilliseconds();
        wall = MillisecondsOf([&] {
            stall = LongestStallMs(
                [&] { started = window.requestScopedSelection(false, 0, r.action, r.rule) ? 1 : -1; },
                [&] { return started == -1 || (started == 1 && window.pendingScopedRequestId() == 0); });
        });
        const double cpu = ProcessCpuMilliseconds() - cpuBefore;
        QObject::disconnect(connection);
        std::printf("%s over every group: longest stall %.1f ms, %.0f ms to the refreshed list (cpu %.0f ms), "
                    "%zu progress reports%s (target < 100 ms)\n",
                    r.name, stall, wall, cpu, reports, started == 1 ? "" : " (refused)");
    }
    if (!keep)
        fs::remove_all(dir);
    return 0;
}
