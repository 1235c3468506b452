/*
 * Drives DefaultSupportService through a ServiceRegistry filled with the default services, pointed
 * at a FakeUpdateServer and a temporary directory. The tests check its error codes, the exact
 * lines it logs to a RecordingLogger and the last-error text it keeps. Each test calls Init with a
 * config naming the fake server and cache directory; before that, every call answers code 2
 * "Helmkit is not initialized". Several tests replace or remove one registry member before or
 * after Init to see how the service behaves: the network client, the device id provider or the
 * update policy.
 */
#include "support_service.h"

#include <gtest/gtest.h>

#include "device_identity.h"
#include "fake_update_server.h"
#include "helmkit/helmkit.h"
#include "network_client.h"
#include "recording_logger.h"
#include "test_support.h"

using dptest::FakeUpdateServer;
using dptest::RecordingLogger;
using helmkit::DefaultSupportService;
using helmkit::SDKConfig;
using helmkit::ServiceRegistry;

namespace {

// Device id provider whose answer the test fixes. By default it fails with code 11 "identity
// broken"; with fail set to false it returns id_, which may be empty. It always returns an empty
// fingerprint list.
class FailingDeviceId : public helmkit::IDeviceIdProvider {
public:
    explicit FailingDeviceId(std::string id = {}, bool fail = true) : id_(std::move(id)), fail_(fail) {}
    helmkit::Result<std::string> GetDeviceId() override {
        if (fail_)
            return helmkit::Fail<std::string>(11, "identity broken");
        return {id_, {}};
    }
    helmkit::Result<std::vector<std::string>> CollectFingerprintSources() override { return {}; }

private:
    std::string id_;
    bool fail_;
};

// A registry of default services around the fake server, emptied at the end so that nothing leaks.
class SupportServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The logger is placed in the registry before the defaults are filled in; every log check
        // below reads this RecordingLogger.
        registry->logger = logger;
        helmkit::SdkFactory::FillDefaultServices(registry);
    }
    // Resetting the registry releases the services it holds. Clearing the default device id file
    // path keeps a path Init may have set from reaching the next test.
    void TearDown() override {
        *registry = ServiceRegistry{};
        helmkit::SetDefaultDeviceIdFilePath("");
    }

    // Every config points at this fixture's temp dir and fake server, so repeated calls give the
    // same cache_dir and device_id_file; only the version varies, "1.2.0" by default.
    SDKConfig Config(std::string version = "1.2.0") const {
        SDKConfig c;
        c.product_id = "prod";
        c.version = std::move(version);
        c.cache_dir = (dir / "cache").string();
        c.server_base_url = server.BaseUrl();
        c.device_id_file = (dir / "device_id.dat").string();
        return c;
    }
    helmkit::ISupportService& Service() { return *registry->support_service; }

    dptest::TempDir dir;
    FakeUpdateServer server;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<ServiceRegistry> registry = std::make_shared<ServiceRegistry>();
};

}  // namespace

TEST_F(SupportServiceTest, InitChecksInOrder) {
    // The steps follow the order of Init's checks: an empty product_id is refused first with code
    // 1; a registry with no services gives code 2 before anything touches the disk; a cache
    // directory under a regular file gives code 2. Only then does a good config succeed.
    SDKConfig empty;
    auto e = Service().Init(empty);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.message, "SDKConfig.product_id must not be empty");
    EXPECT_EQ(logger->Last(), "error: Init failed: SDKConfig.product_id must not be empty");

    auto bare = std::make_shared<ServiceRegistry>();
    DefaultSupportService no_time(bare);
    e = no_time.Init(Config());
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.message, "Required services are not configured");
    // The refused Init neither set the default device id file path nor created the cache
    // directory.
    EXPECT_EQ(helmkit::DefaultDeviceIdFilePath(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "cache"));

    dptest::WriteFile(dir / "file", "x");
    SDKConfig below_file = Config();
    below_file.cache_dir = (dir / "file/cache").string();
    e = Service().Init(below_file);
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.message, "Failed to create cache directory: " + below_file.cache_dir);
    // A failed Init leaves the service uninitialized.
    EXPECT_EQ(Service().GetDeviceId().error.message, "Helmkit is not initialized");

    // Creating the cache directory beforehand shows that Init accepts one that already exists.
    std::filesystem::create_directories(dir / "cache");
    e = Service().Init(Config());
    EXPECT_TRUE(e.ok()) << e.message;
    EXPECT_EQ(logger->Last(), "info: SDK init success, cache_dir=" + Config().cache_dir);
    // Init hands server_base_url to a client of the default type, and the install report then
    // reaches the fake server exactly once.
    auto* client = dynamic_cast<helmkit::DefaultNetworkClient*>(registry->network_client.get());
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->server_base_url(), server.BaseUrl());
    ASSERT_TRUE(Service().ReportInstall().ok());
    EXPECT_EQ(server.CountFor(FakeUpdateServer::kInstallPath), 1u);
}

