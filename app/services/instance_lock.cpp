#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>

namespace {

std::atomic<bool> g_primary{true};
int g_lockFd = -1;  // kept open (and locked) until the process ends

}  // namespace

bool AcquireInstanceLock(const QString& dataDir) {
    if (g_lockFd >= 0) {
        return true;
    }
    QDir().mkpath(dataDir);
    const QByteArray path = QFile::encodeName(QDir(dataDir).filePath(QStringLiteral("instance.lock")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // No lock file can be made: nothing to compete with, so do the work.
        g_primary = true;
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        g_primary = false;
        return false;
    }
    g_lockFd = fd;
    g_primary = true;
    return true;
}

bool IsPrimaryInstance() {
    return g_primary.load();
}
