// Result paging benchmark: saves, through the engine's result saving, one duplicate session of N groups
// and M file items (one group of 5,000 items, the rest spread evenly) into a fresh result database, then
// times on the program's query and mutation connections: the first statistics refresh, group pages at
// the first, middle and last offsets for each group sort field and with a title query, and the first
// item page of the 5,000-item group uncached and cached; through the facade: OpenResultPage cold (first
// open, statistics refresh included) and warm, FocusGroup, DeleteSession of the whole session; and item
// thumbnails: photos made into PNGs per second, then cache hits per second; and the pages the result window
// reads while its list scrolls (active groups, 50 a page, through the facade) in every order of its sort
// box: P of them spread from the first to the last page (0: every page), and with --sequential every page in
// order, median and worst.
//
//   bench_result_paging_bench [--groups N] [--items M] [--photos P] [--pages P] [--sequential] [--dir DIR]
//                             [--keep]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_options.h"
#include "core/database_manager.h"
#include "core/result_saving.h"
#include "core/sqlite_access.h"
#include "deruravad/dpui_facade_service.h"
#include "deruravad/dpui_result_db_service.h"
#include "paging_result.h"
#include "results/db_slots.h"
#include "results/group_items_query.h"
#include "results/group_page_query.h"
#include "results/statistics_cache.h"
#include "similar/image_decoder.h"

#include <sqlite3.h>
#include <vips/vips.h>

namespace fs = std::filesystem;

