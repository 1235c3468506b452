// The result views on a large result (offscreen, 1280 x 800): the group list model's data() per call,
// pages of 50 from OpenResultPage written into the model, paint time per frame over a scripted scroll,
// the cover cache's hit rate when scrolling back, covers per second, the scaled read against a full
// read, and peak memory against the caches' budget.
//
// The result is the paging benchmark's (200,000 groups, 1,000,000 items); its image groups show
// generated 12-megapixel JPEGs as covers. Flags: --groups N --items N --photos N --dir DIR --keep.
#include <vips/vips.h>  // before Qt: glib uses the word "signals"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QListView>
#include <QScrollBar>
#include <QThreadPool>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_options.h"
#include "core/database_manager.h"
#include "core/result_saving.h"
#include "deruravad/dpui_facade_service.h"
#include "paging_result.h"
#include "similar/image_decoder.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_group_thumbnail_cache.h"
#include "views/group_detail_flow_view.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/file_preview_widget.h"
#include "views/result_detail_panel.h"
#include "views/group_table_view.h"
#include <QLabel>
#include <QStackedWidget>
#include "views/scaled_image_reader.h"

namespace fs = std::filesystem;

namespace {

// Defaults that ParseBenchFlags overwrites from the command line; main checks groups, items and
// photos against their minimums before anything runs, and keep decides both whether the database
// is reused and whether the directory is removed at the end.
struct Options {
    size_t groups = 200000;
    size_t items = 1000000;
    size_t photos = 300;
    fs::path dir = fs::temp_directory_path() / "dp-result-views-bench";
    bool keep = false;
};

// 4000 x 3000 JPEGs, each a different ramp.
std::vector<std::string> MakePhotos(const fs::path& folder, size_t count) {
    // The vips calls below need the library started, so this runs before the first image is
    // generated.
    DP::DPVipsImageDecoder::EnsureVipsInitialized();
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        const fs::path path = folder / ("cover_" + std::to_string(i) + ".jpg");
        paths.push_back(path.string());
        // An existing file is kept, so a run with --keep regenerates nothing, but its path is
        // still pushed so that paths[i] always names cover_i.jpg.
        if (fs::exists(path))
            continue;
        VipsImage* ramp = nullptr;
        VipsImage* scaled = nullptr;
        VipsImage* colour = nullptr;
        // vips_xyz gives a two-band image whose pixels hold their own x and y; linear1 scales that
        // by a gain rising 0.0005 per photo and an offset of i % 200, cast to uchar, so photo 10
        // uses gain 0.055 and offset 10 and no two photos share a ramp.
        vips_xyz(&ramp, 4000, 3000, nullptr);
        vips_linear1(ramp, &scaled, 0.05 + 0.0005 * static_cast<double>(i), static_cast<double>(i % 200), "uchar",
                     TRUE, nullptr);
        // A third constant band makes the image three-banded so jpegsave writes it as colour.
        vips_bandjoin_const1(scaled, &colour, 90.0 + static_cast<double>(i % 100), nullptr);
        vips_jpegsave(colour, path.c_str(), "Q", 85, nullptr);
        // Each of the three images was created by its own call, so each needs its own unref.
        g_object_unref(colour);
        g_object_unref(scaled);
        g_object_unref(ramp);
    }
    return paths;
}

// Takes the vector by value so the sort leaves the caller's order alone; the index is p times the
// size, truncated and clamped, so with 10 values p 0.95 picks index 9 and p 1.0 also picks index
// 9, the maximum.
double Percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Copies the facade's vector into the QList form that setGroups and appendGroups take.
QList<DP::DpuiGroupListItem> ToList(const std::vector<DP::DpuiGroupListItem>& groups) {
    return QList<DP::DpuiGroupListItem>(groups.begin(), groups.end());
}

