#pragma once

// Pieces shared by the file hasher's files: opening and reading the listed files, the byte comparison of
// files that share a hash, and the grouping of files by hash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common_unit.h"
#include "core/scanned_file.h"
#include "core/scans_progress.h"
#include "platform/unique_fd.h"

namespace DP::hash_detail {

using FileDescriptor = platform::UniqueFd;

// Opens a regular file for reading and takes its size; false (and `out` closed) for anything else, with
// the system error in `error` when given (EINVAL for something that is not a regular file).
bool OpenRegularFile(const std::string& pathUtf8, CommonUnit::StorageProfile profile, FileDescriptor& out,
                     std::uint64_t& size, int* error = nullptr);
// As above, relative to the folder the calling thread opened last when it holds a FolderReuse.
bool OpenRegularFile(const ScannedFile& file, CommonUnit::StorageProfile profile, FileDescriptor& out,
                     std::uint64_t& size, int* error = nullptr);

// Opens a listed file for reading as OpenRegularFile does, without asking for its kind and size: for a
// reader that takes one byte beyond the listed size, so that anything but a file of the listed size (a
// folder, a device, a FIFO, a file that grew or shrank) shows as a failed or wrong-sized read.
void OpenListedFile(const ScannedFile& file, CommonUnit::StorageProfile profile, FileDescriptor& out);

// Lets the calling thread keep its last folder open until it leaves the scope.
class FolderReuse {
public:
    FolderReuse();
    ~FolderReuse();
    FolderReuse(const FolderReuse&) = delete;
    FolderReuse& operator=(const FolderReuse&) = delete;
};

// Reads up to `size` bytes at `offset`, following short reads; the number read, or -1 on failure.
std::int64_t ReadAt(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset);

// A reading buffer of at least `size` bytes kept by the calling thread; its bytes are not cleared.
unsigned char* ScratchBuffer(std::size_t size);

// A listed file that could not be opened or read: its index and the system error.
struct ReadFailure {
    std::size_t index = 0;
    int error = 0;
};

// True for an error that says the file cannot be read, not that the run stopped the read.
bool IsReadError(int error);

// Sorts the members of one hash group into byte-identical classes: each member is compared with the
// first member of each class found so far; a member that cannot be read gets a class of its own, and a
// class whose first member cannot be read takes no more members. Members that could not be opened or read
// are added to `unreadable`.
void ClassifyByContent(std::vector<ScannedFile>& files, const std::vector<std::size_t>& members,
                       CommonUnit::StorageProfile profile, const ScansProgress* progress,
                       std::vector<ReadFailure>& unreadable);

// The given files by candidate key and hash text (lists of two or more, each in the given order).
std::vector<std::vector<std::size_t>> FilesByHash(const std::vector<ScannedFile>& files,
                                                  const std::vector<std::size_t>& indices);

}  // namespace DP::hash_detail
