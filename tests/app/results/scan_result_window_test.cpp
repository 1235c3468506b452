/*
 * Drives the scan result window against result databases opened through DbCopy: it covers page
 * switching, the group list's category, sort and search, the similarity slider, scoped selection
 * rules, deletes, item actions and stored geometry. Most tests build an OpenWindow, which opens a
 * workspace page through a ResultDataService that the window parents. Asynchronous results are
 * awaited with QSignalSpy and WaitFor. Modal dialogs and popup menus are answered by short polling
 * timers, armed before the call that opens them, because that call blocks inside the dialog's own
 * event loop. HeldDatabase holds an exclusive SQLite transaction on another thread so that
 * selection writes stall, which lets tests observe in-flight state. Two helpers compare the list
 * model's loaded rows with the counts in result_groups.
 */
#include "results_test_support.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "deruravad/dpui_facade_service.h"
#include "modal_answer.h"
#include "platform/registry.h"
#include "private_trash_home.h"
#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"
#include "results/result_window_pages.h"
#include "results/scan_result_window.h"
#include "results/selection_dialogs.h"
#include "services/language_manager.h"
#include "services/setting_keys.h"
#include "services/url_opener.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/overview_widgets.h"
#include "views/result_bottom_bar.h"
#include "views/result_detail_panel.h"
#include "views/result_detail_tool_bar.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_top_bar.h"
#include "views/segmented_icon_button_bar.h"
#include "views/thumbnail_grid_model.h"

namespace {

using namespace resultstest;

// Answers the next message box with its default button and records its text.
void AnswerNextBox(QString* text) {
    // The zero-delay shot runs only once the event loop turns again, which happens inside the
    // message box's exec. Then a 5 ms poll looks for the box, so the caller must arm this before
    // the call that opens it.
    QTimer::singleShot(0, [text] {
        // The poll timer has no parent and stays alive until it has answered a box, then removes
        // itself with deleteLater.
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
            // activeModalWidget may be null or a dialog that is not a QMessageBox; qobject_cast
            // then yields null and the poll simply tries again on its next tick.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                *text = box->text();
                // accept() ends the box's exec, so the blocked call in the test returns with the
                // box answered and its text already stored.
                box->accept();
                poll->deleteLater();
            }
        });
        poll->start(5);
    });
}

// Builds a window on a result database and opens one page type. Members are destroyed in reverse
// order, so the window goes before geometryDir, db and data, and it can still store its geometry
// and release the database while they exist.
struct OpenWindow {
    // groupType picks the page type passed to openResultPage, and source picks the database, which
    // defaults to the shared fixture. The delete test that scans its own tree passes a database
    // and session of its own.
    explicit OpenWindow(int64_t session, int groupType = DP::kGroupTypeDuplicate,
                        const fs::path& source = SharedFixture().db)
        : db(source) {
        // The store path is set on the class rather than on an instance, so it applies to every
        // window built afterwards. Each OpenWindow points it at a registry file in its own
        // temporary directory so that no test reads geometry saved by another.
        ScanResultWindow::setGeometryStorePath(QString::fromStdString((geometryDir / "registry.json").string()));
        // The service is created without a parent and handed to the window first. setParent then
        // makes Qt delete it together with the window, and the raw pointer is kept only for spies
        // and direct queries.
        auto* service = new ResultDataService(db.qpath(), session);
        window = std::make_unique<ScanResultWindow>(service);
        service->setParent(window.get());
        this->service = service;
        // Tests ASSERT on opened before they touch the page, because a failed open leaves no
        // workspace page or controllers to inspect.
        opened = window->openResultPage(groupType);
        // A predicate that is never true turns WaitFor into a plain wait of its full timeout,
        // during which queued events are delivered.
        WaitFor([] { return false; }, 30);  // the queued row selection
    }
    // Shorthands for the workspace page and its group list panel, which most tests reach into.
    ResultWorkspacePage* page() const { return window->workspacePage(); }
    ResultGroupListPanel* list() const { return page()->groupListPanel(); }

    // Declared first so that it is built before the database and window that may rely on it, and
    // destroyed after them.
    DataFolder data;
    DbCopy db;
    // Holds registry.json, which setGeometryStorePath points at; the geometry test reads it back
    // directly.
    dptest::TempDir geometryDir;
    // Owned by the window through Qt parenting; exposed for spies on mutation signals and for
    // direct selection and group queries.
    ResultDataService* service = nullptr;
    std::unique_ptr<ScanResultWindow> window;
    // The result of the first openResultPage call made in the constructor.
    bool opened = false;
};

// Sizes step by 1024 with one decimal above a kilobyte: 1536 / 1024 gives 1.5KB, and 5368709120 is
// 5 × 1073741824, which gives 5.0GB. Below 1024 the exact byte count is shown. Segment codes 1 to
// 7 map to a filter one lower, so 6 gives 5, while 0, 8 and -1 all fall back to 0.
TEST(ResultWindowTexts, CompactSizesAndCategoryFilters) {
    const std::pair<uint64_t, const char*> sizes[] = {{0, "0B"},           {1023, "1023B"},       {1024, "1.0KB"},
                                                      {1536, "1.5KB"},     {1048576, "1.0MB"},    {1073741824, "1.0GB"},
                                                      {5368709120ull, "5.0GB"}};
    // Streaming bytes into the failure message names the case that failed within the table.
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(formatCompactSize(bytes), text) << bytes;
    const std::pair<int, int> codes[] = {{1, 0}, {2, 1}, {3, 2}, {6, 5}, {7, 6}, {0, 0}, {8, 0}, {-1, 0}};
    for (const auto& [code, filter] : codes)
        EXPECT_EQ(categoryFilterFromSegmentCode(code), filter) << code;
}

// On a 1920×1040 area the default 1100×800 rectangle is centred: (1920 − 1100) / 2 = 410 and (1040
// − 800) / 2 = 120. An 800×600 area gives 720×540 with margins 40 and 30. A missing area, or an
// inverted one whose corners give a negative size, falls back to 1100×800 at the origin.
TEST(ResultWindowGeometry, DefaultAndRestoredRectangles) {
    struct Case {
        // An empty optional stands for no known screen area.
        std::optional<QRect> available;
        QRect expected;
    };
    const Case defaults[] = {
        {QRect(0, 0, 1920, 1040), QRect(410, 120, 1100, 800)},
        {QRect(0, 0, 800, 600), QRect(40, 30, 720, 540)},
        {QRect(0, 0, 400, 300), QRect(0, -200, 400, 500)},  // the bottom edge wins
        {std::nullopt, QRect(0, 0, 1100, 800)},
        {QRect(QPoint(10, 10), QPoint(5, 5)), QRect(0, 0, 1100, 800)},
    };
    for (const Case& c : defaults)
        EXPECT_EQ(resultWindowDefaultRect(c.available), c.expected) << c.expected.x() << "," << c.expected.y();
    const QRect screen(0, 0, 1920, 1040);
    // Larger than the bound: the bound at the saved corner.
    EXPECT_EQ(resultWindowRestoredRect(QRect(100, 50, 1600, 1000), screen), QRect(100, 50, 1100, 800));
    // Near the corner: moved back inside.
    EXPECT_EQ(resultWindowRestoredRect(QRect(1500, 700, 900, 700), screen), QRect(1020, 340, 900, 700));
    // Wider than the screen: centred.
    EXPECT_EQ(resultWindowRestoredRect(QRect(-300, 0, 2500, 600), screen), QRect(410, 220, 1100, 600));
}

