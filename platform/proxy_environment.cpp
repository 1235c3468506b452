/*
 * Reads proxy variables from the environment, treating a variable set to the empty string as
 * unset.
 */
#include "platform/proxy_environment.h"

#include <cstdlib>

namespace platform {

std::vector<std::pair<std::string, std::string>> ProxyEnvironmentValues() {
    static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                             "http_proxy",  "ALL_PROXY",   "all_proxy"};
    std::vector<std::pair<std::string, std::string>> values;
    // Each variable found is kept, in the listed order, so callers can apply the precedence.
    for (const char* name : kNames) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            values.emplace_back(name, value);
    }
    return values;
}

std::string NoProxyEnvironmentValue() {
    // The first set, non-empty name wins, upper case before lower.
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

}  // namespace platform
