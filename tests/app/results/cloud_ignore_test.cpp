// Ignoring files of a cloud result through the result data service: a OneDrive duplicate result made by the
// engine against the fake Graph service, in a database that also holds a local result whose file rows carry
// the same row ids as the cloud rows. libvips (through the fixture builder) comes before Qt.
#include "results_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deruravad/dpui_facade_service.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_server.h"
#include "results/result_data_service.h"
#include "scoped_fake_cloud.h"
#include "setting_keys.h"

namespace {

using resultstest::WaitFor;

// Each test gets its own fake Graph server, a scoped fake cloud bound to it and a local temporary
// tree; cloud and local scans all write into the one database in db_.
class CloudIgnoreTest : public ::testing::Test {
protected:
    // The drive holds three pairs of equal contents, one copy at the root and one under Photos, so
    // a duplicate scan gives three groups of two; the local tree likewise holds f0 to f2 under
    // both x and y.
    CloudIgnoreTest() : scope_(server_) {
        auto& s = server_.Scenario();
        const std::string photos = s.AddFolder("root", "Photos");
        for (int i = 0; i < 3; ++i) {
            const std::string bytes = "bytes of pair " + std::to_string(i);
            s.AddFile("root", "pair" + std::to_string(i) + "a.bin", bytes);
            s.AddFile(photos, "pair" + std::to_string(i) + "b.bin", bytes);
        }
        account_ = scope_.ConnectFakeAccount("onedrive");
        db_ = scope_.CloudDbPath().string();
        for (int i = 0; i < 3; ++i)
            for (const char* copy : {"x", "y"})
                dptest::WriteFile(local_.path() / copy / ("f" + std::to_string(i) + ".txt"),
                                  "local bytes " + std::to_string(i));
        // Settings are reset on construction and again on destruction, so the ignored-path list
        // read by Ignored() starts empty and does not carry over into other tests.
        AppSettings::instance()->resetToDefaults();
    }
    ~CloudIgnoreTest() override { AppSettings::instance()->resetToDefaults(); }

