// The delete flow on results made by the engine over generated trees, with a private trash: the handler's
// questions answered by timers, the engine's runs, and the start-up check of the journal.
#include "results_test_support.h"
#include "modal_answer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QListWidget>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <future>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../services/app_test_support.h"
#include "deruravad/delete_file_operation.h"
#include "private_trash_home.h"
#include "results/delete_action_handler.h"
#include "results/delete_progress_dialog.h"
#include "results/result_data_service.h"
#include "results/startup_checker.h"
#include "setting_keys.h"

namespace {

using namespace resultstest;

// HOME and XDG_DATA_HOME in a private folder before GLib's first use.
const dptest::PrivateTrashHome& g_home = dptest::PrivateTrashHome::Instance();
// Items moved to the private trash show up here under their file names.
fs::path TrashFiles() {
    return g_home.trashFolder() / "files";
}

// Blocks a worker until the GUI thread's probe timer has ticked `n` times; false after a generous limit
// (a GUI thread that waits for the worker never ticks).
bool WaitForTicks(const std::atomic<int>& ticks, int n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ticks.load() < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Polls every 1 ms. The ticks come from a QTimer on the GUI thread, so this must run on a
        // worker: on the GUI thread it would block the very ticks it waits for.
        QThread::msleep(1);
    }
    return true;
}

// A scanned tree of `pairs` duplicate pairs a/fN and b/fN, with its result database.
struct ScannedTree {
    // With mountB, a tmpfs is mounted on b before any file is written, so every b copy lies on a
    // mount of its own. mountedB stays false when mounting fails, and callers skip. Pair i gets
    // bytes + i bytes seeded by i + 11, so each pair differs from the others while a/fN and b/fN
    // match.
    explicit ScannedTree(int pairs, int bytes = 100, bool mountB = false) {
        root = dir / "tree";
        if (mountB) {
            fs::create_directories(root / "b");
            mountedB = ::mount("dptest", (root / "b").c_str(), "tmpfs", 0, nullptr) == 0;
        }
        for (int i = 0; i < pairs; ++i) {
            const std::string content = dptest::RandomBytes(bytes + i, static_cast<std::uint64_t>(i) + 11);
            dptest::WriteFile(root / "a" / ("f" + std::to_string(i) + ".bin"), content);
            dptest::WriteFile(root / "b" / ("f" + std::to_string(i) + ".bin"), content);
        }
        db = dir / "local.db";
        session = dptest::detail::RunEngine("duplicate", 1, root, db, dir / "work", dir / "none.onnx");
        // One copy of each pair selected by the keep rule of the file name.
        DP::DpuiFacadeService facade;
        DP::DpuiGroupSelectionState state;
        DP::DpuiError error;
        // A constructor cannot return a status, so a failed open or selection throws with the
        // facade's message and fails the test.
        if (!facade.OpenResultDb(db.string().c_str(), &error) ||
            !facade.UpdateGroupSelection({session, DP::kGroupTypeDuplicate, 0, DP::kActionApplyRule, 0}, &state, &error))
            throw std::runtime_error("selecting failed: " + error.message);
    }
    ~ScannedTree() {
        // The destructor body runs before the dir member is destroyed, so the tmpfs is detached
        // before the temporary folder under it is removed. MNT_DETACH unmounts even if something
        // still holds the mount.
        if (mountedB)
            ::umount2((root / "b").c_str(), MNT_DETACH);
    }
    QString qdb() const { return QString::fromStdString(db.string()); }
    // Selects in each group exactly the copy for which `pick` (group index, path) holds.
    void Select(const std::function<bool(int, const std::string&)>& pick) const {
        DP::DpuiFacadeService facade;
        facade.OpenResultDb(db.string().c_str(), nullptr);
        DP::DpuiGroupFilter filter;
        // Reads the session's groups through the filter as a single page of up to 500, which
        // covers every tree built here.
        auto groups = [&] {
            DP::DpuiOpenResultPageRequest request;
            request.sessionId = session;
            request.useFilter = true;
            request.page = {0, 500};
            DP::DpuiResultPageState state;
            facade.OpenResultPage(request, &state, nullptr);
            return state.groups;
        }();
        int index = 0;
        for (const auto& group : groups) {
            std::vector<DP::DpuiGroupItemView> items;
            // Each group here holds one a copy and one b copy, so a page of 10 items is enough.
            facade.QueryGroupItems(session, DP::kGroupTypeDuplicate, group.groupId, {}, {}, {0, 10}, nullptr, &items,
                                   nullptr, nullptr, nullptr);
            DP::DpuiBatchUpdateSelectionRequest batch{session, DP::kGroupTypeDuplicate, group.groupId, {}};
            for (const auto& item : items)
                batch.entries.push_back({item.fileId, pick(index, item.path)});
            DP::DpuiGroupSelectionState state;
            facade.BatchUpdateSelection(batch, &state, nullptr);
            ++index;
        }
    }
    int FilesLeft() const {
        int n = 0;
        // Counts regular files under both a and b, so an untouched tree of n pairs gives 2n.
        for (const auto& e : fs::recursive_directory_iterator(root))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    std::vector<EngineDeleteTarget> Selected() const {
        DP::DpuiFacadeService facade;
        facade.OpenResultDb(db.string().c_str(), nullptr);
        std::vector<EngineDeleteTarget> targets;
        // Asks the result database for the targets a delete of the current selection would act on.
        facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr);
        return targets;
    }
    // dir is declared first, so it exists before root and db are built from it in the constructor.
    dptest::TempDir dir;
    fs::path root, db;
    std::int64_t session = 0;
    bool mountedB = false;
};

