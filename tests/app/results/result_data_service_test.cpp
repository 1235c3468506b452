/*
 * Tests ResultDataService on a private copy of the shared result database: opening result pages
 * per group type, handing out request ids, the worker that runs queued mutations in order and
 * shuts down after them, ignores that add paths to the settings, building scoped selection
 * requests, progress reports, and destruction while writes are still queued. Each test makes its
 * own DbCopy, so its writes and the triggers it adds to force failures stay inside that test. A
 * test submits mutations and then gathers their mutationCompleted responses by running the event
 * loop through Collect or WaitFor.
 */
#include "results_test_support.h"

#include <gtest/gtest.h>

#include <QThread>

#include <limits>

#include "results/result_data_service.h"
#include "setting_keys.h"

class ResultDataServiceTestAccess {
public:
    // Moves the id counter straight to a chosen value, so the test can reach the top of the
    // uint64_t range without reserving that many ids first.
    static void SetNextId(ResultDataService& s, uint64_t id) { s.nextRequestId_ = id; }
};

namespace {

using namespace resultstest;

// Filter on active groups of one category; the tests pass 0 where they want the file groups and
// DP::kCategoryFolder for the folder groups.
DP::DpuiGroupFilter ActiveFilter(int category = 0) {
    DP::DpuiGroupFilter filter;
    filter.onlyActive = true;
    filter.category = category;
    return filter;
}

// The first group row of a category in the duplicate session.
DP::DpuiGroupListItem FirstGroup(ResultDataService& service, int category) {
    // The last argument is offset and row count, so {0, 1} asks for just the first row under the
    // default sort.
    auto rows = service.queryGroupList(DP::kGroupTypeDuplicate, ActiveFilter(category), {}, {0, 1});
    // A throw is used because an ASSERT cannot return a value; gtest turns the uncaught exception
    // into a failure of the running test.
    if (rows.empty())
        throw std::runtime_error("no group of category " + std::to_string(category));
    return rows.front();
}

// Responses are counted only from the moment of connecting, so callers submit first and ask for
// exactly the number they still await. The vector sits behind a shared_ptr because the lambda
// keeps a copy of it for as long as the connection exists.
std::vector<ResultMutationResponse> Collect(ResultDataService& service, size_t count) {
    auto responses = std::make_shared<std::vector<ResultMutationResponse>>();
    const auto connection =
        QObject::connect(&service, &ResultDataService::mutationCompleted, &service,
                         [responses](const ResultMutationResponse& r) { responses->push_back(r); });
    // On timeout this records a failure and returns whatever did arrive, which can be fewer than
    // count.
    EXPECT_TRUE(WaitFor([&] { return responses->size() >= count; }));
    // Without the disconnect, responses to later submissions would keep being pushed into this
    // call's vector.
    QObject::disconnect(connection);
    return *responses;
}

TEST(ResultDataService, OpensEachTypeWithItsTotalAndReportsADatabaseThatDidNotOpen) {
    DbCopy db;
    const auto& fx = SharedFixture();
    ResultDataService duplicates(db.qpath(), fx.duplicateSession);
    ASSERT_TRUE(duplicates.isOpen());
    const ResultPageLoad dup = duplicates.openResultPage(DP::kGroupTypeDuplicate, 1);
    ASSERT_TRUE(dup.ok) << dup.errorText;
    // The second argument 1 loads a single group, while totalCount still covers the whole session.
    EXPECT_EQ(dup.state.groups.size(), 1u);
    EXPECT_EQ(dup.state.groupPage.totalCount,
              db.Int("SELECT COUNT(*) FROM result_groups WHERE session_id=" + std::to_string(fx.duplicateSession)));
    // The duplicated folders add groups of their own, so the total is above the 2,300 file groups.
    EXPECT_GT(dup.state.groupPage.totalCount, kFileGroups);
    EXPECT_EQ(duplicates.openResultPage(DP::kGroupTypeSimilar, 1).state.groupPage.totalCount, 0);

    ResultDataService similar(db.qpath(), fx.similarSession);
    const ResultPageLoad sim = similar.openResultPage(DP::kGroupTypeSimilar, 1);
    ASSERT_TRUE(sim.ok) << sim.errorText;
    EXPECT_EQ(sim.state.groupPage.totalCount,
              db.Int("SELECT COUNT(*) FROM result_groups WHERE session_id=" + std::to_string(fx.similarSession)));
    EXPECT_GE(sim.state.groupPage.totalCount, 2);

    // A path in the fixture folder where no file exists; the session id is irrelevant because the
    // open fails first.
    ResultDataService missing(QString::fromStdString((fx.dir / "absent.db").string()), 1);
    EXPECT_FALSE(missing.isOpen());
    const ResultPageLoad none = missing.openResultPage(DP::kGroupTypeDuplicate, 50);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.errorText, "Result database is not open.");
    EXPECT_EQ(lastErrorText(&missing), "Result database is not open.");
    EXPECT_EQ(missing.lastError().code, DP::DpuiErrorCode::DbError);
    EXPECT_EQ(lastErrorText(nullptr), "");
}

