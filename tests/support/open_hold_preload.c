/* Preloaded (LD_PRELOAD) into a program that a test starts, to hold it at the first open of one file: the
 * first open of a path that ends with $DP_HOLD_OPEN_SUFFIX writes the process id (a pid_t) to the descriptor
 * $DP_HOLD_REACHED_FD, waits until the descriptor $DP_HOLD_RELEASE_FD gives a byte or its end, and only then
 * opens the path as asked. Every other open goes straight through. open_hold.h is the test's side. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

static atomic_flag g_held = ATOMIC_FLAG_INIT;

static int FdFromEnvironment(const char* name) {
    const char* value = getenv(name);
    return value && *value ? atoi(value) : -1;
}

static void HoldIfAsked(const char* path) {
    const char* suffix = getenv("DP_HOLD_OPEN_SUFFIX");
    if (!path || !suffix || !*suffix)
        return;
    const size_t length = strlen(path);
    const size_t suffixLength = strlen(suffix);
    if (length < suffixLength || strcmp(path + length - suffixLength, suffix) != 0)
        return;
    if (atomic_flag_test_and_set(&g_held))
        return;
    const int reached = FdFromEnvironment("DP_HOLD_REACHED_FD");
    const int release = FdFromEnvironment("DP_HOLD_RELEASE_FD");
    const int saved = errno;
    const pid_t self = getpid();
    while (write(reached, &self, sizeof(self)) < 0 && errno == EINTR) {
    }
    close(reached);
    char byte = 0;
    while (read(release, &byte, 1) < 0 && errno == EINTR) {
    }
    close(release);
    errno = saved;
}

static int NeedsMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

static mode_t ModeArgument(int flags, va_list arguments) {
    return NeedsMode(flags) ? va_arg(arguments, mode_t) : 0;
}

static int ForwardOpen(const char* name, const char* path, int flags, mode_t mode) {
    HoldIfAsked(path);
    const OpenFunction real = (OpenFunction)dlsym(RTLD_NEXT, name);
    return real(path, flags, mode);
}

static int ForwardOpenAt(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    HoldIfAsked(path);
    const OpenAtFunction real = (OpenAtFunction)dlsym(RTLD_NEXT, name);
    return real(dirfd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return ForwardOpen("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return ForwardOpen("open64", path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return ForwardOpenAt("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return ForwardOpenAt("openat64", dirfd, path, flags, mode);
}

/* The checked forms that code built with _FORTIFY_SOURCE calls. */
int __open_2(const char* path, int flags) {
    return ForwardOpen("open", path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return ForwardOpen("open64", path, flags, 0);
}