class DeleteFlowTest : public ::testing::Test {
protected:
    // The seams of a handler: the telemetry into events_, the rest as `seams` gives them.
    DeleteSeams Seams(DeleteSeams seams = {}) {
        // The sink can be called from the handler's worker, so each push is made under mutex_, and
        // Events() hands out a copy taken under the same lock.
        seams.telemetrySink = [this](const Telemetry::DeleteResultEvent& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
        };
        return seams;
    }
    std::vector<Telemetry::DeleteResultEvent> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    DataFolder data;
    std::mutex mutex_;
    std::vector<Telemetry::DeleteResultEvent> events_;
};

// Each of the 12 pairs has one copy selected, and bytes sums their sizes for the later freedBytes
// check.
TEST_F(DeleteFlowTest, WholeSelectionToTheTrashAfterTheConfirmation) {
    ScannedTree tree(12);
    const auto selected = tree.Selected();
    ASSERT_EQ(selected.size(), 12u);
    int64_t bytes = 0;
    for (const auto& t : selected)
        bytes += t.sizeBytes;
    {
        DeleteActionHandler handler(Seams());
        handler.setDbPath(tree.qdb());
        // Declining the confirmation returns false with no error text, shows only the confirm
        // dialog and removes nothing: 24 files and 12 selected remain.
        Answer decline([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        EXPECT_FALSE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToTrash));
        EXPECT_EQ(handler.errorText(), "");
        EXPECT_EQ(decline.titles(), QStringList{"Confirm Delete"});
    }
    EXPECT_EQ(tree.FilesLeft(), 24);
    EXPECT_EQ(tree.Selected().size(), 12u);

    DeleteActionHandler handler(Seams());
    handler.setDbPath(tree.qdb());
    std::atomic<int> preDeleted{0};
    handler.setPreDeleteCallback([&](const std::vector<std::string>& paths) { preDeleted = static_cast<int>(paths.size()); });
    // Only the confirm dialog is accepted. The progress dialog is left alone, so its title
    // appearing in titles() while the run still succeeds shows that it closed itself.
    Answer accept([](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete")
            qobject_cast<QDialog*>(w)->accept();
    });
    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, &hint, RemoveToTrash))
        << handler.errorText().toStdString();
    EXPECT_EQ(accept.titles(), (QStringList{"Confirm Delete", "Deleting Files..."}));  // the progress closed itself
    EXPECT_EQ(tree.FilesLeft(), 12);
    EXPECT_EQ(preDeleted, 12);
    EXPECT_EQ(handler.freedBytes(), bytes);
    EXPECT_EQ(hint.sessionId, tree.session);
    EXPECT_TRUE(hint.refreshGroups);
    // Only one copy of each pair was selected, so the trash holds each file name once.
    for (const auto& t : selected)
        EXPECT_TRUE(fs::exists(TrashFiles() / fs::path(t.path).filename())) << t.path;
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].deletedCount, 12u);
    // deletePolicy 0 is the value this event carries for a move to the trash.
    EXPECT_EQ(Events()[0].deletePolicy, 0);
}