// Traces the id rules: the first reservation is 1; an id that was never reserved (7) is refused; a
// reserved id is accepted once only; id 0 asks submitMutation to take the next one (2). With the
// counter at the maximum, that value is handed out once, and afterwards reservations return 0, so
// a request with id 0 can no longer be placed.
TEST(ResultDataService, HandsOutEachRequestIdOnceUpToTheLargest) {
    DbCopy db;
    ResultDataService service(db.qpath(), SharedFixture().duplicateSession);
    ResultMutationRequest request;  // batch of no entries: harmless
    EXPECT_EQ(service.reserveRequestId(), 1u);
    request.requestId = 7;  // never reserved
    EXPECT_FALSE(service.submitMutation(request));
    request.requestId = 1;
    EXPECT_TRUE(service.submitMutation(request));
    EXPECT_FALSE(service.submitMutation(request));  // used
    request.requestId = 0;
    EXPECT_TRUE(service.submitMutation(request));  // gets 2

    ResultDataServiceTestAccess::SetNextId(service, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(service.reserveRequestId(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(service.reserveRequestId(), 0u);
    EXPECT_FALSE(service.submitMutation(request));  // no id left to reserve
    request.requestId = std::numeric_limits<uint64_t>::max();
    EXPECT_TRUE(service.submitMutation(request));
    // Three submissions were accepted (ids 1, 2 and the maximum); waiting for all three lets the
    // worker finish before the service and the database copy go away.
    Collect(service, 3);
}

// Two group mutations on one group, a select-all and then a clear, both with id 0, so they receive
// 1 and 2 in the order they are submitted.
TEST(ResultDataService, RunsRequestsInOrderOnTheWorkerAndShutsDownAfterTheLastResponse) {
    DbCopy db;
    const auto session = SharedFixture().duplicateSession;
    ResultDataService service(db.qpath(), session);
    const auto group = FirstGroup(service, 0);
    std::vector<ResultMutationRequest> requests(2);
    requests[0].kind = kMutationGroup;
    requests[0].group = {session, DP::kGroupTypeDuplicate, group.groupId, DP::kActionSelectAll, 0};
    requests[1].kind = kMutationGroup;
    requests[1].group = {session, DP::kGroupTypeDuplicate, group.groupId, DP::kActionClear, 0};

    auto responses = std::make_shared<std::vector<ResultMutationResponse>>();
    int shutdowns = 0;
    size_t responsesAtShutdown = 0;
    QObject::connect(&service, &ResultDataService::mutationCompleted, &service,
                     [responses](const ResultMutationResponse& r) { responses->push_back(r); });
    QObject::connect(&service, &ResultDataService::mutationShutdownCompleted, &service, [&] {
        ++shutdowns;
        responsesAtShutdown = responses->size();
    });
    for (const auto& r : requests)
        ASSERT_TRUE(service.submitMutation(r));
    // Here it returns false while both requests are still pending, and from then on no new request
    // is accepted.
    EXPECT_FALSE(service.beginMutationShutdown());
    EXPECT_FALSE(service.submitMutation(requests[0]));  // no longer accepting
    ASSERT_TRUE(WaitFor([&] { return shutdowns > 0; }));
    // Delivers anything queued behind the shutdown signal, so a second shutdown signal or a late
    // response would still be counted by the checks that follow.
    QCoreApplication::processEvents();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(responsesAtShutdown, 2u);
    ASSERT_EQ(responses->size(), 2u);
    EXPECT_EQ((*responses)[0].requestId, 1u);
    EXPECT_EQ((*responses)[1].requestId, 2u);
    // Each ran on a facade of the worker thread: the owner-thread guard would have failed them.
    EXPECT_TRUE((*responses)[0].ok) << (*responses)[0].errorText;
    EXPECT_TRUE((*responses)[1].ok) << (*responses)[1].errorText;
    // After the select-all the group has every one of its items selected, so the count equals the
    // item count read earlier.
    EXPECT_EQ((*responses)[0].groupState.group.selectedCount, group.itemCount);
    EXPECT_EQ((*responses)[1].groupState.group.selectedCount, 0);
    EXPECT_EQ(service.pendingMutations(), 0);
}

// Uses a private settings folder in which one path of the file group is already stored. The test
// ignores a folder item, whose identity travels in setItem together with its item index and kind,
// and then ignores the file group twice. At the end it forces one more ignore to fail.
TEST(ResultDataService, IgnoresPutLocalPathsIntoTheSettingsOnce) {
    DataFolder data;
    DbCopy db;
    const auto session = SharedFixture().duplicateSession;
    ResultDataService service(db.qpath(), session);
    const auto folderGroup = FirstGroup(service, DP::kCategoryFolder);
    // Items of the group from offset 0, at most 10 of them, with an empty filter and an empty
    // sort.
    auto folderItems = service.queryGroupItems(DP::kGroupTypeDuplicate, folderGroup.groupId, {}, {}, {0, 10});
    // The equal folders "albums/x" and "backup/x" give the folder group at least two items.
    ASSERT_GE(folderItems.size(), 2u);
    const auto folder = folderItems.front();
    ASSERT_EQ(folder.itemKind, "folder");
    const auto fileGroup = FirstGroup(service, 0);
    auto files = service.queryGroupItems(DP::kGroupTypeDuplicate, fileGroup.groupId, {}, {}, {0, 10});
    ASSERT_FALSE(files.empty());

    // One of the group's paths is stored already.
    AppSettings::instance()->setStringList(SettingKeys::GeneralIgnoredPaths,
                                           {QString::fromStdString(files.front().path)});
    ResultMutationRequest ignoreFolder;
    ignoreFolder.kind = kMutationIgnoreItem;
    ignoreFolder.ignoreItem = {session, DP::kGroupTypeDuplicate, folderGroup.groupId, folder.fileId};
    ignoreFolder.setItem.sessionId = session;
    ignoreFolder.setItem.groupType = DP::kGroupTypeDuplicate;
    ignoreFolder.setItem.groupId = folderGroup.groupId;
    ignoreFolder.setItem.itemIndex = folder.itemIndex;
    ignoreFolder.setItem.itemKind = "folder";
    ResultMutationRequest ignoreGroup;
    ignoreGroup.kind = kMutationIgnoreGroup;
    ignoreGroup.ignoreGroup = {session, DP::kGroupTypeDuplicate, fileGroup.groupId};
    ASSERT_TRUE(service.submitMutation(ignoreFolder));
    ASSERT_TRUE(service.submitMutation(ignoreGroup));
    ASSERT_TRUE(service.submitMutation(ignoreGroup));  // again: already ignored
    auto responses = Collect(service, 3);
    // A failed ignore adds nothing: the database refuses the write.
    const auto other = service.queryGroupList(DP::kGroupTypeDuplicate, ActiveFilter(), {}, {5, 1}).front();
    // Every UPDATE of result_groups in this copy now aborts, so the service's next ignore write
    // fails.
    db.Exec("CREATE TRIGGER block_ignore BEFORE UPDATE ON result_groups BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
    ResultMutationRequest failing = ignoreGroup;
    failing.ignoreGroup.groupId = other.groupId;
    ASSERT_TRUE(service.submitMutation(failing));
    // Submitted and collected only after the trigger exists, so this request is the one that meets
    // it.
    responses.push_back(Collect(service, 1).front());
    EXPECT_TRUE(responses[0].ok) << responses[0].errorText;
    EXPECT_EQ(responses[0].itemKind, "folder");
    EXPECT_TRUE(responses[1].ok) << responses[1].errorText;
    EXPECT_FALSE(responses[3].ok);
    EXPECT_TRUE(responses[3].ignoredPaths.empty());

    QStringList expected = {QString::fromStdString(files.front().path)};
    expected.append(QString::fromStdString(folder.path));
    for (const auto& item : files)
        expected.append(QString::fromStdString(item.path));
    // removeDuplicates keeps the first occurrence, so the stored path stays first and the group's
    // paths are appended after the folder, each one once.
    expected.removeDuplicates();
    EXPECT_EQ(AppSettings::instance()->getStringList(SettingKeys::GeneralIgnoredPaths), expected);
}

// A builder test with no database. Ids of 0 or below are dropped, e.g. {0, 12, -3, 15} becomes
// {12, 15}. When nothing is left, the current group id is used instead, and when that is 0 too
// there is no request. Actions 0, 1 and 2 map to kApplyRule, kSelectAll and kClearAll, and 7 also
// maps to kClearAll. exactOnly is 1 only when 1 was passed. Listed scope has selectionScope 1,
// while filtered scope has selectionScope 2, no ids and a copy of the filter.
TEST(ResultDataService, BuildsScopedSelectionRequests) {
    ScopedSelectionContext context;
    context.viewGeneration = 4;
    context.sessionId = 9;
    context.groupType = DP::kGroupTypeSimilar;
    context.filter = ActiveFilter(2);
    context.filter.titleQuery = "beach";
    context.chosenGroupIds = {0, 12, -3, 15};
    context.currentGroupId = 33;

    struct Case {
        const char* name;
        std::vector<int64_t> chosen;
        int64_t current;
        bool listed;
        int exactOnly;
        int action;
        bool expectRequest;
        std::vector<int64_t> expectIds;
        int32_t expectOp;
    };
    const Case cases[] = {
        {"listed ids", {0, 12, -3, 15}, 33, true, 1, 0, true, {12, 15}, DP::kApplyRule},
        {"fallback to current", {0, -1}, 33, true, 0, 1, true, {33}, DP::kSelectAll},
        {"none at all", {}, 0, true, 0, 2, false, {}, 0},
        {"filter", {12}, 33, false, 2, 2, true, {}, DP::kClearAll},
        {"other action", {12}, 0, true, 0, 7, true, {12}, DP::kClearAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.chosenGroupIds = c.chosen;
        context.currentGroupId = c.current;
        const auto request = makeScopedSelectionRequest(context, c.listed, c.exactOnly, c.action, 10);
        ASSERT_EQ(request.has_value(), c.expectRequest);
        if (!request)
            continue;
        EXPECT_EQ(request->kind, kMutationScoped);
        EXPECT_EQ(request->viewGeneration, 4);
        EXPECT_EQ(request->scoped.sessionId, 9);
        EXPECT_EQ(request->scoped.groupType, DP::kGroupTypeSimilar);
        EXPECT_EQ(request->scoped.exactDuplicatesOnly, c.exactOnly == 1 ? 1 : 0);
        EXPECT_EQ(request->scoped.op, c.expectOp);
        EXPECT_EQ(request->scoped.rule, 10);
        EXPECT_EQ(request->selectionScope, c.listed ? 1 : 2);
        EXPECT_EQ(request->scoped.scope, c.listed ? DP::kScopeListedGroups : DP::kScopeFilteredGroups);
        EXPECT_EQ(request->scoped.groupIds, c.expectIds);
        if (!c.listed) {
            EXPECT_EQ(request->scoped.filter.category, 2);
            EXPECT_EQ(request->scoped.filter.titleQuery, "beach");
        }
    }
    // A zero in the second or the fourth argument gives no request; otherwise the request holds
    // just the fourth argument as its group id, with scope 0 and kApplyRule.
    EXPECT_FALSE(makeGroupSmartSelectionRequest(1, 0, DP::kGroupTypeDuplicate, 5, 10));
    EXPECT_FALSE(makeGroupSmartSelectionRequest(1, 5, DP::kGroupTypeDuplicate, 0, 10));
    const auto single = makeGroupSmartSelectionRequest(3, 5, DP::kGroupTypeDuplicate, 8, 10);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->selectionScope, 0);
    EXPECT_EQ(single->scoped.groupIds, std::vector<int64_t>{8});
    EXPECT_EQ(single->scoped.op, DP::kApplyRule);
}

TEST(ResultDataService, ScopedSelectionReportsProgressThenItsSummary) {
    DbCopy db;
    const auto session = SharedFixture().duplicateSession;
    ResultDataService service(db.qpath(), session);
    std::vector<int64_t> ids;
    DP::DpuiSortOption byId;
    for (const auto& row : service.queryGroupList(DP::kGroupTypeDuplicate, ActiveFilter(), byId, {0, 500}))
        ids.push_back(row.groupId);
    // Pages of 500 rows: the first page, then pages at offsets 500 and 1000, where the last one
    // adds only 234 ids to reach 1234.
    for (uint64_t offset = 500; ids.size() < 1234; offset += 500) {
        for (const auto& row : service.queryGroupList(DP::kGroupTypeDuplicate, ActiveFilter(), byId, {offset, 500}))
            if (ids.size() < 1234)
                ids.push_back(row.groupId);
    }
    ASSERT_EQ(ids.size(), 1234u);
    ScopedSelectionContext context;
    context.viewGeneration = 6;
    context.sessionId = session;
    context.groupType = DP::kGroupTypeDuplicate;
    context.chosenGroupIds = ids;
    auto request = *makeScopedSelectionRequest(context, true, 0, 1, 0);
    // Reserved up front, so the id carried by each progress report can be compared with it.
    request.requestId = service.reserveRequestId();

    struct Progress {
        qulonglong id, done, total;
        int generation;
    };
    std::vector<Progress> progress;
    QObject::connect(&service, &ResultDataService::selectionProgress, &service,
                     [&](qulonglong id, int generation, qulonglong done, qulonglong total) {
                         progress.push_back({id, done, total, generation});
                     });
    ASSERT_TRUE(service.submitMutation(request));
    auto responses = Collect(service, 1);
    ASSERT_TRUE(responses.front().ok) << responses.front().errorText;
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p.id, request.requestId);
        EXPECT_EQ(p.generation, 6);
        EXPECT_EQ(p.total, 1234u);
    }
    EXPECT_EQ(progress.back().done, 1234u);
    const auto& r = responses.front();
    EXPECT_TRUE(r.ok) << r.errorText;
    EXPECT_TRUE(r.summaryOk);
    EXPECT_EQ(r.selectionScope, 1);
    EXPECT_EQ(r.groupState.summary.selectedFiles, service.getSelectionSummary().selectedFiles);
    // Each of the 1234 groups has at least two items, and select-all marks them all: 1234 × 2 =
    // 2468.
    EXPECT_GE(r.groupState.summary.selectedFiles, 2468);

    // A failure that touched no group reads no summary and says nothing about one.
    ResultMutationRequest bad = request;
    // Id 0 lets submitMutation assign a fresh id, since the one reserved above has already been
    // used.
    bad.requestId = 0;
    bad.scoped.groupIds = {};
    bad.scoped.rule = 99;
    bad.scoped.op = DP::kApplyRule;
    ASSERT_TRUE(service.submitMutation(bad));
    auto failed = Collect(service, 1).front();
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.summaryOk);
    EXPECT_FALSE(failed.errorText.empty());
    EXPECT_EQ(failed.errorText.find("selection summary refresh failed"), std::string::npos);
}

// Queues 21 filter-scoped select-all and clear-all writes, then destroys the service while they
// are queued. Once the service is gone, the count of selected items must not change.
TEST(ResultDataService, DestructionDropsQueuedWritesAndJoinsTheWorker) {
    DbCopy db;
    const auto session = SharedFixture().duplicateSession;
    const std::string selected =
        "SELECT COUNT(*) FROM result_group_items WHERE is_selected_for_delete=1 AND session_id=" +
        std::to_string(session);
    {
        ResultDataService service(db.qpath(), session);
        // Aggregate initialization in field order: view generation 0, the session, the type, the
        // filter, no chosen ids and current group 0.
        ScopedSelectionContext context{0, session, DP::kGroupTypeDuplicate, ActiveFilter(), {}, 0};
        auto selectAll = *makeScopedSelectionRequest(context, false, 0, 1, 0);
        auto clearAll = *makeScopedSelectionRequest(context, false, 0, 2, 0);
        ASSERT_TRUE(service.submitMutation(selectAll));
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(service.submitMutation(i % 2 ? selectAll : clearAll));
        QThread::msleep(5);  // the first one is likely running now
    }
    // Nothing writes any more once the service is gone.
    const int64_t after = db.Int(selected);
    // Gives any write that escaped the destruction time to show up in the second count.
    QThread::msleep(200);
    EXPECT_EQ(db.Int(selected), after);
}

}  // namespace
