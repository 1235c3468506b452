// The main window's start-up steps on a real result database: stale scans leave the history, and a delete
// that another process runs is left alone (a delete started meanwhile says why it did nothing), and one
// that a killed process left running is reported once, then repaired when its session is opened, its
// removals counted once in the cleaned total; a database that cannot be read is said so and left alone.
// libvips (through the fixture builder) comes before Qt, whose keyword macros clash with GIO.
#include "result_fixture_builder.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../home/scan_home_test_support.h"
#include "../results/modal_answer.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_facade_service.h"
#include "home/home_page_widget.h"
#include "home/recent_logs_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_session_store.h"
#include "journal_end_kill.h"
#include "program_paths.h"
#include "qt_app_environment.h"
#include "queued_answer_server.h"
#include "results/delete_action_handler.h"
#include "results/result_window_pages.h"
#include "results/scan_result_window.h"
#include "shell/main_window.h"
#include "ui_text.h"
#include "views/result_bottom_bar.h"
#include "views/result_detail_panel.h"
#include "window/main_window_scans.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPairs = 40;
constexpr int kDoneBeforeKill = 10;

// Runs a statement and returns its rows' first column as text.
std::vector<std::string> Column(const fs::path& db, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(sqlite3_column_text(st, 0) ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                                                            : "");
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return out;
}