TEST_F(DeleteFlowTest, MoveToFolderKeepsAChosenFolderEvenWhenDeclined) {
    ScannedTree tree(3);
    QString picked;  // the picker's answer: cancelled first
    // The first seam is the folder picker; an empty picked string stands for a cancelled pick,
    // which ends the call with false and no error.
    DeleteActionHandler handler(Seams({[&picked] { return picked; }}));
    handler.setDbPath(tree.qdb());
    EXPECT_FALSE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToFolder));
    EXPECT_EQ(handler.errorText(), "");
    EXPECT_EQ(AppSettings::instance()->getString(SettingKeys::GeneralMoveToFolderPath), "");

    const QString folder = QString::fromStdString((tree.dir / "moved").string());
    picked = folder;
    {
        Answer decline([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        EXPECT_FALSE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToFolder));
    }
    // The picked folder is saved even though the confirmation was then declined, and the tree
    // still has all 6 files.
    EXPECT_EQ(AppSettings::instance()->getString(SettingKeys::GeneralMoveToFolderPath), folder);
    EXPECT_EQ(tree.FilesLeft(), 6);

    // The setting stands for a negative removal method.
    AppSettings::instance()->setInt(SettingKeys::GeneralRemoveMethod, RemoveToFolder);
    Answer accept([](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete")
            qobject_cast<QDialog*>(w)->accept();
    });
    // Method -1 makes the handler read the removal method from the setting, here the move to a
    // folder, so 3 files leave the tree and 3 arrive under moved.
    ASSERT_TRUE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, -1));
    EXPECT_EQ(tree.FilesLeft(), 3);
    int moved = 0;
    for (const auto& e : fs::recursive_directory_iterator(tree.dir / "moved"))
        moved += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(moved, 3);
}

// Qt's complaints about calls on a null object while a flow runs (a use of a destroyed dialog shows so).
QStringList g_qtWarnings;
void CaptureWarning(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains(QStringLiteral("null"), Qt::CaseInsensitive))
        g_qtWarnings.append(message);
}

// The progress dialog may go during its modal run (with its parent window): the handler does not use it
// afterwards, and the run still ends and reports.
TEST_F(DeleteFlowTest, AProgressDialogGoneDuringItsRunIsNotUsedAfterwards) {
    ScannedTree tree(3);
    ASSERT_EQ(tree.Selected().size(), 3u);
    // deleteFile blocks on the shared future, so the delete is still running when the answer
    // deletes the progress dialog. The shared_ptr keeps the promise alive inside the copied answer
    // lambda.
    auto gone = std::make_shared<std::promise<void>>();
    std::shared_future<void> goneSeen = gone->get_future().share();
    DeleteSeams seams;
    seams.deleteFile = [goneSeen](const std::string& path) {
        goneSeen.wait();  // every target waits until the dialog is gone
        return DP::DeleteItemProgress(path, 0, true, "", "");
    };
    DeleteActionHandler handler(Seams(seams));
    handler.setDbPath(tree.qdb());
    Answer answer([gone](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete") {
            qobject_cast<QDialog*>(w)->accept();
            return;
        }
        // Deletes the progress dialog outright, then releases every waiting target, so the run can
        // only finish after its dialog is gone.
        delete w;
        gone->set_value();
    });
    g_qtWarnings.clear();
    // The previous handler is restored right after the call, so warnings from later tests are not
    // collected.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarning);
    const bool done = handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemovePermanently);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(done) << handler.errorText().toStdString();
    EXPECT_EQ(g_qtWarnings, QStringList());
    EXPECT_EQ(answer.titles(), (QStringList{"Confirm Delete", "Deleting Files..."}));
    EXPECT_GT(handler.freedBytes(), 0);  // the run ended and was read
    EXPECT_TRUE(tree.Selected().empty());
}

