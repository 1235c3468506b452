/*
 * Lets one thread break off another thread's blocked read. A scope binds a slot to the reading
 * thread through a thread-local pointer. InterruptThreadIo marks that slot and sends a real-time
 * signal whose empty handler makes the blocked call fail with EINTR. The retrying reads check the
 * mark before each attempt, so they stop with ECANCELED instead of reading again. The handler is
 * installed once per process, on first use by either side.
 */
#include "platform/io_cancel.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

// The slot of the innermost live IoCancelScope on this thread; each scope restores the one before
// it when it ends, so scopes nest.
thread_local IoCancelSlot* t_currentSlot = nullptr;

// Offset above SIGRTMIN, which already skips the signals the C library keeps for itself.
constexpr int kIoCancelSignalOffset = 4;

int IoCancelSignalNumber() {
    return SIGRTMIN + kIoCancelSignalOffset;
}

void IoCancelHandler(int) {
    // Nothing to do: delivery alone makes the blocked call return EINTR.
}

bool InstallHandler() {
    struct sigaction action {};
    action.sa_handler = IoCancelHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read must fail with EINTR
    return ::sigaction(IoCancelSignalNumber(), &action, nullptr) == 0;
}

void UnblockIoCancelSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, IoCancelSignalNumber());
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

bool EnsureIoCancelSignal() {
    // A function-local static is initialised once even when threads race here, so the handler is
    // installed at most once and every later call answers the first result.
    static const bool installed = InstallHandler();
    return installed;
}

IoCancelScope::IoCancelScope(IoCancelSlot& slot) : previous_(t_currentSlot) {
    EnsureIoCancelSignal();
    // A thread may have inherited a mask that blocks the signal, and a blocked signal would stay
    // pending and never break the read.
    UnblockIoCancelSignal();
    slot.thread = ::pthread_self();
    t_currentSlot = &slot;
}

IoCancelScope::~IoCancelScope() {
    t_currentSlot = previous_;
}

IoCancelSlot* CurrentIoCancelSlot() {
    return t_currentSlot;
}

bool CurrentThreadIoCancelled() {
    return t_currentSlot && t_currentSlot->cancelRequested.load(std::memory_order_acquire);
}

bool InterruptThreadIo(IoCancelSlot& slot) {
    // The mark is stored before the signal is sent, and its release pairs with the acquire in
    // CurrentThreadIoCancelled, so the woken reader sees it once its read returns EINTR.
    slot.cancelRequested.store(true, std::memory_order_release);
    if (!EnsureIoCancelSignal())
        return false;
    return ::pthread_kill(slot.thread, IoCancelSignalNumber()) == 0;
}

ssize_t ReadRetry(int fd, void* buffer, std::size_t size) {
    for (;;) {
        // Checked before every attempt: a read broken by the signal comes back here with EINTR and
        // leaves as ECANCELED, while an EINTR from another signal with no mark simply reads again.
        if (CurrentThreadIoCancelled()) {
            errno = ECANCELED;
            return -1;
        }
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t PreadRetry(int fd, void* buffer, std::size_t size, off_t offset) {
    for (;;) {
        if (CurrentThreadIoCancelled()) {
            errno = ECANCELED;
            return -1;
        }
        const ssize_t n = ::pread(fd, buffer, size, offset);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

}  // namespace platform