// Each round waits for the shared pool and then delivers queued events on the GUI thread;
// repeating lets work queued while one round's results are handled finish in the next.
void Settle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        ResultGroupThumbnailCache::sharedPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// Items of a detail state: the engine's items, pointed at the generated photos; every other one has
// its pixel size stored.
QList<DP::DpuiGroupItemView> WithPhotos(const std::vector<DP::DpuiGroupItemView>& items,
                                        const std::vector<std::string>& photos, qint64 firstId) {
    // Every item's id is firstId plus its index, so blocks given far-apart firstIds never share
    // ids.
    QList<DP::DpuiGroupItemView> out;
    for (size_t i = 0; i < items.size(); ++i) {
        DP::DpuiGroupItemView item = items[i];
        item.fileId = firstId + static_cast<qint64>(i);
        // Photos are cycled by index; main has already refused a run with no photos, so the modulo
        // never divides by zero.
        item.path = photos[i % photos.size()];
        item.fileName = fs::path(item.path).filename().string();
        // Even items carry 4000 x 3000 and odd ones 0 x 0, the same zero the panel test uses to
        // clear stored sizes; with 300 photos item 3 gets cover_3.jpg and no size.
        item.imageWidth = i % 2 == 0 ? 4000 : 0;
        item.imageHeight = i % 2 == 0 ? 3000 : 0;
        out.append(item);
    }
    return out;
}

// Scrolls a detail list in steps of one screen's third: paint time per frame and loads per frame.
struct ScrollFigures {
    // Paint time of each frame in ms.
    std::vector<double> frames;
    // The largest number of cache loads that a single repaint started.
    int maxLoadsPerFrame = 0;
    // Cache lookups over the whole scroll, the basis of the lookups-per-frame estimate.
    qint64 lookups = 0;
};

// Stops after the given number of frames or at the bottom of the scroll bar, so a short list
// yields fewer frames.
ScrollFigures ScrollDetail(QListView* list, ResultGroupThumbnailCache* cache, int frames) {
    ScrollFigures figures;
    QScrollBar* bar = list->verticalScrollBar();
    // A third of the viewport height, at least 1 so a zero-height viewport still moves.
    const int step = std::max(1, list->viewport()->height() / 3);
    const qint64 lookupsBefore = cache->lookups();
    for (int i = 0; i < frames && bar->value() < bar->maximum(); ++i) {
        bar->setValue(bar->value() + step);
        // Read after setValue so only loads started by the repaint are counted against the frame.
        const int loadsBefore = cache->loadsStarted();
        QElapsedTimer timer;
        timer.start();
        // repaint() paints synchronously, so the timer covers the whole paint; events are handled
        // only after the time is taken.
        list->viewport()->repaint();
        figures.frames.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        figures.maxLoadsPerFrame = std::max(figures.maxLoadsPerFrame, cache->loadsStarted() - loadsBefore);
        QCoreApplication::processEvents();
    }
    figures.lookups = cache->lookups() - lookupsBefore;
    return figures;
}