TEST_F(DeleteFlowTest, AnOutcomeDialogGoneDuringItsRunIsNotUsedAfterwards) {
    ScannedTree tree(1);
    const auto target = tree.Selected().at(0);
    DeleteSeams seams;
    // Every target fails, so the run ends on the outcome dialog titled "Delete Complete" rather
    // than closing itself.
    seams.deleteFile = [](const std::string& path) {
        return DP::DeleteItemProgress(path, 0, false, "unknown", "refused by the test");
    };
    DeleteActionHandler handler(Seams(seams));
    handler.setDbPath(tree.qdb());
    // A dialog made at once after is likely given the gone one's memory: the handler must not drop it.
    QPointer<DeleteProgressDialog> successor;
    Answer gone([&successor](QWidget* w) {
        delete w;
        // A new dialog created right after the delete may reuse the freed address. successor is a
        // QPointer, so it turns null if the handler deletes that dialog by mistake.
        successor = new DeleteProgressDialog(nullptr);
    });
    g_qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureWarning);
    const bool done = handler.executeDelete({tree.session,
                                             DP::kGroupTypeDuplicate,
                                             {DP::DpuiDeleteTarget{0, target.groupId, target.entityFileId}}},
                                            nullptr, RemoveToTrash);
    // Runs any pending deleteLater calls now, so a late deletion aimed at the freed dialog would
    // hit successor before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(done) << handler.errorText().toStdString();
    EXPECT_EQ(g_qtWarnings, QStringList());
    EXPECT_EQ(gone.titles(), QStringList{"Delete Complete"});
    EXPECT_TRUE(successor) << "a dialog the handler did not make was deleted";
    delete successor;
    // Nothing was removed: both copies of the one pair remain.
    EXPECT_EQ(tree.FilesLeft(), 2);
}

TEST_F(DeleteFlowTest, OneLocalFileAsksOnlyWhenPermanent) {
    ScannedTree tree(2);
    const auto selected = tree.Selected();
    ASSERT_EQ(selected.size(), 2u);
    Answer accept([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
    DeleteActionHandler handler(Seams());
    handler.setDbPath(tree.qdb());
    const auto one = [&](const EngineDeleteTarget& t) {
        return DeleteRequest{tree.session, DP::kGroupTypeDuplicate, {DP::DpuiDeleteTarget{0, t.groupId, t.entityFileId}}};
    };
    // A single local file sent to the trash runs without any confirmation (no dialog answered).
    // The permanent delete of the second file does ask.
    ASSERT_TRUE(handler.executeDelete(one(selected[0]), nullptr, RemoveToTrash)) << handler.errorText().toStdString();
    EXPECT_EQ(accept.count(), 0);
    ASSERT_TRUE(handler.executeDelete(one(selected[1]), nullptr, RemovePermanently)) << handler.errorText().toStdString();
    EXPECT_EQ(accept.titles(), QStringList{"Confirm Delete"});
    // One copy of each of the 2 pairs is gone, leaving 2 of 4 files.
    EXPECT_EQ(tree.FilesLeft(), 2);

    // Nothing left to delete: a clear message.
    EXPECT_FALSE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToTrash));
    EXPECT_EQ(handler.errorText(), "No items selected for deletion.");
}

TEST_F(DeleteFlowTest, ASlowSingleMoveKeepsTheEventLoopTurning) {
    ScannedTree tree(1);
    const auto target = tree.Selected().at(0);
    std::atomic<int> ticks{0};
    // The move ends only after the GUI thread has turned its event loop a few times.
    DeleteSeams seams;
    // The move finishes only once the GUI thread has ticked 5 times. If the wait times out,
    // nothing is removed and the item is reported as failed.
    seams.deleteFile = [&ticks](const std::string& path) {
        const bool turned = WaitForTicks(ticks, 5);
        std::error_code ec;
        const bool removed = turned && fs::remove(path, ec);
        return DP::DeleteItemProgress(path, 0, removed, removed ? "" : "unknown", ec.message());
    };
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    // Ticks every 20 ms. They can only advance while the GUI thread keeps running its event loop
    // during the single-file move.
    probe.start(20);
    Answer anyDialog([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
    DeleteActionHandler handler(Seams(seams));
    handler.setDbPath(tree.qdb());
    ASSERT_TRUE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {DP::DpuiDeleteTarget{0, target.groupId, target.entityFileId}}},
                                      nullptr, RemoveToTrash));
    EXPECT_GE(ticks.load(), 5);
    EXPECT_EQ(anyDialog.count(), 0);  // it went well: no dialog
    EXPECT_EQ(tree.FilesLeft(), 1);
}

