// The delete run without widgets: a core application only, its questions answered from a table, on
// results the engine made from generated trees. Which questions come in which order, what the
// confirmation is told, what the run removes and what it reports.
// libvips (through the fixture builder) comes before Qt.
#include "result_fixture_builder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "deruravad/dpui_facade_service.h"
#include "results/delete_run.h"

namespace {

namespace fs = std::filesystem;

// Creates the one QCoreApplication before any test and destroys it after all of them, so
// QSignalSpy::wait can run an event loop and qApp->thread() is valid in the recycle bin check.
class CoreAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    // Kept as members because QCoreApplication holds on to argc and argv for its whole lifetime;
    // name_ is a writable buffer so argv can point at it.
    int argc_ = 1;
    char name_[8] = "dptest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
::testing::Environment* const kCoreApp = ::testing::AddGlobalTestEnvironment(new CoreAppEnvironment);

// `pairs` duplicate pairs a/fN and b/fN scanned into a result with one copy of each selected; settings in
// a private data folder.
struct Tree {
    // dataEnv is built after dir (declaration order) so it can point LOCALAPPDATA into this tree's
    // folder before the settings are reset.
    explicit Tree(int pairs) : dataEnv("LOCALAPPDATA", (dir / "data").c_str()) {
        DP::ClearAppDataDirOverride();
        // Resets settings so choices left by an earlier case do not carry into this one.
        AppSettings::instance()->resetToDefaults();
        for (int i = 0; i < pairs; ++i) {
            // Length 100+i and seed i+5 make the two copies of a pair identical but each pair
            // unlike the others, so each pair forms its own group: 3 pairs give 6 files in 3
            // groups.
            const std::string content = dptest::RandomBytes(100 + i, static_cast<std::uint64_t>(i) + 5);
            dptest::WriteFile(dir / "tree/a" / ("f" + std::to_string(i) + ".bin"), content);
            dptest::WriteFile(dir / "tree/b" / ("f" + std::to_string(i) + ".bin"), content);
        }
        db = dir / "local.db";
        // Scans the tree into local.db and keeps the session id that every later query and request
        // names.
        session = dptest::detail::RunEngine("duplicate", 1, dir / "tree", db, dir / "work", dir / "none.onnx");
        DP::DpuiGroupSelectionState state;
        DP::DpuiError error;
        // Applying the rule selects one copy per group; any failure throws, so a broken fixture
        // fails the test before it starts.
        if (!facade.OpenResultDb(db.c_str(), &error) ||
            !facade.UpdateGroupSelection({session, DP::kGroupTypeDuplicate, 0, DP::kActionApplyRule, 0}, &state, &error))
            throw std::runtime_error("selecting failed: " + error.message);
    }
    // Leaves default settings behind for the next Tree.
    ~Tree() { AppSettings::instance()->resetToDefaults(); }
    std::vector<EngineDeleteTarget> Selected() const {
        std::vector<EngineDeleteTarget> targets;
        // The error pointer is null, so a failed query just returns an empty list, which the
        // callers' size assertions catch.
        facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr);
        return targets;
    }
    // Selects both copies of the group of `target`.
    void SelectWholeGroup(const EngineDeleteTarget& target) const {
        std::vector<DP::DpuiGroupItemView> items;
        // Reads up to 10 items from offset 0, which is enough for a two-file group.
        facade.QueryGroupItems(session, DP::kGroupTypeDuplicate, target.groupId, {}, {}, {0, 10}, nullptr, &items,
                               nullptr, nullptr, nullptr);
        DP::DpuiBatchUpdateSelectionRequest batch{session, DP::kGroupTypeDuplicate, target.groupId, {}};
        // Marks every item of the group as selected, so the group would lose every copy.
        for (const auto& item : items)
            batch.entries.push_back({item.fileId, true});
        DP::DpuiGroupSelectionState state;
        facade.BatchUpdateSelection(batch, &state, nullptr);
    }
    int FilesLeft() const {
        // Counts regular files only, so the a/ and b/ folders are not counted; 3 pairs start at 6.
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir / "tree"))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the facade goes before the temporary folder is
    // removed.
    dptest::TempDir dir;
    dptest::ScopedEnv dataEnv;
    fs::path db;
    std::int64_t session = 0;
    DP::DpuiFacadeService facade;
};

// Answers from the table, recording what was asked.
struct TableAnswers : DeleteQuestions {
    // Answers set by the test before start; the defaults decline the confirmation.
    int cloudAnswer = 0;
    QString folderAnswer;
    int riskAnswer = 0;
    bool confirmAnswer = false;
    // The questions in the order they were asked, compared as a whole against the table.
    QStringList asked;
    DeleteConfirmData confirmed;

    int cloudRemovalMethod() override {
        asked << "cloud";
        return cloudAnswer;
    }
    QString moveToFolder() override {
        asked << "folder";
        return folderAnswer;
    }
    int recycleBinRisk(const RecycleBinRiskInfo&) override {
        asked << "risk";
        return riskAnswer;
    }
    bool confirm(const DeleteConfirmData& data) override {
        asked << "confirm";
        confirmed = data;
        confirmed.recycleBinCheck = nullptr;  // only valid during the call
        return confirmAnswer;
    }
};

