#include "scoped_fake_cloud.h"

#include <memory>
#include <stdexcept>

#include "cloud/cloud_accounts.h"
#include "core/cloud_database_manager.h"
#include "core/dp_log_manager.h"

namespace dptest {

ScopedFakeCloud::ScopedFakeCloud(FakeCloudServer& server, FakeBrowser* browser)
    : browser_(browser),
      saved_(DP::GetCloudEndpoints()),
      savedLauncher_(DP::GetCloudBrowserLauncher()),
      savedDbPath_(DP::GetCloudDbPathUtf8()) {
    DP::SetCloudEndpoints(server.Endpoints());
    if (browser)
        DP::SetCloudBrowserLauncher(browser->Launcher());
    env_ = std::make_unique<ScopedEnv>("LOCALAPPDATA", appData_.path().c_str());
    DP::SetAppDataDirOverride(appData_.path());
    DP::SetCloudDbPathUtf8(CloudDbPath().string());
}

ScopedFakeCloud::~ScopedFakeCloud() {
    DP::SetCloudDbPathUtf8(savedDbPath_);
    DP::ClearAppDataDirOverride();
    DP::SetCloudBrowserLauncher(savedLauncher_);
    DP::SetCloudEndpoints(saved_);
}

DP::CloudAccountRecord ScopedFakeCloud::ConnectFakeAccount(const std::string& provider) {
    std::unique_ptr<FakeBrowser> own;
    FakeBrowser* browser = browser_;
    if (browser == nullptr) {
        own = std::make_unique<FakeBrowser>(FakeBrowserMode::Follow);
        browser = own.get();
    }
    const DP::CloudBrowserLauncher before = DP::GetCloudBrowserLauncher();
    DP::SetCloudBrowserLauncher(browser->Launcher());
    DP::CloudAccountRecord account;
    std::string error;
    const bool ok = DP::ConnectCloudAccount(provider, false, nullptr, &account, &error);
    DP::SetCloudBrowserLauncher(before);
    browser->Join();
    if (!ok)
        throw std::runtime_error("ConnectFakeAccount(" + provider + ") failed: " + error);
    return account;
}

}  // namespace dptest