TEST_F(DeleteFlowTest, TheTrashCheckRunsOffTheGuiThreadBeforeTheConfirmation) {
    ScannedTree tree(6);
    std::atomic<bool> checkedOnGuiThread{true};
    std::atomic<int> ticks{0};
    // The check ends only after the GUI thread has turned its event loop a few times.
    DeleteSeams seams;
    // Records which thread runs the check, and holds a check on a worker until the GUI has ticked
    // 5 times. A check run on the GUI thread skips the wait, so the test cannot hang on its own
    // probe.
    seams.recycleBinCheck = [&](const std::vector<EngineDeleteTarget>&) {
        checkedOnGuiThread = QThread::currentThread() == qApp->thread();
        if (!checkedOnGuiThread)
            WaitForTicks(ticks, 5);
        return DP::RecycleBinCheckResult{};
    };
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start(20);
    int ticksBeforeConfirmation = -1;
    Answer accept([&](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete") {
            // The tick count when the confirmation appears shows that the event loop kept turning
            // while the check ran, and that the confirmation came only after the check.
            ticksBeforeConfirmation = ticks.load();
            qobject_cast<QDialog*>(w)->accept();
        }
    });
    DeleteActionHandler handler(Seams(seams));
    handler.setDbPath(tree.qdb());
    ASSERT_TRUE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToTrash))
        << handler.errorText().toStdString();
    EXPECT_FALSE(checkedOnGuiThread);
    EXPECT_GE(ticksBeforeConfirmation, 5);
    EXPECT_EQ(accept.titles(), (QStringList{"Confirm Delete", "Deleting Files..."}));
    // Half of the 12 files remain after the 6 selected are deleted.
    EXPECT_EQ(tree.FilesLeft(), 6);
}

TEST_F(DeleteFlowTest, TheRiskBoxDeletesOnlyItsShare) {
    struct Case {
        const char* name;
        bool allOnMount;  // else half of the selected copies lie on the mount
        const char* button;
        bool ok;
        int removedFromA, removedFromB;
    };
    const Case cases[] = {
        {"some, cancel", false, "Cancel", false, 0, 0},
        {"some, recycle the others", false, "Delete 2 selected", true, 2, 0},
        {"some, permanent", false, "Permanently delete 2 disk items", true, 0, 2},
        {"all, permanent", true, "Permanently delete 4 items", true, 0, 4},
    };
    // Each case builds its own tree with b on a tmpfs. GTEST_SKIP inside the loop ends the whole
    // test when the mount is not allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedTree tree(4, 100, true);
        if (!tree.mountedB)
            GTEST_SKIP() << "this process may not mount a tmpfs";
        tree.Select([&](int group, const std::string& path) {
            const bool onMount = path.find("/b/") != std::string::npos;
            // Parsed as (allOnMount || even group) ? onMount : !onMount. Of the 4 groups, the even
            // ones 0 and 2 select their b copy and the odd ones their a copy, giving 2 on the
            // mount and 2 off it unless every selected copy is on the mount.
            return c.allOnMount || group % 2 == 0 ? onMount : !onMount;
        });
        Answer respond([&](QWidget* w) {
            if (qobject_cast<QMessageBox*>(w))
                ClickButton(w, c.button);
            else
                qobject_cast<QDialog*>(w)->accept();
        });
        DeleteActionHandler handler(Seams());
        handler.setDbPath(tree.qdb());
        // The risk box replaces the confirmation. Cancel deletes nothing. "Delete 2 selected"
        // moves only the 2 a copies to the trash. The permanent choices remove only the b copies
        // on the mount.
        EXPECT_EQ(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToTrash), c.ok);
        ASSERT_FALSE(respond.titles().isEmpty());
        EXPECT_EQ(respond.titles()[0], c.allOnMount ? "Cannot Move to Trash" : "Some Files Cannot Be Moved to Trash");
        EXPECT_FALSE(respond.titles().contains("Confirm Delete"));
        int inA = 0, inB = 0;
        // Every entry of a is counted, since a holds only the generated files.
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tree.root / "a"))
            inA += 1;
        for (const auto& e : fs::directory_iterator(tree.root / "b"))
            inB += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(4 - inA, c.removedFromA);
        EXPECT_EQ(4 - inB, c.removedFromB);
    }
}

