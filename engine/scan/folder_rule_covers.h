#pragma once

#include <string_view>

namespace DP {

// True when `rule` names `folder` itself or one of its ancestors, on whole path segments, byte for byte.
// A trailing separator of the rule does not count; an empty rule covers nothing.
inline bool FolderRuleCovers(std::string_view rule, std::string_view folder) {
    while (rule.size() > 1 && rule.back() == '/')
        rule.remove_suffix(1);
    if (rule.empty() || rule.size() > folder.size() || folder.compare(0, rule.size(), rule) != 0)
        return false;
    return rule.size() == folder.size() || rule.back() == '/' || folder[rule.size()] == '/';
}

}  // namespace DP