TEST_F(SupportServiceTest, OtherNetworkClientKeepsItsSettings) {
    // A client of another type is left as its creator configured it.
    class Fixed : public helmkit::INetworkClient {
    public:
        helmkit::Result<helmkit::ServerResult> ReportInstall(const std::string&, const std::string&,
                                                             const std::string&) override {
            return {};
        }
        helmkit::Result<helmkit::UpdateInfo> CheckForUpdate(const helmkit::UpdateCheckRequest&) override {
            helmkit::UpdateInfo info;
            info.latest_version = "7.0";
            return {info, {}};
        }
    };
    // The replacement goes in before Init. The check gets 7.0 from Fixed without any request
    // reaching the fake server, and 7.0 counts as newer than 1.2.0.
    registry->network_client = std::make_shared<Fixed>();
    ASSERT_TRUE(Service().Init(Config()).ok());
    const auto r = Service().CheckForUpdate();
    EXPECT_TRUE(r.value.update_available);
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(SupportServiceTest, UpdateDecisionThroughTheServer) {
    struct Case {
        std::string current, latest, minimum;
        bool force_received;
        bool available, force;
        std::string latest_out;
    };
    // Rows give the installed version, the server's latest and minimum versions and its force
    // flag, then the expected result. They show that 1.10 is newer than 1.9 and that a current
    // version below the minimum forces an update. When the server sends no latest version, the
    // minimum is reported in its place. A received force flag is kept even when nothing is newer.
    // An unparsable version on either side, such as 1.3-beta or 1.2.0-dev, gives neither an update
    // nor a force.
    const Case cases[] = {
        {"1.2.0", "1.3", "", false, true, false, "1.3"},
        {"1.2.0", "1.2", "", false, false, false, "1.2"},
        {"1.9", "1.10", "", false, true, false, "1.10"},
        {"1.2.0", "1.2.0", "1.2.1", false, true, true, "1.2.0"},
        {"1.2.0", "", "1.3", false, true, true, "1.3"},
        {"1.2.0", "1.3", "1.1", true, true, true, "1.3"},
        {"1.2.0", "1.2.0", "", true, false, true, "1.2.0"},
        {"1.2.0", "1.3-beta", "", false, false, false, "1.3-beta"},
        {"1.2.0-dev", "9.0", "9.0", false, false, false, "9.0"},
    };
    for (const auto& c : cases) {
        // Init is repeated for each row to set its current version, and the server's answer is
        // replaced before the check. The reply carries code 400 in every row, yet the check is
        // still expected to succeed.
        ASSERT_TRUE(Service().Init(Config(c.current)).ok());
        server.SetCheckAnswer(R"({"code":400,"version":")" + c.latest + R"(","min_supported_version":")" +
                              c.minimum + R"(","force_update":)" + (c.force_received ? "true" : "false") +
                              "}");
        const auto r = Service().CheckForUpdate();
        ASSERT_TRUE(r.ok()) << r.error.message;
        EXPECT_EQ(r.value.update_available, c.available) << c.current << " " << c.latest << " " << c.minimum;
        EXPECT_EQ(r.value.force_update, c.force) << c.current << " " << c.latest << " " << c.minimum;
        EXPECT_EQ(r.value.latest_version, c.latest_out);
        EXPECT_EQ(logger->Last(), c.available
                                      ? "info: CheckForUpdate detected a newer version: " + c.latest_out
                                      : "info: CheckForUpdate found no newer version");
    }
}

TEST_F(SupportServiceTest, WithoutPolicyAnyDifferentVersionIsNewer) {
    registry->update_policy.reset();
    ASSERT_TRUE(Service().Init(Config("2.0")).ok());
    // With the policy removed, only string inequality counts. 1.0 against 2.0 reports an update,
    // the minimum 3.0 forces nothing, and an equal 2.0 reports none.
    server.SetCheckAnswer(R"({"version":"1.0","min_supported_version":"3.0"})");
    auto r = Service().CheckForUpdate();
    EXPECT_TRUE(r.value.update_available);
    EXPECT_FALSE(r.value.force_update);
    server.SetCheckAnswer(R"({"version":"2.0","min_supported_version":"3.0"})");
    r = Service().CheckForUpdate();
    EXPECT_FALSE(r.value.update_available);
}

TEST_F(SupportServiceTest, FailingDeviceIdentitySendsAnEmptyId) {
    registry->device_id_provider = std::make_shared<FailingDeviceId>();
    ASSERT_TRUE(Service().Init(Config()).ok());
    ASSERT_TRUE(Service().CheckForUpdate().ok());
    const auto log = server.Requests();
    ASSERT_EQ(log.size(), 1u);
    // The request still carries the device_id parameter, only with an empty value, and the start
    // log line records device_id_present=false.
    EXPECT_EQ(log[0].Param("device_id"), "");
    EXPECT_NE(log[0].target.find("device_id="), std::string::npos);
    EXPECT_TRUE(
        logger->Contains("info: CheckForUpdate request started product_id=prod, version=1.2.0, "
                         "device_id_present=false"));
    // The same failure refuses the install report and the device id.
    const auto report = Service().ReportInstall();
    EXPECT_EQ(report.error.code, 11);
    EXPECT_EQ(Service().GetDeviceId().error.message, "identity broken");
    EXPECT_EQ(Service().GetLastError(), "identity broken");
    EXPECT_EQ(logger->Last(), "warning: GetDeviceId failed: identity broken");
    // The refused report never sent an install request to the server.
    EXPECT_EQ(server.CountFor(FakeUpdateServer::kInstallPath), 0u);
}