TEST_F(DeleteFlowTest, AKeptCopyGoneOrChangedKeepsTheSelectedOne) {
    // Either the kept copy of the first selected file is removed, or it is rewritten with a
    // different size. In both variants the handler must refuse to delete the chosen copy. events_
    // is cleared because the fixture outlives each iteration.
    for (const bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite ? "kept copy rewritten" : "kept copy deleted");
        events_.clear();
        ScannedTree tree(3);
        const auto selected = tree.Selected();
        const fs::path chosen = selected[0].path;
        const fs::path kept = chosen.parent_path().filename() == "a" ? tree.root / "b" / chosen.filename()
                                                                     : tree.root / "a" / chosen.filename();
        if (rewrite)
            dptest::WriteFile(kept, "other content of another size");
        else
            fs::remove(kept);
        QString failedRows;
        Answer respond([&](QWidget* w) {
            if (w->windowTitle() == "Confirm Delete") {
                qobject_cast<QDialog*>(w)->accept();
                return;
            }
            if (auto* progress = qobject_cast<DeleteProgressDialog*>(w)) {
                // Once the run has ended the dialog stays open on its Failed tab.
                auto* poll = new QTimer(progress);
                QObject::connect(poll, &QTimer::timeout, progress, [&, progress] {
                    if (!progress->isCompleted())
                        return;
                    auto* tabs = progress->findChild<QTabWidget*>();
                    EXPECT_EQ(tabs->currentIndex(), 1);
                    auto* list = qobject_cast<QListWidget*>(tabs->widget(1));
                    for (int i = 0; i < list->count(); ++i)
                        failedRows += list->item(i)->text() + "\n";
                    progress->accept();
                });
                poll->start(10);
            }
        });
        DeleteActionHandler handler(Seams());
        handler.setDbPath(tree.qdb());
        ASSERT_TRUE(handler.executeDelete({tree.session, DP::kGroupTypeDuplicate, {}}, nullptr, RemoveToTrash));
        EXPECT_TRUE(fs::exists(chosen));
        // Of the 6 files, the other 2 selected copies go. When the kept copy was rewritten, 6 - 2
        // = 4 remain; when it was removed, 6 - 1 - 2 = 3 remain.
        EXPECT_EQ(tree.FilesLeft(), rewrite ? 4 : 3);
        EXPECT_TRUE(failedRows.contains(QString::fromStdString(chosen.string()))) << failedRows.toStdString();
        EXPECT_TRUE(failedRows.contains("kept copy missing")) << failedRows.toStdString();
        ASSERT_EQ(Events().size(), 1u);
        EXPECT_EQ(Events()[0].failedCount, 1u);
        // The one failure is counted under the reason "unknown".
        EXPECT_EQ(Events()[0].failReasonCounts, (std::map<std::string, quint64>{{"unknown", 1}}));
    }
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Instead of showing a dialog, the runner records its title and its label texts (plus a
        // message box's main text) and returns 0. The free-space provider reports 1 TiB, so no
        // low-space warning appears unless a test asks for one.
        StartupChecker::setDialogRunner([this](QDialog* d) {
            shown.append(d->windowTitle());
            QStringList texts;
            for (auto* l : d->findChildren<QLabel*>())
                texts << l->text();
            if (auto* box = qobject_cast<QMessageBox*>(d))
                texts << box->text();
            bodies.append(texts.join("|"));
            return 0;
        });
        StartupChecker::setFreeSpaceProvider([](const QString&) { return std::optional<uint64_t>(uint64_t{1} << 40); });
        StartupChecker::setPrimaryInstanceProbe([] { return true; });
    }
    void TearDown() override {
        // The hooks are static, so they are reset after each test and later tests get the default
        // behavior.
        StartupChecker::setDialogRunner({});
        StartupChecker::setFreeSpaceProvider({});
        StartupChecker::setPrimaryInstanceProbe({});
    }
    QStringList shown, bodies;
};