// Checks what a successful open leaves in place: the workspace page, loaded list rows, generation
// 1, the window title, and the similarity menu shared with the detail toolbar's filter button. It
// then checks that a second open builds new controllers, and that a service whose database path
// does not exist makes openResultPage return false.
TEST(ScanResultWindow, OpensTheFixtureAndRefusesAServiceThatDidNotOpen) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.window->currentPage(), kWorkspacePageKind);
    EXPECT_EQ(w.window->pageStack()->currentWidget(), w.page());
    EXPECT_GT(w.list()->groupModel()->rowCount(), 0);
    // The generation counts page opens on this window; the second open below raises it to 2.
    EXPECT_EQ(w.window->generation(), 1);
    EXPECT_EQ(w.window->windowTitle(), "Scan Results");
    EXPECT_EQ(w.window->similarityMenu()->objectName(), "filterMenu");
    // The detail toolbar's filter button must show the very menu the window owns, so both reach
    // the same similarity controls.
    EXPECT_EQ(w.page()->detailPanel()->toolBar()->filterButton()->menu(), w.window->similarityMenu());
    // The first group is current and shown.
    ASSERT_TRUE(WaitFor([&] { return w.window->detailController()->currentGroupId() > 0; }));
    EXPECT_EQ(w.window->overviewPage()->summaryList()->rowCount(), 7);  // "All" and six categories

    // A second open replaces both controllers.
    QPointer<GroupListController> first = w.window->groupListController();
    ASSERT_TRUE(w.window->openResultPage(DP::kGroupTypeDuplicate));
    EXPECT_NE(w.window->groupListController(), first.data());
    EXPECT_EQ(w.window->generation(), 2);

    DataFolder data;
    // The path lies under a directory that is never created, so the service cannot open it.
    auto* broken = new ResultDataService(QString::fromStdString((w.geometryDir / "missing" / "x.db").string()), 1);
    ScanResultWindow closed(broken);
    broken->setParent(&closed);
    EXPECT_FALSE(closed.openResultPage(DP::kGroupTypeDuplicate));
}

// The shared fixture is a duplicate session, so the similar type finds no groups, and opening it
// shows the empty page with its picture. The overview request from the top bar must still switch
// pages from there.
TEST(ScanResultWindow, ATypeWithoutGroupsShowsTheEmptyPageAndTheOverviewStillCounts) {
    OpenWindow w(SharedFixture().duplicateSession, DP::kGroupTypeSimilar);
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.window->currentPage(), kEmptyTypePageKind);
    EXPECT_EQ(w.window->pageStack()->currentWidget(), w.window->emptyPage());
    EXPECT_FALSE(w.window->emptyPage()->findChild<QLabel*>("EmptyResultImage")->pixmap().isNull());
    emit w.window->topBar()->overviewRequested();
    EXPECT_EQ(w.window->currentPage(), kOverviewPageKind);
    EXPECT_EQ(w.window->pageStack()->currentWidget(), w.window->overviewPage());
}

// Search, category, sort and the similarity slider all feed the list and detail controllers. The
// spy counts first-page loads, so the test can tell how many list reads each change caused.
TEST(ScanResultWindow, CategoriesSortAndSimilarityFilter) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    QPushButton* smart = w.page()->detailPanel()->toolBar()->selectionRulesButton();
    EXPECT_TRUE(smart->isEnabled());
    QSignalSpy firstPages(w.window->groupListController(), &GroupListController::firstPageLoaded);
    w.list()->searchEdit()->setText("f1");
    // Typing a search starts exactly one first-page read, which is awaited before the category
    // changes.
    ASSERT_TRUE(WaitFor([&] { return firstPages.count() == 1; }));
    // Folders: no rule selection, the search is cleared without a second read.
    emit w.window->topBar()->categoryChanged(6);
    EXPECT_FALSE(smart->isEnabled());
    EXPECT_TRUE(w.list()->searchEdit()->text().isEmpty());
    // Two reads in total: the search read and the category read. Clearing the search text as part
    // of the category change adds none.
    EXPECT_EQ(firstPages.count(), 2);
    // Segment code 6 becomes filter 5, which matches the mapping checked in
    // CompactSizesAndCategoryFilters.
    EXPECT_EQ(w.window->groupListController()->filter().category, 5);
    EXPECT_TRUE(w.window->groupListController()->filter().titleQuery.empty());
    EXPECT_GT(w.window->groupListController()->totalGroups(), 0);
    emit w.window->topBar()->categoryChanged(1);
    // Back on another category, the rule selection button is enabled again.
    EXPECT_TRUE(smart->isEnabled());

    // Name twice flips the order, Type sorts like Name, Size starts descending.
    struct Step {
        int mode, field, order;
    };
    // Each step's expected order depends on the step before it, so the table must run in this
    // sequence. Mode 0 twice gives field 1 ascending, then descending. Mode 3 keeps field 1 and
    // returns to ascending. Mode 1 gives field 2, starting descending and then flipping. Mode 4
    // gives field 7, descending.
    const Step steps[] = {{0, 1, 0}, {0, 1, 1}, {3, 1, 0}, {1, 2, 1}, {1, 2, 0}, {4, 7, 1}};
    for (const Step& s : steps) {
        emit w.list()->sortChanged(s.mode);
        EXPECT_EQ(w.window->groupListController()->sort().field, s.field) << s.mode;
        EXPECT_EQ(w.window->groupListController()->sort().order, s.order) << s.mode;
    }

    QSlider* slider = w.window->similaritySlider();
    // Moving the slider alone does not filter; the value is applied when the slider is released,
    // which the emit stands in for.
    slider->setValue(85);
    emit slider->sliderReleased();
    EXPECT_TRUE(w.window->detailController()->itemFilter().useMinScore);
    // The slider value is taken as a percentage: 85 becomes a minimum score of 0.85, and the label
    // shows the plain integer.
    EXPECT_DOUBLE_EQ(w.window->detailController()->itemFilter().minScore, 0.85);
    EXPECT_EQ(w.window->findChild<QLabel*>("ResultSimilarityFilterValue")->text(), "85");
    w.window->detailController()->resetItemFilter();
    // Resetting the controller's item filter moves the slider and its label back to 60.
    EXPECT_EQ(slider->value(), 60);
    EXPECT_EQ(w.window->findChild<QLabel*>("ResultSimilarityFilterValue")->text(), "60");
}

// A restore row past the end of a short filtered list selects the last loaded group. A search that
// finds nothing keeps the workspace and an enabled search box instead of signalling an empty
// category, so the text can still be edited. Choosing two groups explicitly resets the similarity
// filter.
TEST(ResultWorkspacePage, RestoreRowPastTheListSelectsTheLastGroupAndAFruitlessSearchIsNotEmptyCategory) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    // Groups 2..: restore row beyond a one-page list.
    w.window->groupListController()->filter().titleQuery = "f1.bin";
    w.page()->setRowToRestore(500);
    w.window->groupListController()->reload();
    WaitFor([] { return false; }, 30);
    const int rows = w.list()->groupModel()->rowCount();
    ASSERT_GE(rows, 1);
    // Role 257 is read here as the group id, the same value selectedGroupIds reports.
    const qint64 last = w.list()->groupModel()->data(w.list()->groupModel()->index(rows - 1, 0), 257).toLongLong();
    EXPECT_EQ(w.list()->selectedGroupIds(), QList<qlonglong>{last});

    QSignalSpy empty(w.page(), &ResultWorkspacePage::categoryEmpty);
    QSignalSpy firstPages(w.window->groupListController(), &GroupListController::firstPageLoaded);
    w.list()->searchEdit()->setText("no-such-name");
    ASSERT_TRUE(WaitFor([&] { return firstPages.count() == 1; }));
    EXPECT_EQ(w.window->groupListController()->totalGroups(), 0);
    // A search with no hits must not emit categoryEmpty; that signal would take the window away
    // from the workspace page.
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(w.list()->searchEdit()->isEnabled());
    EXPECT_EQ(w.window->currentPage(), kWorkspacePageKind);
    // Two chosen groups: the similarity filter goes back to 60.
    w.window->similaritySlider()->setValue(90);
    emit w.window->similaritySlider()->sliderReleased();
    emit w.list()->explicitGroupSelectionChanged({1, 2});
    EXPECT_EQ(w.window->similaritySlider()->value(), 60);
    // Display mode 1 is what the detail controller reports after a two-group explicit selection.
    EXPECT_EQ(w.window->detailController()->displayState().mode, 1);
}

