#pragma once

// A new file that takes its name only once it is complete. It is made without a name in its folder
// (O_TMPFILE); where the file system has no such files, under a fresh hidden name created exclusively.
// No existing entry is followed, opened or replaced while the file is written, and a process that dies
// meanwhile leaves nothing of an unnamed file. Calls answer 0 or an errno value.
#include <string>

#include "platform/unique_fd.h"

namespace platform {

class PendingFile {
public:
    PendingFile() = default;
    // Removes the file unless it was published.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Makes the file in folder ("" is the current folder), writable, with mode 0666 under the umask. A
    // named file is called ".<stem>.<random>.partial". `unnamed` false makes a named file at once (tests).
    int Create(const std::string& folder, const std::string& stem, bool unnamed = true);
    int fd() const { return fd_.get(); }
    // Gives the file the name target: a new entry when nothing has that name, else a rename over the
    // entry there (a link is replaced, never followed). The file is closed afterwards.
    int Publish(const std::string& target);

private:
    int CreateNamed();
    // Calls make with fresh hidden names until one is free; keeps the name that make took.
    template <typename Make>
    int TakeHiddenName(Make make);
    void Discard();

    UniqueFd fd_;
    std::string folder_;
    std::string stem_;
    // The hidden name while the file has one.
    std::string name_;
};

}  // namespace platform