// The helper's side: the whole selection of a group type (DP_HELPER_GROUP_TYPE, 0 when unset) to the trash
// through the delete flow; the run stops for good inside its file operation after DP_HELPER_HOLD_AT removals
// (before touching that file) and says so through a mark file. With DP_HELPER_LOCK_AT=K another connection
// holds the database's write lock from the K-th removal to the next, past the run's busy timeout, so that
// the K-th removal's journal write fails; the run then ends by itself. With neither set it is killed where
// it ends its journal after marking its removals.
TEST(StartupHelper, DISABLED_DeleteToTrashUntilHeld) {
    const char* holdAt = std::getenv("DP_HELPER_HOLD_AT");
    const char* lockAt = std::getenv("DP_HELPER_LOCK_AT");
    if (!holdAt && !lockAt)
        dptest::KillAtJournalEndAfterMarking();
    DeleteSeams seams;
    seams.telemetrySink = [](const Telemetry::DeleteResultEvent&) {};
    seams.deleteFile = [held = holdAt ? std::atoi(holdAt) : -1,
                        locked = lockAt ? std::atoi(lockAt) : -1](const std::string& path) {
        static int calls = 0;
        static sqlite3* writer = nullptr;
        if (held >= 0 && ++calls > held) {
            dptest::WriteFile(std::getenv("DP_HELPER_MARK"), "held");
            for (;;)
                ::pause();
        }
        if (writer) {
            sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
            sqlite3_close(writer);
            writer = nullptr;
        }
        const bool moved = DP::DpuiDeleteFileOperation::DeleteToRecycleBin(path).success;
        if (locked >= 0 && ++calls == locked &&
            (sqlite3_open(std::getenv("DP_HELPER_DB"), &writer) != SQLITE_OK ||
             sqlite3_exec(writer, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK))
            std::abort();
        return DP::DeleteItemProgress(path, 0, moved, moved ? "" : "unknown", moved ? "" : "trash move failed");
    };
    Answer accept([](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete")
            qobject_cast<QDialog*>(w)->accept();
    });
    ClickWhenTitled closeOutcome("Delete Complete", "Close");  // left open when the journal failed
    DeleteActionHandler handler(seams);
    handler.setDbPath(QString::fromUtf8(std::getenv("DP_HELPER_DB")));
    const char* groupType = std::getenv("DP_HELPER_GROUP_TYPE");
    handler.executeDelete({std::atoll(std::getenv("DP_HELPER_SESSION")),
                           static_cast<DP::DpuiGroupType>(groupType ? std::atoi(groupType) : 0),
                           {}},
                          nullptr, RemoveToTrash);
    std::fprintf(stderr, "helper finished%s\n", lockAt ? "" : " before it was killed");
}

class MainWindowStartupTest : public ::testing::Test {
protected:
    MainWindowStartupTest() { hometest::SendTelemetryTo(collector_.baseUrl()); }

    fs::path db() const { return data_.path() / "local.db"; }
    fs::path tree() const { return work_.path() / "tree"; }

    // kPairs duplicate pairs scanned into the data folder's database, one copy of each selected.
    void Scan() {
        for (int i = 0; i < kPairs; ++i) {
            const std::string content = dptest::RandomBytes(100 + i, static_cast<std::uint64_t>(i) + 11);
            dptest::WriteFile(tree() / "a" / ("f" + std::to_string(i) + ".bin"), content);
            dptest::WriteFile(tree() / "b" / ("f" + std::to_string(i) + ".bin"), content);
        }
        session_ = dptest::detail::RunEngine("duplicate", 1, tree(), db(), work_.path() / "work",
                                             work_.path() / "none.onnx");
        DP::DpuiFacadeService facade;
        DP::DpuiGroupSelectionState state;
        ASSERT_TRUE(facade.OpenResultDb(db().string().c_str(), nullptr));
        ASSERT_TRUE(facade.UpdateGroupSelection({session_, DP::kGroupTypeDuplicate, 0, DP::kActionApplyRule, 0},
                                                &state, nullptr));
    }
    // A separate process deletes the selection and stays held inside its file operation after `doneBefore`
    // removals (holding the run's lock); returns its process id.
    pid_t StartHeldDelete(int doneBefore = kDoneBeforeKill,
                          DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate) {
        const fs::path mark = work_.path() / "held";
        fs::remove(mark);
        const pid_t pid = StartDeleteHelper(doneBefore, groupType);
        int status = 0;
        bool ended = false;
        while (!fs::exists(mark) && !(ended = ::waitpid(pid, &status, WNOHANG) == pid))
            QThread::msleep(5);
        EXPECT_FALSE(ended) << "the helper ended before it was held";
        return pid;
    }
    // A separate process deletes the whole selection and is killed where it ends its journal, after it
    // marked its removals in the result.
    void DeleteKilledAtJournalEnd() {
        int status = 0;
        ::waitpid(StartDeleteHelper(-1), &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;
    }
    // The helper on the selection of `groupType`, held after `holdAt` removals when that is 0 or more,
    // or with the write lock held from its `lockAt`-th removal when that is above 0.
    pid_t StartDeleteHelper(int holdAt, DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate,
                            int lockAt = 0) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("DP_HELPER_DB", db().c_str(), 1);
            ::setenv("DP_HELPER_SESSION", std::to_string(session_).c_str(), 1);
            ::setenv("DP_HELPER_MARK", (work_.path() / "held").c_str(), 1);
            ::setenv("DP_HELPER_GROUP_TYPE", std::to_string(static_cast<int>(groupType)).c_str(), 1);
            if (holdAt >= 0)
                ::setenv("DP_HELPER_HOLD_AT", std::to_string(holdAt).c_str(), 1);
            if (lockAt > 0)
                ::setenv("DP_HELPER_LOCK_AT", std::to_string(lockAt).c_str(), 1);
            const char* argv[] = {"helper", "--gtest_filter=StartupHelper.DISABLED_DeleteToTrashUntilHeld",
                                  "--gtest_also_run_disabled_tests", nullptr};
            ::execv("/proc/self/exe", const_cast<char**>(argv));
            ::_exit(127);
        }
        return pid;
    }
    // Photo families scanned in similar mode into the data folder's database (groups of type 1), the copies
    // the rule picks selected.
    void ScanPhotos() {
        photocorpus::EnsureVips();
        photocorpus::MakeCorpus(tree() / "photos", 2, 0, 160, 120);
        session_ = dptest::detail::RunEngine("similar", 1, tree() / "photos", db(), work_.path() / "work",
                                             photocorpus::ModelFile());
        Select(DP::kGroupTypeSimilar);
    }
    // One result of exact duplicates and similar photos: the exact groups of a duplicate scan of duplicate
    // pairs join the similar scan's result, each type selected by its rule.
    void ScanBothTypes() {
        for (int i = 0; i < kPairs / 4; ++i) {
            const std::string content = dptest::RandomBytes(300 + i, static_cast<std::uint64_t>(i) + 71);
            dptest::WriteFile(tree() / "bins/a" / ("f" + std::to_string(i) + ".bin"), content);
            dptest::WriteFile(tree() / "bins/b" / ("f" + std::to_string(i) + ".bin"), content);
        }
        const std::string exact = std::to_string(dptest::detail::RunEngine(
            "duplicate", 1, tree() / "bins", db(), work_.path() / "work", work_.path() / "none.onnx"));
        ScanPhotos();
        const std::string similar = std::to_string(session_);
        for (const char* table : {"result_groups", "result_group_items"})
            Column(db(), std::string("UPDATE ") + table + " SET session_id = " + similar +
                             " WHERE session_id = " + exact);
        Column(db(), "DELETE FROM scan_sessions WHERE session_id = " + exact);
        Select(DP::kGroupTypeDuplicate);
    }
    void Select(DP::DpuiGroupType type) {
        DP::DpuiFacadeService facade;
        DP::DpuiGroupSelectionState state;
        ASSERT_TRUE(facade.OpenResultDb(db().string().c_str(), nullptr));
        ASSERT_TRUE(
            facade.UpdateGroupSelection({session_, type, 0, DP::kActionApplyRule, 0}, &state, nullptr));
    }
    // The files removed from the session's items and their bytes, from the disk.
    std::pair<int, qint64> Removed() const {
        std::pair<int, qint64> removed;
        for (const auto& row : Column(db(),
                                      "SELECT f.path || '|' || f.size FROM files f WHERE f.id IN (SELECT "
                                      "entity_file_id FROM result_group_items WHERE session_id = " +
                                          std::to_string(session_) + ")")) {
            if (!fs::exists(row.substr(0, row.rfind('|')))) {
                ++removed.first;
                removed.second += std::stoll(row.substr(row.rfind('|') + 1));
            }
        }
        return removed;
    }
    // Every file item of the session is listed exactly when its file is in its place.
    void ExpectItemsMatchDisk() const {
        for (const auto& row : Column(db(),
                                      "SELECT f.path || '|' || i.is_ignored FROM result_group_items i JOIN "
                                      "files f ON f.id = i.entity_file_id WHERE i.session_id = " +
                                          std::to_string(session_))) {
            const std::string path = row.substr(0, row.rfind('|'));
            EXPECT_EQ(row.back() == '0', fs::exists(path)) << path << " is_ignored=" << row.back();
        }
    }
    // After deletes, some killed, that removed `gone` files in all: one start-up notice, then two opens of
    // the session in `mode`, each showing the same total: the bytes removed, once; the operations end with
    // `statuses`. `groups`: the groups the window then lists, when given.
    void ExpectRemovalsCountedOnce(int gone, const std::vector<std::string>& statuses,
                                   std::optional<int> groups,
                                   const QString& mode = QStringLiteral("duplicate")) {
        const auto [missing, removed] = Removed();
        ASSERT_EQ(missing, gone);
        Answer gotIt([](QWidget* w) { ClickButton(w, "Got It"); });
        std::unique_ptr<MainWindow> window = StartMainWindow();
        ASSERT_TRUE(hometest::WaitUntil([&] { return gotIt.count() == 1; }));
        auto* cleaned = window->findChild<QLabel*>("StatusTotalCleanedLabel");
        ASSERT_NE(cleaned, nullptr);
        EXPECT_EQ(cleaned->text(),
                  UiText::totalSpaceCleanedText(static_cast<quint64>(
                      AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes))));

        for (int open = 1; open <= 2; ++open) {
            SCOPED_TRACE(open);
            scans_->openResultWindow(QString::fromStdString(db().string()), session_, mode);
            auto* result = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
            ASSERT_NE(result, nullptr);
            if (groups) {
                EXPECT_EQ(result->groupListController()->totalGroups(), *groups);
            }
            ExpectItemsMatchDisk();
            EXPECT_EQ(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes), removed);
            EXPECT_EQ(cleaned->text(), UiText::totalSpaceCleanedText(static_cast<quint64>(removed)));
            emit result->backRequested();
        }
        EXPECT_EQ(OperationStatuses(), statuses);
        EXPECT_EQ(gotIt.count(), 1);
    }
    // A killed delete of the exact duplicates and a killed delete of the similar photos of one result,
    // whose journals are made one operation: a delete holding removals of both types.
    void KillADeleteOfBothTypes(int exactGone, int similarGone) {
        ScanBothTypes();
        Kill(StartHeldDelete(exactGone, DP::kGroupTypeDuplicate));
        Kill(StartHeldDelete(similarGone, DP::kGroupTypeSimilar));
        ASSERT_EQ(OperationStatuses(), (std::vector<std::string>{"running", "running"}));
        Column(db(),
               "UPDATE delete_operation_items SET delete_op_id = (SELECT MIN(delete_op_id) FROM "
               "delete_operations) WHERE delete_op_id = (SELECT MAX(delete_op_id) FROM delete_operations)");
        Column(db(),
               "DELETE FROM delete_operations WHERE delete_op_id = (SELECT MAX(delete_op_id) FROM "
               "delete_operations)");
    }
    static void Kill(pid_t pid) {
        int status = 0;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // Builds the program's main window as main does and shows it; returns once its first event-loop turn
    // (where the start-up check runs) is over.
    std::unique_ptr<MainWindow> StartMainWindow() {
        auto window = std::make_unique<MainWindow>();
        scans_ = new MainWindowScans(window.get());
        window->show();
        QEventLoop firstTurn;
        QTimer::singleShot(0, &firstTurn, &QEventLoop::quit);
        firstTurn.exec();
        return window;
    }
    std::vector<std::string> OperationStatuses() const {
        return Column(db(), "SELECT status FROM delete_operations ORDER BY delete_op_id");
    }

    hometest::DataFolder data_;
    dptest::TempDir trashHome_;
    dptest::ScopedEnv trashData_{"XDG_DATA_HOME", trashHome_.path().c_str()};
    dptest::QueuedAnswerServer collector_;
    dptest::TempDir work_;
    std::int64_t session_ = 0;
    MainWindowScans* scans_ = nullptr;
};