// Parenting the window to another widget with Qt::Window must still leave its native window with
// no transient parent. Closing it writes its geometry to the registry file, and a new window built
// on the same store reads it back in its constructor, before any page opens.
TEST(ScanResultWindow, GeometryIsKeptInTheRegistryFileAndTheWindowHasNoOwner) {
    OpenWindow w(SharedFixture().duplicateSession);
    QWidget owner;
    // Qt::Window keeps the widget a separate top-level window even though it now has a QWidget
    // parent.
    w.window->setParent(&owner, w.window->windowFlags() | Qt::Window);
    w.window->setGeometry(120, 80, 600, 520);
    w.window->show();
    ASSERT_TRUE(w.window->windowHandle());
    EXPECT_EQ(w.window->windowHandle()->transientParent(), nullptr);
    // close() returns true here because no writes are pending, unlike the test of pending writes.
    EXPECT_TRUE(w.window->close());
    // owner is declared after w, so it is destroyed first and would delete its child windows.
    // Detaching the window leaves its deletion to the unique_ptr alone.
    w.window->setParent(nullptr);
    platform::RegistryFile registry((w.geometryDir / "registry.json"));
    EXPECT_TRUE(registry.ReadString("ScanResultWindow", "geometry").has_value());
    auto* service = new ResultDataService(w.db.qpath(), SharedFixture().duplicateSession);
    ScanResultWindow again(service);
    service->setParent(&again);
    // The stored 600×520 rectangle comes back unchanged.
    EXPECT_EQ(again.geometry(), QRect(120, 80, 600, 520));
}

// Two selection toggles queue two writes. While they are pending, the back request and close are
// held: close returns false, the window stays visible and reports the pending close. It hides on
// its own once the queue drains, and backRequested is emitted only once even though both back and
// close were asked for.
TEST(ScanResultWindow, CloseWaitsForPendingWritesWithOneBackRequest) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->show();
    QSignalSpy back(w.window.get(), &ScanResultWindow::backRequested);
    QSignalSpy shutdown(w.service, &ResultDataService::mutationShutdownCompleted);
    const qint64 g1 = w.list()->groupModel()->data(w.list()->groupModel()->index(0, 0), 257).toLongLong();
    const qint64 g2 = w.list()->groupModel()->data(w.list()->groupModel()->index(1, 0), 257).toLongLong();
    w.window->detailController()->toggleGroupSelected(g1, true);
    w.window->detailController()->toggleGroupSelected(g2, true);
    // Each toggle is a separate pending mutation, so two are queued before the back request.
    ASSERT_EQ(w.service->pendingMutations(), 2);
    emit w.window->topBar()->backRequested();
    // close() refuses while writes remain, so the window is not hidden under an unfinished write.
    EXPECT_FALSE(w.window->close());
    EXPECT_TRUE(w.window->isClosePending());
    EXPECT_TRUE(w.window->isVisible());
    // Hiding happens from the service's completion, not from the test, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return !w.window->isVisible(); }));
    EXPECT_EQ(w.service->pendingMutations(), 0);
    EXPECT_EQ(back.count(), 1);
}

// With no current group and no list selection, a scoped request over the selected groups has
// nothing to act on. It is refused with a message box and starts no tracked request.
TEST(ScanResultWindow, SelectedGroupsWithNothingChosenOrShownIsRefused) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    // Group id 0 clears the current group, so the detail view no longer supplies a group either.
    w.window->detailController()->setCurrentGroupId(0);
    w.list()->listView()->clearSelection();
    QString text;
    // The box opens inside requestScopedSelection, so the answer is armed before the call.
    AnswerNextBox(&text);
    EXPECT_FALSE(w.window->requestScopedSelection(true, 0, 0, 10));
    EXPECT_EQ(text, "No eligible groups are selected.");
    EXPECT_EQ(w.window->pendingScopedRequestId(), 0u);
}

// A single-group smart selection from the grid menu runs as a scoped request. Until its response
// arrives the rules button is disabled, and both a scoped request and another group selection are
// refused. Reopening the page drops the tracking, and a late response then only re-enables the
// button.
TEST(ScanResultWindow, ScopedSelectionDisablesRulesUntilItsResponseAndRefusesASecond) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    QPushButton* smart = w.page()->detailPanel()->toolBar()->selectionRulesButton();
    const qint64 g1 = w.list()->groupModel()->data(w.list()->groupModel()->index(0, 0), 257).toLongLong();
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    // The grid's group menu: a smart selection of one group runs as a scoped request.
    ASSERT_TRUE(w.window->applyGroupSelection(g1, 0, 10));
    EXPECT_NE(w.window->pendingScopedRequestId(), 0u);
    EXPECT_FALSE(smart->isEnabled());
    EXPECT_FALSE(w.window->requestScopedSelection(false, 0, 0, 10));
    EXPECT_FALSE(w.window->applyGroupSelection(g1, 0, 10));
    // mutationCompleted marks the service's response; after it the tracked id is cleared and the
    // button is enabled again.
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    EXPECT_EQ(w.window->pendingScopedRequestId(), 0u);
    EXPECT_TRUE(smart->isEnabled());
    // No progress dialog remains after completion; the slow-selection test below shows when one is
    // created.
    EXPECT_EQ(w.window->progressDialog(), nullptr);

    // A response after reopening only ends the tracking.
    ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 1, 0));
    // Reopening while the request is pending resets the tracked id at once, before the response
    // arrives.
    ASSERT_TRUE(w.window->openResultPage(DP::kGroupTypeDuplicate));
    EXPECT_EQ(w.window->pendingScopedRequestId(), 0u);
    ASSERT_TRUE(WaitFor([&] { return done.count() == 2; }));
    EXPECT_TRUE(smart->isEnabled());
}

// Local files go to the revealer. Folders go to the URL opener as local-file URLs. An item with a
// web URL is opened only when that URL is an https address; the file-scheme and custom-scheme
// items are neither opened nor revealed by their path. Id 6 is not in the group, so it does
// nothing.
TEST(ScanResultWindow, ItemActionsGoToTheRevealerOrTheOpenerAndOnlyWebAddressesOpen) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    QList<QUrl> opened;
    QStringList revealed;
    // Both hooks are swapped for recorders, and the previous ones are kept so they can be restored
    // before the recorded lists go out of scope.
    const UrlOpener previousOpener = SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const ScanResultWindow::FileRevealer previousRevealer = ScanResultWindow::setFileRevealer([&](const QString& p) {
        revealed << p;
        return true;
    });
    // Every item is given group id 7, the id of the group handed to the panel and used in each
    // showItemInExplorer call.
    auto item = [](int64_t fileId, const std::string& kind, const std::string& path, const std::string& url) {
        DP::DpuiGroupItemView v;
        v.fileId = fileId;
        v.groupId = 7;
        v.itemKind = kind;
        v.path = path;
        v.webUrl = url;
        return v;
    };
    GroupItems group;
    group.groupId = 7;
    group.items = {item(1, "file", "/data/a.jpg", ""), item(2, "folder", "/data/dir", ""),
                   item(3, "file", "/cloud/b.jpg", "https://example.com/b"),
                   item(4, "file", "/cloud/c.jpg", "file:///usr/bin/xterm"),
                   item(5, "file", "/cloud/d.jpg", "custom-app://run")};
    // The panel's loaded items are what showItemInExplorer looks up by group and file id.
    w.page()->detailPanel()->setMultipleGroupItems({group});
    for (int64_t id = 1; id <= 6; ++id)
        w.window->showItemInExplorer(7, id);
    EXPECT_EQ(revealed, QStringList{"/data/a.jpg"});
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile("/data/dir"), QUrl("https://example.com/b")}));
    // The recorders capture locals by reference, so they must be replaced before this function
    // returns.
    SetUrlOpener(previousOpener);
    ScanResultWindow::setFileRevealer(previousRevealer);
}

}  // namespace

