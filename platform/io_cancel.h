#pragma once

// Breaking off a thread's blocked read (the stand-in for CancelSynchronousIo): a reading thread owns a
// slot; another thread marks the slot and sends the reader a real-time signal whose handler is
// installed without SA_RESTART, so the blocked call returns EINTR. Reads through ReadRetry and
// PreadRetry then give up instead of retrying. A read in uninterruptible kernel sleep cannot be broken.
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace platform {

struct IoCancelSlot {
    pthread_t thread{};
    std::atomic<bool> cancelRequested{false};
};

// Installs the signal handler once per process; false when it cannot be installed.
bool EnsureIoCancelSignal();

// Binds the slot to the calling thread (and makes it the thread's current slot) until the guard ends.
class IoCancelScope {
public:
    explicit IoCancelScope(IoCancelSlot& slot);
    ~IoCancelScope();
    IoCancelScope(const IoCancelScope&) = delete;
    IoCancelScope& operator=(const IoCancelScope&) = delete;

private:
    IoCancelSlot* previous_;
};

// The calling thread's slot, or null.
IoCancelSlot* CurrentIoCancelSlot();
// True when the calling thread's slot has been marked.
bool CurrentThreadIoCancelled();

// Marks the slot and signals its thread; true when the signal was sent. The caller keeps the slot's
// thread alive for the duration of the call (for example by holding the lock it unregisters under).
bool InterruptThreadIo(IoCancelSlot& slot);

// read()/pread() that retry on EINTR unless the calling thread's slot is marked; a marked read returns
// -1 with errno ECANCELED. Short reads are returned as they are.
ssize_t ReadRetry(int fd, void* buffer, std::size_t size);
ssize_t PreadRetry(int fd, void* buffer, std::size_t size, off_t offset);

}  // namespace platform