TEST_F(MainWindowStartupTest, ADeleteIsReportedOnceItsProcessIsGoneAndRepairedWhenItsSessionOpens) {
    Scan();
    const pid_t helper = StartHeldDelete();
    ASSERT_EQ(OperationStatuses(), std::vector<std::string>{"running"});
    {
        // While the other process runs its delete, nothing is reported and its operation stays running.
        Answer none([](QWidget* w) { ClickButton(w, "Got It"); });
        std::unique_ptr<MainWindow> window = StartMainWindow();
        EXPECT_EQ(none.count(), 0);
        EXPECT_EQ(OperationStatuses(), std::vector<std::string>{"running"});
    }
    Kill(helper);

    QStringList texts;
    Answer gotIt([&texts](QWidget* w) {
        if (w->windowTitle() != "Interrupted Delete Detected")
            return;
        for (auto* label : w->findChildren<QLabel*>())
            texts << label->text();
        ClickButton(w, "Got It");
    });
    std::unique_ptr<MainWindow> window = StartMainWindow();
    ASSERT_TRUE(hometest::WaitUntil([&] { return gotIt.count() == 1; }));
    EXPECT_EQ(gotIt.titles(), QStringList{"Interrupted Delete Detected"});
    EXPECT_TRUE(texts.join('|').contains("Mode: Move to Trash\nSelected: 40 files")) << texts.join('|').toStdString();
    EXPECT_EQ(OperationStatuses(), std::vector<std::string>{"interrupted"});

    // The session opens (the repair runs): the files gone are marked deleted, the others stay listed and
    // the unprocessed copies stay selected.
    scans_->openResultWindow(QString::fromStdString(db().string()), session_, QStringLiteral("duplicate"));
    auto* result = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
    ASSERT_NE(result, nullptr);
    const std::string s = std::to_string(session_);
    int missing = 0;
    for (const std::string& row : Column(db(), "SELECT f.path || '|' || i.is_ignored || i.is_selected_for_delete "
                                               "FROM result_group_items i JOIN files f ON f.id = i.entity_file_id "
                                               "WHERE i.session_id = " + s)) {
        const std::string path = row.substr(0, row.rfind('|'));
        const std::string marks = row.substr(row.rfind('|') + 1);
        const bool present = fs::exists(path);
        missing += present ? 0 : 1;
        EXPECT_EQ(marks[0] == '0', present) << path << " ignored=" << marks[0];
    }
    EXPECT_EQ(missing, kDoneBeforeKill);
    EXPECT_EQ(Column(db(), "SELECT count(*) FROM result_group_items WHERE is_selected_for_delete = 1 AND "
                           "is_ignored = 0 AND session_id = " + s),
              std::vector<std::string>{std::to_string(kPairs - kDoneBeforeKill)});
    EXPECT_EQ(result->groupListController()->totalGroups(), kPairs - kDoneBeforeKill);
    emit result->backRequested();

    // The next start reports nothing.
    window.reset();
    Answer none([](QWidget* w) { ClickButton(w, "Got It"); });
    window = StartMainWindow();
    EXPECT_EQ(none.count(), 0);
}

