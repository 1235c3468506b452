#include "scoped_fake_cloud.h"

#include "core/dp_log_manager.h"

namespace dptest {

ScopedFakeCloud::ScopedFakeCloud(FakeCloudServer& server, FakeBrowser* browser)
    : saved_(DP::GetCloudEndpoints()), savedLauncher_(DP::GetCloudBrowserLauncher()) {
    DP::SetCloudEndpoints(server.Endpoints());
    if (browser)
        DP::SetCloudBrowserLauncher(browser->Launcher());
    env_ = std::make_unique<ScopedEnv>("LOCALAPPDATA", appData_.path().c_str());
    DP::SetAppDataDirOverride(appData_.path());
}

ScopedFakeCloud::~ScopedFakeCloud() {
    DP::ClearAppDataDirOverride();
    DP::SetCloudBrowserLauncher(savedLauncher_);
    DP::SetCloudEndpoints(saved_);
}

}  // namespace dptest
