/*
 * Tests the SupportManager and Helmkit facades and SdkFactory against a FakeUpdateServer. The
 * tests cover the error results before and after Init, the rejection of a bad config, a second
 * Init replacing the first facade, and how a caller's ServiceRegistry is filled with defaults and
 * emptied again. They also cover moved-from objects and the release of every shared service once
 * the owner leaves scope. The FacadeTest fixture gives each test its own temporary directory and
 * fake server, and Config and SdkConfig build a configuration that points at both.
 */
#include "helmkit/helmkit.h"

#include <gtest/gtest.h>

#include "device_identity.h"
#include "fake_update_server.h"
#include "network_client.h"
#include "recording_logger.h"
#include "support_service.h"
#include "test_support.h"
#include "time_provider.h"

using dptest::FakeUpdateServer;
using dptest::RecordingLogger;
using helmkit::Helmkit;
using helmkit::SdkFactory;
using helmkit::ServiceRegistry;
using helmkit::SupportManager;
using helmkit::SupportManagerConfig;

namespace {

class FacadeTest : public ::testing::Test {
protected:
    // Clears the process-wide default device id file path after each test, so no test starts with
    // a path left over from another.
    void TearDown() override { helmkit::SetDefaultDeviceIdFilePath(""); }

    // A valid configuration: the cache and device id file live under this test's temp directory
    // and requests go to the fake server. The logger and services stay unset so the code under
    // test picks them.
    SupportManagerConfig Config() const {
        SupportManagerConfig c;
        c.product_id = "prod";
        c.version = "1.0";
        c.cache_dir = (dir / "cache").string();
        c.server_base_url = server.BaseUrl();
        c.device_id_file = (dir / "id.dat").string();
        return c;
    }
    // Built from Config so both facades see the same values; the brace list is positional, so its
    // order has to match SDKConfig's fields.
    helmkit::SDKConfig SdkConfig() const {
        const auto m = Config();
        return {m.product_id,     m.version, m.cache_dir, m.server_base_url,
                m.device_id_file, m.logger,  m.services};
    }

    // Declared before server, so the server is destroyed first and the directory last.
    dptest::TempDir dir;
    FakeUpdateServer server;
};

}  // namespace

TEST_F(FacadeTest, ManagerBeforeAndAfterInit) {
    SupportManager manager;
    // Each of the three calls must fail the same way, with code 2 and the not-initialized message.
    const auto not_initialized = [&] {
        for (const auto& e : {manager.GetDeviceId().error, manager.ReportInstall().error,
                              manager.CheckForUpdateLinkOnly().error}) {
            EXPECT_EQ(e.code, 2);
            EXPECT_EQ(e.message, "SupportManager is not initialized");
        }
    };
    not_initialized();
    auto bad = Config();
    bad.product_id.clear();
    // An empty product_id fails with code 1 and leaves the manager uninitialized; the empty
    // request log shows the failed Init sent nothing.
    const auto e = manager.Init(bad);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.message, "SDKConfig.product_id must not be empty");
    not_initialized();
    EXPECT_TRUE(server.Requests().empty());

    ASSERT_TRUE(manager.Init(Config()).ok());
    EXPECT_TRUE(manager.CheckForUpdateLinkOnly().ok());
    EXPECT_FALSE(manager.Init(bad).ok());
    not_initialized();
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(FacadeTest, SecondInitReleasesTheFirstFacade) {
    SupportManager manager;
    auto first_logger = std::make_shared<RecordingLogger>();
    std::weak_ptr<RecordingLogger> watch = first_logger;
    auto config = Config();
    config.logger = first_logger;
    ASSERT_TRUE(manager.Init(config).ok());
    first_logger.reset();
    EXPECT_FALSE(watch.expired());
    config.logger = std::make_shared<RecordingLogger>();
    ASSERT_TRUE(manager.Init(config).ok());
    EXPECT_TRUE(watch.expired());
}

TEST_F(FacadeTest, LoggerGivesAFreshRegistry) {
    Helmkit facade;
    ASSERT_TRUE(facade.Init(SdkConfig()).ok());
    auto config = SdkConfig();
    auto logger = std::make_shared<RecordingLogger>();
    config.logger = logger;
    ASSERT_TRUE(facade.Init(config).ok());
    // The second Init's first log line lands in the new logger, so that Init did not reuse the
    // registry the first one had already filled with a default logger.
    EXPECT_EQ(logger->Lines().front(), "info: Init requested for product_id=prod, version=1.0");
}