// The file operation of the local run: removes the file.
DP::DeleteItemProgress RemoveFile(const std::string& path) {
    // The error_code overload reports failure instead of throwing; remove returns false when the
    // file is not there.
    std::error_code ec;
    const bool removed = fs::remove(path, ec);
    return DP::DeleteItemProgress(path, 0, removed, removed ? "" : "unknown", ec.message());
}

// Each row runs on a fresh tree of 3 pairs with one copy per group selected, so a full delete
// removes 3 of the 6 files.
TEST(DeleteRun, QuestionsPolicyAndOutcomeFollowTheRequest) {
    // NoCheck: the check reports no drives; AllWithoutTrash: it reports the first target's mount
    // point as lacking a recycle bin, for all targets.
    enum Trash { NoCheck, AllWithoutTrash };
    struct Case {
        const char* name;
        int method;
        bool oneFile;  // else the whole selection
        Trash trash;
        int riskAnswer;
        bool confirmAnswer;
        QString folderAnswer;
        QStringList asked;
        bool ok;
        int removed;
        // 1 in the rows that remove permanently, 0 in those that use the trash.
        int telemetryPolicy;  // -1: no event
        bool withProgress;
    };
    // For example, "no trash: permanently" answers the risk with 2: the files go permanently
    // (telemetry policy 1, 3 removed) and no confirmation follows.
    const Case cases[] = {
        {"whole selection permanently, declined", RemovePermanently, false, NoCheck, 0, false, {}, {"confirm"}, false, 0, -1, false},
        {"whole selection permanently", RemovePermanently, false, NoCheck, 0, true, {}, {"confirm"}, true, 3, 1, true},
        {"whole selection to the trash", RemoveToTrash, false, NoCheck, 0, true, {}, {"confirm"}, true, 3, 0, true},
        {"one file to the trash asks nothing", RemoveToTrash, true, NoCheck, 0, false, {}, {}, true, 1, 0, false},
        {"one file permanently is confirmed", RemovePermanently, true, NoCheck, 0, true, {}, {"confirm"}, true, 1, 1, false},
        {"no trash: cancel", RemoveToTrash, false, AllWithoutTrash, 0, true, {}, {"risk"}, false, 0, -1, false},
        {"no trash: permanently, not confirmed again", RemoveToTrash, false, AllWithoutTrash, 2, false, {}, {"risk"}, true, 3, 1, true},
        {"move to folder, no folder chosen", RemoveToFolder, false, NoCheck, 0, true, {}, {"folder"}, false, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree per case, because earlier cases remove files.
        Tree tree(3);
        const auto selected = tree.Selected();
        ASSERT_EQ(selected.size(), 3u);
        // The events are read under the same lock at the end, so a sink call from another thread
        // is ordered before those reads.
        std::mutex mutex;
        std::vector<Telemetry::DeleteResultEvent> events;
        std::atomic<bool> checkedOnOwnThread{false};
        DeleteSeams seams;
        seams.deleteFile = RemoveFile;
        seams.telemetrySink = [&](const Telemetry::DeleteResultEvent& e) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(e);
        };
        seams.recycleBinCheck = [&](const std::vector<EngineDeleteTarget>& targets) {
            // Records whether the check ran on the application thread; the test expects it did
            // not.
            checkedOnOwnThread = QThread::currentThread() == qApp->thread();
            DP::RecycleBinCheckResult check;
            if (c.trash == AllWithoutTrash)
                check.drivesWithoutRecycleBin.push_back(
                    {0, mountPointOf(targets.front().path).toStdString(), targets.size(), 0});
            return check;
        };
        TableAnswers answers;
        answers.riskAnswer = c.riskAnswer;
        answers.confirmAnswer = c.confirmAnswer;
        answers.folderAnswer = c.folderAnswer;
        DeleteRun run(&answers, seams);
        run.setDbPath(QString::fromStdString(tree.db.string()));
        QSignalSpy started(&run, &DeleteRun::runStarted);
        QSignalSpy ended(&run, &DeleteRun::runEnded);
        QSignalSpy finished(&run, &DeleteRun::finished);
        DeleteRequest request{tree.session, DP::kGroupTypeDuplicate, {}};
        if (c.oneFile)
            request.targets = {DP::DpuiDeleteTarget{0, selected[0].groupId, selected[0].entityFileId}};
        run.start(request, c.method);
        EXPECT_EQ(finished.count(), 0);  // every step comes back later, as a queued signal
        // Runs the event loop for up to 20 seconds until the run reports its outcome.
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(finished.at(0).at(0).toBool(), c.ok);
        EXPECT_EQ(answers.asked, c.asked);
        EXPECT_EQ(run.errorText(), "");
        // Six files at the start, for example 6 - 3 = 3 left after a whole selection is removed.
        EXPECT_EQ(tree.FilesLeft(), 6 - c.removed);
        EXPECT_FALSE(checkedOnOwnThread);
        ASSERT_EQ(started.count(), c.ok ? 1 : 0);
        if (c.ok) {
            // Argument 0 is the item count and argument 2 whether progress is shown; in the table
            // progress is shown only for three-file runs.
            EXPECT_EQ(started.at(0).at(0).toInt(), c.oneFile ? 1 : 3);
            EXPECT_EQ(started.at(0).at(2).toBool(), c.withProgress);
            ASSERT_EQ(ended.count(), 1);
            EXPECT_EQ(ended.at(0).at(0).value<DP::DeleteResult>().deletedCount, static_cast<uint64_t>(c.removed));
            EXPECT_GT(run.freedBytes(), 0);
            EXPECT_EQ(run.refreshHint().sessionId, tree.session);
        }
        // Checked only when the confirmation was asked; groupsLosingEveryCopy is 0 because each
        // group keeps its unselected copy.
        if (answers.asked.contains("confirm")) {
            EXPECT_EQ(answers.confirmed.wholeSelection, !c.oneFile);
            EXPECT_EQ(answers.confirmed.itemCount, c.oneFile ? 1 : 3);
            EXPECT_EQ(answers.confirmed.policy, c.method == RemovePermanently ? DP::DeletePolicy::Permanent
                                                                              : DP::DeletePolicy::MoveToTrash);
            EXPECT_EQ(answers.confirmed.groupsLosingEveryCopy, 0);
        }
        std::lock_guard<std::mutex> lock(mutex);
        // Declined, cancelled and unanswered runs send no event; the others send exactly one.
        ASSERT_EQ(events.size(), c.telemetryPolicy < 0 ? 0u : 1u);
        if (c.telemetryPolicy >= 0) {
            EXPECT_EQ(events[0].deletePolicy, c.telemetryPolicy);
            EXPECT_EQ(events[0].deletedCount, static_cast<uint64_t>(c.removed));
        }
    }
}