// A delete killed before its first removal, whose session is opened before any start-up notice showed it:
// the repair leaves its operation to the notice, which shows it once; the next repair ends it with nothing
// marked, and later repairs and starts find nothing.
TEST_F(MainWindowStartupTest, ADeleteKilledBeforeItsFirstRemovalIsShownOnceAndEndedByOneRepair) {
    Scan();
    const pid_t helper = StartHeldDelete(0);
    Answer gotIt([](QWidget* w) { ClickButton(w, "Got It"); });
    std::unique_ptr<MainWindow> window = StartMainWindow();
    Kill(helper);
    const auto openAndLeave = [&] {
        scans_->openResultWindow(QString::fromStdString(db().string()), session_,
                                 QStringLiteral("duplicate"));
        auto* result = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->groupListController()->totalGroups(), kPairs);
        emit result->backRequested();
    };
    openAndLeave();
    EXPECT_EQ(OperationStatuses(), std::vector<std::string>{"running"});

    window.reset();
    window = StartMainWindow();
    ASSERT_TRUE(hometest::WaitUntil([&] { return gotIt.count() == 1; }));
    EXPECT_EQ(OperationStatuses(), std::vector<std::string>{"interrupted"});
    for (int open = 1; open <= 2; ++open) {
        SCOPED_TRACE(open);
        openAndLeave();
        EXPECT_EQ(OperationStatuses(), std::vector<std::string>{"completed_repaired"});
    }
    EXPECT_EQ(Column(db(),
                     "SELECT count(*) FROM result_group_items WHERE is_selected_for_delete = 1 AND "
                     "is_ignored = 0 AND session_id = " +
                         std::to_string(session_)),
              std::vector<std::string>{std::to_string(kPairs)});
    EXPECT_EQ(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes), 0);

    window.reset();
    window = StartMainWindow();
    EXPECT_EQ(gotIt.count(), 1);
}

