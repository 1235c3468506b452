#pragma once

// Dotted version comparison: 1.10 is newer than 1.9, 1.2 equals 1.2.0.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "helmkit/services.h"

namespace helmkit {

class DefaultUpdatePolicy : public IUpdatePolicy {
public:
    bool IsNewerVersion(const std::string& current, const std::string& candidate) override;
};

// Parts of a version text; empty when the text is not dot-separated decimal parts that each fit a
// signed 32-bit integer.
std::vector<std::int32_t> ParseVersionParts(std::string_view text);

}  // namespace helmkit
