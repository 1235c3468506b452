// Byte-for-byte comparison of files that share a hash.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scan/file_hasher.h"
#include "scan/file_hasher_detail.h"

namespace DP {
namespace hash_detail {
namespace {

// A group's first file is held in memory up to one chunk; larger files are compared chunk by chunk, so that
// no worker holds more than a few chunks (large blocks freed by a worker stay with its arena).
constexpr std::size_t kConfirmChunkBytes = 256 * 1024;
constexpr std::uint64_t kConfirmInMemoryBytes = kConfirmChunkBytes;

// A file's content read into memory; the buffer is not cleared before the read fills it.
struct FileBytes {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

// The whole content of a file of `size` bytes, or false when it cannot be read as listed (`error` then
// holds the system error, or 0 when the file changed).
template <typename Source>
bool ReadWhole(const Source& source, std::uint64_t size, CommonUnit::StorageProfile profile, FileBytes& out,
               int& error) {
    FileDescriptor fd(-1);
    std::uint64_t actual = 0;
    error = 0;
    if (!OpenRegularFile(source, profile, fd, actual, &error) || actual != size)
        return false;
    out.size = static_cast<std::size_t>(size);
    out.bytes.reset(new unsigned char[out.size + 1]);
    // One byte more than listed: a file that gives more is not the listed file.
    const std::int64_t got = ReadAt(fd.get(), out.bytes.get(), out.size + 1, 0);
    if (got < 0)
        error = errno;
    return got == static_cast<std::int64_t>(size);
}

// How a comparison of two files ended. A file that could not be read as listed is named (first or
// second) with the system error, 0 when it changed or the run stopped the read.
struct Comparison {
    enum Outcome { Equal, Different, FirstLost, SecondLost };
    Outcome outcome = Equal;
    int error = 0;
};

Comparison Lost(Comparison::Outcome side, int error) {
    return {side, error};
}

// Compares a file with content held in memory.
template <typename Source>
Comparison CompareWithBytes(const Source& source, const FileBytes& content,
                            CommonUnit::StorageProfile profile, const ScansProgress* progress) {
    FileDescriptor fd(-1);
    std::uint64_t size = 0;
    int error = 0;
    if (!OpenRegularFile(source, profile, fd, size, &error) || size != content.size)
        return Lost(Comparison::SecondLost, error);
    const std::size_t chunkSize = std::min<std::size_t>(kConfirmChunkBytes, content.size + 1);
    unsigned char* chunk = ScratchBuffer(chunkSize);
    std::uint64_t offset = 0;
    for (;;) {
        if (IsProgressCancelled(progress))
            return Lost(Comparison::SecondLost, 0);
        const std::int64_t got = ReadAt(fd.get(), chunk, chunkSize, offset);
        if (got < 0)
            return Lost(Comparison::SecondLost, errno);
        const bool atEnd = got == 0 || static_cast<std::size_t>(got) < chunkSize;
        if (offset + static_cast<std::uint64_t>(got) > content.size)
            return Lost(Comparison::SecondLost, 0);
        if (std::memcmp(chunk, content.bytes.get() + offset, static_cast<std::size_t>(got)) != 0)
            return {Comparison::Different};
        offset += static_cast<std::uint64_t>(got);
        // A short read is the end of the file: ReadAt reads on until it is.
        if (atEnd)
            return offset == content.size ? Comparison{Comparison::Equal} : Lost(Comparison::SecondLost, 0);
    }
}

// Compares two files of `size` bytes chunk by chunk.
template <typename Source>
Comparison CompareFiles(const Source& a, const Source& b, std::uint64_t size,
                        CommonUnit::StorageProfile profile, const ScansProgress* progress) {
    FileDescriptor fa(-1);
    FileDescriptor fb(-1);
    std::uint64_t sa = 0;
    std::uint64_t sb = 0;
    int error = 0;
    if (!OpenRegularFile(a, profile, fa, sa, &error) || sa != size)
        return Lost(Comparison::FirstLost, error);
    if (!OpenRegularFile(b, profile, fb, sb, &error) || sb != size)
        return Lost(Comparison::SecondLost, error);
    unsigned char* const ca = ScratchBuffer(2 * kConfirmChunkBytes);
    unsigned char* const cb = ca + kConfirmChunkBytes;
    for (std::uint64_t offset = 0; offset <= size; offset += kConfirmChunkBytes) {
        if (IsProgressCancelled(progress))
            return Lost(Comparison::SecondLost, 0);
        const std::int64_t ga = ReadAt(fa.get(), ca, kConfirmChunkBytes, offset);
        if (ga < 0)
            return Lost(Comparison::FirstLost, errno);
        const std::int64_t gb = ReadAt(fb.get(), cb, kConfirmChunkBytes, offset);
        if (gb < 0)
            return Lost(Comparison::SecondLost, errno);
        const std::uint64_t want = std::min<std::uint64_t>(kConfirmChunkBytes, size - offset);
        if (static_cast<std::uint64_t>(ga) != want)
            return Lost(Comparison::FirstLost, 0);
        if (static_cast<std::uint64_t>(gb) != want)
            return Lost(Comparison::SecondLost, 0);
        if (std::memcmp(ca, cb, static_cast<std::size_t>(want)) != 0)
            return {Comparison::Different};
        if (want < kConfirmChunkBytes)
            break;
    }
    return {Comparison::Equal};
}

}  // namespace

// Sorts the members of one hash group into byte-identical classes: each member is compared with the
// first member of each class found so far; a member that cannot be read gets a class of its own, and a
// class whose first member cannot be read takes no more members.
void ClassifyByContent(std::vector<ScannedFile>& files, const std::vector<std::size_t>& members,
                       CommonUnit::StorageProfile profile, const ScansProgress* progress,
                       std::vector<ReadFailure>& unreadable) {
    const std::uint64_t size = files[members.front()].size;
    struct Class {
        std::size_t first;
        FileBytes bytes;  // the first member's content when it is small enough
        bool loaded = false;
        bool lost = false;  // the first member could not be read
    };
    const auto note = [&unreadable](std::size_t index, int error) {
        if (IsReadError(error))
            unreadable.push_back({index, error});
    };
    std::vector<Class> classes;
    std::uint32_t next = 0;
    for (std::size_t index : members) {
        ScannedFile& file = files[index];
        bool placed = false;
        bool lost = false;
        for (Class& c : classes) {
            if (c.lost)
                continue;
            Comparison result;
            if (size <= kConfirmInMemoryBytes) {
                if (!c.loaded) {
                    c.loaded = true;
                    int error = 0;
                    if (!ReadWhole(files[c.first], size, profile, c.bytes, error)) {
                        c.bytes = FileBytes();
                        c.lost = true;
                        note(c.first, error);
                        continue;
                    }
                }
                result = CompareWithBytes(file, c.bytes, profile, progress);
            } else {
                result = CompareFiles(files[c.first], file, size, profile, progress);
            }
            if (result.outcome == Comparison::Equal) {
                file.contentClass = files[c.first].contentClass;
                placed = true;
                break;
            }
            if (result.outcome == Comparison::FirstLost) {
                c.lost = true;
                note(c.first, result.error);
            } else if (result.outcome == Comparison::SecondLost) {
                lost = true;
                note(index, result.error);
                break;
            }
        }
        if (!placed) {
            file.contentClass = next++;
            classes.push_back({index, {}, false, lost});
        }
    }
}

}  // namespace hash_detail

using namespace hash_detail;

std::vector<std::size_t> MembersMatchingFirst(const std::vector<ScannedFile>& files,
                                              const std::vector<std::size_t>& members,
                                              CommonUnit::StorageProfile profile, std::uint64_t& byteBudget) {
    std::vector<std::size_t> same;
    if (members.empty())
        return same;
    const ScannedFile& first = files[members.front()];
    const std::uint64_t cost = first.size * members.size();
    if (cost > byteBudget)
        return same;
    byteBudget -= cost;
    FileBytes bytes;
    int error = 0;
    const bool inMemory = first.size <= kConfirmInMemoryBytes;
    if (inMemory && !ReadWhole(first.path, first.size, profile, bytes, error))
        return same;
    same.push_back(members.front());
    for (std::size_t k = 1; k < members.size(); ++k) {
        const ScannedFile& file = files[members[k]];
        const Comparison result = inMemory
                                      ? CompareWithBytes(file.path, bytes, profile, nullptr)
                                      : CompareFiles(first.path, file.path, first.size, profile, nullptr);
        if (result.outcome == Comparison::Equal)
            same.push_back(members[k]);
    }
    return same;
}

}  // namespace DP