    // A duplicate run into the shared database: the cloud drive, or the local tree; the session id.
    std::int64_t Scan(bool cloud) {
        // These strings must outlive the run, because the options keep only their c_str()
        // pointers.
        const std::string roots =
            R"([{"root_id":"root","root_path":"/","display_name":"OneDrive","is_root":true}])";
        const std::string root = local_.path().string();
        const std::string report = (scope_.AppDataDir() / "report.html").string();
        const std::string logs = (scope_.AppDataDir() / "logs").string();
        const std::string model = (scope_.AppDataDir() / "model.onnx").string();
        // The options take a model path, so a placeholder file is written there.
        dptest::WriteFile(model, "not used by a duplicate run");
        DP::DeruravadRunOptions options;
        DP::DeruravadInitRunOptions(&options);
        options.mode = "duplicate";
        // A cloud run names the account and the roots JSON; a local run only sets the root of the
        // local tree.
        if (cloud) {
            options.source_type = "cloud";
            options.cloud_provider = "onedrive";
            options.cloud_account = account_.account_id.c_str();
            options.cloud_roots_json = roots.c_str();
        } else {
            options.root = root.c_str();
        }
        options.db_path = db_.c_str();
        options.report_path = report.c_str();
        options.log_dir = logs.c_str();
        options.model_path = model.c_str();
        options.console_output = 0;
        DP::DeruravadRunResult result{};
        EXPECT_EQ(DP::DeruravadRunWithContext(nullptr, &options, &result, nullptr, nullptr), 0)
            << result.message;
        return result.session_id;
    }
    // Returns the first column of every row as text, opening the database afresh for each query; a
    // statement that fails to prepare yields an empty vector.
    std::vector<std::string> Texts(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open(db_.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::vector<std::string> out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }
    std::string Text(const std::string& sql) const {
        const auto rows = Texts(sql);
        return rows.empty() ? std::string("<none>") : rows.front();
    }
    static QStringList Ignored() {
        return AppSettings::instance()->getStringList(SettingKeys::GeneralIgnoredPaths);
    }

    dptest::FakeCloudServer server_;
    dptest::ScopedFakeCloud scope_;
    dptest::TempDir local_;
    DP::CloudAccountRecord account_;
    std::string db_;
};

TEST_F(CloudIgnoreTest, RecordsTheCloudDisplayPathAndLeavesTheLocalFileWithTheSameIdAlone) {
    // Both results must be in db_ before the service opens the cloud session.
    const std::int64_t localSession = Scan(false);
    const std::int64_t cloudSession = Scan(true);
    ASSERT_GT(localSession, 0);
    ASSERT_GT(cloudSession, 0);

    ResultDataService service(QString::fromStdString(db_), cloudSession);
    ASSERT_TRUE(service.isOpen());
    DP::DpuiGroupFilter filter;
    filter.onlyActive = true;
    // Only active groups, first page of ten; the three pairs give exactly three groups.
    const auto groups = service.queryGroupList(DP::kGroupTypeDuplicate, filter, {}, {0, 10});
    ASSERT_EQ(groups.size(), 3u) << lastErrorText(&service).toStdString();
    const auto items = service.queryGroupItems(DP::kGroupTypeDuplicate, groups[0].groupId, {}, {}, {0, 10});
    ASSERT_EQ(items.size(), 2u);
    // The first item is taken as the cloud item whose id is then looked up both in files and in
    // cloud_files.
    const auto& cloudItem = items.front();
    const std::string id = std::to_string(cloudItem.fileId);
    const std::string localPath = Text("SELECT path FROM files WHERE id = " + id);
    ASSERT_NE(localPath, "<none>") << "the local result has a file row with the cloud item's id";
    // The display path is what ignoring should record, rather than the local path stored under the
    // same id.
    const std::string displayPath = Text("SELECT display_path_utf8 FROM cloud_files WHERE id = " + id);

    // One file, then a whole group of the cloud result.
    ResultMutationRequest one;
    one.kind = kMutationIgnoreItem;
    one.ignoreItem = {cloudSession, DP::kGroupTypeDuplicate, groups[0].groupId, cloudItem.fileId};
    ResultMutationRequest group;
    group.kind = kMutationIgnoreGroup;
    group.ignoreGroup = {cloudSession, DP::kGroupTypeDuplicate, groups[1].groupId};
    // The vector sits behind a shared pointer so the lambda, copied into the connection, shares it
    // with the test body.
    auto responses = std::make_shared<std::vector<ResultMutationResponse>>();
    QObject::connect(&service, &ResultDataService::mutationCompleted, &service,
                     [responses](const ResultMutationResponse& r) { responses->push_back(r); });
    ASSERT_TRUE(service.submitMutation(one));
    ASSERT_TRUE(service.submitMutation(group));
    // Both mutations are queued before waiting; WaitFor succeeds once two completion signals have
    // arrived.
    ASSERT_TRUE(WaitFor([&] { return responses->size() == 2; }));
    for (const auto& r : *responses)
        EXPECT_TRUE(r.ok) << r.errorText;

    // Expected order: the single ignored item's display path first, then the group's items by
    // item_index; three paths in all, since the group has two members.
    QStringList expected{QString::fromStdString(displayPath)};
    for (const std::string& path :
         Texts("SELECT c.display_path_utf8 FROM result_group_items i JOIN cloud_files c ON c.id = "
               "i.entity_file_id WHERE i.session_id = " +
               std::to_string(cloudSession) + " AND i.group_id = " + std::to_string(groups[1].groupId) +
               " ORDER BY i.item_index"))
        expected.append(QString::fromStdString(path));
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(Ignored(), expected);
    EXPECT_FALSE(Ignored().contains(QString::fromStdString(localPath)));

    // The next scans, with the recorded list written as the scan service writes it: the ignored cloud files
    // are left out of the cloud result, the local file with the same id stays in the local one.
    {
        // The facade lives only in this block; it writes the ignored paths into the database
        // before the rescans run.
        DP::DpuiFacadeService facade;
        std::vector<std::string> paths;
        for (const QString& path : Ignored())
            paths.push_back(path.toStdString());
        DP::DpuiError error;
        ASSERT_TRUE(facade.OpenResultDb(db_.c_str(), &error) && facade.SyncSettingsToDb(paths, {}, &error))
            << error.message;
    }
    const std::int64_t cloudAgain = Scan(true);
    const std::int64_t localAgain = Scan(false);
    // Pair 0 has lost one copy and pair 1 both, so neither forms a group; only the two items of
    // pair 2 remain.
    EXPECT_EQ(Texts("SELECT c.display_path_utf8 FROM result_group_items i JOIN cloud_files c ON c.id = "
                    "i.entity_file_id WHERE i.session_id = " +
                    std::to_string(cloudAgain))
                  .size(),
              2u)
        << "only the third pair is left";
    // The local rescan must still hold exactly one item row for the file whose id the ignored
    // cloud item shares.
    EXPECT_EQ(Texts("SELECT f.path FROM result_group_items i JOIN files f ON f.id = i.entity_file_id WHERE "
                    "i.session_id = " +
                    std::to_string(localAgain) + " AND f.path = '" + localPath + "'")
                  .size(),
              1u);
}

}  // namespace