namespace {

// After a clear over every group, deleteSelection shows the no-selection note, yet deleteRequested
// is still emitted once. In single-button mode, deleting one item goes through a confirmation that
// names permanent removal; closing that dialog cancels, so nothing completes.
TEST(ScanResultWindowDelete, NothingSelectedIsRefusedAndACloudItemDeletesPermanently) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    // Clear the whole selection first (a scoped clear over every group).
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    // Action 2 with rule 0 clears the selection over every group, so the delete below starts from
    // zero selected files.
    ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 2, 0));
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    ASSERT_EQ(w.service->getSelectionSummary().selectedFiles, 0);
    QSignalSpy requested(w.window.get(), &ScanResultWindow::deleteRequested);
    QString text;
    AnswerNextBox(&text);
    // The note box opens inside this call and is answered by the timer armed above.
    w.window->deleteSelection(0);
    EXPECT_EQ(text, "No items selected for deletion.");
    EXPECT_EQ(requested.count(), 1);

    // In single-button (cloud) mode an item goes through the permanent removal: the handler asks first.
    w.window->bottomBar()->deleteSplitButton()->setSingleButtonMode(true);
    QString mode;
    // Unlike AnswerNextBox, this poll closes whatever modal appears, since the confirmation is not
    // a QMessageBox. It first reads the mode label that names the removal method.
    QTimer::singleShot(0, [&mode] {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &mode] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (auto* label = modal->findChild<QLabel*>("DeleteConfirmMode")) mode = label->text();
            // Closing the confirmation counts as declining it.
            modal->close();
            poll->deleteLater();
        });
        poll->start(5);
    });
    QSignalSpy completed(w.window.get(), &ScanResultWindow::deleteCompleted);
    const qint64 g1 = w.list()->groupModel()->groupAt(0).groupId;
    w.window->deleteItem(g1, 1);
    EXPECT_TRUE(mode.contains("permanently")) << mode.toStdString();
    EXPECT_EQ(completed.count(), 0);  // cancelled in the confirmation
}

// Deleting one of three copies is finished when deleteItem returns, and it refreshes only that
// group's row. Deleting the second leaves one copy, resolves the group and reloads the list. The
// cleaned-bytes statistic adds each size and is written to the settings file on disk.
TEST(ScanResultWindowDelete, OneItemRefreshesItsRowAndTheSecondToLastRefreshesTheList) {
    ASSERT_TRUE(dptest::PrivateTrashHome::Instance().InUse());  // the process's own trash, never the user's
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    GroupListController* list = w.window->groupListController();
    // Only groups of at least three items are listed, so the first row has a copy to spare for
    // each of the two deletes.
    list->filter().minItemCount = 3;
    list->reload();
    ASSERT_GT(list->totalGroups(), 0);
    const DP::DpuiGroupListItem group = w.list()->groupModel()->groupAt(0);
    ASSERT_EQ(group.itemCount, 3);
    w.window->detailController()->showGroup(group.groupId);
    // The detail panel must show the group before the delete, so the refresh after it acts on a
    // displayed group.
    ASSERT_TRUE(WaitFor([&] { return w.page()->detailPanel()->displayState().currentGroupId == group.groupId; }));
    const std::vector<DP::DpuiGroupItemView> items =
        w.service->queryGroupItems(DP::kGroupTypeDuplicate, group.groupId, {}, {}, DP::DpuiPageOption{0, 10});
    ASSERT_EQ(items.size(), 3u);

    QSignalSpy firstPages(list, &GroupListController::firstPageLoaded);
    QSignalSpy completed(w.window.get(), &ScanResultWindow::deleteCompleted);
    w.window->deleteItem(group.groupId, items[0].fileId);
    // The ASSERT comes right after the call with no wait, so the delete and its completion signal
    // happen within deleteItem.
    ASSERT_EQ(completed.count(), 1);
    EXPECT_FALSE(std::filesystem::exists(items[0].path));
    EXPECT_EQ(firstPages.count(), 0);  // only the row was read again
    const int row = w.list()->groupModel()->rowForGroupId(group.groupId);
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.list()->groupModel()->groupAt(row).itemCount, 2);
    // The counter equals this one file's size, so it counted from zero in this test.
    EXPECT_EQ(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes), items[0].size);
    QFile saved(AppSettings::settingsFilePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The size must appear in the saved file itself, not only in memory.
    EXPECT_TRUE(saved.readAll().contains(QByteArray::number(qlonglong(items[0].size))));

    // One copy left: the group is resolved and the list is read again.
    w.window->deleteItem(group.groupId, items[1].fileId);
    ASSERT_EQ(completed.count(), 2);
    // At least one read, because the detail view can cause a second one when it drops the resolved
    // group.
    EXPECT_GE(firstPages.count(), 1);  // the list, and again when the detail view drops the resolved group
    EXPECT_LT(w.list()->groupModel()->rowForGroupId(group.groupId), 0);
    EXPECT_EQ(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes), items[0].size + items[1].size);
    EXPECT_EQ(w.window->currentPage(), kWorkspacePageKind);
}

// Copy B of a pair ticked, then "Delete this item" on copy A: the pair leaves the list and leaves nothing
// selected behind, neither in the bottom bar nor for Clear and Delete, nor in the engine's group sums and
// delete targets.
TEST(ScanResultWindowDelete, APairLeavingTheListWithItsTickedCopyLeavesNothingSelected) {
    // The engine scans a tree of three identical pairs, each file in a and b sharing random bytes
    // of 200, 201 or 202 bytes, so every duplicate group holds exactly two items. Deleting the
    // unticked copy must leave the pair resolved with its ticked copy unselected everywhere: the
    // bottom bar, the engine's summary, its delete targets and its group sums.
    ASSERT_TRUE(dptest::PrivateTrashHome::Instance().InUse());  // the process's own trash, never the user's
    dptest::TempDir scanned;
    for (int i = 0; i < 3; ++i) {
        const std::string bytes = dptest::RandomBytes(200 + i, static_cast<std::uint64_t>(i) + 3);
        dptest::WriteFile(scanned / "tree" / "a" / ("f" + std::to_string(i) + ".bin"), bytes);
        dptest::WriteFile(scanned / "tree" / "b" / ("f" + std::to_string(i) + ".bin"), bytes);
    }
    // The session id comes from this scan's own database, not from the shared fixture.
    const int64_t session = dptest::detail::RunEngine("duplicate", 1, scanned / "tree", scanned / "local.db",
                                                      scanned / "work", scanned / "none.onnx");
    OpenWindow w(session, DP::kGroupTypeDuplicate, scanned / "local.db");
    ASSERT_TRUE(w.opened);
    w.window->show();
    ResultDetailPanel* detail = w.page()->detailPanel();
    ASSERT_TRUE(WaitFor([&] { return detail->displayState().currentGroupId > 0; }));
    const int64_t group = detail->displayState().currentGroupId;
    const std::vector<DP::DpuiGroupItemView> items =
        w.service->queryGroupItems(DP::kGroupTypeDuplicate, group, {}, {}, DP::DpuiPageOption{0, 10});
    ASSERT_EQ(items.size(), 2u);
    const auto* count = w.window->bottomBar()->findChild<QLabel*>("ResultBottomSelectCount");
    // Ticking copy B alone makes the bottom bar's count read 1, which is awaited before the
    // delete.
    w.window->detailController()->toggleFileSelected(group, items[1].fileId, true);
    ASSERT_TRUE(WaitFor([&] { return count->text() == "1"; }));

    QSignalSpy completed(w.window.get(), &ScanResultWindow::deleteCompleted);
    // Emitting the panel's signal goes through the same path as the item's delete action in the
    // detail view.
    emit detail->itemDeleteRequested(group, items[0].fileId);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_FALSE(std::filesystem::exists(items[0].path));
    EXPECT_LT(w.list()->groupModel()->rowForGroupId(group), 0);
    // The count reads 0 straight after the delete, with no wait.
    EXPECT_EQ(count->text(), "0");

    // The engine's figures, through its exported services.
    DP::DpuiFacadeService facade;
    // A separate facade on the same file reads the engine's stored state directly instead of
    // through the window's service.
    ASSERT_TRUE(facade.OpenResultDb(w.db.path().c_str(), nullptr));
    DP::DpuiSelectionSummary summary;
    ASSERT_TRUE(facade.GetSelectionSummary(session, &summary, nullptr));
    EXPECT_EQ(summary.selectedFiles, 0);
    std::vector<DP::DpuiResultMutationService::DeleteTarget> targets;
    ASSERT_TRUE(facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr));
    EXPECT_TRUE(targets.empty());
    std::vector<DP::DpuiGroupItemView> left;
    DP::DpuiGroupListItem row;
    ASSERT_TRUE(facade.QueryGroupItems(session, DP::kGroupTypeDuplicate, group, {}, {}, {0, 10}, &row, &left,
                                       nullptr, nullptr, nullptr));
    // The group remains in the engine as resolved with its one surviving copy, which must be
    // untagged and carry zero selected counts and bytes.
    EXPECT_EQ(row.groupState, DP::kGroupStateResolved);
    EXPECT_EQ(row.selectedCount, 0);
    EXPECT_EQ(row.selectedBytes, 0);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(left[0].isSelectedForDelete);
    facade.CloseResultDb();

    // Clear over every group and the Delete button agree.
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    // After the clear over every group, the main Delete button finds nothing to delete and shows
    // only the Note box.
    ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 2, 0));
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1 && w.window->pendingScopedRequestId() == 0; }));
    EXPECT_EQ(count->text(), "0");
    QString refusal;
    // The lambda records the text of a message box and closes whatever dialog it is handed;
    // titles() is then checked to show that only the Note box appeared.
    Answer answer([&refusal](QWidget* dialog) {
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            refusal = box->text();
        dialog->close();
    });
    w.window->bottomBar()->deleteSplitButton()->mainButton()->click();
    EXPECT_EQ(answer.titles(), QStringList{"Note"});
    EXPECT_EQ(refusal, "No items selected for deletion.");
    // Still one completion: the refused delete adds none.
    EXPECT_EQ(completed.count(), 1);
}

}  // namespace

