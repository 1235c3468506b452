// Deleting from a result that the main window opened, as a user does: the confirmation's warning and
// default button when whole groups would go, and the page shown when a delete leaves nothing to list.
// libvips (through the fixture builder) comes before Qt, whose keyword macros clash with GIO.
#include "result_fixture_builder.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <sqlite3.h>

#include "../home/scan_home_test_support.h"
#include "../results/modal_answer.h"
#include "deruravad/dpui_facade_service.h"
#include "home/scan_session_store.h"
#include "private_trash_home.h"
#include "qt_app_environment.h"
#include "queued_answer_server.h"
#include "results/result_data_service.h"
#include "results/result_window_pages.h"
#include "results/scan_result_window.h"
#include "results/selection_dialogs.h"
#include "shell/main_window.h"
#include "views/result_bottom_bar.h"
#include "views/result_detail_panel.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "window/main_window_scans.h"

namespace fs = std::filesystem;

namespace {

// What the confirmation showed and which button a Return pressed.
struct Confirmation {
    int shown = 0;
    QString noCopyLeft;  // empty: no such line
    bool returnDeleted = false;
};

class MainWindowDeleteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(trashHome_.InUse()); }
    fs::path db() const { return data_.path() / "local.db"; }
    // `pairs` duplicate pairs a/fN, b/fN scanned into the data folder's result database, one copy of each
    // selected by the keep rule.
    void Scan(int pairs) {
        for (int i = 0; i < pairs; ++i) {
            const std::string content = dptest::RandomBytes(100 + i, static_cast<std::uint64_t>(i) + 11);
            dptest::WriteFile(tree() / "a" / ("f" + std::to_string(i) + ".bin"), content);
            dptest::WriteFile(tree() / "b" / ("f" + std::to_string(i) + ".bin"), content);
        }
        session_ = dptest::detail::RunEngine("duplicate", 1, tree(), db(), work_.path() / "work",
                                             tree() / "none.onnx");
        DP::DpuiFacadeService facade;
        DP::DpuiGroupSelectionState state;
        ASSERT_TRUE(facade.OpenResultDb(db().string().c_str(), nullptr));
        ASSERT_TRUE(facade.UpdateGroupSelection({session_, DP::kGroupTypeDuplicate, 0, DP::kActionApplyRule, 0},
                                                &state, nullptr));
        facade.CloseResultDb();
    }
    // Scans `pairs` pairs and the main window opens the result.
    void Open(int pairs) {
        Scan(pairs);
        window_.show();
        scans_->openResultWindow(QString::fromStdString(db().string()), session_,
                                 QStringLiteral("duplicate"));
        result_ = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
        ASSERT_NE(result_, nullptr);
        ASSERT_EQ(result_->currentPage(), kWorkspacePageKind);
    }
    // Selects every item of every group, as the rule "Select All" does.
    void SelectAll() {
        auto* service = result_->findChild<ResultDataService*>();
        QSignalSpy done(service, &ResultDataService::mutationCompleted);
        ASSERT_TRUE(result_->requestScopedSelection(false, 0, kSelectAll, 0));
        ASSERT_TRUE(hometest::WaitUntil([&] { return done.count() == 1; }));
    }
    // Presses the bottom bar's Delete and answers the confirmation with Return.
    Confirmation DeleteWithReturn() {
        Confirmation seen;
        Answer answer([&seen](QWidget* w) {
            if (w->windowTitle() != "Confirm Delete")
                return;
            ++seen.shown;
            if (auto* label = w->findChild<QLabel*>("DeleteConfirmNoCopyLeft"))
                seen.noCopyLeft = label->text();
            QTest::keyClick(w, Qt::Key_Return);
            seen.returnDeleted = qobject_cast<QDialog*>(w)->result() == QDialog::Accepted;
        });
        result_->bottomBar()->deleteSplitButton()->mainButton()->click();
        return seen;
    }
    fs::path tree() const { return work_.path() / "tree"; }
    int FilesLeft() const {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(tree()))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    // The trash moves go to the process's own trash, never the user's.
    const dptest::PrivateTrashHome& trashHome_ = dptest::PrivateTrashHome::Instance();
    hometest::DataFolder data_;
    dptest::QueuedAnswerServer collector_;
    dptest::TempDir work_;
    MainWindow window_;
    MainWindowScans* scans_ = [this] {
        hometest::SendTelemetryTo(collector_.baseUrl());
        return new MainWindowScans(&window_);
    }();
    ScanResultWindow* result_ = nullptr;
    std::int64_t session_ = 0;
};

TEST_F(MainWindowDeleteTest, AReturnKeepsGroupsThatWouldLoseEveryCopy) {
    // 20 groups: more than are read one by one, so the count comes from the pages of selected groups.
    Open(20);
    SelectAll();
    const Confirmation all = DeleteWithReturn();
    EXPECT_EQ(all.shown, 1);
    EXPECT_EQ(all.noCopyLeft, "20 group(s) will have no copy left: every item in them is selected.");
    EXPECT_FALSE(all.returnDeleted) << "Cancel is the default button";
    EXPECT_EQ(FilesLeft(), 40);
    EXPECT_EQ(result_->currentPage(), kWorkspacePageKind);
}

