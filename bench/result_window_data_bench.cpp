// Result window data benchmark: on the paging benchmark's result (200,000 groups, 1,000,000 file items,
// saved through the engine's result saving) times what the result window's data layer does on the GUI
// thread: the three opens of a result (page limit 1, 1, 50), page appends at offset 0, 100,000 and the
// last page, a refresh of 2,000 loaded rows, the detail area's filtered load of 50 groups, and a smart
// selection of every group on the mutation worker with the largest GUI-thread gap while it runs.
//
//   bench_result_window_data_bench [--groups N] [--items M] [--dir DIR] [--keep]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include "bench_options.h"
#include "paging_result.h"
#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    size_t groups = 200000, items = 1000000;
    fs::path dir = fs::temp_directory_path() / "dp-result-window-data-bench";
    bool keep = false;
    ParseBenchFlags(argc, argv,
                    {{"--groups", &groups}, {"--items", &items}, {"--dir", nullptr, &dir}, {"--keep", nullptr, nullptr, &keep}});
    if (groups < 2 || items < kLargeGroupItems + 2 * (groups - 1)) {
        std::fprintf(stderr, "need at least 2 groups and 5,000 + 2 items per further group\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    fs::create_directories(dir);
    const std::string dbPath = (dir / "local.db").string();
    const int64_t sessionId = SavePagingResult(dbPath, groups, items, keep);

    ResultDataService service(QString::fromStdString(dbPath), sessionId);
    GroupListController list(&service);
    int64_t total = 0;
    const auto openAll = [&] {
        total = service.openResultPage(DP::kGroupTypeDuplicate, 1).state.groupPage.totalCount;
        service.openResultPage(DP::kGroupTypeSimilar, 1);
        list.openFirstPage(DP::kGroupTypeDuplicate);
    };
    const double cold = MillisecondsOf(openAll);
    const double warm = MillisecondsOf(openAll);
    std::printf("opens (1, 1, 50): %.1f ms cold, %.1f ms warm (target < 300 ms warm), %lld groups\n", cold, warm,
                static_cast<long long>(total));

    for (const int64_t offset : {int64_t{0}, int64_t{100000}, (total - 1) - (total - 1) % 50}) {
        const double ms = MillisecondsOf([&] {
            service.queryGroupList(DP::kGroupTypeDuplicate, list.filter(), list.sort(),
                                   {static_cast<uint64_t>(offset), 50});
        });
        std::printf("append at %lld: %.1f ms (target < 20 ms)\n", static_cast<long long>(offset), ms);
    }
    for (int row = 0; row < 2000; row += 50)
        list.ensureRowLoaded(row);
    const double refresh = MillisecondsOf([&] { list.refresh(); });
    std::printf("refresh of %d rows: %.1f ms (target < 100 ms)\n", list.loadedCount(), refresh);

    ResultDetailController detail(&service);
    detail.setGroupType(DP::kGroupTypeDuplicate);
    DP::DpuiGroupFilter filter;
    filter.onlyActive = true;
    const double filtered = MillisecondsOf([&] { detail.showFilteredGroups(filter, {8, 1}, 50); });
    std::printf("showFilteredGroups(50), largest groups first: %.1f ms, %lld blocks\n", filtered,
                static_cast<long long>(detail.displayState().blocks.size()));

    ScopedSelectionContext context{0, sessionId, DP::kGroupTypeDuplicate, filter, {}, 0};
    ResultMutationRequest smart = *makeScopedSelectionRequest(context, false, 0, 0, DP::kSmartSelectionRule);
    bool done = false;
    std::string outcome;
    QObject::connect(&service, &ResultDataService::mutationCompleted, &app, [&](const ResultMutationResponse& r) {
        done = true;
        outcome = r.ok ? "ok" : r.errorText;
    });
    QElapsedTimer clock, gap;
    qint64 largestGap = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        largestGap = std::max(largestGap, gap.restart());
    });
    clock.start();
    gap.start();
    probe.start();
    service.submitMutation(smart);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    probe.stop();
    std::printf("smart selection of every group: %lld ms (%s), largest GUI gap %lld ms (target < 50 ms)\n",
                static_cast<long long>(clock.elapsed()), outcome.c_str(), static_cast<long long>(largestGap));
    if (!keep)
        fs::remove_all(dir);
    return 0;
}
