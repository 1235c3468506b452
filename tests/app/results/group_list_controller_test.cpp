/*
 * Tests how GroupListController pages a result list through ResultDataService over a database
 * copy. It shows a first page of 50 groups, loads later pages on demand by row, and keeps only the
 * last row asked for while an append is under way. It also checks that a load is dropped once the
 * sort changes, that a refresh re-reads every loaded range, and that rows read elsewhere are taken
 * only for the same list. Pages records each signal, and the assertions right after each call show
 * the signals arrive before the call returns. Expected ids come from fresh paged reads through the
 * same service.
 */
#include "results_test_support.h"

#include <gtest/gtest.h>

#include "results/group_list_controller.h"
#include "results/result_data_service.h"

namespace {

using namespace resultstest;

// Each handler uses the controller as its context, so the connections end when the controller is
// destroyed.
struct Pages {
    std::vector<int> appended;  // offsets, in order
    std::vector<QList<DP::DpuiGroupListItem>> appendedRows;
    std::vector<QList<DP::DpuiGroupListItem>> firstPages;
    std::vector<QList<ResultGroupDetail::GroupRows>> refreshed;
    QStringList errors;

    explicit Pages(GroupListController& c) {
        QObject::connect(&c, &GroupListController::groupsAppended, &c,
                         [this](int offset, const QList<DP::DpuiGroupListItem>& groups) {
                             appended.push_back(offset);
                             appendedRows.push_back(groups);
                         });
        QObject::connect(&c, &GroupListController::firstPageLoaded, &c,
                         [this](const QList<DP::DpuiGroupListItem>& groups, int, const QList<DP::DpuiGroupItemView>&,
                                int64_t) { firstPages.push_back(groups); });
        QObject::connect(
            &c, &GroupListController::loadedRowsRefreshed, &c,
            [this](const QList<ResultGroupDetail::GroupRows>& runs) { refreshed.push_back(runs); });
        QObject::connect(&c, &GroupListController::errorOccurred, &c,
                         [this](const QString& message) { errors.append(message); });
    }
};

class GroupListControllerTest : public ::testing::Test {
protected:
    // Members are built in order: the service reads this copy for the shared duplicate session,
    // and the controller reads through the service.
    DbCopy db;
    ResultDataService service{db.qpath(), SharedFixture().duplicateSession};
    GroupListController controller{&service};
};

// Pages hold 50 rows: row 120 loads the page at 100, and rows 100..149 all fall in that page, so
// nothing more is appended.
TEST_F(GroupListControllerTest, LoadsEachPageOnceWhileScrolling) {
    Pages pages(controller);
    controller.openFirstPage(DP::kGroupTypeDuplicate);
    ASSERT_EQ(pages.firstPages.size(), 1u);
    EXPECT_EQ(pages.firstPages[0].size(), 50);
    EXPECT_GT(controller.totalGroups(), kFileGroups);

    controller.ensureRowLoaded(120);
    for (int row = 100; row < 150; ++row)
        controller.ensureRowLoaded(row);
    EXPECT_EQ(pages.appended, std::vector<int>{100});
    // Out of order: appended and counted, but the sequential cursor stays after the first page.
    EXPECT_EQ(controller.pageResult().nextOffset, 50u);
    // 150 is the end of the furthest loaded page, although only 100 rows are held.
    EXPECT_EQ(controller.loadedCount(), 150);
    controller.ensureRowLoaded(60);
    // Loading the page at 50 closes the gap, so the cursor moves to 100 (the page at 100 is
    // already loaded).
    EXPECT_EQ(controller.pageResult().nextOffset, 100u);
    controller.ensureRowLoaded(controller.totalGroups());  // past the end: ignored
    EXPECT_EQ(pages.appended, (std::vector<int>{100, 50}));
}

// Row 70 appends the page at 50; during that append, rows 210 and 330 are asked for, and only 330
// is loaded, as page 300; page 200 never is.
TEST_F(GroupListControllerTest, CoalescesRowsAskedForDuringAnAppend) {
    Pages pages(controller);
    controller.openFirstPage(DP::kGroupTypeDuplicate);
    int asked = 0;
    QObject::connect(&controller, &GroupListController::groupsAppended, &controller, [&](int, auto) {
        // The view asks again while rows arrive: only the last row is loaded next.
        if (asked++ == 0) {
            controller.ensureRowLoaded(210);
            controller.ensureRowLoaded(330);
        }
    });
    controller.ensureRowLoaded(70);
    EXPECT_EQ(pages.appended, (std::vector<int>{50, 300}));
}

// The load of row 400 is queued during the append of page 50, then the sort changes, so it is
// dropped and only the reloaded first page of 50 remains.
TEST_F(GroupListControllerTest, DropsALoadWhoseSortChangedMeanwhile) {
    Pages pages(controller);
    controller.openFirstPage(DP::kGroupTypeDuplicate);
    QObject::connect(&controller, &GroupListController::groupsAppended, &controller, [&](int offset, auto) {
        if (offset == 50) {
            controller.ensureRowLoaded(400);  // pending behind this page
            controller.sort() = {2, 0};
            controller.reload();
        }
    });
    controller.ensureRowLoaded(60);
    EXPECT_EQ(pages.appended, std::vector<int>{50});
    ASSERT_EQ(pages.firstPages.size(), 2u);
    EXPECT_EQ(controller.loadedCount(), 50);
}

// Every row of the current order read page by page, as a fresh list would show it.
std::vector<int64_t> FreshIds(ResultDataService& service, GroupListController& c, int rows) {
    std::vector<int64_t> ids;
    // Reads in chunks of 500, with a shorter last chunk: for 2250 rows, offsets 0..2000 with 250
    // at the end.
    for (int offset = 0; offset < rows; offset += 500) {
        for (const auto& g : service.queryGroupList(c.groupType(), c.filter(), c.sort(),
                                                    {static_cast<uint64_t>(offset),
                                                     static_cast<uint64_t>(std::min(500, rows - offset))}))
            ids.push_back(g.groupId);
    }
    return ids;
}

std::vector<int64_t> IdsOf(const QList<DP::DpuiGroupListItem>& rows) {
    std::vector<int64_t> ids;
    for (const auto& g : rows)
        ids.push_back(g.groupId);
    return ids;
}

TEST_F(GroupListControllerTest, RefreshReReadsTheWholeLoadedRangeFromTheTop) {
    Pages pages(controller);
    controller.openFirstPage(DP::kGroupTypeDuplicate);
    for (const int pagesLoaded : {3, 45}) {
        SCOPED_TRACE(pagesLoaded);
        // With 3 pages, row 149 loads page 100 and the loop adds page 50; with 45, row 2249 loads
        // page 2200 and the loop fills every page that is still missing.
        controller.ensureRowLoaded(pagesLoaded * 50 - 1);
        for (int row = 0; row < pagesLoaded * 50; row += 50)
            controller.ensureRowLoaded(row);
        const size_t appendedBefore = pages.appended.size();
        controller.refresh();
        ASSERT_TRUE(pages.errors.isEmpty()) << pages.errors.join(";").toStdString();
        // The same number of groups: the loaded rows are handed over as one run, in place.
        ASSERT_EQ(pages.firstPages.size(), 1u);
        ASSERT_EQ(pages.refreshed.back().size(), 1);
        const ResultGroupDetail::GroupRows& run = pages.refreshed.back().front();
        EXPECT_EQ(run.startRow, 0);
        ASSERT_EQ(run.groups.size(), pagesLoaded * 50);
        EXPECT_EQ(IdsOf(run.groups), FreshIds(service, controller, pagesLoaded * 50));
        EXPECT_EQ(controller.pageResult().offset, 0u);
        EXPECT_EQ(controller.pageResult().nextOffset, static_cast<uint64_t>(pagesLoaded * 50));
        // The re-read pages count as loaded.
        controller.ensureRowLoaded(pagesLoaded * 50 - 10);
        EXPECT_EQ(pages.appended.size(), appendedBefore);
    }

    // One group fewer: the list starts anew from the refreshed rows.
    const int total = controller.totalGroups();
    // Resolving one group lowers the total by one, so the refresh emits a new first page instead
    // of replacing the rows in place.
    db.Exec("UPDATE result_groups SET group_state = 'resolved' WHERE group_id = " +
            std::to_string(pages.refreshed.back().front().groups.at(7).groupId) + ";");
    controller.refresh();
    ASSERT_EQ(pages.firstPages.size(), 2u);
    EXPECT_EQ(pages.refreshed.size(), 2u);
    EXPECT_EQ(controller.totalGroups(), total - 1);
    EXPECT_EQ(IdsOf(pages.firstPages.back()), FreshIds(service, controller, 45 * 50));
}

TEST_F(GroupListControllerTest, RefreshAfterAJumpReadsTheLoadedPagesOnly) {
    Pages pages(controller);
    controller.openFirstPage(DP::kGroupTypeDuplicate);
    const int total = static_cast<int>(controller.pageResult().totalCount);
    ASSERT_GT(total, 1000);
    // For a total of 1234: far is 1224, farOffset 1200 and farRows min(50, 34) = 34.
    const int far = total - 10;  // the last page, as a drag to the end of the list loads it
    controller.ensureRowLoaded(far);
    const int farOffset = far - far % 50;
    ASSERT_EQ(pages.appended, std::vector<int>{farOffset});
    controller.refresh();
    ASSERT_TRUE(pages.errors.isEmpty()) << pages.errors.join(";").toStdString();
    ASSERT_EQ(pages.refreshed.size(), 1u);
    const QList<ResultGroupDetail::GroupRows>& runs = pages.refreshed.back();
    // Only two runs: the first page and the far page; rows between them stay unread.
    ASSERT_EQ(runs.size(), 2);
    const std::vector<int64_t> fresh = FreshIds(service, controller, total);
    EXPECT_EQ(runs[0].startRow, 0);
    EXPECT_EQ(IdsOf(runs[0].groups), std::vector<int64_t>(fresh.begin(), fresh.begin() + 50));
    const int farRows = std::min(50, total - farOffset);
    EXPECT_EQ(runs[1].startRow, farOffset);
    EXPECT_EQ(IdsOf(runs[1].groups),
              std::vector<int64_t>(fresh.begin() + farOffset, fresh.begin() + farOffset + farRows));
    // The end of the far page, not the number of rows held.
    EXPECT_EQ(controller.loadedCount(), farOffset + farRows);
    // The rows between them are not loaded: the next one asked for is read.
    controller.ensureRowLoaded(60);
    EXPECT_EQ(pages.appended.back(), 50);
}

// Rows read elsewhere for the loaded pages, as the mutation worker reads them after a write.
TEST_F(GroupListControllerTest, RowsReadElsewhereAreShownOnlyForTheSameListAndLaterPagesAreReadAgain) {
    Pages pages(controller);
    controller.openFirstPage(DP::kGroupTypeDuplicate);
    controller.ensureRowLoaded(120);
    const ResultListRead read = controller.listRead();
    // Half-open ranges: the first page and the page at 100.
    ASSERT_EQ(read.runs, (std::vector<std::pair<int64_t, int64_t>>{{0, 50}, {100, 150}}));
    controller.ensureRowLoaded(320);  // loaded after the read: its rows may be older than the read's
    ASSERT_TRUE(controller.applyListRows(service.readListRows(read)));
    ASSERT_EQ(pages.refreshed.size(), 1u);
    const QList<ResultGroupDetail::GroupRows>& runs = pages.refreshed.back();
    ASSERT_EQ(runs.size(), 3);
    const std::vector<int64_t> fresh = FreshIds(service, controller, 150);
    EXPECT_EQ(IdsOf(runs[0].groups), std::vector<int64_t>(fresh.begin(), fresh.begin() + 50));
    EXPECT_EQ(runs[1].startRow, 100);
    EXPECT_EQ(IdsOf(runs[1].groups), std::vector<int64_t>(fresh.begin() + 100, fresh.end()));
    EXPECT_EQ(runs[2].startRow, 300);
    // Page 300 was loaded after the read, so its run holds 50 zero ids, and asking for row 320
    // reads it again.
    EXPECT_EQ(IdsOf(runs[2].groups), std::vector<int64_t>(50, 0));
    controller.ensureRowLoaded(320);
    EXPECT_EQ(pages.appended.back(), 300);

    // Read for the list in another order: not shown.
    const ResultListRead old = controller.listRead();
    // The read taken before the sort change is rejected and emits nothing.
    controller.sort() = {1, 0};
    controller.reload();
    EXPECT_FALSE(controller.applyListRows(service.readListRows(old)));
    EXPECT_EQ(pages.refreshed.size(), 1u);
}

TEST(GroupListController, ReportsADatabaseThatDidNotOpen) {
    // The file does not exist, so the service has no open database and the first page reports an
    // error.
    ResultDataService service(QString::fromStdString((SharedFixture().dir / "absent.db").string()), 1);
    GroupListController controller(&service);
    Pages pages(controller);
    controller.openFirstPage(DP::kGroupTypeDuplicate);
    EXPECT_EQ(pages.errors, QStringList{"Result database is not open."});
    EXPECT_TRUE(pages.firstPages.empty());
}

}  // namespace
