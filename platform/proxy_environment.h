#pragma once

// Proxy settings of the process environment.
#include <string>
#include <utility>
#include <vector>

namespace platform {

// (name, value) of every set, non-empty proxy variable in the order of precedence:
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy, ALL_PROXY, all_proxy.
std::vector<std::pair<std::string, std::string>> ProxyEnvironmentValues();

// The hosts that bypass the proxy: NO_PROXY, else no_proxy; empty when neither is set.
std::string NoProxyEnvironmentValue();

}  // namespace platform
