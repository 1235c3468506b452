#include "scan/file_hasher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "core/dp_log_manager.h"
#include "core/log_text.h"
#include "platform/io_cancel.h"
#include "platform/unique_fd.h"
#include "scan/local_file_filter.h"
#include "scan/worker_threads.h"
#include "spdlog/spdlog.h"

namespace DP {
namespace {

constexpr std::uint64_t kProgressEveryFiles = 50;
// Threads of the sorts that group a long file list.
constexpr int kSortThreads = 4;
constexpr auto kWatcherPoll = std::chrono::milliseconds(20);
constexpr std::size_t kStreamChunkBytes = 1 << 20;
constexpr std::size_t kSolidStateBatch = 1;
constexpr std::size_t kSeekingStorageBatch = 8;
constexpr RunPhase kHashStage = RunPhase::Hash;

std::int64_t CurrentThreadId() {
    return static_cast<std::int64_t>(::syscall(SYS_gettid));
}

using FileDescriptor = platform::UniqueFd;

// Opens a regular file for reading. Non-blocking open: a FIFO put in a file's place must not block.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Keeps `out` only when it is an open regular file, and takes its size.
bool CheckRegularFile(CommonUnit::StorageProfile profile, FileDescriptor& out, std::uint64_t& size) {
    if (!out.valid())
        return false;
    struct stat st {};
    if (::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        out.reset(-1);
        return false;
    }
    if (profile != CommonUnit::StorageProfile::Ssd)
        ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

bool OpenRegularFile(const std::string& pathUtf8, CommonUnit::StorageProfile profile, FileDescriptor& out,
                     std::uint64_t& size) {
    out.reset(::open(pathUtf8.c_str(), kOpenFlags));
    return CheckRegularFile(profile, out, size);
}

// The folder a hash worker opened last: the next file of the same folder is opened relative to it, without
// a walk of its whole path. A folder is opened only for its second file in a row, so that files of
// scattered folders (the members of a group) cost one open each. Only threads that hold a FolderReuse keep
// one.
struct OpenFolder {
    bool enabled = false;
    std::string path;
    FileDescriptor fd;
    std::string lastSeen;  // folder of the previous file, when it was opened by its whole path
};
thread_local OpenFolder tlsFolder;

// Lets the calling thread keep its last folder open until it leaves the scope.
class FolderReuse {
public:
    FolderReuse() { tlsFolder.enabled = true; }
    ~FolderReuse() {
        tlsFolder.enabled = false;
        tlsFolder.path.clear();
        tlsFolder.fd.reset();
        tlsFolder.lastSeen.clear();
    }
    FolderReuse(const FolderReuse&) = delete;
    FolderReuse& operator=(const FolderReuse&) = delete;
};

// True when the path is the folder and the name joined by one '/'. Both are views of the path: it is so when
// the name begins right after the folder and its separator and holds no '/' itself.
bool IsFolderAndName(const ScannedFile& file) {
    const std::string_view path = file.path;
    const std::string_view name = file.file_name();
    const std::string_view folder = file.folder();
    if (folder.empty() || name.empty() || path.size() <= name.size())
        return false;
    const std::size_t nameStart = path.size() - name.size();
    const std::size_t separatorEnd = folder == "/" ? 1 : folder.size() + 1;
    return folder.data() == path.data() && name.data() == path.data() + nameStart &&
           nameStart == separatorEnd && path[nameStart - 1] == '/' &&
           std::none_of(name.begin(), name.end(), [](char c) { return c == '/'; });
}

bool OpenRegularFile(const ScannedFile& file, CommonUnit::StorageProfile profile, FileDescriptor& out,
                     std::uint64_t& size) {
    if (!tlsFolder.enabled || !IsFolderAndName(file))
        return OpenRegularFile(file.path, profile, out, size);
    if (!tlsFolder.fd.valid() || tlsFolder.path != file.folder()) {
        if (tlsFolder.lastSeen != file.folder()) {
            tlsFolder.lastSeen.assign(file.folder());
            return OpenRegularFile(file.path, profile, out, size);
        }
        tlsFolder.path.assign(file.folder());
        tlsFolder.fd.reset(::open(tlsFolder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!tlsFolder.fd.valid()) {
            tlsFolder.path.clear();
            return OpenRegularFile(file.path, profile, out, size);
        }
    }
    out.reset(::openat(tlsFolder.fd.get(), file.file_name_c_str(), kOpenFlags));
    return CheckRegularFile(profile, out, size);
}

// Reads up to `size` bytes at `offset`, following short reads; the number read, or -1 on failure.
std::int64_t ReadAt(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n =
            platform::PreadRetry(fd, buffer + total, size - total, static_cast<off_t>(offset + total));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(total);
}

// A reading buffer of at least `size` bytes kept by the calling thread; its bytes are not cleared.
unsigned char* ScratchBuffer(std::size_t size) {
    thread_local std::unique_ptr<unsigned char[]> buffer;
    thread_local std::size_t capacity = 0;
    if (capacity < size) {
        buffer.reset(new unsigned char[size]);
        capacity = size;
    }
    return buffer.get();
}

// Result of the first pass over one file.
struct FirstPassHash {
    bool ok = false;
    bool sampled = false;     // value combines three samples (file above kWholeHashMaxBytes)
    int openError = 0;        // errno when the file could not be opened as a regular file
    std::uint64_t value = 0;  // whole-content XXH3, or the sample combination
};

template <typename Source>
FirstPassHash HashFirstPass(const Source& source, CommonUnit::StorageProfile profile,
                            const ScansProgress* progress, std::int64_t expectedSize) {
    FirstPassHash result;
    FileDescriptor fd(-1);
    std::uint64_t size = 0;
    errno = 0;
    if (!OpenRegularFile(source, profile, fd, size)) {
        result.openError = errno != 0 ? errno : EINVAL;
        return result;
    }
    // A file that changed size since it was listed cannot be compared with its listing.
    if (expectedSize >= 0 && size != static_cast<std::uint64_t>(expectedSize))
        return result;
    if (IsProgressCancelled(progress))
        return result;

    if (size == 0) {
        // Pseudo-files report size 0 and still give data: empty only when a read ends at once.
        unsigned char probe = 0;
        if (ReadAt(fd.get(), &probe, 1, 0) != 0)
            return result;
        result.value = XXH3_64bits(nullptr, 0);
        result.ok = true;
        return result;
    }
    if (size <= kWholeHashMaxBytes) {
        unsigned char* buffer = ScratchBuffer(static_cast<std::size_t>(size));
        const std::int64_t got = ReadAt(fd.get(), buffer, static_cast<std::size_t>(size), 0);
        if (IsProgressCancelled(progress))
            return result;
        if (got != static_cast<std::int64_t>(size))
            return result;
        result.value = XXH3_64bits(buffer, static_cast<std::size_t>(size));
        result.ok = true;
        return result;
    }

    const std::uint64_t half = size / 2;
    const std::uint64_t middle = profile == CommonUnit::StorageProfile::Ssd
                                     ? half
                                     : (half > kHashSampleBytes / 2 ? half - kHashSampleBytes / 2 : 0);
    const std::uint64_t offsets[3] = {0, middle, size - kHashSampleBytes};
    std::uint64_t h[3] = {0, 0, 0};
    unsigned char buffer[kHashSampleBytes];
    for (int i = 0; i < 3; ++i) {
        if (IsProgressCancelled(progress))
            return result;
        std::fill(std::begin(buffer), std::end(buffer), 0);
        const std::int64_t got = ReadAt(fd.get(), buffer, sizeof(buffer), offsets[i]);
        if (got <= 0)
            return result;
        h[i] = XXH3_64bits(buffer, static_cast<std::size_t>(got));
    }
    result.value = (((h[2] << 6) ^ h[1]) << 1) ^ h[0];
    result.sampled = true;
    result.ok = true;
    return result;
}

// A sample hash mixed with the candidate key: files of different keys never share it, and it is not
// mistaken for the whole-content hash of another file.
std::uint64_t KeyedSampleValue(const std::string& key, std::uint64_t sample) {
    return XXH3_64bits_withSeed(key.data(), key.size(), sample);
}

bool IsImageKeyFold(const std::string& ext, std::string& folded) {
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") {
        folded = ".jpg";
        return true;
    }
    if (ext == ".tif" || ext == ".tiff") {
        folded = ".tif";
        return true;
    }
    if (ext == ".heic" || ext == ".heif") {
        folded = ".heic";
        return true;
    }
    return false;
}

// Shared state of one round of hash workers and its cancel watcher.
class HashRound {
public:
    HashRound(FileHashState& state, const ScansProgress* progress, std::size_t count, std::size_t batchSize)
        : state_(state), progress_(progress), count_(count), batchSize_(batchSize) {}

    // Runs `hashOne(position)` for every position with the given workers and a watcher.
    // False when a thread could not be started.
    template <typename HashOne>
    bool Run(int workers, HashOne hashOne) {
        WorkerThreads workerThreads;
        WorkerThreads watcherThread;
        bool started = true;
        for (int i = 0; i < workers && started; ++i)
            started = workerThreads.Start([this, &hashOne] { Worker(hashOne); });
        if (started)
            started = watcherThread.Start([this] { Watcher(); });
        if (!started)
            abort_.store(true);
        workerThreads.JoinAll();
        StopWatcher();
        watcherThread.JoinAll();
        return started;
    }

    bool cancelled() const { return cancelled_.load(); }

private:
    template <typename HashOne>
    void Worker(HashOne& hashOne) {
        platform::IoCancelSlot slot;
        platform::IoCancelScope scope(slot);
        FolderReuse folderReuse;
        RegisterHashWorker(state_, slot);
        for (;;) {
            if (abort_.load() || SeeCancel())
                break;
            const std::size_t start = next_.fetch_add(batchSize_);
            if (start >= count_)
                break;
            const std::size_t end = std::min(start + batchSize_, count_);
            bool stop = false;
            for (std::size_t pos = start; pos < end && !stop; ++pos) {
                if (abort_.load() || SeeCancel()) {
                    stop = true;
                    break;
                }
                try {
                    hashOne(pos);
                } catch (...) {
                    // Out of memory for one file's buffer: that file stays unhashed.
                }
            }
            if (stop)
                break;
        }
        UnregisterHashWorker(state_);
    }

    void StopWatcher() {
        std::lock_guard<std::mutex> lock(watcherLock_);
        watcherStop_ = true;
        watcherCv_.notify_all();
    }

    bool SeeCancel() {
        if (!IsProgressCancelled(progress_))
            return false;
        cancelled_.exchange(true);
        CancelRegisteredReads(state_);
        return true;
    }

    // Breaks off blocked reads once the run is cancelled; keeps signalling every poll until the workers
    // are done, so that a read that began just after a signal is reached too.
    void Watcher() {
        std::unique_lock<std::mutex> lock(watcherLock_);
        while (!watcherStop_) {
            if (abort_.load() || IsProgressCancelled(progress_)) {
                if (!abort_.load())
                    cancelled_.exchange(true);
                lock.unlock();
                CancelRegisteredReads(state_);
                lock.lock();
            }
            watcherCv_.wait_for(lock, kWatcherPoll, [this] { return watcherStop_; });
        }
    }

    FileHashState& state_;
    const ScansProgress* progress_;
    const std::size_t count_;
    const std::size_t batchSize_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> abort_{false};
    std::mutex watcherLock_;
    std::condition_variable watcherCv_;
    bool watcherStop_ = false;
};

// A group's first file is held in memory up to one chunk; larger files are compared chunk by chunk, so that
// no worker holds more than a few chunks (large blocks freed by a worker stay with its arena).
constexpr std::size_t kConfirmChunkBytes = 256 * 1024;
constexpr std::uint64_t kConfirmInMemoryBytes = kConfirmChunkBytes;

// A file's content read into memory; the buffer is not cleared before the read fills it.
struct FileBytes {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t size = 0;
};

// The whole content of a file of `size` bytes, or false when it cannot be read as listed.
template <typename Source>
bool ReadWhole(const Source& source, std::uint64_t size, CommonUnit::StorageProfile profile, FileBytes& out) {
    FileDescriptor fd(-1);
    std::uint64_t actual = 0;
    if (!OpenRegularFile(source, profile, fd, actual) || actual != size)
        return false;
    out.size = static_cast<std::size_t>(size);
    out.bytes.reset(new unsigned char[out.size + 1]);
    // One byte more than listed: a file that gives more is not the listed file.
    return ReadAt(fd.get(), out.bytes.get(), out.size + 1, 0) == static_cast<std::int64_t>(size);
}

enum class Comparison { Equal, Different, Unreadable };

// Compares a file with content held in memory.
template <typename Source>
Comparison CompareWithBytes(const Source& source, const FileBytes& content,
                            CommonUnit::StorageProfile profile, const ScansProgress* progress) {
    FileDescriptor fd(-1);
    std::uint64_t size = 0;
    if (!OpenRegularFile(source, profile, fd, size) || size != content.size)
        return Comparison::Unreadable;
    const std::size_t chunkSize = std::min<std::size_t>(kConfirmChunkBytes, content.size + 1);
    unsigned char* chunk = ScratchBuffer(chunkSize);
    std::uint64_t offset = 0;
    for (;;) {
        if (IsProgressCancelled(progress))
            return Comparison::Unreadable;
        const std::int64_t got = ReadAt(fd.get(), chunk, chunkSize, offset);
        if (got < 0)
            return Comparison::Unreadable;
        if (got == 0)
            return offset == content.size ? Comparison::Equal : Comparison::Unreadable;
        if (offset + static_cast<std::uint64_t>(got) > content.size)
            return Comparison::Unreadable;
        if (std::memcmp(chunk, content.bytes.get() + offset, static_cast<std::size_t>(got)) != 0)
            return Comparison::Different;
        offset += static_cast<std::uint64_t>(got);
        // A short read is the end of the file: ReadAt reads on until it is.
        if (static_cast<std::size_t>(got) < chunkSize)
            return offset == content.size ? Comparison::Equal : Comparison::Unreadable;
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
    if (!OpenRegularFile(a, profile, fa, sa) || sa != size)
        return Comparison::Unreadable;
    if (!OpenRegularFile(b, profile, fb, sb) || sb != size)
        return Comparison::Unreadable;
    unsigned char* const ca = ScratchBuffer(2 * kConfirmChunkBytes);
    unsigned char* const cb = ca + kConfirmChunkBytes;
    for (std::uint64_t offset = 0; offset <= size; offset += kConfirmChunkBytes) {
        if (IsProgressCancelled(progress))
            return Comparison::Unreadable;
        const std::int64_t ga = ReadAt(fa.get(), ca, kConfirmChunkBytes, offset);
        const std::int64_t gb = ReadAt(fb.get(), cb, kConfirmChunkBytes, offset);
        if (ga < 0 || gb < 0)
            return Comparison::Unreadable;
        const std::uint64_t want = std::min<std::uint64_t>(kConfirmChunkBytes, size - offset);
        if (static_cast<std::uint64_t>(ga) != want || static_cast<std::uint64_t>(gb) != want)
            return Comparison::Unreadable;
        if (std::memcmp(ca, cb, static_cast<std::size_t>(want)) != 0)
            return Comparison::Different;
        if (want < kConfirmChunkBytes)
            break;
    }
    return Comparison::Equal;
}

// Sorts the members of one hash group into byte-identical classes: each member is compared with the
// first member of each class found so far; a member that cannot be read gets a class of its own.
void ClassifyByContent(std::vector<ScannedFile>& files, const std::vector<std::size_t>& members,
                       CommonUnit::StorageProfile profile, const ScansProgress* progress) {
    const std::uint64_t size = files[members.front()].size;
    struct Class {
        std::size_t first;
        FileBytes bytes;  // the first member's content when it is small enough
        bool loaded = false;
    };
    std::vector<Class> classes;
    std::uint32_t next = 0;
    for (std::size_t index : members) {
        ScannedFile& file = files[index];
        bool placed = false;
        for (Class& c : classes) {
            Comparison result;
            if (size <= kConfirmInMemoryBytes) {
                if (!c.loaded) {
                    c.loaded = true;
                    if (!ReadWhole(files[c.first], size, profile, c.bytes))
                        c.bytes = FileBytes(), c.first = static_cast<std::size_t>(-1);
                }
                if (c.first == static_cast<std::size_t>(-1))
                    continue;
                result = CompareWithBytes(file, c.bytes, profile, progress);
            } else {
                result = CompareFiles(files[c.first], file, size, profile, progress);
            }
            if (result == Comparison::Equal) {
                file.contentClass = files[c.first].contentClass;
                placed = true;
                break;
            }
            if (result == Comparison::Unreadable)
                break;
        }
        if (!placed) {
            file.contentClass = next++;
            classes.push_back({index, {}, false});
        }
    }
}

// The given files by candidate key and hash text (lists of two or more, each in the given order).
std::vector<std::vector<std::size_t>> FilesByHash(const std::vector<ScannedFile>& files,
                                                  const std::vector<std::size_t>& indices) {
    if (auto lists = FilesSharingContent(files, indices, false))
        return std::move(*lists);
    return FilesSharingKey(files, indices, [](const ScannedFile& file) {
        return ContentKey{CandidateKeyOf(file), file.hash, 0};
    });
}

}  // namespace

std::string FormatHash64(std::uint64_t value) {
    // "%016llx" without the formatter: this runs once for every hashed file.
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xf];
    return text;
}

std::string CanonicalKeyExtension(const ScannedFile& file) {
    std::string ext = file.file_ext;
    if (ext.empty())
        ext = CommonUnit::LowerExtensionWithoutDot(std::filesystem::path(file.path));
    ext = NormalizeExtension(ext);
    std::string folded;
    if (file.flagtype == kFlagTypeImage && IsImageKeyFold(ext, folded))
        return folded;
    return ext;
}

std::string ExactContentKeyText(const ScannedFile& file) {
    return std::to_string(file.flagtype) + ":" + CanonicalKeyExtension(file) + ":" +
           std::to_string(file.contentClass);
}

std::string HashCandidateKey(const ScannedFile& file) {
    return std::to_string(static_cast<std::int64_t>(file.size)) + ":" + std::to_string(file.flagtype) + ":" +
           CanonicalKeyExtension(file);
}

CandidateKey CandidateKeyOf(const ScannedFile& file) {
    return {file.size, file.flagtype, CanonicalKeyExtension(file)};
}

std::size_t ContentKeyHash::operator()(const ContentKey& key) const noexcept {
    std::uint64_t seed = XXH3_64bits_withSeed(key.hash.data(), key.hash.size(), key.candidate.size);
    seed = XXH3_64bits_withSeed(key.candidate.extension.data(), key.candidate.extension.size(), seed);
    return static_cast<std::size_t>(seed ^ ((static_cast<std::uint64_t>(key.contentClass) << 32 |
                                             static_cast<std::uint32_t>(key.candidate.flagtype)) *
                                            0x9E3779B97F4A7C15ull));
}

std::uint32_t ExtensionNumbers::Of(const ScannedFile& file) {
    const auto number = [this](std::string canonical) {
        return numberOfExtension_.try_emplace(std::move(canonical), numberOfExtension_.size()).first->second;
    };
    if (file.file_ext.empty())
        return number(CanonicalKeyExtension(file));
    const char flag = file.flagtype == kFlagTypeImage ? '\1' : '\0';
    if (lastSpelling_.size() == file.file_ext.size() + 1 && lastSpelling_.back() == flag &&
        lastSpelling_.compare(0, file.file_ext.size(), file.file_ext) == 0)
        return lastNumber_;
    std::string spelling = file.file_ext;
    spelling.push_back(flag);
    const auto known = numberOfSpelling_.find(spelling);
    const std::uint32_t assigned =
        known != numberOfSpelling_.end() ? known->second : number(CanonicalKeyExtension(file));
    if (known == numberOfSpelling_.end())
        numberOfSpelling_.emplace(spelling, assigned);
    lastSpelling_ = std::move(spelling);
    lastNumber_ = assigned;
    return assigned;
}

bool HashTextValue(std::string_view text, std::uint64_t& value) {
    if (text.size() != 16)
        return false;
    value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

std::optional<std::vector<std::vector<std::size_t>>> FilesSharingContent(
    const std::vector<ScannedFile>& files, const std::vector<std::size_t>& indices, bool byClass) {
    struct Entry {
        std::uint64_t size;
        std::uint64_t hash;
        std::int32_t flagtype;
        std::uint32_t extension;
        std::uint32_t contentClass;
        std::uint32_t position;  // in indices: keeps each list in the given order
        auto Key() const { return std::tie(size, hash, flagtype, extension, contentClass); }
        bool operator<(const Entry& other) const {
            return std::tie(size, hash, flagtype, extension, contentClass, position) <
                   std::tie(other.size, other.hash, other.flagtype, other.extension, other.contentClass,
                            other.position);
        }
    };
    if (indices.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    ExtensionNumbers extensions;
    std::vector<Entry> entries;
    entries.reserve(indices.size());
    for (std::size_t position = 0; position < indices.size(); ++position) {
        const ScannedFile& file = files[indices[position]];
        std::uint64_t hash = 0;
        if (!HashTextValue(std::string_view(file.hash), hash))
            return std::nullopt;
        entries.push_back({file.size, hash, file.flagtype, extensions.Of(file),
                           byClass ? file.contentClass : 0, static_cast<std::uint32_t>(position)});
    }
    SortOnThreads(entries, kSortThreads, std::less<Entry>());
    std::vector<std::vector<std::size_t>> lists;
    for (std::size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
        while (end < entries.size() && entries[end].Key() == entries[begin].Key())
            ++end;
        if (end - begin < 2)
            continue;
        std::vector<std::size_t>& list = lists.emplace_back();
        list.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k)
            list.push_back(indices[entries[k].position]);
    }
    return lists;
}

std::vector<std::size_t> SelectHashCandidates(const std::vector<ScannedFile>& files,
                                              const ScansProgress* progress) {
    // The key is held beside each index as numbers, the canonical extension numbered once per spelling:
    // one sort then makes files of one key neighbours without going back to the records.
    struct Entry {
        std::uint64_t size;
        std::int32_t flagtype;
        std::uint32_t extension;
        std::size_t index;
        bool operator<(const Entry& other) const {
            return std::tie(size, flagtype, extension, index) <
                   std::tie(other.size, other.flagtype, other.extension, other.index);
        }
        bool SameKey(const Entry& other) const {
            return size == other.size && flagtype == other.flagtype && extension == other.extension;
        }
    };
    ExtensionNumbers extensions;
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (IsProgressCancelled(progress))
            return {};
        const ScannedFile& file = files[i];
        if (file.status == kScannedFileNotHashed)
            entries.push_back({file.size, file.flagtype, extensions.Of(file), i});
    }
    if (IsProgressCancelled(progress))
        return {};
    SortOnThreads(entries, kSortThreads, std::less<Entry>());
    std::vector<char> chosen(files.size(), 0);
    std::size_t count = 0;
    for (std::size_t begin = 0, end = 0; begin < entries.size(); begin = end) {
        while (end < entries.size() && entries[end].SameKey(entries[begin]))
            ++end;
        if (end - begin >= 2)
            for (std::size_t k = begin; k < end; ++k, ++count)
                chosen[entries[k].index] = 1;
    }
    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i])
            out.push_back(i);
    return out;
}

