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

#include "../home/scan_home_test_support.h"
#include "../results/modal_answer.h"
#include "deruravad/dpui_facade_service.h"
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
    // `pairs` duplicate pairs a/fN, b/fN scanned into the data folder's result database, one copy of each
    // selected by the keep rule; the main window opens it.
    void Open(int pairs) {
        for (int i = 0; i < pairs; ++i) {
            const std::string content = dptest::RandomBytes(100 + i, static_cast<std::uint64_t>(i) + 11);
            dptest::WriteFile(tree() / "a" / ("f" + std::to_string(i) + ".bin"), content);
            dptest::WriteFile(tree() / "b" / ("f" + std::to_string(i) + ".bin"), content);
        }
        const fs::path db = data_.path() / "local.db";
        session_ = dptest::detail::RunEngine("duplicate", 1, tree(), db, work_.path() / "work",
                                             tree() / "none.onnx");
        DP::DpuiFacadeService facade;
        DP::DpuiGroupSelectionState state;
        ASSERT_TRUE(facade.OpenResultDb(db.string().c_str(), nullptr));
        ASSERT_TRUE(facade.UpdateGroupSelection({session_, DP::kGroupTypeDuplicate, 0, DP::kActionApplyRule, 0},
                                                &state, nullptr));
        facade.CloseResultDb();
        window_.show();
        scans_->openResultWindow(QString::fromStdString(db.string()), session_, QStringLiteral("duplicate"));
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

    hometest::DataFolder data_;
    dptest::TempDir trashHome_;
    dptest::ScopedEnv trashData_{"XDG_DATA_HOME", trashHome_.path().c_str()};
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

}  // namespace