TEST_F(FacadeTest, CallersRegistryKeepsItsEntriesAndGetsDefaults) {
    auto registry = std::make_shared<ServiceRegistry>();
    auto client = std::make_shared<helmkit::DefaultNetworkClient>("mock://");
    registry->network_client = client;
    {
        Helmkit facade;
        auto config = SdkConfig();
        config.services = registry;
        // A path distinct from the fixture's lets the test see that the preset client received the
        // configured address.
        config.server_base_url = server.BaseUrl() + "/elsewhere";
        ASSERT_TRUE(facade.Init(config).ok());
        // The caller's own network client is kept; only the empty slots get a NullLogger, a
        // SystemTimeProvider and a DefaultSupportService.
        EXPECT_EQ(registry->network_client, client);
        EXPECT_NE(dynamic_cast<helmkit::NullLogger*>(registry->logger.get()), nullptr);
        EXPECT_NE(dynamic_cast<helmkit::SystemTimeProvider*>(registry->time_provider.get()), nullptr);
        EXPECT_NE(dynamic_cast<helmkit::DefaultSupportService*>(registry->support_service.get()), nullptr);
        // The default client in the caller's registry got the configured address.
        EXPECT_EQ(client->server_base_url(), server.BaseUrl() + "/elsewhere");
        // FillDefaultServices on a full registry changes nothing.
        const ServiceRegistry before = *registry;
        SdkFactory::FillDefaultServices(registry);
        EXPECT_EQ(registry->logger, before.logger);
        EXPECT_EQ(registry->support_service, before.support_service);
        EXPECT_EQ(registry->update_package_service, before.update_package_service);
    }
    // The facade took its defaults back; the caller's own client stays.
    EXPECT_EQ(registry->network_client, client);
    EXPECT_EQ(registry->support_service, nullptr);
    EXPECT_EQ(registry->logger, nullptr);
}

TEST_F(FacadeTest, MovedFromFacadeAndFactoryService) {
    Helmkit a;
    Helmkit b(std::move(a));
    // A moved-from Helmkit reports the unavailable-service error, while the target of the move has
    // no error; move assignment below behaves the same.
    EXPECT_EQ(a.GetLastError(), "Support service unavailable");
    EXPECT_EQ(b.GetLastError(), "");
    Helmkit c;
    c = std::move(b);
    EXPECT_EQ(b.GetLastError(), "Support service unavailable");

    std::weak_ptr<helmkit::ISupportService> watch;
    {
        auto service = SdkFactory::CreateSupportService();
        watch = service;
        // A service made by the factory can be used alone: it refuses calls before Init, sends one
        // install report after Init, and is freed when its last owner leaves scope.
        EXPECT_EQ(service->GetDeviceId().error.message, "Helmkit is not initialized");
        ASSERT_TRUE(service->Init(SdkConfig()).ok());
        EXPECT_TRUE(service->ReportInstall().ok());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(server.CountFor(FakeUpdateServer::kInstallPath), 1u);

    std::weak_ptr<ServiceRegistry> registry_watch;
    std::weak_ptr<helmkit::ISupportService> service_watch;
    {
        auto registry = SdkFactory::CreateDefaultServices();
        registry_watch = registry;
        service_watch = registry->support_service;
    }
    // Both weak pointers expire, so the registry and its support service do not keep each other
    // alive.
    EXPECT_TRUE(registry_watch.expired());
    EXPECT_TRUE(service_watch.expired());
}

TEST_F(FacadeTest, WholeRoadReleasesEverything) {
    // A code of 400 with a version makes the check report an update as available.
    server.SetCheckAnswer(R"({"code":400,"version":"2.0","download_url":"https://d.example/p.exe"})");
    std::weak_ptr<ServiceRegistry> registry_watch;
    std::vector<std::weak_ptr<void>> services;
    std::weak_ptr<RecordingLogger> logger_watch;
    {
        SupportManager manager;
        auto config = Config();
        auto registry = std::make_shared<ServiceRegistry>();
        auto logger = std::make_shared<RecordingLogger>();
        config.services = registry;
        config.logger = logger;
        ASSERT_TRUE(manager.Init(config).ok());
        registry_watch = registry;
        logger_watch = logger;
        services = {registry->time_provider,          registry->file_system,    registry->crypto,
                    registry->device_id_provider,     registry->network_client, registry->update_policy,
                    registry->update_package_service, registry->support_service};
        // The test drops its own references here, so during the calls below the manager is the
        // only owner of the registry, logger and services.
        config = {};
        registry.reset();
        logger.reset();

        const auto id = manager.GetDeviceId();
        ASSERT_TRUE(id.ok());
        EXPECT_TRUE(manager.ReportInstall().ok());
        const auto update = manager.CheckForUpdateLinkOnly();
        ASSERT_TRUE(update.ok());
        EXPECT_TRUE(update.value.update_available);
        const auto log = server.Requests();
        // The install report comes first and the update check second; both carry the device id the
        // manager returned.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].Param("device_id"), id.value);
        EXPECT_EQ(log[1].Param("device_id"), id.value);
    }
    // With the manager gone, nothing the test handed in or got back is still alive.
    EXPECT_TRUE(registry_watch.expired());
    EXPECT_TRUE(logger_watch.expired());
    for (const auto& s : services)
        EXPECT_TRUE(s.expired());
}
