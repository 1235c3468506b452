// ConnectFakeAccount for tests linked with the engine library (only its exported services).
#include <memory>
#include <stdexcept>

#include "deruravad/dpui_cloud_services.h"
#include "scoped_fake_cloud.h"

namespace dptest {

// When ConnectAccount returns false, the record stays default-constructed, with an empty
// account_id, so WithFollowingBrowser throws. On success, only the five listed fields are copied.
DP::CloudAccountRecord ScopedFakeCloud::ConnectFakeAccount(const std::string& provider) {
    return WithFollowingBrowser([&](std::string* error) {
        DP::DpuiCloudConnectService service;
        DP::DpuiCloudConnectedAccount connected;
        DP::CloudAccountRecord account;
        if (service.ConnectAccount(provider, false, &connected, error)) {
            account.provider = connected.provider;
            account.account_id = connected.account_id;
            account.display_name = connected.display_name;
            account.email = connected.email;
            account.status = connected.status;
        }
        return account;
    }, provider);
}

}  // namespace dptest
