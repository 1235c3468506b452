/* Preloaded (LD_PRELOAD) into a program that a test starts, to stand in a file system without room for some
 * files: every write to a file whose path ends with $DP_NO_ROOM_SUFFIX fails with ENOSPC. Writes to any
 * other file go straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* True when DP_NO_ROOM_SUFFIX is set and non-empty and the descriptor's path, read from its
   /proc/self/fd link, ends with that suffix. */
static int HasNoRoom(int fd) {
    const char* suffix = getenv("DP_NO_ROOM_SUFFIX");
    if (!suffix || !*suffix)
        return 0;
    /* readlink may fail and set errno; restoring it keeps the wrapped call's errno as the real
       call left it. */
    const int saved = errno;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    /* readlink writes no terminator, so one byte is kept free for the one added below. */
    const ssize_t length = readlink(link, path, sizeof(path) - 1);
    errno = saved;
    if (length <= 0)
        return 0;
    path[length] = '\0';
    const size_t suffixLength = strlen(suffix);
    /* For path "/tmp/out/data.db" (16 bytes) and suffix ".db" (3), the comparison starts at offset
       13. */
    return (size_t)length >= suffixLength && strcmp(path + length - suffixLength, suffix) == 0;
}

/* Looks up the next definition of the function after this library on each call, typed like the
   wrapped function. */
#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
/* A matching descriptor fails with -1 and ENOSPC before any byte is written; others get the real
   call's result unchanged. */
#define NO_ROOM_OR(fd, call) \
    do {                     \
        if (HasNoRoom(fd)) { \
            errno = ENOSPC;  \
            return -1;       \
        }                    \
        return call;         \
    } while (0)

ssize_t write(int fd, const void* buffer, size_t count) {
    NO_ROOM_OR(fd, REAL(write)(fd, buffer, count));
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    NO_ROOM_OR(fd, REAL(pwrite)(fd, buffer, count, offset));
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    NO_ROOM_OR(fd, REAL(pwrite64)(fd, buffer, count, offset));
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    NO_ROOM_OR(fd, REAL(writev)(fd, vector, count));
}

/* Only the destination descriptor is checked, so copying out of a matching file still works. */
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                        unsigned int flags) {
    NO_ROOM_OR(out, REAL(copy_file_range)(in, inOffset, out, outOffset, length, flags));
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
    NO_ROOM_OR(out, REAL(sendfile)(out, in, offset, count));
}

ssize_t sendfile64(int out, int in, off64_t* offset, size_t count) {
    NO_ROOM_OR(out, REAL(sendfile64)(out, in, offset, count));
}