namespace {

struct Options {
    size_t groups = 200000;
    size_t items = 1000000;
    size_t photos = 200;
    size_t pages = 40;
    bool sequential = false;
    fs::path dir = fs::temp_directory_path() / "dp-result-paging-bench";
    bool keep = false;
};

// Exits with status 2 before any file is touched when the sizes cannot hold the fixed layout of
// one large group plus small groups.
Options ParseOptions(int argc, char** argv) {
    Options options;
    // Size flags fill the second slot of an entry, --dir the third and the bare switches the
    // fourth; the unused slots stay nullptr.
    ParseBenchFlags(argc, argv,
                    {{"--groups", &options.groups},
                     {"--items", &options.items},
                     {"--photos", &options.photos},
                     {"--pages", &options.pages},
                     {"--sequential", nullptr, nullptr, &options.sequential},
                     {"--dir", nullptr, &options.dir},
                     {"--keep", nullptr, nullptr, &options.keep}});
    // The large group takes kLargeGroupItems items and each further group needs at least two, so
    // the defaults need 5,000 + 2 × 199,999 = 404,998 items, well under 1,000,000. The groups < 2
    // test comes first so that groups - 1 is never evaluated on zero, where the size_t would wrap.
    if (options.groups < 2 || options.items < kLargeGroupItems + 2 * (options.groups - 1)) {
        std::fprintf(stderr, "need at least 2 groups and 5,000 + 2 items per further group\n");
        std::exit(2);
    }
    return options;
}

// A session of `count` JPEG photos (1600 x 1200, each a different gradient) written under `folder`.
int64_t SavePhotoSession(sqlite3* db, const fs::path& folder, size_t count, std::vector<int64_t>* fileIds) {
    // libvips must be initialised before vips_xyz and vips_jpegsave are called below.
    DP::DPVipsImageDecoder::EnsureVipsInitialized();
    fs::create_directories(folder);
    DP::ResultSessionDraft draft;
    draft.sourceType = "local";
    draft.mode = "similar";
    draft.rootPath = folder.string();
    DP::ResultGroupDraft group;
    group.groupType = draft.mode;
    group.category = "image";
    for (size_t i = 0; i < count; ++i) {
        const fs::path path = folder / ("photo_" + std::to_string(i) + ".jpg");
        VipsImage* ramp = nullptr;
        VipsImage* scaled = nullptr;
        // vips_xyz makes an image whose pixels hold their own coordinates, which vips_linear1
        // turns into 8-bit values as a × value + b. Photo 0 gets a = 0.1, b = 0; photo 250 gets a
        // = 0.35, b = 50. Every photo then differs, so no two thumbnails come out alike.
        vips_xyz(&ramp, 1600, 1200, nullptr);
        vips_linear1(ramp, &scaled, 0.1 + 0.001 * static_cast<double>(i), static_cast<double>(i % 200),
                     "uchar", TRUE, nullptr);
        vips_jpegsave(scaled, path.c_str(), "Q", 85, nullptr);
        // scaled was made from ramp, and both references are dropped only after the JPEG is
        // written.
        g_object_unref(scaled);
        g_object_unref(ramp);
        DP::ResultItemDraft item;
        item.pathUtf8 = path.string();
        item.fileName = path.filename().string();
        item.folder = folder.string();
        // The size is read from disk after saving, so it is the real JPEG size rather than an
        // estimate.
        item.sizeBytes = fs::file_size(path);
        // The index is stored as mtime, giving each photo a distinct, increasing value independent
        // of the file's real time.
        item.mtime = static_cast<int64_t>(i);
        group.items.push_back(std::move(item));
    }
    // Set after the loop so the count matches the items actually pushed.
    group.itemCount = group.items.size();
    draft.groups.push_back(std::move(group));
    DP::SaveResultSessionResult saved;
    DP::ResultDbOps::SaveResultSessionToDb(db, draft, &saved, nullptr, 0);
    // The file ids the save assigned are read back because GetThumbnail in main addresses photos
    // by id, not by path.
    auto stmt =
        DP::PrepareStatement(db, "SELECT entity_file_id FROM result_group_items WHERE session_id = ?;");
    sqlite3_bind_int64(stmt.get(), 1, saved.sessionId);
    while (sqlite3_step(stmt.get()) == SQLITE_ROW)
        fileIds->push_back(sqlite3_column_int64(stmt.get(), 0));
    return saved.sessionId;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    // Any result database left by an earlier run is wiped so the save below starts from an empty
    // file.
    fs::remove_all(options.dir);
    fs::create_directories(options.dir);
    const std::string dbPath = (options.dir / "local.db").string();

    int64_t sessionId = 0;
    int64_t photoSessionId = 0;
    std::vector<int64_t> photoIds;
    {
        // The manager is destroyed at the end of this block, before the facade and services below
        // open the same file.
        DP::DPDatabaseManager manager;
        if (!manager.open(dbPath)) {
            std::fprintf(stderr, "cannot open %s\n", dbPath.c_str());
            return 1;
        }
        const DP::ResultSessionDraft draft = MakePagingResultDraft(options.groups, options.items);
        DP::SaveResultSessionResult saved;
        // Only the save is timed. The draft was built beforehand, and a failed save ends the run
        // with status 1.
        const double ms = MillisecondsOf([&] {
            if (!DP::ResultDbOps::SaveResultSessionToDb(manager.connectionHandle(), draft, &saved, nullptr,
                                                        0)) {
                std::fprintf(stderr, "saving the session failed\n");
                std::exit(1);
            }
        });
        sessionId = saved.sessionId;
        // The photo session goes into the same database as a second session and is outside the
        // timed save.
        photoSessionId =
            SavePhotoSession(manager.connectionHandle(), options.dir / "photos", options.photos, &photoIds);
        std::printf("saved session %lld: %lld groups, %lld items in %.0f ms\n",
                    static_cast<long long>(sessionId), static_cast<long long>(saved.groupCount),
                    static_cast<long long>(saved.itemCount), ms);
    }

    DP::DpuiFacadeService facade;
    DP::DpuiError error;
    if (!facade.OpenResultDb(dbPath.c_str(), &error)) {
        std::fprintf(stderr, "facade open failed: %s %s\n", error.message.c_str(), error.detail.c_str());
        return 1;
    }
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = sessionId;
    // Also asks for the first group's items, whose count is printed as the items figure.
    request.loadFirstGroupItems = true;
    DP::DpuiResultPageState state;
    // The cold call pays the first statistics refresh. The warm call repeats the same request and
    // overwrites state, so the printed counts come from the warm call.
    const double coldOpen = MillisecondsOf([&] { facade.OpenResultPage(request, &state, &error); });
    const double warmOpen = MillisecondsOf([&] { facade.OpenResultPage(request, &state, &error); });
    std::printf(
        "OpenResultPage: cold %.1f ms (statistics refresh included), warm %.1f ms (%zu groups, %zu items)\n",
        coldOpen, warmOpen, state.groups.size(), state.firstGroupItems.size());
    // Jumps to pages spread over the list, then (with --sequential) every page in order as a scroll reads
    // them.
    for (const ProgramOrder& order : kProgramOrders) {
        // Each offset gets a fresh page state. A failed page is reported but its time is still
        // recorded, so failures stay in the median and worst.
        const auto timePages = [&](const std::vector<uint64_t>& offsets) {
            std::vector<double> times;
            for (const uint64_t offset : offsets) {
                DP::DpuiResultPageState page;
                times.push_back(MillisecondsOf([&] {
                    if (!facade.OpenResultPage(ProgramPageRequest(sessionId, order, offset, kWindowPageLimit),
                                               &page, &error))
                        std::fprintf(stderr, "page failed: %s %s\n", error.message.c_str(), error.detail.c_str());
                }));
            }
            return times;
        };
        // The total comes from the default-order open above and serves every sort order, so all
        // orders are measured over the same number of pages.
        const uint64_t total = state.groupPage.totalCount;
        const std::vector<double> jumps = timePages(SpreadPageOffsets(total, kWindowPageLimit, options.pages));
        const MedianWorst j = Summarise(jumps);
        std::printf("window page, order %-13s %4zu jumps:  median %6.1f ms, worst %6.1f ms (target < 50 ms)\n",
                    order.name, jumps.size(), j.median, j.worst);
        if (!options.sequential)
            continue;
        // An argument of 0 asks for every page offset, which is the scroll the window performs
        // from top to bottom.
        const std::vector<double> scroll = timePages(SpreadPageOffsets(total, kWindowPageLimit, 0));
        const MedianWorst s = Summarise(scroll);
        // The sum gives the whole scroll's time, printed in seconds.
        double sum = 0;
        for (const double ms : scroll)
            sum += ms;
        std::printf("window page, order %-13s %4zu in order: median %6.1f ms, worst %6.1f ms, all %.1f s\n",
                    order.name, scroll.size(), s.median, s.worst, sum / 1000.0);
    }
    DP::DpuiGroupListItem focused;
    std::vector<DP::DpuiGroupItemView> focusedItems;
    DP::DpuiSelectionSummary focusedSummary;
    // Focuses the group with id groups / 2, 100,000 with the defaults, in the duplicate list.
    const double focus = MillisecondsOf([&] {
        facade.FocusGroup({sessionId, DP::kGroupTypeDuplicate, static_cast<int64_t>(options.groups / 2)},
                          &focused, &focusedItems, &focusedSummary, &error);
    });
    std::printf("FocusGroup (middle group, with summary): %.1f ms\n", focus);

    DP::DpuiThumbnailResult thumbnail;
    size_t made = 0;
    // First pass: no thumbnail exists yet, so each call makes one. made counts successes, and the
    // rate is 1000 × made / makeMs, e.g. 200 made in 4,000 ms gives 50 made/s.
    const double makeMs = MillisecondsOf([&] {
        for (const int64_t id : photoIds)
            made += facade.GetThumbnail(photoSessionId, id, 256, 256, &thumbnail, &error) ? 1 : 0;
    });
    size_t hits = 0;
    // Second pass over the same ids and the same 256 × 256 size. Only results flagged cacheHit are
    // counted, so a cache miss lowers the hit rate instead of hiding in it.
    const double hitMs = MillisecondsOf([&] {
        for (const int64_t id : photoIds)
            hits +=
                facade.GetThumbnail(photoSessionId, id, 256, 256, &thumbnail, &error) && thumbnail.cacheHit;
    });
    std::printf("thumbnails 256x256 of 1600x1200 photos: %.1f made/s (%zu), %.0f cache hits/s (%zu)\n",
                1000.0 * static_cast<double>(made) / makeMs, made, 1000.0 * static_cast<double>(hits) / hitMs,
                hits);

    DP::DpuiResultDbService mutation;
    DP::DpuiResultDbService query;
    // The same file is opened twice, once per role. Both must succeed before the timed queries, or
    // main returns 1.
    if (!mutation.OpenDatabase(dbPath, DP::DpuiDbOpenRole::Mutation, &error) ||
        !query.OpenDatabase(dbPath, DP::DpuiDbOpenRole::Query, &error)) {
        std::fprintf(stderr, "open failed: %s %s\n", error.message.c_str(), error.detail.c_str());
        return 1;
    }
    // Both handles stay bound for the rest of main. LoadOverviewStats and the group queries below
    // are given no connection of their own (QueryGroupPage only gets a pointer to a null one).
    DP::ScopedDbSlots slots(DP::DbSlotUse::Both, query.handle(), mutation.handle());

    DP::DpuiOverviewStats overview;
    std::vector<DP::DpuiCategoryStat> categories;
    auto loadStatistics = [&] {
        DP::LoadOverviewStats(sessionId, &overview, nullptr);
        DP::LoadCategoryStats(sessionId, &categories, nullptr);
    };
    DP::DropStatisticsCaches(mutation.handle(), sessionId, nullptr);  // the facade's open filled them
    // The first load after the drop pays the refresh. The second reads the caches that the first
    // just refilled.
    const double firstLoad = MillisecondsOf(loadStatistics);
    const double cachedLoad = MillisecondsOf(loadStatistics);
    std::printf("statistics: first load (refresh) %.1f ms, cached %.2f ms\n", firstLoad, cachedLoad);

    struct SortCase {
        const char* name;
        int32_t field;
        int32_t order;
    };
    // Each case pairs a sort field with an order as labelled, and "default" passes 0 for both.
    const SortCase sorts[] = {{"title (1)", 1, 0},
                              {"size (2)", 2, 1},
                              {"selected (7)", 7, 1},
                              {"items (8)", 8, 1},
                              {"default", 0, 0}};
    const uint64_t pageLimit = 50;
    // Probes the first, the middle and the last full page. With the defaults these are offsets 0,
    // 100,000 and 199,950.
    const uint64_t offsets[] = {0, options.groups / 2, options.groups - pageLimit};
    sqlite3* none = nullptr;
    for (const SortCase& sort : sorts) {
        std::printf("group page, sort %-13s", sort.name);
        for (const uint64_t offset : offsets) {
            std::vector<DP::DpuiGroupListItem> rows;
            // Each timed query refills rows, so the printed row count belongs to that offset
            // alone.
            const double ms = MillisecondsOf([&] {
                DP::QueryGroupPage(&none, sessionId, DP::kGroupTypeDuplicate, {}, {sort.field, sort.order},
                                   {offset, pageLimit}, &rows, nullptr, &error);
            });
            std::printf("  offset %-7llu %7.1f ms (%zu rows)", static_cast<unsigned long long>(offset), ms,
                        rows.size());
        }
        std::printf("\n");
    }
    DP::DpuiGroupFilter titled;
    titled.titleQuery = "photo_12";
    DP::DpuiPageResult titledResult;
    std::vector<DP::DpuiGroupListItem> titledRows;
    // Sorts by title ascending, as in the first sort case. Only this query passes a page result,
    // which supplies the matching total printed below.
    const double titledMs = MillisecondsOf([&] {
        DP::QueryGroupPage(&none, sessionId, DP::kGroupTypeDuplicate, titled, {1, 0}, {0, pageLimit},
                           &titledRows, &titledResult, &error);
    });
    std::printf("group page, title query \"photo_12\": %.1f ms (%lld matching groups)\n", titledMs,
                static_cast<long long>(titledResult.totalCount));

    std::vector<DP::DpuiGroupItemView> items;
    const DP::DpuiPageOption firstPage{0, DP::kFirstItemPageLimit};
    const double uncached = MillisecondsOf([&] {
        // Group 1 is the one printed as the kLargeGroupItems-item group, read in the order the
        // output labels mtime. The identical second call is the cached case, since the first call
        // has already run.
        DP::QueryGroupItemsPage(&none, sessionId, DP::kGroupTypeDuplicate, 1, {}, {3, 1}, firstPage, &items,
                                nullptr, &error);
    });
    const double cached = MillisecondsOf([&] {
        DP::QueryGroupItemsPage(&none, sessionId, DP::kGroupTypeDuplicate, 1, {}, {3, 1}, firstPage, &items,
                                nullptr, &error);
    });
    std::printf(
        "item page of the %zu-item group (mtime order, %zu items): uncached %.2f ms, cached %.3f ms\n",
        kLargeGroupItems, items.size(), uncached, cached);

    // Runs last because it removes the session every query above reads. The photo session is left
    // in place.
    const double deleteMs = MillisecondsOf([&] {
        if (!facade.DeleteSession(sessionId, &error))
            std::fprintf(stderr, "DeleteSession failed: %s %s\n", error.message.c_str(),
                         error.detail.c_str());
    });
    std::printf("DeleteSession of the whole session: %.0f ms\n", deleteMs);

    // With --keep the database and the photos stay under dir for inspection.
    if (!options.keep)
        fs::remove_all(options.dir);
    return 0;
}
