// Overview and category statistics caches and the selection summary on a saved session.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <vector>

#include "../core/db_test_support.h"
#include "result_fixture.h"
#include "results/statistics_cache.h"

namespace {

using DP::DpuiError;
using DP::DpuiErrorCode;

// Saves four groups with nine items in all. The tests expect one selected file of 10 bytes, and
// give the music group three items of 20 bytes each.
class StatisticsTest : public ::testing::Test {
protected:
    StatisticsTest() {
        session_ = rtest::SaveSession(fixture_.db(),
                                      {{{{"/a/1.jpg", 10, 1, 1.0, true}, {"/b/1.jpg", 10}}, "image"},
                                       {{{"/a/2.mp3", 20}, {"/b/2.mp3", 20}, {"/c/2.mp3", 20}}, "music"},
                                       {{{"/a/3.pdf", 5}, {"/b/3.pdf", 5}}, "document"},
                                       {{{"/a/4.xyz", 1}, {"/b/4.xyz", 1}}, "other"}});
        // Group 4's category is changed to a text the loader does not know, which
        // CategoryRowsComeInTextOrder expects to come back as category 0.
        fixture_.Exec("UPDATE result_groups SET category = 'weird' WHERE group_id = 4;");
    }

    dptest::ResultDb fixture_;
    int64_t session_ = 0;
};

// Three loads are made. The log must show exactly two refreshes (the first load and the load after
// the drop) and three overview lines with cache_hit=1.
TEST_F(StatisticsTest, FirstLoadRefreshesLaterLoadsReadAndADropRefreshesAgain) {
    rtest::Connections conns(fixture_.path());
    dbtest::LogCapture log(std::filesystem::path(fixture_.path()).parent_path());
    DP::DpuiOverviewStats stats;
    ASSERT_TRUE(DP::LoadOverviewStats(session_, &stats, nullptr));
    EXPECT_EQ(stats.groupCount, 4u);
    EXPECT_EQ(stats.itemCount, 9u);
    EXPECT_EQ(stats.selectedFiles, 1u);
    EXPECT_EQ(stats.selectedBytes, 10u);
    ASSERT_TRUE(DP::LoadOverviewStats(session_, &stats, nullptr));

    // A direct write bypasses the cache, so the totals stay stale until DropStatisticsCaches. The
    // next load then gives 1 + 2 = 3 selected files.
    fixture_.Exec("UPDATE result_groups SET selected_count = 2, selected_bytes = 20 WHERE group_id = 2;");
    ASSERT_TRUE(DP::DropStatisticsCaches(conns.mutation(), session_, nullptr));
    ASSERT_TRUE(DP::LoadOverviewStats(session_, &stats, nullptr));
    EXPECT_EQ(stats.selectedFiles, 3u);
    const auto lines = log.Lines();
    int refreshes = 0, hits = 0;
    for (const auto& line : lines) {
        refreshes += line.find("[Phase7][stats_cache] refresh session_id=") != std::string::npos;
        hits +=
            line.find("kind=overview") != std::string::npos && line.find("cache_hit=1") != std::string::npos;
    }
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(hits, 3);
}

// Rows are sorted by category text: document, image, music, weird. rows[2] is music: three items
// of 20 bytes, 60 in all.
TEST_F(StatisticsTest, CategoryRowsComeInTextOrder) {
    rtest::Connections conns(fixture_.path());
    std::vector<DP::DpuiCategoryStat> rows;
    ASSERT_TRUE(DP::LoadCategoryStats(session_, &rows, nullptr));
    std::vector<int32_t> categories;
    for (const auto& row : rows)
        categories.push_back(row.category);
    // document, image, music, weird (unknown: 0)
    EXPECT_EQ(categories, (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(rows[2].itemCount, 3);
    EXPECT_EQ(rows[2].totalSizeBytes, 60);
}

// An unknown session fails with NotFound and leaves ui_overview_cache empty. A null output is
// rejected with its own message.
TEST_F(StatisticsTest, UnknownSessionIsNotFoundAndWritesNothing) {
    rtest::Connections conns(fixture_.path());
    DP::DpuiOverviewStats stats;
    DpuiError error;
    EXPECT_FALSE(DP::LoadOverviewStats(999, &stats, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "session not found");
    EXPECT_EQ(fixture_.Int("SELECT count(*) FROM ui_overview_cache;"), 0);
    EXPECT_FALSE(DP::LoadOverviewStats(session_, nullptr, &error));
    EXPECT_EQ(error.message, "stats output is null");
}

TEST_F(StatisticsTest, SelectionSummaryWritesOnlyChangedTotals) {
    rtest::Connections conns(fixture_.path());
    dbtest::Connection writer(fixture_.path());
    // BEGIN IMMEDIATE holds the write lock, so a refresh that tried to write would block up to
    // kResultDbBusyTimeoutMs. Finishing faster shows that unchanged totals are not written.
    ASSERT_EQ(writer.Exec("BEGIN IMMEDIATE;"), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    DP::DpuiSelectionSummary summary;
    DpuiError error;
    ASSERT_TRUE(DP::RefreshSelectionSummary(session_, &summary, &error)) << error.message;
    // A write would wait for the held lock for the whole busy timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(DP::kResultDbBusyTimeoutMs));
    EXPECT_EQ(summary.selectedFiles, 1);
    EXPECT_EQ(summary.selectedBytes, 10);
    writer.Exec("ROLLBACK;");

    // Group 3 now adds 1 file and 5 bytes to group 1's 1 file and 10 bytes. The changed totals
    // 2/15 must be written to scan_sessions.
    fixture_.Exec("UPDATE result_groups SET selected_count = 1, selected_bytes = 5 WHERE group_id = 3;");
    ASSERT_TRUE(DP::RefreshSelectionSummary(session_, nullptr, nullptr));
    EXPECT_EQ(
        fixture_.Text("SELECT current_selected_files || '/' || current_selected_bytes FROM scan_sessions;"),
        "2/15");
}

}  // namespace
