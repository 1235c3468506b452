#pragma once

// The system clock in whole Unix seconds.
#include "helmkit/services.h"

namespace helmkit {

class SystemTimeProvider : public ITimeProvider {
public:
    std::int64_t Now() override;
};

}  // namespace helmkit