// Serves the grid and the flow view alike, as both are driven through setGroups on the view and
// repaint on the list.
template <typename View>
void MeasureDetailView(const char* name, View* view, ResultGroupThumbnailCache* /*cache*/, QListView* list,
                       const QList<GroupItems>& focused, const QList<GroupItems>& state) {
    // The focused group is set first and the 20 x 200 state last, so the view is left holding the
    // state for the measurements that follow.
    for (const auto& [label, groups] : {std::pair{"5,000-item group", focused}, std::pair{"20 x 200 state", state}}) {
        const double ms = MillisecondsOf([&] {
            view->setGroups(groups);
            list->viewport()->repaint();
        });
        std::printf("%s, %s: reset and first paint %.1f ms\n", name, label, ms);
    }
    // Lets cover loads started by these paints finish before the next timing begins.
    Settle();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    ParseBenchFlags(argc, argv,
                    {{"--groups", &options.groups},
                     {"--items", &options.items},
                     {"--photos", &options.photos},
                     {"--dir", nullptr, &options.dir},
                     {"--keep", nullptr, nullptr, &options.keep}});
    // Each group after the large one needs at least two items, so the default 200,000 groups need
    // kLargeGroupItems plus 399,998 items; bad flags exit with 2, while failures later exit with
    // 1.
    if (options.groups < 2 || options.items < kLargeGroupItems + 2 * (options.groups - 1) || options.photos < 1) {
        std::fprintf(stderr, "need at least 2 groups, 5,000 + 2 items per further group and one photo\n");
        return 2;
    }
    // Set before QApplication is built so the offscreen platform is chosen; qputenv replaces any
    // value already present.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::string dbPath = (options.dir / "local.db").string();
    const std::vector<std::string> photos = MakePhotos(options.dir / "photos", options.photos);
    // Photos are always ensured, but the database is rebuilt unless --keep is given and a database
    // is already there.
    if (!options.keep || !fs::exists(dbPath)) {
        // Removes a stale database so the save starts from an empty file.
        fs::remove(dbPath);
        DP::DPDatabaseManager manager;
        if (!manager.open(dbPath)) {
            std::fprintf(stderr, "cannot open %s\n", dbPath.c_str());
            return 1;
        }
        DP::ResultSessionDraft draft = MakePagingResultDraft(options.groups, options.items);
        for (size_t g = 0; g < draft.groups.size(); ++g) {
            // Five consecutive image groups share a cover, cycling through the photos: group 12
            // gets cover_2 and, with 300 photos, group 1500 wraps back to cover_0.
            if (draft.groups[g].category == std::string("image"))
                draft.groups[g].coverPathUtf8 = photos[(g / 5) % photos.size()];
        }
        DP::SaveResultSessionResult saved;
        const double ms = MillisecondsOf([&] {
            // A failed save calls exit because a return here would only leave the lambda.
            if (!DP::ResultDbOps::SaveResultSessionToDb(manager.connectionHandle(), draft, &saved, nullptr, 0)) {
                std::fprintf(stderr, "saving the session failed\n");
                std::exit(1);
            }
        });
        std::printf("saved %lld groups, %lld items in %.0f ms\n", static_cast<long long>(saved.groupCount),
                    static_cast<long long>(saved.itemCount), ms);
    }

    DP::DpuiFacadeService facade;
    DP::DpuiError error;
    if (!facade.OpenResultDb(dbPath.c_str(), &error)) {
        std::fprintf(stderr, "facade open failed: %s %s\n", error.message.c_str(), error.detail.c_str());
        return 1;
    }
    std::vector<DP::DpuiSessionInfo> sessions;
    // The error is not checked here; an empty list stops the run below, and otherwise the first
    // listed session is used.
    facade.ListRecentSessions(10, &sessions, &error);
    if (sessions.empty()) {
        std::fprintf(stderr, "no session in %s\n", dbPath.c_str());
        return 1;
    }
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = sessions.front().sessionId;
    // Fifty groups per page, the page size used throughout; totalCount is the whole group count,
    // not the page's.
    request.page.limit = 50;
    DP::DpuiResultPageState state;
    facade.OpenResultPage(request, &state, &error);
    const int total = static_cast<int>(state.groupPage.totalCount);

    // The list panel takes a fixed 380 of the 1280 pixels and the stretch fills the rest until the
    // detail views are added with stretch 1.
    QWidget window;
    window.resize(1280, 800);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ResultGroupListPanel(&window);
    panel->setFixedWidth(380);
    layout->addWidget(panel);
    layout->addStretch(1);
    // Shown and laid out before groups are set, so the list has real viewport geometry when it
    // first paints.
    window.show();
    QCoreApplication::processEvents();
    panel->setGroups(ToList(state.groups), total, false, false);
    QCoreApplication::processEvents();
    ResultGroupDetail::ResultGroupListModel* model = panel->groupModel();
    std::printf("groups: %d, first page %zu\n", total, state.groups.size());

    // data() per call over the roles the delegate reads, loaded and placeholder rows.
    {
        // Eight roles are cycled, and rows (i * 7) % 100 cover rows 0 to 99, mixing the 50 loaded
        // rows with unloaded ones; for i = 8 that is row 56 with the first role.
        const int roles[] = {258, 259, 260, 261, 262, 263, 264, 265};
        const int calls = 2000000;
        // Summing valid results keeps each call's result in use and reports how many rows
        // answered.
        qulonglong sink = 0;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i) {
            const QVariant v = model->data(model->index((i * 7) % 100, 0), roles[i % 8]);
            sink += v.isValid() ? 1 : 0;
        }
        std::printf("data(): %.0f ns per call (%llu valid)\n", static_cast<double>(timer.nsecsElapsed()) / calls,
                    sink);
    }

    // Pages of 50 at the start, the middle and the end.
    for (const int offset : {0, 100000, std::max(0, total - 50)}) {
        if (offset >= total)
            continue;
        DP::DpuiOpenResultPageRequest pageRequest = request;
        pageRequest.page.offset = static_cast<uint64_t>(offset);
        DP::DpuiResultPageState pageState;
        double modelMs = 0;
        // The whole time includes the model's share, which is timed inside it.
        const double wholeMs = MillisecondsOf([&] {
            facade.OpenResultPage(pageRequest, &pageState, &error);
            modelMs = MillisecondsOf([&] { panel->appendGroups(offset, ToList(pageState.groups)); });
        });
        std::printf("page at %d: whole fetch %.2f ms, model share %.3f ms (%zu groups)\n", offset, wholeMs, modelMs,
                    pageState.groups.size());
    }

    // A scripted scroll through the first 3,000 rows, loading pages as the list asks; paint time per frame.
    ResultGroupThumbnailCache* cache = panel->thumbnailCache();
    // Serves each page request the panel emits by fetching 50 groups at the requested row and
    // appending them at that same row.
    QObject::connect(panel, &ResultGroupListPanel::scrollNearEnd, [&](int row) {
        DP::DpuiOpenResultPageRequest pageRequest = request;
        pageRequest.page.offset = static_cast<uint64_t>(row);
        DP::DpuiResultPageState pageState;
        facade.OpenResultPage(pageRequest, &pageState, &error);
        panel->appendGroups(row, ToList(pageState.groups));
    });
    QListView* list = panel->listView();
    QScrollBar* bar = list->verticalScrollBar();
    // Walks the scroll bar from one value to the other inclusive, its direction set by the step's
    // sign; each frame's paint is timed, then the loop idles 65 ms so the panel's paging check
    // fires and may ask for more groups.
    auto scroll = [&](int from, int to, int step, std::vector<double>* frames) {
        for (int v = from; step > 0 ? v <= to : v >= to; v += step) {
            bar->setValue(v);
            QElapsedTimer timer;
            timer.start();
            list->viewport()->repaint();
            frames->push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            QElapsedTimer idle;  // the paging check's 60 ms
            idle.start();
            while (idle.elapsed() < 65)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    std::vector<double> forward;
    const double loadMs = MillisecondsOf([&] {
        // Values 0 to 600 in steps of 6 give 101 frames; Settle lets the last cover loads finish
        // before the backward pass.
        scroll(0, 600, 6, &forward);
        Settle();
    });
    std::printf("paint per frame scrolling forward: p50 %.2f ms, p95 %.2f ms, max %.2f ms (%zu frames, %d loads)\n",
                Percentile(forward, 0.5), Percentile(forward, 0.95), Percentile(forward, 1.0), forward.size(),
                cache->loadsStarted());
    (void)loadMs;
    // Counter deltas confine the hit rate to the backward pass: 950 hits in 1,000 lookups gives
    // 95.00 %, and no lookups gives 0 rather than a division by zero.
    const qint64 hitsBefore = cache->lookupHits();
    const qint64 lookupsBefore = cache->lookups();
    std::vector<double> back;
    scroll(600, 0, -6, &back);
    const qint64 lookups = cache->lookups() - lookupsBefore;
    const double hitRate =
        lookups > 0 ? 100.0 * static_cast<double>(cache->lookupHits() - hitsBefore) / static_cast<double>(lookups) : 0;
    std::printf("paint per frame scrolling back: p95 %.2f ms; cover hit rate %.2f %% of %lld lookups\n",
                Percentile(back, 0.95), hitRate, static_cast<long long>(lookups));

    // Covers per second through a fresh cache.
    {
        // A new cache starts empty, so every request is a miss, while loads still run on the
        // shared static pool; 100 covers in 2,000 ms print as 50 per second.
        ResultGroupThumbnailCache fresh;
        const size_t n = std::min<size_t>(photos.size(), 100);
        const double ms = MillisecondsOf([&] {
            for (size_t i = 0; i < n; ++i)
                fresh.requestThumbnail(QString::fromStdString(photos[i]), {48, 48});
            Settle();
        });
        std::printf("covers: %.1f per second (%d stored, pool of %d threads)\n", 1000.0 * static_cast<double>(n) / ms,
                    fresh.entryCount(), ResultGroupThumbnailCache::sharedPool()->maxThreadCount());
    }

    // Scaled read against a full read and scale, one thread.
    {
        // Both reads run one after another on this thread over at most 10 photos, so 400 ms full
        // against 50 ms scaled prints 8.0x.
        const size_t n = std::min<size_t>(photos.size(), 10);
        const double scaledMs = MillisecondsOf([&] {
            for (size_t i = 0; i < n; ++i)
                readScaledImage(QString::fromStdString(photos[i]), {48, 48});
        });
        const double fullMs = MillisecondsOf([&] {
            for (size_t i = 0; i < n; ++i) {
                QImageReader reader(QString::fromStdString(photos[i]));
                // An allocation limit of 0 lifts Qt's cap on image size so the full 12-megapixel
                // decode is never refused.
                reader.setAllocationLimit(0);
                (void)reader.read().scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
        });
        std::printf("12-megapixel cover: scaled read %.1f ms, full read %.1f ms, %.1fx\n", scaledMs / n, fullMs / n,
                    fullMs / scaledMs);
    }

    // The detail views on a focused group of 5,000 items and a state of 20 groups x 200 items.
    {
        DP::DpuiGroupListItem bigGroup;
        std::vector<DP::DpuiGroupItemView> bigItems;
        DP::DpuiPageResult itemPage;
        DP::DpuiSelectionSummary summary;
        DP::DpuiItemFilter filter;
        // Up to 5,000 items of duplicate group 1; a shorter answer leaves later slices empty,
        // because each bound is clamped to the item count, so with 3,000 items blocks 15 to 19
        // hold no items.
        facade.QueryGroupItems(request.sessionId, DP::kGroupTypeDuplicate, 1, filter, {}, {0, 5000}, &bigGroup,
                               &bigItems, &itemPage, &summary, &error);
        GroupItems focusedGroup;
        focusedGroup.groupId = 1;
        focusedGroup.category = 2;
        focusedGroup.items = WithPhotos(bigItems, photos, 1);
        QList<GroupItems> state;
        for (int g = 0; g < 20; ++g) {
            GroupItems block;
            block.groupId = 1000 + g;
            block.category = 2;
            std::vector<DP::DpuiGroupItemView> slice(bigItems.begin() + std::min<size_t>(bigItems.size(), g * 200),
                                                     bigItems.begin() + std::min<size_t>(bigItems.size(), g * 200 + 200));
            // Ids start at 100,000 plus 1,000 per block, above the focused group's 1 to 5,000 and
            // apart from each other as a block holds at most 200.
            block.items = WithPhotos(slice, photos, 100000 + g * 1000);
            state.append(block);
        }
        std::printf("detail: focused group of %zu items\n", bigItems.size());

        auto* grid = new GroupThumbnailGridView(&window);
        layout->addWidget(grid, 1);
        window.show();
        QCoreApplication::processEvents();
        MeasureDetailView("grid", grid, grid->thumbnailCache(), grid->listView(), {focusedGroup}, state);
        // The view still holds the 20 x 200 state from the measurement above, so this times its
        // relayout at the new cell size.
        const double relayoutMs = MillisecondsOf([&] {
            grid->setCellSize(150);
            grid->listView()->viewport()->repaint();
        });
        std::printf("grid: column-count relayout (cell 112 -> 150, 20 x 200) %.1f ms\n", relayoutMs);

        // A lookup's GUI-thread cost, for the per-frame figure below.
        QElapsedTimer lookupTimer;
        // One request and a Settle store the cover, so every timed lookup below is a hit; the cost
        // per lookup includes building the QString, and 200 ms for 100,000 lookups gives 2 us.
        grid->thumbnailCache()->requestThumbnail(QString::fromStdString(photos[0]), {48, 48});
        Settle();
        lookupTimer.start();
        for (int i = 0; i < 100000; ++i)
            grid->thumbnailCache()->thumbnail(QString::fromStdString(photos[0]), {48, 48});
        const double lookupUs = static_cast<double>(lookupTimer.nsecsElapsed()) / 1e3 / 100000.0;

        // For each cell size the state is set again and scrolled from the top twice: cold first,
        // then warm after Settle, with the loads already in the cache.
        for (const int cell : {112, 300}) {
            grid->setCellSize(cell);
            grid->setGroups(state);
            grid->listView()->verticalScrollBar()->setValue(0);
            // Columns times the rows a viewport holds plus two; with 5 columns, an 800-pixel
            // viewport and cell 112 that is 5 x (4 + 2) = 30, printed doubled as 60.
            const int visibleCells =
                grid->columns() * (grid->listView()->viewport()->height() / (cell + 68) + 2);
            ScrollFigures cold = ScrollDetail(grid->listView(), grid->thumbnailCache(), 60);
            Settle();
            grid->listView()->verticalScrollBar()->setValue(0);
            ScrollFigures warm = ScrollDetail(grid->listView(), grid->thumbnailCache(), 60);
            std::printf("grid cell %d: paint p95 cold %.2f ms, warm %.2f ms; loads per frame at most %d "
                        "(visible cells + one screen: %d); lookups %.1f us per frame\n",
                        cell, Percentile(cold.frames, 0.95), Percentile(warm.frames, 0.95), cold.maxLoadsPerFrame,
                        2 * visibleCells,
                        lookupUs * static_cast<double>(cold.lookups) / std::max<size_t>(1, cold.frames.size()));
        }
        // With the slider held down the same scroll counts how many cover loads still start;
        // releasing it and settling afterwards lets deferred loads finish.
        QScrollBar* gridBar = grid->listView()->verticalScrollBar();
        gridBar->setValue(0);
        gridBar->setSliderDown(true);
        const int heldBefore = grid->thumbnailCache()->loadsStarted();
        ScrollDetail(grid->listView(), grid->thumbnailCache(), 20);
        std::printf("grid: loads while the slider is held: %d\n", grid->thumbnailCache()->loadsStarted() - heldBefore);
        gridBar->setSliderDown(false);
        Settle();
        std::printf("grid cache: %.1f MiB of 256 MiB (%d entries)\n",
                    static_cast<double>(grid->thumbnailCache()->totalBytes()) / 1048576.0,
                    grid->thumbnailCache()->entryCount());
        // Deleting the grid also takes it out of the layout, so the flow view gets the space.
        delete grid;

        auto* flow = new GroupDetailFlowView(&window);
        layout->addWidget(flow, 1);
        QCoreApplication::processEvents();
        MeasureDetailView("flow", flow, flow->thumbnailCache(), flow->listView(), {focusedGroup}, state);
        // The flow view keeps the state MeasureDetailView left it and only changes thumbnail size
        // between passes.
        for (const int size : {112, 300}) {
            flow->setThumbnailSize(size);
            flow->listView()->verticalScrollBar()->setValue(0);
            ScrollFigures cold = ScrollDetail(flow->listView(), flow->thumbnailCache(), 60);
            Settle();
            flow->listView()->verticalScrollBar()->setValue(0);
            ScrollFigures warm = ScrollDetail(flow->listView(), flow->thumbnailCache(), 60);
            std::printf("flow size %d: paint p95 cold %.2f ms, warm %.2f ms; loads per frame at most %d\n", size,
                        Percentile(cold.frames, 0.95), Percentile(warm.frames, 0.95), cold.maxLoadsPerFrame);
        }
        delete flow;

        // The detail panel switching views on the 20 x 200 state, with and without stored sizes.
        auto* panel = new ResultDetailPanel(&window);
        layout->addWidget(panel, 1);
        QCoreApplication::processEvents();
        for (const bool stored : {true, false}) {
            // A copy, so clearing sizes for the second pass leaves state as built.
            QList<GroupItems> groups = state;
            if (!stored) {
                for (GroupItems& g : groups)
                    for (DP::DpuiGroupItemView& item : g.items)
                        item.imageWidth = item.imageHeight = 0;
            }
            panel->setMultipleGroupItems(groups);
            QCoreApplication::processEvents();
            std::printf("panel switches (%s):", stored ? "stored sizes" : "no stored sizes");
            // Modes 1, 2 and 0 are printed as flow, table and grid; each time covers the switch
            // and a synchronous repaint of the stack's current widget.
            for (const int mode : {1, 2, 0}) {
                const double ms = MillisecondsOf([&] {
                    panel->setViewMode(mode);
                    panel->viewStack()->currentWidget()->repaint();
                });
                std::printf(" -> %s %.1f ms", mode == 0 ? "grid" : mode == 1 ? "flow" : "table", ms);
                // Only the table without stored sizes waits, polling every 5 ms until its
                // background size reads are done.
                if (mode == 2 && !stored) {
                    // The table reads the shown rows' sizes on a worker; the cells follow.
                    QElapsedTimer reads;
                    reads.start();
                    while (panel->tableView()->model()->resolutionReadsPending())
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                    std::printf(" (its sizes read in the background in %.1f ms)",
                                static_cast<double>(reads.nsecsElapsed()) / 1e6);
                }
            }
            std::printf("\n");
        }
        // doItemsLayout gives the scroll bar its range now, so setValue(3000) is not clamped to an
        // empty range; the state captured there is then restored and the printed scroll shows
        // where it landed.
        panel->setViewMode(0);
        panel->gridView()->listView()->doItemsLayout();
        panel->gridView()->listView()->verticalScrollBar()->setValue(3000);
        const DetailDisplayState current = panel->displayState();
        const double stateMs = MillisecondsOf([&] {
            panel->setDetailState(current);
            panel->gridView()->listView()->viewport()->repaint();
        });
        std::printf("panel: setDetailState with its scroll restore %.1f ms (scroll %d)\n", stateMs,
                    panel->gridView()->listView()->verticalScrollBar()->value());
        delete panel;

        // The preview's GUI-thread time for an 8000 x 6000 JPEG in a 600 x 400 pane.
        const fs::path big = options.dir / "preview_8000x6000.jpg";
        // Generated once and reused on later runs with --keep, like the cover photos.
        if (!fs::exists(big)) {
            VipsImage* ramp = nullptr;
            VipsImage* scaled = nullptr;
            VipsImage* colour = nullptr;
            vips_xyz(&ramp, 8000, 6000, nullptr);
            vips_linear1(ramp, &scaled, 0.03, 10.0, "uchar", TRUE, nullptr);
            vips_bandjoin_const1(scaled, &colour, 120.0, nullptr);
            vips_jpegsave(colour, big.c_str(), "Q", 85, nullptr);
            g_object_unref(colour);
            g_object_unref(scaled);
            g_object_unref(ramp);
        }
        FilePreviewWidget preview;
        preview.resize(600, 400);
        preview.show();
        QCoreApplication::processEvents();
        DP::DpuiGroupItemView item;
        item.fileId = 1;
        item.path = big.string();
        // Each path runs three times and is averaged, the scaled one through the preview's own
        // setItem and loadPending.
        const double scaledMs = MillisecondsOf([&] {
            for (int i = 0; i < 3; ++i) {
                preview.setItem(item);
                preview.loadPending();
            }
        }) / 3.0;
        const double fullMs = MillisecondsOf([&] {
            for (int i = 0; i < 3; ++i) {
                QImageReader reader(QString::fromStdString(big.string()));
                reader.setAllocationLimit(0);
                // Applies any EXIF orientation, as a full read for display would.
                reader.setAutoTransform(true);
                const QImage full = reader.read();
                preview.imageLabel()->setPixmap(QPixmap::fromImage(full).scaled(584, 384, Qt::KeepAspectRatio,
                                                                                 Qt::SmoothTransformation));
            }
        }) / 3.0;
        std::printf("preview of an 8000x6000 JPEG in 600x400: scaled read %.1f ms, full read %.1f ms, %.1fx\n",
                    scaledMs, fullMs, fullMs / scaledMs);
    }

    // cache is the list panel's, measured against the default budget; peak RSS covers the whole
    // run, including the full-size decodes.
    std::printf("memory: list cache %.1f MiB of %.0f MiB budget (%d entries); peak RSS %ld MiB\n",
                static_cast<double>(cache->totalBytes()) / 1048576.0,
                static_cast<double>(ResultGroupThumbnailCache::kDefaultMaxBytes) / 1048576.0, cache->entryCount(),
                PeakRssMiB());
    // The database is closed before the directory holding it is removed.
    facade.CloseResultDb();
    if (!options.keep)
        fs::remove_all(options.dir);
    return 0;
}