namespace {

// A writer that holds the database until released, so that a selection write waits for it.
class HeldDatabase {
public:
    // The worker thread opens its own connection, takes an exclusive transaction and then waits on
    // the promise's future. The constructor spins until held_ is set, so the lock is already taken
    // when the object exists, and writes from the window block until release().
    explicit HeldDatabase(const std::string& path) {
        // The future is taken here, on the constructing thread, and moved into the lambda, so
        // get_future is called exactly once.
        thread_ = std::thread([this, path, released = release_.get_future()] {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            // BEGIN EXCLUSIVE keeps other connections from reading or writing the file until the
            // COMMIT below.
            sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            // held_ is atomic because it is written here and read by the constructor's loop on the
            // other thread.
            held_ = true;
            released.wait();
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        });
        while (!held_)
            std::this_thread::yield();
    }
    // Releasing before join lets a holder that went out of scope without release() still end its
    // thread, so the promise and thread are not destroyed while still waited on.
    ~HeldDatabase() {
        release();
        thread_.join();
    }
    // A second set_value on the same promise throws std::future_error, so released_ makes release
    // callable from both the test and the destructor.
    void release() {
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }

private:
    std::atomic<bool> held_{false};
    // Only touched on the owning thread, so it needs no atomic.
    bool released_ = false;
    std::promise<void> release_;
    std::thread thread_;
};

// With the database held, a one-group selection cannot finish. A 300 ms single-shot timer then
// brings up a progress dialog that refuses to close and coexists with a disabled rules button and
// a refused second request. Releasing the lock completes the write, after which the window drops
// the dialog and it is deleted.
TEST(ScanResultWindow, ASlowScopedSelectionShowsItsProgressDialogAfter300Ms) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    QPushButton* smart = w.page()->detailPanel()->toolBar()->selectionRulesButton();
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    const qint64 g1 = w.list()->groupModel()->groupAt(0).groupId;
    HeldDatabase held(w.db.path());
    ASSERT_TRUE(w.window->applyGroupSelection(g1, 0, 10));
    // No dialog at once: a 300 ms single-shot timer brings it while the selection still runs.
    ASSERT_NE(w.window->progressTimer(), nullptr);
    // The timer is started by the request itself, and no dialog exists yet at this point.
    EXPECT_TRUE(w.window->progressTimer()->isActive());
    EXPECT_TRUE(w.window->progressTimer()->isSingleShot());
    EXPECT_EQ(w.window->progressTimer()->interval(), 300);
    EXPECT_EQ(w.window->progressDialog(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return w.window->progressDialog() != nullptr; }));
    SelectionProgressDialog* dialog = w.window->progressDialog();
    EXPECT_TRUE(dialog->isVisible());
    // close() returns false while the selection still runs, so the dialog cannot be dismissed
    // early.
    EXPECT_FALSE(dialog->close());  // not closable while the selection runs
    EXPECT_FALSE(smart->isEnabled());
    EXPECT_FALSE(w.window->requestScopedSelection(false, 0, 1, 0));
    EXPECT_EQ(done.count(), 0);
    // A QPointer turns null once the dialog is deleted, which the wait below relies on to see that
    // it has gone.
    QPointer<SelectionProgressDialog> watch(dialog);
    held.release();
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    // The window clears its pointer at completion, before the dialog's deletion, which is awaited
    // separately.
    EXPECT_EQ(w.window->progressDialog(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return watch.isNull(); }));  // closed and deleted
    EXPECT_TRUE(smart->isEnabled());
}

// The selected counts of the list's loaded rows, and those the database holds for the same groups.
std::pair<std::vector<int64_t>, std::vector<int64_t>> ListedAndStoredCounts(const OpenWindow& w) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(w.db.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT selected_count FROM result_groups WHERE session_id = ? AND group_id = ?;", -1,
                       &stmt, nullptr);
    std::vector<int64_t> listed;
    std::vector<int64_t> stored;
    ResultGroupDetail::ResultGroupListModel* model = w.list()->groupModel();
    for (int row = 0; row < std::min(model->rowCount(), 50); ++row) {
        const DP::DpuiGroupListItem group = model->groupAt(row);
        if (group.groupId < 1)
            continue;
        listed.push_back(group.selectedCount);
        // Parameters are bound afresh for each row, and the statement is reset after each step so
        // it can run again.
        sqlite3_bind_int64(stmt, 1, SharedFixture().duplicateSession);
        sqlite3_bind_int64(stmt, 2, group.groupId);
        stored.push_back(sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return {listed, stored};
}

// A keep-oldest rule over every group, blocked by the held database, must leave the window's event
// loop running: a 5 ms timer keeps counting. Once released, the loaded rows show the counts the
// rule stored, and a later clear sets them all to zero.
TEST(ScanResultWindow, TheEventLoopTurnsWhileARuleRunsAndTheListShowsItsOutcome) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    ASSERT_FALSE(ListedAndStoredCounts(w).first.empty());

    // Keep oldest over every group waits for the database; meanwhile the window's loop keeps turning.
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start(5);
    {
        HeldDatabase held(w.db.path());
        ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 0, 2));
        // Twenty ticks at 5 ms means at least about 100 ms of running loop while the request is
        // still pending.
        ASSERT_TRUE(WaitFor([&] { return beats >= 20; }));
        EXPECT_EQ(done.count(), 0);
        EXPECT_NE(w.window->pendingScopedRequestId(), 0u);
    }
    // When it ends the list shows the counts the rule stored.
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1 && w.window->pendingScopedRequestId() == 0; }));
    auto kept = ListedAndStoredCounts(w);
    EXPECT_EQ(kept.first, kept.second);
    // At least one listed group got a non-zero count, so the comparison is not trivially all
    // zeros.
    EXPECT_GT(*std::max_element(kept.first.begin(), kept.first.end()), 0);

    // Clear Selection over every group: every listed count goes to 0.
    ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 2, 0));
    ASSERT_TRUE(WaitFor([&] { return done.count() == 2 && w.window->pendingScopedRequestId() == 0; }));
    auto cleared = ListedAndStoredCounts(w);
    EXPECT_EQ(cleared.first, std::vector<int64_t>(cleared.first.size(), 0));
    EXPECT_EQ(cleared.first, cleared.second);
    EXPECT_GT(beats, 20);
}