// While another process deletes from the result, a delete of one file is refused as a whole: the outcome
// says why, the file stays and no operation is journalled for it.
TEST_F(MainWindowStartupTest, OneFileDeletedWhileAnotherProcessDeletesShowsWhyNothingWasDone) {
    Scan();
    const pid_t helper = StartHeldDelete();
    std::unique_ptr<MainWindow> window = StartMainWindow();
    scans_->openResultWindow(QString::fromStdString(db().string()), session_, QStringLiteral("duplicate"));
    auto* result = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
    ASSERT_NE(result, nullptr);
    ResultDetailPanel* detail = result->workspacePage()->detailPanel();
    ASSERT_TRUE(hometest::WaitUntil([&] { return !detail->groupItems().isEmpty(); }));
    const DP::DpuiGroupItemView item = detail->groupItems().first().items.front();
    ASSERT_TRUE(fs::exists(item.path));

    QStringList summaries;
    Answer close([&summaries](QWidget* w) {
        for (auto* label : w->findChildren<QLabel*>())
            summaries << label->text();
        ClickButton(w, "Close");
    });
    emit detail->itemDeleteRequested(detail->groupItems().first().groupId, item.fileId);
    EXPECT_EQ(close.titles(), QStringList{"Delete Complete"});
    EXPECT_TRUE(summaries.join('|').contains("a delete is already running on this result"))
        << summaries.join('|').toStdString();
    EXPECT_TRUE(fs::exists(item.path));
    EXPECT_EQ(OperationStatuses(), std::vector<std::string>{"running"});
    Kill(helper);
}

