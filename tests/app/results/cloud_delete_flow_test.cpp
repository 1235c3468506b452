// A cloud delete through the handler: a OneDrive duplicate result made by the engine against the fake Graph
// service, removed with the confirmation and the progress dialog, whose busy bar turns into a counting one.
// libvips (through the fixture builder) comes before Qt.
#include "results_test_support.h"
#include "modal_answer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>

#include <mutex>
#include <string>
#include <vector>

#include "deruravad/dpui_facade_service.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_server.h"
#include "results/delete_action_handler.h"
#include "scoped_fake_cloud.h"
#include "setting_keys.h"

namespace {

constexpr int kPairs = 25;  // two OneDrive batches of the selected copies

class CloudDeleteFlowTest : public ::testing::Test {
protected:
    CloudDeleteFlowTest() : scope_(server_) {
        auto& s = server_.Scenario();
        for (int i = 0; i < kPairs; ++i)
            for (const char* name : {"a", "b"})
                s.AddFile("root", "pair" + std::to_string(i) + name + ".bin", "bytes of pair " + std::to_string(i));
        s.AddFile("root", "lonely.txt", "unique");
        account_ = scope_.ConnectFakeAccount("onedrive");
        db_ = scope_.CloudDbPath().string();
    }

    // The seams of a handler: the telemetry into events_, the rest as `seams` gives them.
    DeleteSeams Seams(DeleteSeams seams = {}) {
        seams.telemetrySink = [this](const Telemetry::DeleteResultEvent& e) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
        };
        return seams;
    }

    // A duplicate scan of the whole drive; the session id.
    std::int64_t Scan() {
        const std::string roots = R"([{"root_id":"root","root_path":"/","display_name":"OneDrive","is_root":true}])";
        const std::string report = (scope_.AppDataDir() / "report.html").string();
        const std::string logs = (scope_.AppDataDir() / "logs").string();
        const std::string model = (scope_.AppDataDir() / "model.onnx").string();
        dptest::WriteFile(model, "not used by a cloud run");
        DP::DeruravadRunOptions options;
        DP::DeruravadInitRunOptions(&options);
        options.mode = "duplicate";
        options.source_type = "cloud";
        options.cloud_provider = "onedrive";
        options.cloud_account = account_.account_id.c_str();
        options.cloud_roots_json = roots.c_str();
        options.db_path = db_.c_str();
        options.report_path = report.c_str();
        options.log_dir = logs.c_str();
        options.model_path = model.c_str();
        options.console_output = 0;
        DP::DeruravadRunResult result{};
        EXPECT_EQ(DP::DeruravadRunWithContext(nullptr, &options, &result, nullptr, nullptr), 0) << result.message;
        // One copy of each pair selected by the keep rule.
        DP::DpuiFacadeService facade;
        DP::DpuiGroupSelectionState state;
        DP::DpuiError error;
        EXPECT_TRUE(facade.OpenResultDb(db_.c_str(), &error) &&
                    facade.UpdateGroupSelection(
                        {result.session_id, DP::kGroupTypeDuplicate, 0, DP::kActionApplyRule, 0}, &state, &error))
            << error.message;
        return result.session_id;
    }
    std::vector<Telemetry::DeleteResultEvent> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    dptest::FakeCloudServer server_;
    dptest::ScopedFakeCloud scope_;
    DP::CloudAccountRecord account_;
    std::string db_;
    std::mutex mutex_;
    std::vector<Telemetry::DeleteResultEvent> events_;
};

TEST_F(CloudDeleteFlowTest, WholeSelectionOnOneDriveWithABusyBarThatStartsCounting) {
    const std::int64_t session = Scan();
    ASSERT_GT(session, 0);
    const auto selected = [&] {
        DP::DpuiFacadeService facade;
        facade.OpenResultDb(db_.c_str(), nullptr);
        std::vector<EngineDeleteTarget> targets;
        facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr);
        return targets;
    };
    const auto before = selected();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kPairs));
    ASSERT_EQ(before.front().sourceType, "cloud");
    std::int64_t bytes = 0;
    for (const auto& t : before)
        bytes += t.sizeBytes;
    const std::size_t filesBefore = server_.Scenario().Files().size();

    // Slow answers, so that the dialog is seen before the first batch is done.
    server_.Http().SetLatencyMs(150);
    DeleteActionHandler handler(Seams());
    handler.setDbPath(QString::fromStdString(db_));
    int busyMaximum = -1;
    QPointer<QProgressBar> bar;
    std::vector<int> countingMaxima;
    Answer answer([&](QWidget* w) {
        if (w->windowTitle() == "Confirm Delete") {
            qobject_cast<QDialog*>(w)->accept();
            return;
        }
        bar = w->findChild<QProgressBar*>();
        ASSERT_TRUE(bar);
        busyMaximum = bar->maximum();
        QObject::connect(bar.data(), &QProgressBar::valueChanged, [&](int) { countingMaxima.push_back(bar->maximum()); });
    });
    DP::DpuiMutationRefreshHint hint;
    ASSERT_TRUE(handler.executeDelete({session, DP::kGroupTypeDuplicate, {}}, &hint, RemoveToTrash))
        << handler.errorText().toStdString();
    server_.Http().SetLatencyMs(0);

    EXPECT_EQ(answer.titles(), (QStringList{"Confirm Delete", "Deleting Files..."}));
    EXPECT_EQ(busyMaximum, 0);  // busy until the first target is done
    ASSERT_FALSE(countingMaxima.empty());
    EXPECT_EQ(countingMaxima.back(), kPairs);
    EXPECT_EQ(server_.Http().RequestsTo("graph.batch").size(), 2u);
    EXPECT_EQ(server_.Scenario().Files().size(), filesBefore - kPairs);
    EXPECT_EQ(handler.freedBytes(), bytes);
    EXPECT_EQ(hint.sessionId, session);
    EXPECT_TRUE(selected().empty());
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sourceType, Telemetry::SourceCloud);
    EXPECT_EQ(events[0].deletedCount, static_cast<std::uint64_t>(kPairs));
    EXPECT_EQ(events[0].failedCount, 0u);
}

