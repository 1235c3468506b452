#pragma once

// Thread stack reservations. Linux threads get their whole stack at creation and a stack overflow is a
// signal, not a recoverable exception, so there is nothing to reserve.

namespace platform {

// Stand-in for the per-thread stack guarantee request: does nothing and succeeds.
bool SetThreadStackGuarantee(unsigned long* stackSizeInBytes);

}  // namespace platform