std::string HashFileXxh3(const std::string& pathUtf8, CommonUnit::StorageProfile storageProfile,
                         const ScansProgress* progress) {
    const FirstPassHash hash = HashFirstPass(pathUtf8, storageProfile, progress, -1);
    return hash.ok ? FormatHash64(hash.value) : std::string();
}

std::string HashWholeFileXxh3(const std::string& pathUtf8, std::uint64_t expectedSize,
                              CommonUnit::StorageProfile storageProfile, const ScansProgress* progress) {
    FileDescriptor fd(-1);
    std::uint64_t size = 0;
    if (!OpenRegularFile(pathUtf8, storageProfile, fd, size) || size != expectedSize)
        return {};
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK)
        return {};
    std::vector<unsigned char> buffer(kStreamChunkBytes);
    std::uint64_t total = 0;
    for (;;) {
        if (IsProgressCancelled(progress))
            return {};
        const ssize_t n = platform::ReadRetry(fd.get(), buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        // A file growing while it is read is not the file that was listed.
        if (total > expectedSize)
            return {};
        XXH3_64bits_update(state.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    if (total != expectedSize || IsProgressCancelled(progress))
        return {};
    return FormatHash64(XXH3_64bits_digest(state.get()));
}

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
    const bool inMemory = first.size <= kConfirmInMemoryBytes;
    if (inMemory && !ReadWhole(first.path, first.size, profile, bytes))
        return same;
    same.push_back(members.front());
    for (std::size_t k = 1; k < members.size(); ++k) {
        const ScannedFile& file = files[members[k]];
        const Comparison result = inMemory
                                      ? CompareWithBytes(file.path, bytes, profile, nullptr)
                                      : CompareFiles(first.path, file.path, first.size, profile, nullptr);
        if (result == Comparison::Equal)
            same.push_back(members[k]);
    }
    return same;
}

int CancelRegisteredReads(FileHashState& state) {
    // Signalled under the lock: a worker unregisters under it before its thread can end.
    std::lock_guard<std::mutex> lock(state.lock);
    int signalled = 0;
    for (auto& [tid, slot] : state.registry)
        if (slot && platform::InterruptThreadIo(*slot))
            ++signalled;
    return signalled;
}

bool RegisterHashWorker(FileHashState& state, platform::IoCancelSlot& slot) {
    if (!platform::EnsureIoCancelSignal())
        return false;
    std::lock_guard<std::mutex> lock(state.lock);
    state.registry[CurrentThreadId()] = &slot;
    return true;
}

void UnregisterHashWorker(FileHashState& state) {
    std::lock_guard<std::mutex> lock(state.lock);
    state.registry.erase(CurrentThreadId());
}

bool HashCandidateFiles(FileHashState& state, std::int32_t workerCount,
                        CommonUnit::StorageProfile storageProfile, ScansProgress* progress,
                        std::vector<ScannedFile>& files, const std::vector<std::size_t>& candidates,
                        const HashListsHook& beforeByteCheck,
                        std::vector<std::vector<std::size_t>>* sharedHashLists,
                        std::uint64_t* unreadableFiles) {
    if (sharedHashLists)
        sharedHashLists->clear();
    std::vector<std::size_t> pending;
    pending.reserve(candidates.size());
    for (std::size_t index : candidates)
        if (index < files.size() && files[index].status == kScannedFileNotHashed)
            pending.push_back(index);

    const int workers = std::max<std::int32_t>(workerCount, 1);
    state.storageProfile = static_cast<std::int32_t>(storageProfile);
    LogLine(spdlog::level::info,
            "[Perf][hash_config] scan_tick=N/A total={} hash_threads={} (memory candidate mode)",
            pending.size(), workers);
    if (pending.empty()) {
        ReportProgressMessage(progress, "Hashing skipped: no pending files");
        ReportStageProgress(progress, kHashStage, 0, 0);
        ReportProgressPercent(progress, 100);
        return true;
    }

    std::atomic<std::uint64_t> total{pending.size()};
    std::atomic<std::uint64_t> done{0};
    ReportStageProgress(progress, kHashStage, 0, total.load());
    ReportProgressMessage(progress, "Hashing started");
    auto countDone = [&] {
        const std::uint64_t now = done.fetch_add(1) + 1;
        const std::uint64_t all = total.load();
        if (now % kProgressEveryFiles == 0 || now == all) {
            ReportStageProgress(progress, kHashStage, now, all);
            ReportProgressMessage(progress,
                                  "Hashing files: " + std::to_string(now) + "/" + std::to_string(all));
        }
    };
    const std::size_t batch =
        storageProfile == CommonUnit::StorageProfile::Ssd ? kSolidStateBatch : kSeekingStorageBatch;

    // Pass 1: whole content up to kWholeHashMaxBytes, three samples above.
    std::vector<char> sampled(pending.size(), 0);
    std::atomic<std::uint64_t> unopened{0};
    HashRound first(state, progress, pending.size(), batch);
    bool ok = first.Run(workers, [&](std::size_t pos) {
        ScannedFile& file = files[pending[pos]];
        file.hash.clear();
        const FirstPassHash hash =
            HashFirstPass(file, storageProfile, progress, static_cast<std::int64_t>(file.size));
        if (!hash.ok) {
            file.hash.clear();
            file.status = kScannedFileNotHashed;
            if (hash.openError != 0) {
                unopened.fetch_add(1);
                LogLine(spdlog::level::warn, "[FileHasher][open_error] path={} error_code={} message={}",
                        LogSafe(file.path), hash.openError, std::generic_category().message(hash.openError));
            }
        } else if (hash.sampled) {
            file.hash = FormatHash64(KeyedSampleValue(HashCandidateKey(file), hash.value));
            file.status = kScannedFileHashed;
            sampled[pos] = 1;
        } else {
            file.hash = FormatHash64(hash.value);
            file.status = kScannedFileHashed;
        }
        countDone();
    });
    bool cancelled = first.cancelled();
    if (unreadableFiles)
        *unreadableFiles += unopened.load();

    // Pass 2: files that share key and sample hash are hashed over their whole content.
    std::vector<std::vector<std::size_t>> bySample;
    if (ok) {
        std::vector<std::size_t> sampledFiles;
        for (std::size_t pos = 0; pos < pending.size(); ++pos)
            if (sampled[pos])
                sampledFiles.push_back(pending[pos]);
        bySample = FilesByHash(files, sampledFiles);
    }
    std::vector<std::size_t> whole;
    for (const std::vector<std::size_t>& members : bySample)
        if (members.size() >= 2)
            whole.insert(whole.end(), members.begin(), members.end());
    std::sort(whole.begin(), whole.end());
    std::vector<char> verified(whole.size(), 0);
    if (ok && !cancelled && !whole.empty()) {
        total.fetch_add(whole.size());
        LogLine(spdlog::level::info, "[Perf][hash_full] files={} (same key and sample hash)", whole.size());
        HashRound second(state, progress, whole.size(), batch);
        ok = second.Run(workers, [&](std::size_t pos) {
            ScannedFile& file = files[whole[pos]];
            file.hash = HashWholeFileXxh3(file.path, file.size, storageProfile, progress);
            file.status = file.hash.empty() ? kScannedFileNotHashed : kScannedFileHashed;
            verified[pos] = 1;
            countDone();
        });
        cancelled = cancelled || second.cancelled();
    }
    // A shared sample hash that was not confirmed over the whole content proves nothing.
    for (std::size_t pos = 0; pos < whole.size(); ++pos)
        if (!verified[pos]) {
            files[whole[pos]].hash.clear();
            files[whole[pos]].status = kScannedFileNotHashed;
        }

    // Pass 3: a shared hash is not proof; members of a group are compared byte for byte. Groups that a
    // stop leaves unconfirmed group nothing.
    if (ok) {
        std::vector<std::size_t> hashed;
        for (std::size_t index : pending) {
            ScannedFile& file = files[index];
            file.contentClass = 0;
            if (file.status == kScannedFileHashed)
                hashed.push_back(index);
        }
        std::vector<std::vector<std::size_t>> byHash = FilesByHash(files, hashed);
        std::vector<const std::vector<std::size_t>*> groups;
        for (const std::vector<std::size_t>& members : byHash)
            if (members.size() >= 2)
                groups.push_back(&members);
        std::vector<char> confirmed(groups.size(), 0);
        if (!cancelled && !groups.empty()) {
            if (beforeByteCheck)
                beforeByteCheck(byHash);
            HashRound third(state, progress, groups.size(), 1);
            ok = third.Run(workers, [&](std::size_t pos) {
                ClassifyByContent(files, *groups[pos], storageProfile, progress);
                confirmed[pos] = IsProgressCancelled(progress) ? 0 : 1;
            });
            cancelled = cancelled || third.cancelled();
        }
        std::uint64_t apart = 0;
        for (std::size_t pos = 0; pos < groups.size(); ++pos)
            for (std::size_t k = 0; k < groups[pos]->size(); ++k) {
                ScannedFile& file = files[(*groups[pos])[k]];
                if (!confirmed[pos])
                    file.contentClass = static_cast<std::uint32_t>(k);
                apart += file.contentClass != 0 ? 1 : 0;
            }
        LogLine(spdlog::level::info, "[Perf][hash_confirm] groups={} files_apart={}", groups.size(), apart);
        if (sharedHashLists && ok)
            *sharedHashLists = std::move(byHash);
    }
    if (!ok) {
        for (std::size_t index : pending) {
            files[index].hash.clear();
            files[index].status = kScannedFileNotHashed;
        }
        LogLine(spdlog::level::err,
                "[FileHasher][thread_error] requested={} message=hash thread could not be started", workers);
        return false;
    }

    const std::uint64_t finished = done.load();
    const std::uint64_t all = total.load();
    ReportStageProgress(progress, kHashStage, finished, all);
    ReportProgressPercent(progress, static_cast<std::int32_t>(finished * 100 / all));
    ReportProgressMessage(progress, cancelled ? "Hashing canceled" : "Hashing finished");
    return true;
}

}  // namespace DP
