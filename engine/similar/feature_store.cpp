/*
 * Implements the memory-mapped feature store: one file holding a 32-byte header and fixed-width
 * float records, mapped whole with MAP_SHARED so that writes land in the file. OpenImpl opens the
 * file and takes flock without waiting, then either initialises an empty file at the initial
 * capacity or checks the existing header against the requested dimension and the file size. Append
 * copies vectors into the mapping, growing by doubling through Grow (reserve blocks, unmap,
 * remap), syncs the record pages, and only then raises count and syncs the header page. Failures
 * are recorded in lastError and win32Error through Fail, and a failed open closes everything while
 * keeping those codes.
 */
#include "similar/feature_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include <spdlog/spdlog.h>

#include "core/engine_log.h"
#include "core/log_text.h"

namespace {

// Records start right after the header, so record i begins at byte 32 + i * dim * 4.
constexpr std::uint64_t kHeaderBytes = sizeof(FeatureStoreFileHeader);
// Largest capacity × dim whose byte size (× 4, + 32) still fits in 64 bits.
constexpr std::uint64_t kMaxFloats = ((1ULL << 62) - 9);

// Callers must ensure dim is not 0; both OpenImpl and Grow check that first. Capacities are
// compared against this bound before FileBytes multiplies them. Example: dim 512 allows about
// 9.0e15 records.
std::uint64_t MaxCapacity(std::uint64_t dim) {
    return kMaxFloats / dim;
}

// Example: capacity 1024 and dim 512 give 32 + 1024 * 512 * 4 = 2,097,184 bytes.
std::uint64_t FileBytes(std::uint64_t capacity, std::uint64_t dim) {
    return kHeaderBytes + capacity * dim * sizeof(float);
}

// posix_fallocate allocates the blocks up front, so a full disk fails here instead of raising SIGBUS
// when a page of the mapping is first written.
int ReserveFile(int fd, std::uint64_t size) {
    // Sizes beyond off_t are refused with EFBIG rather than wrapping in the cast.
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return EFBIG;
    int rc;
    // Retried while a signal interrupts the call; any other nonzero result is an errno value
    // handed back to the caller.
    do {
        rc = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (rc == EINTR);
    return rc;
}

long PageSize() {
    // Computed once; the floor of 4096 also covers sysconf failing with -1.
    static const long size = std::max(::sysconf(_SC_PAGESIZE), 4096L);
    return size;
}

}  // namespace

// Unmapping and closing here releases the lock whenever the object goes away.
FeatureStore::~FeatureStore() {
    Close();
}

// Always returns false so that failure paths can return its result; sysError is an errno or
// posix_fallocate code, 0 when none applies.
bool FeatureStore::Fail(FeatureStoreError error, int sysError) {
    lastError = static_cast<std::int32_t>(error);
    win32Error = static_cast<std::uint32_t>(sysError);
    return false;
}

// The pointers are reset even when nothing was mapped, so IsOpen reads false afterwards.
void FeatureStore::ReleaseMapping() {
    if (view != nullptr)
        ::munmap(view, static_cast<std::size_t>(mappedSize));
    view = nullptr;
    data = nullptr;
    mappedSize = 0;
}

// Each step checks its own state, so a second Close does nothing further.
void FeatureStore::Close() {
    ReleaseMapping();
    if (fd_ >= 0)
        ::close(fd_);  // also drops the advisory lock
    fd_ = -1;
    writable_ = false;
}

// Maps header and records as one region, with data 32 bytes in; on failure view is left as the
// caller set it, null in both callers.
bool FeatureStore::MapWhole(std::uint64_t size) {
    const int prot = writable_ ? (PROT_READ | PROT_WRITE) : PROT_READ;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), prot, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED)
        return Fail(FeatureStoreError::MappingFailed, errno);
    view = p;
    data = reinterpret_cast<float*>(static_cast<unsigned char*>(p) + kHeaderBytes);
    mappedSize = size;
    return true;
}