TEST_F(MainWindowDeleteTest, OneFullyTickedGroupIsCountedAndDeleteStaysDefaultWithoutOne) {
    Open(3);
    // Both copies of one group ticked by hand, the others as the keep rule left them.
    const qint64 group = result_->workspacePage()->groupListPanel()->groupModel()->groupAt(0).groupId;
    result_->detailController()->toggleGroupSelected(group, true);
    auto* service = result_->findChild<ResultDataService*>();
    ASSERT_TRUE(hometest::WaitUntil([&] { return service->getSelectionSummary().selectedFiles == 4; }));
    Confirmation one = DeleteWithReturn();
    EXPECT_EQ(one.noCopyLeft, "1 group(s) will have no copy left: every item in them is selected.");
    EXPECT_FALSE(one.returnDeleted);
    EXPECT_EQ(FilesLeft(), 6);

    // Back to one copy per group: no warning, and Return deletes as before.
    result_->detailController()->toggleGroupSelected(group, false);
    ASSERT_TRUE(hometest::WaitUntil([&] { return service->getSelectionSummary().selectedFiles == 2; }));
    ASSERT_TRUE(result_->applyGroupSelection(group, kApplyRule, 0));
    ASSERT_TRUE(hometest::WaitUntil([&] { return service->getSelectionSummary().selectedFiles == 3; }));
    const Confirmation kept = DeleteWithReturn();
    EXPECT_EQ(kept.shown, 1);
    EXPECT_TRUE(kept.noCopyLeft.isEmpty()) << kept.noCopyLeft.toStdString();
    EXPECT_TRUE(kept.returnDeleted);
    EXPECT_EQ(FilesLeft(), 3);
}

// A delete that leaves no group to list shows the empty page, whether it took the whole selection or the
// last group's second-to-last copy from the detail view.
TEST_F(MainWindowDeleteTest, ADeleteThatEmptiesTheListShowsTheEmptyPage) {
    Open(2);
    EXPECT_TRUE(DeleteWithReturn().returnDeleted);
    EXPECT_EQ(FilesLeft(), 2);
    EXPECT_EQ(result_->pageStack()->currentWidget(), static_cast<QWidget*>(result_->emptyPage()));
    EXPECT_NE(result_->currentPage(), kWorkspacePageKind);
}

TEST_F(MainWindowDeleteTest, DeletingTheLastGroupsCopyFromTheDetailViewShowsTheEmptyPage) {
    Open(1);
    ResultDetailPanel* detail = result_->workspacePage()->detailPanel();
    ASSERT_TRUE(hometest::WaitUntil([&] { return detail->groupItems().size() == 1; }));
    const GroupItems group = detail->groupItems().first();
    ASSERT_EQ(group.items.size(), 2u);
    QSignalSpy completed(result_, &ScanResultWindow::deleteCompleted);
    emit detail->itemDeleteRequested(group.groupId, group.items.front().fileId);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(FilesLeft(), 1);
    EXPECT_EQ(result_->pageStack()->currentWidget(), static_cast<QWidget*>(result_->emptyPage()));
}

// A result saved by the previous version, whose items have no scanned time, opened from the history before
// any scan: the open brings the database to the current schema first, so a delete of the selection takes
// the copies that are as they were scanned and refuses the one rewritten since at another size.
TEST_F(MainWindowDeleteTest, AResultOfThePreviousVersionOpenedFromTheHistoryDeletesWhatIsUnchanged) {
    Scan(3);
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &h), SQLITE_OK);
    const int dropped =
        sqlite3_exec(h, "ALTER TABLE result_group_items DROP COLUMN mtime; PRAGMA user_version = 16;",
                     nullptr, nullptr, nullptr);
    sqlite3_close(h);
    ASSERT_EQ(dropped, SQLITE_OK);
    DP::DpuiFacadeService facade;
    std::vector<DP::DpuiResultMutationService::DeleteTarget> targets;
    ASSERT_TRUE(facade.OpenResultDb(db().string().c_str(), nullptr));
    ASSERT_TRUE(facade.QuerySelectedForDelete(session_, DP::kGroupTypeDuplicate, 0, &targets, nullptr));
    facade.CloseResultDb();
    ASSERT_EQ(targets.size(), 3u);
    const fs::path changed = targets.front().path;
    dptest::WriteFile(changed, dptest::ReadFile(changed) + "longer");

    ScanSessionStore::reloadFromDb();
    ASSERT_EQ(ScanSessionStore::instance().size(), 1);
    window_.show();
    scans_->openHistoryEntry(ScanSessionStore::instance().first().logId);
    result_ = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
    ASSERT_NE(result_, nullptr);
    Answer confirm([](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete")
            qobject_cast<QDialog*>(w)->accept();
    });
    ClickWhenTitled close("Delete Complete", "Close");  // the outcome stays open when a target failed
    result_->bottomBar()->deleteSplitButton()->mainButton()->click();
    EXPECT_TRUE(confirm.titles().contains("Confirm Delete"));
    for (const auto& t : targets)
        EXPECT_EQ(fs::exists(t.path), t.path == changed.string()) << t.path;
    EXPECT_EQ(FilesLeft(), 4);
    ASSERT_EQ(sqlite3_open(db().c_str(), &h), SQLITE_OK);
    sqlite3_stmt* journal = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  h, "SELECT status || '|' || error_message FROM delete_operation_items WHERE path_utf8 = ?",
                  -1, &journal, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(journal, 1, changed.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(journal), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(journal, 0)),
                 "failed|changed since the scan");
    sqlite3_finalize(journal);
    sqlite3_close(h);
}

}  // namespace
