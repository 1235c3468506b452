/*
 * Points the engine's cloud endpoints, browser launcher, application data folder and cloud
 * database path at the fake for the object's lifetime, saving the prior values first. The
 * destructor puts them back in reverse order. WithFollowingBrowser installs a browser only around
 * one connect call and joins that browser before judging the result.
 */
#include "scoped_fake_cloud.h"

#include <memory>
#include <stdexcept>

#include "deruravad/app_data.h"
#include "deruravad/result_db_path.h"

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

DP::CloudAccountRecord ScopedFakeCloud::WithFollowingBrowser(
    const std::function<DP::CloudAccountRecord(std::string* error)>& connect, const std::string& provider) {
    std::unique_ptr<FakeBrowser> own;
    FakeBrowser* browser = browser_;
    if (browser == nullptr) {
        own = std::make_unique<FakeBrowser>(FakeBrowserMode::Follow);
        browser = own.get();
    }
    // The launcher is restored right after connect returns and before Join, so later code never
    // sees this browser.
    const DP::CloudBrowserLauncher before = DP::GetCloudBrowserLauncher();
    DP::SetCloudBrowserLauncher(browser->Launcher());
    std::string error;
    const DP::CloudAccountRecord account = connect(&error);
    DP::SetCloudBrowserLauncher(before);
    browser->Join();
    // An account with an empty id counts as a failure even when no error text was set.
    if (!error.empty() || account.account_id.empty())
        throw std::runtime_error("ConnectFakeAccount(" + provider + ") failed: " + error);
    return account;
}

}  // namespace dptest
