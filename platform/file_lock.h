#pragma once

// Advisory write locks that nothing waits for and that the system drops with the process holding them
// (open-file-description locks). Every call answers 0 or an errno value; EAGAIN means held elsewhere.
#include <sys/types.h>

#include <string>

#include "platform/unique_fd.h"

namespace platform {

// An exclusive lock on one byte of a file, met through every name of the file (hard links, bind mounts,
// symbolic links). A process opens each file (by device and inode) once and keeps that descriptor for its
// whole life: closing any descriptor of a file drops the process's record locks of it, SQLite's among
// them. Locks of one descriptor never conflict, so holders within this process are kept apart here.
class FileByteLock {
public:
    FileByteLock() = default;
    ~FileByteLock() { Release(); }
    FileByteLock(const FileByteLock&) = delete;
    FileByteLock& operator=(const FileByteLock&) = delete;

    // Takes the byte at offset of the file at path without waiting: 0, EAGAIN when another holder (of
    // this process or another) has it, or the errno value of the failure (EACCES or EROFS: the file cannot
    // be opened for writing).
    int TryTake(const std::string& path, off_t offset);
    void Release();
    bool held() const { return fd_ >= 0; }

    // Whether a holder (this process included) has the byte: 0 with *held set, or the errno value when
    // the file cannot be opened or tested.
    static int Probe(const std::string& path, off_t offset, bool* held);

private:
    int fd_ = -1;  // the process's descriptor of the file, never closed
    off_t offset_ = 0;
};

// An exclusive lock on the whole of a lock file, created when missing. It belongs to this object's own
// open of the file, so that two holders conflict within one process too.
class LockFile {
public:
    // 0, EAGAIN when held, or the errno value of the failure.
    int TryTake(const std::string& path);
    // The lock file `name` in the folder open at folderFd; a symbolic link there is never followed (ELOOP).
    int TryTakeIn(int folderFd, const std::string& name);
    void Release() { fd_.reset(); }

    // 0 with *held set (a missing file is free), or the errno value when it cannot be opened or tested.
    static int Probe(const std::string& path, bool* held);

private:
    int Take(int folderFd, const char* path, int flags);

    UniqueFd fd_;
};

}  // namespace platform
