#include "platform/pending_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_moves.h"

namespace platform {
namespace {

constexpr int kHiddenNameAttempts = 100;
constexpr mode_t kNewFileMode = 0666;

// ".<stem>.<16 random hex digits>.partial" in folder.
std::string HiddenNameIn(const std::string& folder, const std::string& stem) {
    return RandomNameIn(folder, "." + stem + ".", ".partial");
}

}  // namespace

PendingFile::~PendingFile() {
    Discard();
}

void PendingFile::Discard() {
    fd_.reset();
    if (!name_.empty())
        ::unlink(name_.c_str());
    name_.clear();
}

int PendingFile::Create(const std::string& folder, const std::string& stem, bool unnamed) {
    Discard();
    folder_ = folder;
    stem_ = stem;
    if (unnamed) {
        fd_.reset(
            ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
        if (fd_.valid())
            return 0;
        // Only a file system without unnamed files gets a named one.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    return CreateNamed();
}

template <typename Make>
int PendingFile::TakeHiddenName(Make make) {
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        std::string name = HiddenNameIn(folder_, stem_);
        const int error = make(name);
        if (error == 0)
            name_ = std::move(name);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

int PendingFile::CreateNamed() {
    return TakeHiddenName([this](const std::string& name) {
        // O_EXCL never follows a link at the name, O_NOFOLLOW says so twice.
        fd_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode));
        return fd_.valid() ? 0 : errno;
    });
}

int PendingFile::Publish(const std::string& target) {
    if (!fd_.valid())
        return EBADF;
    if (name_.empty()) {
        // A new link never replaces an entry: the file appears under the name whole, or not at all.
        const int error = LinkUnnamedFile(fd_.get(), target);
        if (error == 0) {
            fd_.reset();
            return 0;
        }
        if (error != EEXIST)
            return error;
        // Something has the name: the file gets a hidden one first, which a rename then moves over it.
        if (const int hidden =
                TakeHiddenName([this](const std::string& name) { return LinkUnnamedFile(fd_.get(), name); }))
            return hidden;
    }
    if (::rename(name_.c_str(), target.c_str()) != 0)
        return errno;
    name_.clear();
    fd_.reset();
    return 0;
}

}  // namespace platform
