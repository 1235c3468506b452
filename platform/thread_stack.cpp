/*
 * Ignores the requested stack size and always reports success.
 */
#include "platform/thread_stack.h"

namespace platform {

bool SetThreadStackGuarantee(unsigned long* /*stackSizeInBytes*/) {
    return true;
}

}  // namespace platform