// The selected counts and bytes of the list's loaded rows that differ from what the database holds.
int LoadedRowsDifferingFromTheDatabase(const OpenWindow& w) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(w.db.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT selected_count, selected_bytes FROM result_groups WHERE session_id = ? AND "
                       "group_id = ?;",
                       -1, &stmt, nullptr);
    int differing = 0;
    ResultGroupDetail::ResultGroupListModel* model = w.list()->groupModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const DP::DpuiGroupListItem group = model->groupAt(row);
        if (group.groupId < 1)
            continue;
        sqlite3_bind_int64(stmt, 1, SharedFixture().duplicateSession);
        sqlite3_bind_int64(stmt, 2, group.groupId);
        if (sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_int64(stmt, 0) != group.selectedCount ||
            sqlite3_column_int64(stmt, 1) != group.selectedBytes)
            ++differing;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return differing;
}

// After a rule over every group the loaded rows show what it stored, written in place: the list is not
// reset and keeps its scroll position, its current group and its chosen groups.
TEST(ScanResultWindow, ARuleRewritesTheLoadedRowsInPlaceAndTheListStaysWhereItWas) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->resize(1200, 700);
    w.window->show();
    // Sorting by name means the rule's change of selected counts cannot move rows, so row
    // positions can be compared before and after.
    emit w.list()->sortChanged(0);  // by name: the rule moves no row
    WaitFor([] { return false; }, 30);
    QListView* view = w.list()->listView();
    QAbstractItemModel* rows = view->model();
    ResultGroupDetail::ResultGroupListModel* model = w.list()->groupModel();
    // Scrolled down to a further loaded page, two groups chosen there.
    const int top = 120;
    view->verticalScrollBar()->setValue(top);
    // Waiting for row top + 5 to carry a group id ensures the page around it has been loaded.
    ASSERT_TRUE(WaitFor([&] { return model->groupAt(top + 5).groupId > 0; }));
    QItemSelectionModel* selection = view->selectionModel();
    selection->select(rows->index(top + 3, 0), QItemSelectionModel::ClearAndSelect);
    // Select adds the current row to the earlier single-row selection, giving the two chosen
    // groups asserted below.
    selection->setCurrentIndex(rows->index(top + 5, 0), QItemSelectionModel::Select);
    WaitFor([] { return false; }, 30);
    const QList<qlonglong> chosen = w.list()->selectedGroupIds();
    ASSERT_EQ(chosen.size(), 2);
    const qint64 current = model->groupAt(top + 5).groupId;
    const int scroll = view->verticalScrollBar()->value();
    const int rowCount = rows->rowCount();

    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    const auto loadedWithSelection = [&] {
        int n = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            n += model->groupAt(row).selectedCount > 0 ? 1 : 0;
        return n;
    };
    ASSERT_EQ(loadedWithSelection(), 0);
    // Action 0 with rule 2 is keep oldest, and action 2 with rule 0 is clear; the clear runs on
    // the rows the first rule left.
    for (const auto& [action, rule] : {std::pair{0, 2}, std::pair{2, 0}}) {  // keep oldest, then clear
        const qsizetype before = done.count();
        ASSERT_TRUE(w.window->requestScopedSelection(false, 0, action, rule));
        // The wait ends only when the response has arrived and every loaded row matches the
        // database, so the checks below see the final rows.
        ASSERT_TRUE(WaitFor([&] {
            return done.count() == before + 1 && w.window->pendingScopedRequestId() == 0 &&
                   LoadedRowsDifferingFromTheDatabase(w) == 0;
        })) << rule;
        // Keep oldest selects all copies but one in every group.
        EXPECT_EQ(loadedWithSelection() > 0, action == 0);
        EXPECT_EQ(model->groupAt(top + 5).selectedCount > 0, action == 0);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(removed.count(), 0);
        EXPECT_GT(changed.count(), 0);
        EXPECT_EQ(rows->rowCount(), rowCount);
        EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
        EXPECT_EQ(w.list()->currentSourceRow(), top + 5);
        EXPECT_EQ(view->currentIndex().data(ResultGroupListRole::GroupIdRole).toLongLong(), current);
        EXPECT_EQ(w.list()->selectedGroupIds(), chosen);
    }
}

// The rule's answer carries the list's rows as its write left them. A page read while the rule ran is read
// again; rows read for an order the list no longer has are not shown.
TEST(ScanResultWindow, RowsReadWhileARuleRunsAreReadAgainAndRowsOfAnOldOrderAreNotShown) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->resize(1200, 700);
    w.window->show();
    WaitFor([] { return false; }, 30);
    QListView* view = w.list()->listView();
    ResultGroupDetail::ResultGroupListModel* model = w.list()->groupModel();
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    // The rule answered and the loaded rows, among them `row`, show what the database holds.
    const auto ruleEnded = [&](int count, int row) {
        return WaitFor([&] {
            return done.count() == count && w.window->pendingScopedRequestId() == 0 &&
                   model->groupAt(row).groupId > 0 && LoadedRowsDifferingFromTheDatabase(w) == 0;
        });
    };
    {
        HeldDatabase held(w.db.path());
        ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 0, 2));  // keep oldest
        // This page is read while the rule is still blocked, so it carries counts from before the
        // rule.
        view->verticalScrollBar()->setValue(300);
        ASSERT_TRUE(WaitFor([&] { return model->groupAt(305).groupId > 0; }));
        EXPECT_EQ(model->groupAt(305).selectedCount, 0);
    }
    // Leaving the block releases the lock, and the page read during the rule then shows the stored
    // counts.
    ASSERT_TRUE(ruleEnded(1, 305));
    EXPECT_GT(model->groupAt(305).selectedCount, 0);

    {
        HeldDatabase held(w.db.path());
        ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 2, 0));  // clear
        // The sort changes while the clear is still blocked, so any page read for the old order
        // arrives after the new order is in place.
        emit w.list()->sortChanged(0);                                  // by name
    }
    ASSERT_TRUE(ruleEnded(2, 0));
    GroupListController* list = w.window->groupListController();
    std::vector<int64_t> listed;
    for (int row = 0; row < 50; ++row)
        listed.push_back(model->groupAt(row).groupId);
    std::vector<int64_t> byName;
    // A fresh query with the list's current type, filter and sort gives the order the first 50
    // rows must follow.
    for (const auto& g : w.service->queryGroupList(list->groupType(), list->filter(), list->sort(), {0, 50}))
        byName.push_back(g.groupId);
    EXPECT_EQ(listed, byName);
}

}  // namespace

namespace {

// The Delete button of the window, over a selection of every copy: the confirmation names the groups that
// would be left without a copy; declined, nothing is removed.
TEST(ScanResultWindowDelete, TheDeleteButtonConfirmsWithTheGroupsLeftWithoutACopy) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->show();
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 1, 0));  // select everything
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    const int64_t selected = w.service->getSelectionSummary().selectedFiles;
    ASSERT_GT(selected, 0);
    QString noCopyLeft;
    bool sawConfirm = false;
    // The poll records whether the confirmation's mode label exists and copies the no-copy-left
    // text before closing the dialog.
    QTimer::singleShot(0, [&] {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &noCopyLeft, &sawConfirm] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            sawConfirm = modal->findChild<QLabel*>("DeleteConfirmMode") != nullptr;
            if (auto* label = modal->findChild<QLabel*>("DeleteConfirmNoCopyLeft")) noCopyLeft = label->text();
            modal->close();
            poll->deleteLater();
        });
        poll->start(5);
    });
    QSignalSpy completed(w.window.get(), &ScanResultWindow::deleteCompleted);
    w.window->bottomBar()->deleteSplitButton()->mainButton()->click();
    EXPECT_TRUE(sawConfirm);
    // Only a fixed part of the sentence is compared, since the group count in front of it depends
    // on the fixture.
    EXPECT_TRUE(noCopyLeft.contains("group(s) will have no copy left: every item in them is selected."))
        << noCopyLeft.toStdString();
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(w.service->getSelectionSummary().selectedFiles, selected);
}