// The files that killed deletes removed count toward "Total Space Cleaned" once, when the start-up notice
// has shown the delete and opening its session repairs the result; opening it again counts nothing more.
TEST_F(MainWindowStartupTest, AKilledDeletesRemovalsCountOnceInTheCleanedTotal) {
    Scan();
    Kill(StartHeldDelete());
    ExpectRemovalsCountedOnce(kDoneBeforeKill, {"completed_repaired"}, kPairs - kDoneBeforeKill);
}

// Killed after the removals were marked in the result, where the journal is ended.
TEST_F(MainWindowStartupTest, ADeleteKilledAtItsJournalsEndCountsEveryRemovalOnce) {
    Scan();
    DeleteKilledAtJournalEnd();
    ExpectRemovalsCountedOnce(kPairs, {"completed_repaired"}, 0);
}

// A second run over the same selection, killed before its first removal: its items for the files the first
// run removed are journalled twice.
TEST_F(MainWindowStartupTest, TwoKilledDeletesOfTheSameItemsCountEachRemovalOnce) {
    Scan();
    Kill(StartHeldDelete());
    Kill(StartHeldDelete(0));
    ExpectRemovalsCountedOnce(kDoneBeforeKill, {"completed_repaired", "completed_repaired"},
                              kPairs - kDoneBeforeKill);
}

// A delete of similar photos killed part-way, then the result opened after the start-up notice: the window
// reads the exact page first, whose repair passes the similar removals by and leaves their operation to the
// similar repair, which marks them; the cleaned total grows by their bytes once.
TEST_F(MainWindowStartupTest, AKilledSimilarDeleteIsRepairedWhenItsResultOpens) {
    ScanPhotos();
    Kill(StartHeldDelete(4, DP::kGroupTypeSimilar));
    ExpectRemovalsCountedOnce(4, {"completed_repaired"}, std::nullopt, QStringLiteral("similar"));
}

// A killed delete holding exact and similar removals: each type's repair marks its own, and the operation
// ends once both have, whichever page the window shows.
TEST_F(MainWindowStartupTest, AKilledDeleteOfBothTypesIsRepairedWhenItsResultOpensOnTheExactPage) {
    KillADeleteOfBothTypes(3, 4);
    ExpectRemovalsCountedOnce(7, {"completed_repaired"}, kPairs / 4 - 3, QStringLiteral("duplicate"));
}

TEST_F(MainWindowStartupTest, AKilledDeleteOfBothTypesIsRepairedWhenItsResultOpensOnTheSimilarPage) {
    KillADeleteOfBothTypes(3, 4);
    ExpectRemovalsCountedOnce(7, {"completed_repaired"}, std::nullopt, QStringLiteral("similar"));
}

// A delete whose journal write failed (another connection held the write lock past the run's busy timeout)
// and which then marked its removals and ended: its operation, 'db_update_failed' with nothing left to
// mark, is shown at the next start and ended by the first open of its result; the next start shows nothing
// and later opens have nothing to read.
TEST_F(MainWindowStartupTest, ADeleteWhoseJournalWriteFailedEndsAtTheFirstOpenOfItsResult) {
    Scan();
    int status = 0;
    ::waitpid(StartDeleteHelper(-1, DP::kGroupTypeDuplicate, 5), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "helper status " << status;
    ASSERT_EQ(OperationStatuses(), std::vector<std::string>{"db_update_failed"});
    ASSERT_EQ(Column(db(),
                     "SELECT status || '|' || error_category FROM delete_operation_items WHERE status <> "
                     "'deleted'"),
              std::vector<std::string>{"failed|db_update_failed"});
    ASSERT_EQ(Removed().first, kPairs);
    ExpectItemsMatchDisk();  // the run's marking committed

    Answer gotIt([](QWidget* w) { ClickButton(w, "Got It"); });
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        std::unique_ptr<MainWindow> window = StartMainWindow();
        ASSERT_TRUE(hometest::WaitUntil([&] { return gotIt.count() >= 1; }));
        EXPECT_EQ(gotIt.count(), 1);
        for (int open = 1; open <= 2; ++open) {
            scans_->openResultWindow(QString::fromStdString(db().string()), session_,
                                     QStringLiteral("duplicate"));
            auto* result = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(OperationStatuses(), std::vector<std::string>{"completed_repaired"});
            emit result->backRequested();
        }
    }
    ExpectItemsMatchDisk();
    EXPECT_EQ(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes), 0);
}