TEST_F(SupportServiceTest, FailuresAndLastError) {
    ASSERT_TRUE(Service().Init(Config()).ok());
    // A queued 500 answer fails the check with code 7, and that message also becomes the last
    // error and a warning line.
    server.QueueFault(FakeUpdateServer::kCheckPath, dptest::Reply::Json("{}", 500));
    auto check = Service().CheckForUpdate();
    EXPECT_EQ(check.error.code, 7);
    EXPECT_EQ(check.error.message, "HTTP status is not successful: 500");
    EXPECT_FALSE(check.value.update_available);
    EXPECT_EQ(Service().GetLastError(), "HTTP status is not successful: 500");
    EXPECT_EQ(logger->Last(), "warning: CheckForUpdate failed: HTTP status is not successful: 500");

    // A refusal travels in the record and becomes the last error.
    server.SetCheckAnswer(R"({"code":403,"msg":"product retired"})");
    check = Service().CheckForUpdate();
    EXPECT_TRUE(check.ok());
    EXPECT_EQ(Service().GetLastError(), "product retired");

    // ReportInstall leaves the last error alone; GetDeviceId empties it.
    server.SetInstallAnswer(R"({"code":403,"allowed":false})");
    const auto report = Service().ReportInstall();
    EXPECT_TRUE(report.ok());
    EXPECT_FALSE(report.value.success);
    EXPECT_EQ(Service().GetLastError(), "product retired");
    const auto id = Service().GetDeviceId();
    EXPECT_TRUE(id.ok());
    // The default provider's id begins with "win-".
    EXPECT_EQ(id.value.rfind("win-", 0), 0u);
    EXPECT_EQ(Service().GetLastError(), "");

    // Prepare and launch record their failures and clear them on success.
    helmkit::UpdateInfo info;
    // An empty UpdateInfo is refused with code 1 before any download is tried.
    EXPECT_EQ(Service().PrepareUpdate(info).error.code, 1);
    EXPECT_EQ(Service().GetLastError(), "UpdateInfo.download_url must not be empty");
    info.download_url = "mock://package";
    info.sha256 = helmkit::MockPackageSha256();
    const auto prepared = Service().PrepareUpdate(info);
    ASSERT_TRUE(prepared.ok());
    EXPECT_EQ(Service().GetLastError(), "");
    EXPECT_EQ(Service().LaunchPreparedUpdate(prepared.value, "mock://launch-fail").code, 2);
    EXPECT_EQ(Service().GetLastError(), "Mock updater launch failed");
    EXPECT_TRUE(Service().LaunchPreparedUpdate(prepared.value, "mock://launch-ok").ok());
    EXPECT_EQ(Service().GetLastError(), "");

    // A refused Init leaves the last error; a successful one empties it.
    EXPECT_EQ(Service().PrepareUpdate({}).error.code, 1);
    EXPECT_EQ(Service().Init(SDKConfig{}).code, 1);
    EXPECT_EQ(Service().GetLastError(), "UpdateInfo.download_url must not be empty");
    ASSERT_TRUE(Service().Init(Config()).ok());
    EXPECT_EQ(Service().GetLastError(), "");

    // Without a network client the check completes without an update and says why.
    registry->network_client.reset();
    check = Service().CheckForUpdate();
    // Code 0 with last_error filled means the check itself succeeds; ReportInstall instead fails
    // with the same text.
    EXPECT_EQ(check.error.code, 0);
    EXPECT_FALSE(check.value.update_available);
    EXPECT_EQ(check.value.last_error, "Network client is not configured");
    EXPECT_EQ(Service().GetLastError(), "Network client is not configured");
    EXPECT_EQ(Service().ReportInstall().error.message, "Network client is not configured");
}

TEST_F(SupportServiceTest, EmptyDeviceIdSendsNoReport) {
    // A provider that succeeds with an empty id makes ReportInstall refuse with code 2 before any
    // request is made.
    registry->device_id_provider = std::make_shared<FailingDeviceId>("", false);
    ASSERT_TRUE(Service().Init(Config()).ok());
    const auto r = Service().ReportInstall();
    EXPECT_EQ(r.error.code, 2);
    EXPECT_EQ(r.error.message, "Device id provider is not configured");
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(SupportServiceTest, NotInitialized) {
    // Every call is refused with code 2 before Init; none of them logs a line or sends a request.
    for (const auto& e :
         {Service().GetDeviceId().error, Service().CheckForUpdate().error, Service().ReportInstall().error,
          Service().PrepareUpdate({}).error, Service().LaunchPreparedUpdate({}, "x")}) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.message, "Helmkit is not initialized");
    }
    EXPECT_TRUE(logger->Lines().empty());
    EXPECT_TRUE(server.Requests().empty());
}