// Closing the window while the delete confirmation is open must hide the window and delete
// nothing. The poll closes the window first and then the dialog, and deleteSelection returns
// without completing.
TEST(ScanResultWindowDelete, ClosingTheWindowDuringTheConfirmationEndsCleanly) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->show();
    QSignalSpy done(w.service, &ResultDataService::mutationCompleted);
    ASSERT_TRUE(w.window->requestScopedSelection(false, 0, 1, 0));  // select everything
    ASSERT_TRUE(WaitFor([&] { return done.count() == 1; }));
    ASSERT_GT(w.service->getSelectionSummary().selectedFiles, 0);
    QSignalSpy completed(w.window.get(), &ScanResultWindow::deleteCompleted);
    QSignalSpy back(w.window.get(), &ScanResultWindow::backRequested);
    bool sawConfirm = false;
    // The poll captures a raw pointer because the unique_ptr stays with w; the window outlives the
    // poll, which runs inside deleteSelection.
    ScanResultWindow* window = w.window.get();
    // A zero-delay shot, as in AnswerNextBox, so polling starts only once the confirmation's loop
    // is running.
    QTimer::singleShot(0, [&sawConfirm, window] {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &sawConfirm, window] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            sawConfirm = modal->findChild<QLabel*>("DeleteConfirmMode") != nullptr;
            // The window closes while its own dialog is still modal, which is the case under test.
            window->close();
            modal->close();
            poll->deleteLater();
        });
        poll->start(5);
    });
    w.window->deleteSelection(0);
    EXPECT_TRUE(sawConfirm);
    EXPECT_FALSE(w.window->isVisible());
    EXPECT_EQ(completed.count(), 0);
    EXPECT_GT(w.service->getSelectionSummary().selectedFiles, 0);  // nothing was deleted
    w.window.reset();  // the window goes with the dialogs it parented
}

}  // namespace

namespace {

// A standalone empty page and a window on a database that does not exist both follow the language:
// switching to German changes the empty page's picture and the window title, and switching back
// restores the English picture exactly.
TEST(EmptyResultPage, ThePictureAndTheTitleFollowTheLanguage) {
    DataFolder data;
    EmptyResultPage page;
    // The service's database does not exist and openResultPage is never called; the window is only
    // needed for its title.
    auto* service = new ResultDataService(QStringLiteral("/nonexistent/x.db"), 1);
    ScanResultWindow window(service);
    service->setParent(&window);
    const QImage english = page.imageLabel()->pixmap().toImage();
    ASSERT_FALSE(english.isNull());
    ASSERT_TRUE(LanguageManager::instance()->setLanguage("de"));
    EXPECT_NE(page.imageLabel()->pixmap().toImage(), english);
    EXPECT_EQ(window.windowTitle(), "Scanergebnisse");
    // Setting English again also returns the application to the language the other tests expect.
    LanguageManager::instance()->setLanguage("en");
    EXPECT_EQ(page.imageLabel()->pixmap().toImage(), english);
    EXPECT_EQ(window.windowTitle(), "Scan Results");
}

}  // namespace

namespace {

// A permanent delete confirmed after the window has reopened its page still removes the file and
// adds its size to the cleaned-bytes statistic. deleteCompleted is not emitted, so the new views
// are not refreshed from the old delete.
TEST(ScanResultWindowDelete, FreedBytesCountEvenWhenTheWindowWasReopenedDuringTheDelete) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->show();
    GroupListController* list = w.window->groupListController();
    list->filter().minItemCount = 3;
    list->reload();
    // Not the group the other delete test uses: the tree on disk is shared.
    const DP::DpuiGroupListItem group = w.list()->groupModel()->groupAt(1);
    const std::vector<DP::DpuiGroupItemView> items =
        w.service->queryGroupItems(DP::kGroupTypeDuplicate, group.groupId, {}, {}, DP::DpuiPageOption{0, 10});
    ASSERT_EQ(items.size(), 3u);
    w.window->bottomBar()->deleteSplitButton()->setSingleButtonMode(true);  // permanent: confirmed first
    ScanResultWindow* window = w.window.get();
    QTimer::singleShot(0, [window] {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, window] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            // Reopening while the confirmation is up starts a new view generation before the
            // Delete button is clicked.
            window->openResultPage(DP::kGroupTypeDuplicate);  // a new view generation meanwhile
            // Every push button labelled Delete is clicked, which accepts the confirmation.
            for (QPushButton* b : modal->findChildren<QPushButton*>())
                if (b->text() == "Delete") b->click();
            poll->deleteLater();
        });
        poll->start(5);
    });
    QSignalSpy completed(w.window.get(), &ScanResultWindow::deleteCompleted);
    w.window->deleteItem(group.groupId, items[2].fileId);
    EXPECT_FALSE(std::filesystem::exists(items[2].path));
    EXPECT_EQ(completed.count(), 0);  // no refresh of the new views
    // The counter equals this file's size alone, so it counted from zero here as well.
    EXPECT_EQ(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes), items[2].size);
}

}  // namespace

namespace {

// Triggers the entry `text` of the next popup menu once it shows, as a click on it would.
void ChooseFromNextMenu(const QString& text) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == text)
                action->trigger();
        menu->close();
        poll->deleteLater();
    });
    poll->start(5);
}

// "Ignore this group" from the group menu of the first group the grid view shows.
void IgnoreFirstGroupFromItsMenu(GroupThumbnailGridView* grid) {
    // The header row of group 0 in the grid model gives the visual rectangle in which the header's
    // menu button is placed, and the press and release land on its centre.
    const QPoint menuButton =
        GridGeometry::headerMenuButton(
            grid->listView()->visualRect(grid->gridModel()->index(grid->gridModel()->headerRowOfGroup(0), 0)))
            .center();
    // Armed before the press, because the press opens the menu and the poll must already be
    // running.
    ChooseFromNextMenu("Ignore this group");
    QTest::mousePress(grid->listView()->viewport(), Qt::LeftButton, {}, menuButton);
    QTest::mouseRelease(grid->listView()->viewport(), Qt::LeftButton, {}, menuButton);
}

