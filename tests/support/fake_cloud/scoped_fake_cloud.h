#pragma once

// Points the engine's cloud settings at a fake server for the scope: endpoints, the browser launcher and
// a temporary application data folder; restores all three afterwards.

#include <memory>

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

private:
    DP::CloudEndpoints saved_;
    DP::CloudBrowserLauncher savedLauncher_;
    TempDir appData_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace dptest