// A delete killed after some removals, then a delete of the same selection from the result window, which
// finds those files gone, marks them as already absent and counts only what it removed itself: the repair
// of the killed run, after the start-up notice, counts the rest, so the cleaned total grows by the bytes
// both runs removed, once.
TEST_F(MainWindowStartupTest, ALaterDeleteOfAKilledRunsSelectionLeavesItsRemovalsToItsRepair) {
    Scan();
    const pid_t helper = StartHeldDelete();
    {
        std::unique_ptr<MainWindow> window = StartMainWindow();
        scans_->openResultWindow(QString::fromStdString(db().string()), session_,
                                 QStringLiteral("duplicate"));
        auto* result = qobject_cast<ScanResultWindow*>(scans_->resultWindow());
        ASSERT_NE(result, nullptr);
        Kill(helper);
        const qint64 killedRunRemoved = Removed().second;
        Answer confirm([](QWidget* w) {
            if (w->windowTitle() == "Confirm Delete")
                qobject_cast<QDialog*>(w)->accept();
        });
        result->bottomBar()->deleteSplitButton()->mainButton()->click();
        EXPECT_TRUE(confirm.titles().contains("Confirm Delete"));
        EXPECT_EQ(
            Column(db(), "SELECT count(*) FROM delete_operation_items WHERE error_category = 'not_found'"),
            std::vector<std::string>{std::to_string(kDoneBeforeKill)});
        EXPECT_EQ(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes),
                  Removed().second - killedRunRemoved);
        emit result->backRequested();
    }
    ExpectRemovalsCountedOnce(kPairs, {"completed_repaired", "completed"}, 0);
}

TEST_F(MainWindowStartupTest, StaleScansLeaveTheHistoryBeforeItIsShown) {
    Scan();
    // A scan that never finished and saved nothing.
    Column(db(), "INSERT INTO scan_sessions(mode, root_path, status) VALUES('duplicate', '/gone', 'running')");
    ASSERT_EQ(Column(db(), "SELECT count(*) FROM scan_sessions"), std::vector<std::string>{"2"});
    ScanSessionStore::instance().clear();
    std::unique_ptr<MainWindow> window = StartMainWindow();
    EXPECT_EQ(Column(db(), "SELECT session_id FROM scan_sessions"), std::vector<std::string>{std::to_string(session_)});
    ASSERT_EQ(ScanSessionStore::instance().size(), 1);
    EXPECT_EQ(ScanSessionStore::instance().first().sessionId, session_);
}

// A new install: its first start's account list leaves a database without tables; the second start reads
// it as no history and no interrupted delete, says nothing of it in the log, and shows the empty history.
TEST_F(MainWindowStartupTest, ANewInstallsSecondStartShowsAnEmptyHistory) {
    UseResultDatabase(QString::fromStdString(db().string()));
    ScanSessionStore::instance().clear();
    {
        std::unique_ptr<MainWindow> window = StartMainWindow();
        // The window's end waits for the account list under way.
        ASSERT_TRUE(hometest::WaitUntil([&] { return fs::exists(db()); }));
    }
    const std::size_t logFrom = data_.logText().size();
    std::unique_ptr<MainWindow> window = StartMainWindow();
    auto* home = qobject_cast<HomePageWidget*>(window->homePage());
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->recentLogs()->emptyHint->isVisible());
    EXPECT_EQ(home->recentLogs()->emptyHint->text(),
              "No scan history yet. Start a scan to see results here.");
    const std::string log = data_.logText().substr(logFrom);
    for (const char* text : {"] [error] ", "cannot be read", "no such table"})
        EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
    window.reset();
    UseResultDatabase(QString());
}