// The confirmation names the groups that would lose every copy: counted from the selected groups' sizes
// for a whole selection, one by one for a group's own delete.
TEST(DeleteRun, TheConfirmationCountsTheGroupsThatWouldLoseEveryCopy) {
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole selection of 20 groups" : "one group");
        // 20 pairs: 40 files in 20 groups, one copy each selected.
        Tree tree(20);
        const auto selected = tree.Selected();
        ASSERT_EQ(selected.size(), 20u);
        // Both copies of groups 3 and 11 are now selected: the whole selection is 18 + 2×2 = 22
        // items, and 2 groups would lose every copy.
        tree.SelectWholeGroup(selected[3]);
        tree.SelectWholeGroup(selected[11]);
        TableAnswers answers;
        DeleteRun run(&answers, {});
        run.setDbPath(QString::fromStdString(tree.db.string()));
        QSignalSpy finished(&run, &DeleteRun::finished);
        DeleteRequest request{tree.session, DP::kGroupTypeDuplicate, {}};
        if (!whole)
            request.targets = {DP::DpuiDeleteTarget{1, selected[3].groupId, 0}};
        // confirmAnswer stays false, so the run is declined and all 40 files remain.
        run.start(request, RemovePermanently);
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        ASSERT_EQ(answers.asked, QStringList{"confirm"});
        EXPECT_EQ(answers.confirmed.itemCount, whole ? 22 : 2);
        EXPECT_EQ(answers.confirmed.groupsLosingEveryCopy, whole ? 2 : 1);
        EXPECT_EQ(tree.FilesLeft(), 40);
    }
}

TEST(DeleteRun, NothingSelectedAndAnUnreadableDatabaseAreSaidPlainly) {
    Tree tree(1);
    TableAnswers answers;
    {
        DeleteRun run(&answers, {});
        run.setDbPath(QString::fromStdString(tree.db.string()));
        const auto target = tree.Selected().at(0);
        DP::DpuiBatchUpdateSelectionRequest clear{tree.session, DP::kGroupTypeDuplicate, target.groupId, {}};
        // Deselects the only selected file, leaving nothing to delete.
        clear.entries.push_back({target.entityFileId, false});
        DP::DpuiGroupSelectionState state;
        ASSERT_TRUE(tree.facade.BatchUpdateSelection(clear, &state, nullptr));
        QSignalSpy finished(&run, &DeleteRun::finished);
        run.start({tree.session, DP::kGroupTypeDuplicate, {}}, RemoveToTrash);
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_FALSE(finished.at(0).at(0).toBool());
        EXPECT_EQ(run.errorText(), "No items selected for deletion.");
    }
    const fs::path notADb = tree.dir / "not-a-db";
    // A plain text file, so opening it as the result database fails.
    dptest::WriteFile(notADb, "plain text, not a database");
    DeleteRun run(&answers, {});
    run.setDbPath(QString::fromStdString(notADb.string()));
    QSignalSpy finished(&run, &DeleteRun::finished);
    run.start({tree.session, DP::kGroupTypeDuplicate, {}}, RemoveToTrash);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(run.errorText(),
              "Delete could not open the result database. Please reopen the scan result and try again.");
    // answers is shared by both runs, so neither of them asked any question.
    EXPECT_TRUE(answers.asked.isEmpty());
}

}  // namespace