TEST_F(CloudDeleteFlowTest, MoveToFolderOffersTheCloudPoliciesBeforeAnythingStarts) {
    const std::int64_t session = Scan();
    ASSERT_GT(session, 0);
    DP::DpuiFacadeService facade;
    ASSERT_TRUE(facade.OpenResultDb(db_.c_str(), nullptr));
    std::vector<EngineDeleteTarget> targets;
    ASSERT_TRUE(facade.QuerySelectedForDelete(session, DP::kGroupTypeDuplicate, 0, &targets, nullptr));
    ASSERT_FALSE(targets.empty());
    const std::size_t filesBefore = server_.Scenario().Files().size();

    // A cloud target has no folder to move into: before anything starts the handler says so and offers the
    // trash and the permanent policy. Cancel: nothing is removed.
    const QString removalText =
        "Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently.";
    AppSettings::instance()->setString(SettingKeys::GeneralMoveToFolderPath, QString::fromStdString(scope_.AppDataDir().string()));
    {
        DeleteActionHandler handler(Seams());
        handler.setDbPath(QString::fromStdString(db_));
        QStringList texts, buttons;
        Answer answer([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_TRUE(box);
            texts.append(box->text());
            for (QAbstractButton* b : box->buttons())
                buttons.append(b->text());
            box->reject();
        });
        EXPECT_FALSE(handler.executeDelete({session, DP::kGroupTypeDuplicate, {{1, targets.front().groupId, 0}}},
                                           nullptr, RemoveToFolder));
        EXPECT_EQ(handler.errorText(), "");
        EXPECT_EQ(answer.titles(), QStringList{"Move to folder"});
        EXPECT_EQ(texts, QStringList{removalText});
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "Move to Trash", "Remove permanently"}));
    }
    EXPECT_EQ(server_.Scenario().Files().size(), filesBefore);

    // With no folder chosen yet, none is asked for; choosing the permanent policy removes the group's copy.
    AppSettings::instance()->resetToDefaults();
    int folderAsked = 0;
    {
        DeleteActionHandler handler(Seams({[&folderAsked] {
            ++folderAsked;
            return QString("/nowhere");
        }}));
        handler.setDbPath(QString::fromStdString(db_));
        Answer answer([](QWidget* w) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "Remove permanently")
                        b->click();
            }
        });
        server_.Http().SetLatencyMs(150);  // the progress dialog closes itself once done: long enough to be seen
        ASSERT_TRUE(handler.executeDelete({session, DP::kGroupTypeDuplicate, {{1, targets.front().groupId, 0}}},
                                          nullptr, RemoveToFolder))
            << handler.errorText().toStdString();
        server_.Http().SetLatencyMs(0);
        EXPECT_EQ(answer.titles(), (QStringList{"Move to folder", "Deleting Files..."}));
    }
    EXPECT_EQ(folderAsked, 0);
    EXPECT_EQ(server_.Scenario().Files().size(), filesBefore - 1);
    EXPECT_EQ(Events().back().deletePolicy, 1);
    EXPECT_EQ(AppSettings::instance()->getString(SettingKeys::GeneralMoveToFolderPath), "");

    // Permanent, one group: no confirmation for a cloud delete, but the progress dialog.
    DeleteActionHandler handler(Seams());
    handler.setDbPath(QString::fromStdString(db_));
    Answer answer([](QWidget*) {});
    server_.Http().SetLatencyMs(150);  // the dialog closes itself once done: long enough to be seen
    ASSERT_TRUE(handler.executeDelete({session, DP::kGroupTypeDuplicate, {{1, targets.back().groupId, 0}}}, nullptr,
                                      RemovePermanently))
        << handler.errorText().toStdString();
    EXPECT_EQ(answer.titles(), QStringList{"Deleting Files..."});
    EXPECT_EQ(server_.Scenario().Files().size(), filesBefore - 2);
}

}  // namespace
