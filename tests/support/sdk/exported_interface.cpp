// Links only the shared library and its public headers: the entry object works through the
// exported interface alone.
#include <gtest/gtest.h>

#include "fake_update_server.h"
#include "helmkit/helmkit.h"
#include "test_support.h"

namespace {

class Lines : public helmkit::ILogger {
public:
    void LogDebug(const std::string&) override {}
    void LogInfo(const std::string& m) override { lines.push_back(m); }
    void LogWarning(const std::string& m) override { lines.push_back(m); }
    void LogError(const std::string& m) override { lines.push_back(m); }
    std::vector<std::string> lines;
};

}  // namespace

TEST(ExportedInterface, SupportManagerRoad) {
    dptest::TempDir dir;
    dptest::FakeUpdateServer server;
    server.SetCheckAnswer(R"({"version":"3.0","force_update":"1"})");
    auto logger = std::make_shared<Lines>();
    helmkit::SupportManager manager;
    helmkit::SupportManagerConfig config;
    config.product_id = "prod";
    config.version = "2.5";
    config.cache_dir = (dir / "cache").string();
    config.server_base_url = server.BaseUrl();
    config.device_id_file = (dir / "id.dat").string();
    config.logger = logger;
    ASSERT_TRUE(manager.Init(config).ok());
    const auto update = manager.CheckForUpdateLinkOnly();
    ASSERT_TRUE(update.ok()) << update.error.message;
    EXPECT_TRUE(update.value.update_available);
    EXPECT_TRUE(update.value.force_update);
    EXPECT_TRUE(manager.ReportInstall().ok());
    EXPECT_FALSE(manager.GetDeviceId().value.empty());
    EXPECT_EQ(logger->lines.back(), "GetDeviceId succeeded");
}