// A data folder database that cannot be used (another program's, a newer version's, ours with unreadable
// tables) leaves the history and the account list empty: the history says why, the account selector
// names the accounts' problem, both are logged, and the file stays byte for byte as it was.
TEST_F(MainWindowStartupTest, AnUnreadableDatabaseIsSaidSoAndLeftAlone) {
    Scan();
    const std::string ours = dptest::ReadFile(db());
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"another program's",
         [&] {
             dptest::WriteFile(db(), "");
             Column(db(), "CREATE TABLE files(path TEXT)");
         },
         "Not a database of this program: " + db().string()},
        {"newer",
         [&] {
             dptest::WriteFile(db(), ours);
             Column(db(), "PRAGMA user_version = 99");
         },
         "Database was made by a newer version of this program: " + db().string()},
        {"corrupt inside",
         [&] {
             dptest::WriteFile(db(), ours);
             Column(db(), "CREATE TABLE cloud_accounts(provider TEXT NOT NULL, account_id TEXT NOT NULL, "
                          "display_name TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', status TEXT NOT "
                          "NULL DEFAULT 'connected', scopes TEXT NOT NULL DEFAULT '', secret_blob BLOB, "
                          "secret_version INTEGER NOT NULL DEFAULT 1, PRIMARY KEY(provider, account_id))");
             Column(db(), "INSERT INTO cloud_accounts(provider, account_id) VALUES('dropbox', 'id-1')");
             // The root pages of the sessions and the accounts are overwritten; the schema stays sound.
             const std::size_t page = std::stoul(Column(db(), "PRAGMA page_size").at(0));
             std::string bytes = dptest::ReadFile(db());
             for (const std::string& root : Column(db(), "SELECT rootpage FROM sqlite_master WHERE name IN "
                                                         "('scan_sessions', 'cloud_accounts')"))
                 std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((std::stoul(root) - 1) * page), page, '\xff');
             dptest::WriteFile(db(), bytes);
         },
         "database disk image is malformed"},
    };
    UseResultDatabase(QString::fromStdString(db().string()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        ASSERT_FALSE(fs::exists(db().string() + "-wal"));
        const std::string before = dptest::ReadFile(db());
        const std::size_t logFrom = data_.logText().size();
        ScanSessionStore::instance().clear();
        {
            std::unique_ptr<MainWindow> window = StartMainWindow();
            auto* home = qobject_cast<HomePageWidget*>(window->homePage());
            ASSERT_NE(home, nullptr);
            ScanDirectorySelector* accounts = home->cloudCard()->directorySelector();
            ASSERT_TRUE(hometest::WaitUntil([&] { return !accounts->toolTip().isEmpty(); }));
            EXPECT_EQ(accounts->button()->text(), "Cloud accounts cannot be read");
            EXPECT_TRUE(accounts->toolTip().contains(QString::fromStdString(c.reason)))
                << accounts->toolTip().toStdString();
            EXPECT_TRUE(accounts->directories().isEmpty());
            EXPECT_TRUE(home->recentLogs()->entries.isEmpty());
            EXPECT_TRUE(home->recentLogs()->emptyHint->isVisible());
            const QString hint = home->recentLogs()->emptyHint->text();
            EXPECT_TRUE(hint.startsWith("Scan history cannot be read:")) << hint.toStdString();
            EXPECT_TRUE(hint.contains(QString::fromStdString(c.reason))) << hint.toStdString();
        }
        const std::string log = data_.logText().substr(logFrom);
        EXPECT_NE(log.find("history cannot be read"), std::string::npos) << log;
        EXPECT_NE(log.find("list accounts failed"), std::string::npos) << log;
        EXPECT_TRUE(dptest::ReadFile(db()) == before) << "the database changed";
    }
    UseResultDatabase(QString());
}

}  // namespace
