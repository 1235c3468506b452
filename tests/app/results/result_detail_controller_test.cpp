/*
 * Tests ResultDetailController against a service on a private database copy. The fixture sets the
 * group type to duplicate and passes every mutationCompleted response on to the controller's
 * onMutationCompleted. Events records the signals the controller emits along with the raw
 * responses. The tests cover patches made at once on a toggle and undone after a failed write,
 * loading listed groups in pages, clamping the score filter, removing groups left with one item,
 * and refusing ignores of items without identity.
 */
#include "results_test_support.h"

#include <gtest/gtest.h>

#include "results/result_data_service.h"
#include "results/result_detail_controller.h"

class ResultDetailControllerTestAccess {
public:
    // Replaces the whole display state with a hand-made one, so an item can be shown without the
    // database behind it.
    static void SetState(ResultDetailController& c, const DetailDisplayState& state) { c.displayState_ = state; }
};

namespace {

using namespace resultstest;

struct Events {
    std::vector<std::tuple<int64_t, int64_t, bool>> patches;
    std::vector<int64_t> removed;
    QStringList errors;
    std::vector<ResultMutationResponse> responses;
    int states = 0;

    // All of these connections use the controller as context, so they all end when the controller
    // is destroyed.
    Events(ResultDetailController& c, ResultDataService& s) {
        QObject::connect(&c, &ResultDetailController::itemSelectionPatched, &c,
                         [this](int64_t g, int64_t f, bool sel) { patches.emplace_back(g, f, sel); });
        QObject::connect(&c, &ResultDetailController::groupRemoved, &c, [this](int64_t g) { removed.push_back(g); });
        QObject::connect(&c, &ResultDetailController::errorOccurred, &c, [this](const QString& m) { errors.append(m); });
        QObject::connect(&c, &ResultDetailController::detailStateLoaded, &c, [this](const DetailDisplayState&) { ++states; });
        // The members are built before the constructor body runs, so this connection comes before
        // the controller's own. A response can therefore be recorded before the controller has
        // handled it, and the tests run the event loop once more after WaitResponses.
        QObject::connect(&s, &ResultDataService::mutationCompleted, &c,
                         [this](const ResultMutationResponse& r) { responses.push_back(r); });
    }
    bool WaitResponses(size_t n) {
        return WaitFor([&] { return responses.size() >= n; });
    }
};

class DetailTest : public ::testing::Test {
protected:
    DetailTest() {
        controller.setGroupType(DP::kGroupTypeDuplicate);
        QObject::connect(&service, &ResultDataService::mutationCompleted, &controller,
                         &ResultDetailController::onMutationCompleted);
    }
    // Ids of active groups of exactly two items, in group id order.
    QList<qlonglong> PairGroups(int count) {
        DP::DpuiGroupFilter filter;
        filter.onlyActive = true;
        filter.maxItemCount = 2;
        QList<qlonglong> ids;
        for (const auto& g : service.queryGroupList(DP::kGroupTypeDuplicate, filter, {}, {0, static_cast<uint64_t>(count)}))
            ids.append(g.groupId);
        return ids;
    }
    int64_t FolderGroup() {
        DP::DpuiGroupFilter filter;
        filter.onlyActive = true;
        filter.category = DP::kCategoryFolder;
        return service.queryGroupList(DP::kGroupTypeDuplicate, filter, {}, {0, 1}).at(0).groupId;
    }
    DbCopy db;
    // Declaration order matters: the service needs the database path, the controller needs the
    // service, and Events needs both.
    ResultDataService service{db.qpath(), SharedFixture().duplicateSession};
    ResultDetailController controller{&service};
    Events events{controller, service};
};

// A file toggle emits its patch at once and is sent as a batch mutation. A folder item, which has
// a negative file id, is sent as a set-item mutation that carries its item index. Neither write
// fails, so no patch is undone.
TEST_F(DetailTest, TogglesPatchAtOnceAndSendTheKindOfTheItem) {
    const int64_t fileGroup = PairGroups(1).at(0);
    controller.showGroup(fileGroup);
    const auto file = controller.displayState().blocks.at(0).items.at(0);
    controller.toggleFileSelected(fileGroup, file.fileId, !file.isSelectedForDelete);
    ASSERT_EQ(events.patches.size(), 1u);  // before any answer
    EXPECT_EQ(events.patches[0], std::make_tuple(fileGroup, file.fileId, !file.isSelectedForDelete));

    const int64_t folderGroup = FolderGroup();
    controller.showGroup(folderGroup);
    const auto folder = controller.displayState().blocks.at(0).items.at(0);
    ASSERT_EQ(folder.itemKind, "folder");
    ASSERT_LT(folder.fileId, 0);
    controller.toggleFileSelected(folderGroup, folder.fileId, !folder.isSelectedForDelete);
    ASSERT_EQ(events.patches.size(), 2u);
    ASSERT_TRUE(events.WaitResponses(2));
    EXPECT_EQ(events.responses[0].kind, kMutationBatch);
    EXPECT_EQ(events.responses[1].kind, kMutationSetItem);
    EXPECT_EQ(events.responses[1].itemIndex, folder.itemIndex);
    EXPECT_TRUE(events.responses[0].ok) << events.responses[0].errorText;
    EXPECT_TRUE(events.responses[1].ok) << events.responses[1].errorText;
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_EQ(events.patches.size(), 2u);  // nothing undone
}

TEST_F(DetailTest, AFailedWriteIsUndoneOnlyForTheCurrentView) {
    const int64_t group = PairGroups(1).at(0);
    controller.showGroup(group);
    const auto file = controller.displayState().blocks.at(0).items.at(1);
    // Every UPDATE of result_group_items in this copy now aborts, so the toggle's write fails.
    db.Exec("CREATE TRIGGER block_select BEFORE UPDATE ON result_group_items BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
    controller.toggleFileSelected(group, file.fileId, !file.isSelectedForDelete);
    ASSERT_TRUE(events.WaitResponses(1));
    QCoreApplication::processEvents();
    // The first patch is the immediate one; the second restores the old value once the failure
    // arrives.
    ASSERT_EQ(events.patches.size(), 2u);
    EXPECT_EQ(events.patches[1], std::make_tuple(group, file.fileId, file.isSelectedForDelete));
    ASSERT_EQ(events.errors.size(), 1);

    // A reload in between: the error is still told, the check is not put back.
    controller.toggleFileSelected(group, file.fileId, !file.isSelectedForDelete);
    // Reloading before the answer arrives makes the failure belong to an earlier view, so only the
    // error is emitted: the third patch comes from the toggle itself.
    controller.showGroup(group);
    ASSERT_TRUE(events.WaitResponses(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(events.patches.size(), 3u);
    EXPECT_EQ(events.errors.size(), 2);
}

// 25 chosen groups: the first 20 are loaded with the next offset at 20, and the current group is
// the last id of the list; loading more brings in the remaining 5 and ends the paging.
TEST_F(DetailTest, LoadsChosenGroupsTwentyAtATime) {
    const auto ids = PairGroups(25);
    ASSERT_EQ(ids.size(), 25);
    controller.showGroups(ids);
    const auto& state = controller.displayState();
    EXPECT_EQ(state.mode, 1);
    EXPECT_EQ(state.blocks.size(), 20);
    EXPECT_EQ(state.groupPage.nextOffset, 20u);
    EXPECT_TRUE(state.groupPage.hasMore);
    EXPECT_EQ(state.currentGroupId, ids.last());
    controller.loadMoreListedGroups(50);
    EXPECT_EQ(controller.displayState().blocks.size(), 25);
    EXPECT_EQ(controller.displayState().groupPage.nextOffset, 25u);
    EXPECT_FALSE(controller.displayState().groupPage.hasMore);
}

TEST_F(DetailTest, ClampsTheScoreFilter) {
    // The minimum score is kept inside [0.6, 1.0]: 0.45 becomes 0.6, 1.3 becomes 1.0, and 0.8
    // stays as it is.
    for (const auto& [asked, used] : {std::pair{0.45, 0.6}, {1.3, 1.0}, {0.8, 0.8}}) {
        controller.applyScoreFilter(asked);
        EXPECT_DOUBLE_EQ(controller.itemFilter().minScore, used) << asked;
        EXPECT_TRUE(controller.itemFilter().useMinScore);
    }
}

TEST_F(DetailTest, AGroupLeftWithOneItemIsRemovedInEveryMode) {
    const auto ids = PairGroups(25);
    size_t expectedResponses = 0;
    // Ignores the first item of a two-item group and waits for that response; an ASSERT inside the
    // lambda leaves only the lambda, not the test.
    const auto ignoreFirstItem = [&](int64_t group) {
        const auto& blocks = controller.displayState().blocks;
        const auto block = std::find_if(blocks.begin(), blocks.end(), [&](auto& b) { return b.group.groupId == group; });
        ASSERT_NE(block, blocks.end());
        controller.ignoreItem(group, block->items.at(0).fileId);
        ASSERT_TRUE(events.WaitResponses(++expectedResponses));
        QCoreApplication::processEvents();
        ASSERT_TRUE(events.responses.back().ok) << events.responses.back().errorText;
    };

    controller.showGroup(ids[0]);
    ignoreFirstItem(ids[0]);
    // In single-group mode the group is removed and no group is current any more.
    EXPECT_EQ(events.removed, std::vector<int64_t>{ids[0]});
    EXPECT_EQ(controller.currentGroupId(), 0);

    controller.showGroups(ids.mid(1));  // 24 ids, 20 loaded
    ignoreFirstItem(ids[3]);
    EXPECT_EQ(events.removed.back(), ids[3]);
    EXPECT_FALSE(controller.displayState().groupIds.contains(ids[3]));
    EXPECT_EQ(controller.displayState().blocks.size(), 19);
    // The cursor drops from 20 to 19 because the list shrank by one; otherwise the id that moved
    // into position 19 would be skipped by the next load.
    EXPECT_EQ(controller.displayState().groupPage.nextOffset, 19u);  // the cursor moved back
    EXPECT_EQ(controller.displayState().groupPage.totalCount, 23);
    controller.loadMoreListedGroups(50);
    EXPECT_EQ(controller.displayState().blocks.size(), 23);  // no id skipped

    DP::DpuiGroupFilter filter;
    filter.onlyActive = true;
    filter.maxItemCount = 2;
    controller.showFilteredGroups(filter, {}, 50);
    const int64_t first = controller.displayState().blocks.at(0).group.groupId;
    ignoreFirstItem(first);
    EXPECT_EQ(events.removed.back(), first);
    EXPECT_EQ(events.removed.size(), 3u);
}

// A folder item with no path yields the incomplete-identity error, and a file id that is not on
// display yields the unavailable-identity error. Neither one queues a mutation.
TEST_F(DetailTest, RefusesToIgnoreAFolderWithoutItsIdentity) {
    DetailDisplayState state;
    DetailGroupBlock block;
    block.group.groupId = 5;
    DP::DpuiGroupItemView folder;
    folder.fileId = -5000001;
    folder.itemIndex = 0;
    folder.itemKind = "folder";  // no path
    block.items = {folder};
    state.blocks = {block};
    ResultDetailControllerTestAccess::SetState(controller, state);
    controller.ignoreItem(5, folder.fileId);
    controller.ignoreItem(5, -42);  // not shown
    EXPECT_EQ(events.errors, (QStringList{"Folder item has incomplete identity.", "Result item identity is unavailable."}));
    EXPECT_EQ(service.pendingMutations(), 0);
}

}  // namespace
