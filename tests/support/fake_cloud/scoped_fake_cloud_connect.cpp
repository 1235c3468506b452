// ConnectFakeAccount for tests linked with the engine's modules.
#include <memory>
#include <stdexcept>

#include "cloud/cloud_accounts.h"
#include "scoped_fake_cloud.h"

namespace dptest {

DP::CloudAccountRecord ScopedFakeCloud::ConnectFakeAccount(const std::string& provider) {
    return WithFollowingBrowser([&](std::string* error) {
        DP::CloudAccountRecord account;
        DP::ConnectCloudAccount(provider, false, nullptr, &account, error);
        return account;
    }, provider);
}

}  // namespace dptest
