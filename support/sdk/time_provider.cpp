/*
 * Reads the system clock as whole seconds since the Unix epoch, truncated by duration_cast.
 */
#include "time_provider.h"

#include <chrono>

namespace helmkit {

std::int64_t SystemTimeProvider::Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace helmkit