namespace {

// Loops until the value is nonzero, because 0 in the upper half of magic marks a store without an
// identity.
std::uint32_t NewStoreIdentity() {
    std::random_device device;
    std::uint32_t identity = 0;
    while (identity == 0)
        identity = device();
    return identity;
}

}  // namespace

// Writable: creates the file if it is missing and takes the exclusive lock.
bool FeatureStore::Open(const std::string& utf8Path, std::uint64_t dimension) {
    return OpenImpl(utf8Path, dimension, true);
}

bool FeatureStore::OpenExisting(const std::string& utf8Path, std::uint64_t dimension) {
    return OpenImpl(utf8Path, dimension, false);
}

bool FeatureStore::OpenImpl(const std::string& utf8Path, std::uint64_t dimension, bool writable) {
    // Closing first lets one object be reopened on another path without keeping the old mapping or
    // lock.
    Close();
    path = utf8Path;
    lastError = 0;
    win32Error = 0;
    // A zero dimension is refused before any file is touched, which also keeps MaxCapacity from
    // dividing by zero.
    if (dimension == 0)
        return Fail(FeatureStoreError::BadHeader);

    // O_CLOEXEC keeps the descriptor, and with it the lock, out of executed child programs.
    const int flags = writable ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        const int err = errno;
        // A missing store is an ordinary miss for a reader; only a writer's failure is worth a line.
        if (writable || err != ENOENT)
            DP::LogError("CreateFile failed");
        return Fail(FeatureStoreError::FileIoFailed, err);
    }
    writable_ = writable;

    // The checks run in a lambda so that every failure path ends in the single cleanup below.
    const bool ok = [&] {
        // One writer at a time, and no reader while it writes; never wait for the lock.
        if (::flock(fd_, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int err = errno;
            DP::LogLine(spdlog::level::warn, "[FeatureStore] store is in use by another run path={}",
                        DP::LogSafe(path));
            return Fail(FeatureStoreError::FileIoFailed, err);
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return Fail(FeatureStoreError::FileIoFailed, errno);
        if (!S_ISREG(st.st_mode))
            return Fail(FeatureStoreError::FileIoFailed, EISDIR);
        const auto size = static_cast<std::uint64_t>(st.st_size);

        // An empty file, whether just created by O_CREAT or found empty, becomes a new store only
        // for a writer.
        if (size == 0) {
            if (!writable)
                return Fail(FeatureStoreError::FileTooSmall);
            if (MaxCapacity(dimension) < kFeatureStoreInitialCapacity)
                return Fail(FeatureStoreError::SizeOverflow);
            const std::uint64_t bytes = FileBytes(kFeatureStoreInitialCapacity, dimension);
            // Blocks are reserved before mapping, so writing the header cannot fault on a full
            // disk.
            if (const int rc = ReserveFile(fd_, bytes); rc != 0)
                return Fail(FeatureStoreError::FileIoFailed, rc);
            if (!MapWhole(bytes))
                return false;
            auto* header = static_cast<FeatureStoreFileHeader*>(view);
            // The low 32 bits hold the magic, the high 32 bits the random identity that Identity
            // and ReadFeatureStoreIdentity read back.
            header->magic = kFeatureStoreMagic | (static_cast<std::uint64_t>(NewStoreIdentity()) << 32);
            header->dim = dimension;
            header->count = 0;
            header->capacity = kFeatureStoreInitialCapacity;
            return true;
        }

        if (size < kHeaderBytes)
            return Fail(FeatureStoreError::FileTooSmall);
        if (!MapWhole(size))
            return false;
        const auto* header = static_cast<const FeatureStoreFileHeader*>(view);
        // Only the low 32 bits are compared, so any identity, 0 included, passes.
        if ((header->magic & kFeatureStoreMagicMask) != kFeatureStoreMagic) {
            DP::LogLine(spdlog::level::err, "Invalid feature file");
            return Fail(FeatureStoreError::BadMagic);
        }
        if (header->dim != dimension)
            return Fail(FeatureStoreError::DimMismatch);
        if (header->capacity == 0 || header->count > header->capacity)
            return Fail(FeatureStoreError::BadHeader);
        // Capacity is bounded before FileBytes multiplies it, so a corrupt huge capacity fails as
        // SizeOverflow instead of wrapping into a small size.
        if (header->capacity > MaxCapacity(header->dim))
            return Fail(FeatureStoreError::SizeOverflow);
        // A file longer than the capacity needs is accepted and mapped whole, so mappedSize can
        // exceed FileBytes(capacity, dim).
        if (size < FileBytes(header->capacity, header->dim))
            return Fail(FeatureStoreError::FileTooSmall);
        return true;
    }();
    // The codes set by Fail are kept across Close, so the caller can still read why the open
    // failed.
    if (!ok) {
        const std::int32_t error = lastError;
        const std::uint32_t sysError = win32Error;
        Close();
        lastError = error;
        win32Error = sysError;
    }
    return ok;
}

bool FeatureStore::Grow(std::uint64_t newCapacity) {
    if (view == nullptr || !writable_)
        return Fail(FeatureStoreError::BadHeader);
    auto* header = static_cast<FeatureStoreFileHeader*>(view);
    // Shrinking or staying at the same capacity is refused; capacity only ever grows.
    if (newCapacity <= header->capacity)
        return Fail(FeatureStoreError::BadHeader);
    const std::uint64_t dim = header->dim;
    const std::uint64_t count = header->count;
    // Header fields are copied out first because the header lives in the mapping that is torn down
    // below.
    const std::uint64_t magic = header->magic;
    if (dim == 0 || newCapacity > MaxCapacity(dim))
        return Fail(FeatureStoreError::SizeOverflow);

    // Reserve the blocks while the old view still stands: a full disk leaves the store as it was.
    const std::uint64_t bytes = FileBytes(newCapacity, dim);
    if (const int rc = ReserveFile(fd_, bytes); rc != 0)
        return Fail(FeatureStoreError::FileIoFailed, rc);
    // If munmap fails, the old mapping stays valid at the old capacity, although the file has
    // already been extended.
    if (::munmap(view, static_cast<std::size_t>(mappedSize)) != 0)
        return Fail(FeatureStoreError::MappingFailed, errno);
    view = nullptr;
    data = nullptr;
    mappedSize = 0;
    if (!MapWhole(bytes))
        return false;

    // With MAP_SHARED the remapped header already holds the file's values; capacity is the only
    // field that actually changes.
    header = static_cast<FeatureStoreFileHeader*>(view);
    header->magic = magic;
    header->dim = dim;
    header->count = count;
    header->capacity = newCapacity;
    lastError = 0;
    win32Error = 0;
    return true;
}

bool FeatureStore::Append(const float* vectors, std::uint64_t n, std::vector<std::uint64_t>* indices) {
    // Nothing to append counts as success and leaves indices untouched.
    if (vectors == nullptr || n == 0)
        return true;
    if (view == nullptr || mappedSize < kHeaderBytes || !writable_)
        return Fail(FeatureStoreError::BadHeader);
    auto* header = static_cast<FeatureStoreFileHeader*>(view);
    const std::uint64_t count = header->count;
    if (n > std::numeric_limits<std::uint64_t>::max() - count)
        return Fail(FeatureStoreError::SizeOverflow);
    const std::uint64_t needed = count + n;
    if (needed > header->capacity) {
        const std::uint64_t capacity = header->capacity;
        // Doubles unless that would overflow. Example: capacity 1024 and count 1000 with n = 100
        // needs 1100 and grows to 2048, while n = 3000 needs 4000 and grows to exactly 4000.
        const std::uint64_t doubled = capacity > std::numeric_limits<std::uint64_t>::max() / 2
                                          ? needed
                                          : std::max(needed, capacity * 2);
        if (!Grow(doubled))
            return false;
        header = static_cast<FeatureStoreFileHeader*>(view);
    }
    const std::uint64_t dim = header->dim;
    const std::uint64_t maxFloats = std::numeric_limits<std::uint64_t>::max() / sizeof(float);
    // Guards the multiplications below before any byte is copied.
    if (dim != 0 && (count > maxFloats / dim || n > maxFloats / dim))
        return Fail(FeatureStoreError::SizeOverflow);
    const std::uint64_t first = count * dim;
    const std::uint64_t floats = n * dim;
    const std::uint64_t recordBytes = mappedSize - kHeaderBytes;
    // Bounds come from the mapped bytes rather than from capacity, so a record never lands outside
    // the mapping.
    if (first > recordBytes / sizeof(float) || floats > recordBytes / sizeof(float) - first)
        return Fail(FeatureStoreError::OutOfRange);

    std::memcpy(data + first, vectors, static_cast<std::size_t>(floats * sizeof(float)));
    // The records reach the file before the header that counts them.
    const std::uint64_t begin = kHeaderBytes + first * sizeof(float);
    // msync needs a page-aligned address, so syncing starts at the page holding the first new
    // byte. Example: 4096-byte pages and dim 512 put record 3 at 32 + 3 * 2048 = 6176, so syncing
    // starts at 4096.
    const std::uint64_t pageBegin = begin - begin % static_cast<std::uint64_t>(PageSize());
    const std::uint64_t end = begin + floats * sizeof(float);
    if (::msync(static_cast<unsigned char*>(view) + pageBegin, static_cast<std::size_t>(end - pageBegin),
                MS_SYNC) != 0)
        return Fail(FeatureStoreError::FlushFailed, errno);

    // Record numbers run on from the old count and are added after whatever indices already holds.
    if (indices != nullptr) {
        indices->reserve(indices->size() + static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i)
            indices->push_back(count + i);
    }
    // Count rises only after the records are synced; Flush then syncs the first page, which holds
    // the header.
    header->count = needed;
    return Flush();
}

// A read-only store has nothing to sync and reports success.
bool FeatureStore::Flush() {
    if (view == nullptr)
        return Fail(FeatureStoreError::BadHeader);
    if (!writable_)
        return true;
    // Only the first page is synced, since it holds the 32-byte header; Append syncs record pages
    // itself.
    if (::msync(view, static_cast<std::size_t>(std::min<std::uint64_t>(mappedSize, PageSize())), MS_SYNC) !=
        0)
        return Fail(FeatureStoreError::FlushFailed, errno);
    lastError = 0;
    win32Error = 0;
    return true;
}

const float* FeatureStore::RecordAt(std::uint64_t index) const {
    if (view == nullptr)
        return nullptr;
    const auto* header = static_cast<const FeatureStoreFileHeader*>(view);
    const std::uint64_t dim = header->dim;
    // Count, capacity and, on the next check, the mapped bytes each bound the index, so a corrupt
    // header cannot make this read past the mapping.
    if (dim == 0 || index >= header->count || index >= header->capacity)
        return nullptr;
    if (index >= (mappedSize - kHeaderBytes) / sizeof(float) / dim)
        return nullptr;
    const float* record = data + index * dim;
    // A record that was counted but never reached the disk reads as zeros: no vector at all.
    const bool allZero = std::all_of(record, record + dim, [](float v) { return v == 0.0f; });
    return allZero ? nullptr : record;
}

namespace DP {

// Reads only the header through a plain stream and takes no lock. A store without an identity
// gives 0, not none; none is kept for an unreadable file or a wrong magic.
std::optional<std::uint32_t> ReadFeatureStoreIdentity(const std::filesystem::path& storePath) {
    FeatureStoreFileHeader header;
    std::ifstream in(storePath, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&header), sizeof(header)) ||
        (header.magic & kFeatureStoreMagicMask) != kFeatureStoreMagic)
        return std::nullopt;
    return static_cast<std::uint32_t>(header.magic >> 32);
}

}  // namespace DP