// The helper's side: the whole selection of a result to the trash through the handler, each file slowed
// down so that the parent can kill it part-way.
TEST(CrashHelper, DISABLED_DeleteToTrash) {
    // Runs only in the forked child, started with the filter and the flag that runs disabled
    // tests. It takes the database and the session from the environment. The 2 ms per file gives
    // the parent time to count trashed files and kill it part-way.
    DeleteSeams seams;
    seams.deleteFile = [](const std::string& path) {
        QThread::msleep(2);
        const bool moved = DP::DpuiDeleteFileOperation::DeleteToRecycleBin(path).success;
        return DP::DeleteItemProgress(path, 0, moved, moved ? "" : "unknown", moved ? "" : "trash move failed");
    };
    Answer accept([](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete")
            qobject_cast<QDialog*>(w)->accept();
    });
    DeleteActionHandler handler(seams);
    handler.setDbPath(QString::fromUtf8(std::getenv("DP_CRASH_DB")));
    handler.executeDelete({std::atoll(std::getenv("DP_CRASH_SESSION")), DP::kGroupTypeDuplicate, {}}, nullptr,
                          RemoveToTrash);
    // Reaching this line means the parent's kill came too late.
    std::fprintf(stderr, "helper finished before it was killed\n");
}

TEST_F(StartupTest, ReportsADeleteKilledPartWayOnceAndOnlyInThePrimaryInstance) {
    DataFolder data;
    // 1000 pairs give 2000 files and a selection of 1000. The trash files folder is emptied next,
    // so the trash count starts from zero.
    ScannedTree tree(1000, 64);
    AppSettings::instance()->setString(SettingKeys::PathDb, tree.qdb());
    fs::remove_all(TrashFiles());
    const auto trashed = [] {
        std::error_code ec;
        int n = 0;
        for (auto it = fs::directory_iterator(TrashFiles(), ec); !ec && it != fs::directory_iterator(); ++it)
            ++n;
        return n;
    };
    // The child sets the helper's environment and execs this same test binary on the helper test
    // alone. It exits with 127 if execv returns.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DP_CRASH_DB", tree.db.c_str(), 1);
        ::setenv("DP_CRASH_SESSION", std::to_string(tree.session).c_str(), 1);
        ::setenv("DP_TEST_TRASH_HOME", g_home.home().c_str(), 1);
        const char* argv[] = {"helper", "--gtest_filter=CrashHelper.DISABLED_DeleteToTrash",
                              "--gtest_also_run_disabled_tests", nullptr};
        ::execv("/proc/self/exe", const_cast<char**>(argv));
        ::_exit(127);
    }
    bool killed = false;
    // Polls about every 5 ms, up to 3000 times. Once at least 100 files are in the trash, the
    // helper is killed with SIGKILL and reaped. If the helper exits first, the loop stops and the
    // assertion below fails.
    for (int i = 0; i < 3000 && !killed; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (trashed() >= 100) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            killed = true;
        }
        QThread::msleep(5);
    }
    ASSERT_TRUE(killed) << "the helper ended before it reached 100 files";
    // The tree starts with 2000 files, so for example 1870 left gives 1000 - 870 = 130 files gone.
    const int gone = 1000 - (tree.FilesLeft() - 1000);
    ASSERT_GE(gone, 100);
    ASSERT_LT(gone, 1000);

    // A secondary instance shows nothing. The primary shows the report once, and a third run shows
    // nothing more.
    StartupChecker::setPrimaryInstanceProbe([] { return false; });
    StartupChecker().run(nullptr);
    EXPECT_TRUE(shown.isEmpty());
    StartupChecker::setPrimaryInstanceProbe([] { return true; });
    StartupChecker().run(nullptr);
    ASSERT_EQ(shown, QStringList{"Interrupted Delete Detected"});
    EXPECT_TRUE(bodies[0].contains("Mode: Move to Trash\nSelected: 1000 files")) << bodies[0].toStdString();
    StartupChecker().run(nullptr);
    EXPECT_EQ(shown.size(), 1);  // marked interrupted: not shown again

    // Opening the session repairs the result: the files already in the trash are gone from the list.
    ResultDataService service(tree.qdb(), tree.session);
    ASSERT_TRUE(service.openResultPage(DP::kGroupTypeDuplicate, 50).ok);
    DP::DpuiGroupFilter active;
    active.onlyActive = true;
    DP::DpuiPageResult page;
    service.queryGroupList(DP::kGroupTypeDuplicate, active, {}, {0, 1}, &page);
    EXPECT_EQ(page.totalCount, 1000 - gone);
    EXPECT_EQ(service.getSelectionSummary().selectedFiles, 1000 - gone);
}