// A row reached by dragging the scroll bar far down stays current and in view after a delete or an
// ignore, and the detail view shows the group that is then at that row.
TEST(ScanResultWindowDelete, ARowReachedByTheScrollBarStaysCurrentAfterADeleteOrAnIgnore) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->resize(1200, 700);
    w.window->show();
    GroupListController* list = w.window->groupListController();
    ResultGroupDetail::ResultGroupListModel* model = w.list()->groupModel();
    QListView* view = w.list()->listView();
    ResultDetailPanel* detail = w.page()->detailPanel();

    // From row 1500 on: the row to open holds three copies, with a pair above it and a second group of
    // three below it on the same page. Nothing is selected, so the list is in group order.
    constexpr int kFrom = 1500;
    // Rows are read straight from the service with the list's own type, filter and sort, so
    // indexes in `near` match list rows offset by kFrom.
    const std::vector<DP::DpuiGroupListItem> near =
        w.service->queryGroupList(list->groupType(), list->filter(), list->sort(), {kFrom, 50});
    int row = -1, pairRow = -1, otherRow = -1;
    // The search starts at index 3 so a pair can lie above the chosen row. For example, three-item
    // groups at indexes 4 and 9 give row 1504 and otherRow 1509.
    for (int i = 3; i < static_cast<int>(near.size()); ++i) {
        if (row < 0 && near[i].itemCount == 3)
            row = kFrom + i;
        else if (row >= 0 && near[i].itemCount == 3) {
            otherRow = kFrom + i;
            break;
        }
    }
    // The upward walk stops at the nearest pair. With a two-item group at index 2 that is pairRow
    // 1502; a pair at index 0 gives 1500.
    for (int i = row - 1 - kFrom; i >= 0 && pairRow < 0; --i)
        if (near[i].itemCount == 2)
            pairRow = kFrom + i;
    ASSERT_TRUE(row > 0 && pairRow > 0 && otherRow > 0);

    // Dragged there by the scroll bar, the row opened with a click.
    QScrollBar* bar = view->verticalScrollBar();
    // The bar must reach past the row before it can be dragged there, which needs the list's full
    // row count.
    ASSERT_TRUE(WaitFor([&] { return bar->maximum() > row; }));
    // Holding the slider down while setting the value mimics a drag rather than a click on the
    // scroll bar.
    bar->setSliderDown(true);
    bar->setValue(row - 5);
    bar->setSliderDown(false);
    ASSERT_TRUE(
        WaitFor([&] { return model->groupAt(pairRow).groupId > 0 && model->groupAt(otherRow).groupId > 0; }));
    const qint64 opened = model->groupAt(row).groupId;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, 0)).center());
    ASSERT_TRUE(WaitFor([&] { return detail->displayState().currentGroupId == opened; }));
    ASSERT_EQ(w.list()->currentSourceRow(), row);

    QSignalSpy shown(w.window->detailController(), &ResultDetailController::detailStateLoaded);
    const int scroll = bar->value();
    // Once the list has chosen its current row again, the detail view loads that row's group; the list
    // has not moved.
    const auto expectRowShowing = [&](qsizetype shownBefore, qint64 group) {
        ASSERT_TRUE(WaitFor([&] { return shown.count() > shownBefore; }));
        EXPECT_EQ(w.list()->currentSourceRow(), row);
        EXPECT_EQ(view->currentIndex().data(ResultGroupListRole::GroupIdRole).toLongLong(), group);
        EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(view->currentIndex())));
        EXPECT_EQ(bar->value(), scroll);
        EXPECT_EQ(detail->displayState().currentGroupId, group);
    };
    // Ticks the first copy of a group and waits until the selection holds `selected` files.
    const auto tick = [&](qint64 group, int64_t selected) {
        const auto items =
            w.service->queryGroupItems(list->groupType(), group, {}, {}, DP::DpuiPageOption{0, 10});
        ASSERT_FALSE(items.empty());
        w.window->detailController()->toggleFileSelected(group, items.front().fileId, true);
        ASSERT_TRUE(WaitFor([&] { return w.service->getSelectionSummary().selectedFiles == selected; }));
    };
    // Only dialogs titled Confirm Delete are answered, by clicking their Delete button.
    Answer confirm([](QWidget* dialog) {
        if (dialog->windowTitle() == "Confirm Delete")
            ClickButton(dialog, "Delete");
    });
    QSignalSpy deleted(w.window.get(), &ScanResultWindow::deleteCompleted);
    DeleteSplitButton* split = w.window->bottomBar()->deleteSplitButton();

    // One copy of two groups of three: every group stays, and so do the row and its group.
    const int total = list->totalGroups();
    // One copy of each three-item group leaves two in each, so neither group is resolved and the
    // total stays.
    tick(opened, 1);
    tick(model->groupAt(otherRow).groupId, 2);
    split->methodGroup()->actions().at(1)->trigger();  // "Remove permanently"
    ASSERT_EQ(deleted.count(), 1);
    ASSERT_EQ(list->totalGroups(), total);
    expectRowShowing(shown.count(), opened);

    // The second copy of a pair above it: that group goes, and the row shows the group after it.
    const qint64 next = model->groupAt(row + 1).groupId;
    tick(model->groupAt(pairRow).groupId, 1);
    split->mainButton()->click();
    ASSERT_EQ(deleted.count(), 2);
    ASSERT_EQ(list->totalGroups(), total - 1);
    expectRowShowing(shown.count(), next);

    // "Ignore this group" on the current row, from the group menu of the detail view.
    const qint64 after = model->groupAt(row + 1).groupId;
    GroupThumbnailGridView* grid = detail->gridView();
    // The grid must show the single current group before its menu is used, so the ignore applies
    // to `next`.
    ASSERT_TRUE(WaitFor([&] { return grid->gridModel()->groups().size() == 1; }));
    ASSERT_EQ(grid->gridModel()->groups().first().groupId, next);
    const qsizetype shownBefore = shown.count();
    IgnoreFirstGroupFromItsMenu(grid);
    ASSERT_TRUE(WaitFor([&] { return list->totalGroups() == total - 2; }));
    // Ignoring removes the current group, so the row then holds the group that was below it.
    expectRowShowing(shownBefore, after);
}

}  // namespace

namespace {

// End from the top of the list jumps to a row whose page is not loaded yet. While it loads, the detail view
// shows no group, so that its group actions act on nothing; once the page arrives it shows the last group,
// as a click on it would, and "Ignore this group" ignores that group.
TEST(ScanResultWindow, EndShowsTheLastGroupOnceItsPageArrives) {
    OpenWindow w(SharedFixture().duplicateSession);
    ASSERT_TRUE(w.opened);
    w.window->resize(1200, 700);
    w.window->show();
    GroupListController* list = w.window->groupListController();
    ResultGroupDetail::ResultGroupListModel* model = w.list()->groupModel();
    QListView* view = w.list()->listView();
    ResultDetailPanel* detail = w.page()->detailPanel();
    GroupThumbnailGridView* grid = detail->gridView();
    const qint64 first = model->groupAt(0).groupId;
    ASSERT_TRUE(WaitFor([&] { return detail->displayState().currentGroupId == first; }));
    const int last = model->rowCount() - 1;
    ASSERT_GT(last, kFileGroups - 1);
    // Group id 0 marks a row whose page has not been read yet.
    ASSERT_EQ(model->groupAt(last).groupId, 0);

    QSignalSpy appended(list, &GroupListController::groupsAppended);
    QTest::keyClick(view, Qt::Key_End);
    // No page is appended synchronously by the key press; the load arrives later through the event
    // loop.
    ASSERT_EQ(appended.count(), 0);
    EXPECT_EQ(w.list()->currentSourceRow(), last);
    EXPECT_TRUE(detail->displayState().blocks.isEmpty());
    EXPECT_TRUE(grid->gridModel()->groups().isEmpty());
    // With no current group, group actions in the detail view have nothing to act on during the
    // load.
    EXPECT_EQ(w.window->detailController()->currentGroupId(), 0);

    ASSERT_TRUE(WaitFor([&] { return model->groupAt(last).groupId > 0; }));
    const qint64 lastGroup = model->groupAt(last).groupId;
    ASSERT_TRUE(WaitFor([&] { return detail->displayState().currentGroupId == lastGroup; }));
    EXPECT_EQ(w.list()->currentSourceRow(), last);
    EXPECT_EQ(w.list()->selectedGroupIds(), QList<qlonglong>{lastGroup});
    ASSERT_TRUE(WaitFor([&] { return grid->gridModel()->groups().size() == 1; }));
    ASSERT_EQ(grid->gridModel()->groups().first().groupId, lastGroup);

    const int total = list->totalGroups();
    IgnoreFirstGroupFromItsMenu(grid);
    ASSERT_TRUE(WaitFor([&] { return list->totalGroups() == total - 1; }));
    // The query is completed with a group id below; is_ignored must be 1 for the ignored last
    // group and stay 0 for the first.
    const std::string ignored = "SELECT is_ignored FROM result_groups WHERE session_id = " +
                                std::to_string(SharedFixture().duplicateSession) + " AND group_id = ";
    EXPECT_EQ(w.db.Int(ignored + std::to_string(lastGroup)), 1);
    EXPECT_EQ(w.db.Int(ignored + std::to_string(first)), 0);
}

}  // namespace
