// Result window benchmark: on the paging benchmark's result (200,000 groups, 1,000,000 file items) opens
// the result window offscreen and times, up to the painted first page of the list, a category switch and
// a sort change, and the one-row refresh that follows a delete which leaves a group with two copies.
//
//   bench_result_window_bench [--groups N] [--items M] [--dir DIR] [--keep]
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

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
    if (!keep)
        fs::remove_all(dir);
    return 0;
}
