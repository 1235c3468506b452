#pragma once

// Points the engine's cloud settings at a fake server for the scope: endpoints, the browser launcher, a
// temporary application data folder and a cloud database in it; restores them afterwards.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/cloud_store_records.h"
#include "deruravad/cloud_endpoints.h"
#include "fake_browser.h"
#include "fake_cloud_server.h"
#include "test_support.h"

namespace dptest {

class ScopedFakeCloud {
public:
    explicit ScopedFakeCloud(FakeCloudServer& server, FakeBrowser* browser = nullptr);
    ~ScopedFakeCloud();
    ScopedFakeCloud(const ScopedFakeCloud&) = delete;
    ScopedFakeCloud& operator=(const ScopedFakeCloud&) = delete;

    const std::filesystem::path& AppDataDir() const { return appData_.path(); }
    // The cloud database the engine uses for the scope ("local.db" in the application data folder).
    std::filesystem::path CloudDbPath() const { return appData_.path() / "local.db"; }

    // Connects an account of the provider through a real browser sign-in against the fake (the scope's
    // browser, or one of its own that follows the redirect). A test that connects "googledrive" binds
    // 127.0.0.1:53682 and needs the ctest RESOURCE_LOCK oauth_port_53682.
    DP::CloudAccountRecord ConnectFakeAccount(const std::string& provider);

private:
    // Runs connect with the scope's browser (or one of its own that follows the redirect); throws when it
    // fails.
    DP::CloudAccountRecord WithFollowingBrowser(
        const std::function<DP::CloudAccountRecord(std::string* error)>& connect, const std::string& provider);

    FakeBrowser* browser_;
    DP::CloudEndpoints saved_;
    DP::CloudBrowserLauncher savedLauncher_;
    std::string savedDbPath_;
    TempDir appData_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace dptest