TEST_F(StartupTest, AJournalThatCannotBeReadIsLoggedNotTakenForNoInterruptedDelete) {
    DataFolder data;
    ScannedTree tree(2, 64);
    AppSettings::instance()->setString(SettingKeys::PathDb, tree.qdb());
    // A running delete in the journal, then the journal's page overwritten in the file: the check's query
    // prepares (the schema is intact) and fails while it steps.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(tree.db.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // The checkpoint moves the running journal row from the WAL into the main file, so overwriting
    // a page of the file affects it.
    ASSERT_EQ(sqlite3_exec(db,
                           ("INSERT INTO delete_operations(session_id, status) VALUES (" +
                            std::to_string(tree.session) + ", 'running'); PRAGMA wal_checkpoint(TRUNCATE);")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    // Reads the journal table's root page and the page size. Pages are numbered from 1, so the
    // table's page starts at (page - 1) * pageSize; for example page 5 with 4096-byte pages starts
    // at 16384.
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT rootpage FROM sqlite_master WHERE name = 'delete_operations'), "
                       "(SELECT page_size FROM pragma_page_size);",
                       -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const std::int64_t page = sqlite3_column_int64(stmt, 0), pageSize = sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    {
        std::fstream file(tree.db, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * pageSize);
        // Fills the whole page with 0xff bytes. The schema stays intact, so the check's query
        // still prepares and then fails while stepping.
        const std::string garbage(static_cast<std::size_t>(pageSize), '\xff');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        ASSERT_TRUE(file.good());
    }

    const fs::path log = tree.dir / "logs" / "mainui.log";
    // The session end and the queue drain flush the log to the file before it is read.
    UiLogInit({log, "info"});
    StartupChecker().run(nullptr);
    UiLogSessionEnd();
    apptest::DrainLogQueue();
    // An unreadable journal shows no dialog; the failure only appears in the log.
    EXPECT_TRUE(shown.isEmpty());
    const std::string text = dptest::ReadFile(log);
    EXPECT_NE(text.find("[StartupChecker] interrupted delete check failed: query interrupted delete failed "
                        "detail=database disk image is malformed"),
              std::string::npos)
        << text;
}

TEST_F(StartupTest, WarnsAboutLowFreeSpaceAndGoesOn) {
    DataFolder data;
    // One byte below kMinStorageFreeBytes warns and startup goes on. Exactly kMinStorageFreeBytes
    // does not warn, so the check is a strict less-than.
    StartupChecker::setFreeSpaceProvider([](const QString&) { return std::optional<uint64_t>(kMinStorageFreeBytes - 1); });
    StartupChecker().run(nullptr);
    ASSERT_EQ(shown, QStringList{"Cache Directory"});
    EXPECT_TRUE(bodies[0].contains("less than 1 GB")) << bodies[0].toStdString();
    shown.clear();
    StartupChecker::setFreeSpaceProvider([](const QString&) { return std::optional<uint64_t>(kMinStorageFreeBytes); });
    StartupChecker().run(nullptr);
    EXPECT_TRUE(shown.isEmpty());
}

}  // namespace
