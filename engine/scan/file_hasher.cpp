/*
 * Finds which candidate files have the same content in three passes. The first hashes small files
 * whole and larger ones from three samples, the second streams whole-content hashes for files
 * whose sample hashes collide, and the third compares files that share a hash byte for byte. Each
 * pass runs in a HashRound: worker threads claim batches of positions from a shared atomic
 * counter, while a watcher thread keeps interrupting blocked reads once the run is cancelled.
 * Workers register an I/O cancel slot in FileHashState under its lock so that
 * CancelRegisteredReads can reach them. Read failures are gathered by file index, logged, and
 * merged into the caller's sorted unreadable list.
 */
#include "scan/file_hasher.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <system_error>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "platform/io_cancel.h"
#include "scan/file_hasher_detail.h"
#include "scan/worker_threads.h"
#include "spdlog/spdlog.h"

namespace DP {

using namespace hash_detail;

namespace {

// Progress is reported when the done count reaches a multiple of 50 or the current total. For 120
// files that is at 50, 100 and 120.
constexpr std::uint64_t kHashProgressEveryFiles = 50;
constexpr auto kWatcherPoll = std::chrono::milliseconds(20);
// Read size for each streamed chunk in HashWholeFileXxh3, 1 MiB.
constexpr std::size_t kStreamChunkBytes = 1 << 20;
// Positions a worker claims at once. On SSD each claim takes one file; on other storage it takes 8
// consecutive positions, which one worker then reads in order.
constexpr std::size_t kSolidStateBatch = 1;
constexpr std::size_t kSeekingStorageBatch = 8;
constexpr RunPhase kHashStage = RunPhase::Hash;

// Kernel thread id, used as the registry key. The same thread registers and unregisters, so both
// calls produce the same key.
std::int64_t CurrentThreadId() {
    return static_cast<std::int64_t>(::syscall(SYS_gettid));
}

// Result of the first pass over one file.
struct FirstPassHash {
    bool ok = false;
    bool sampled = false;     // value combines three samples (file above kWholeHashMaxBytes)
    int error = 0;            // the system error when the file could not be opened or read
    std::uint64_t value = 0;  // whole-content XXH3, or the sample combination
};

// Source is either a path string or a ScannedFile. An expectedSize of -1 skips the size check. The
// result is ok only when value is usable; error is set only when a read or open itself failed, not
// for a size change, a cancel or a nonempty zero-size file.
template <typename Source>
FirstPassHash HashFirstPass(const Source& source, CommonUnit::StorageProfile profile,
                            const ScansProgress* progress, std::int64_t expectedSize) {
    FirstPassHash result;
    FileDescriptor fd(-1);
    std::uint64_t size = 0;
    if (!OpenRegularFile(source, profile, fd, size, &result.error))
        return result;
    // A file that changed size since it was listed cannot be compared with its listing.
    if (expectedSize >= 0 && size != static_cast<std::uint64_t>(expectedSize))
        return result;
    if (IsProgressCancelled(progress))
        return result;

    if (size == 0) {
        // Pseudo-files report size 0 and still give data: empty only when a read ends at once.
        unsigned char probe = 0;
        // A successful read of one byte means the file has data despite its size of 0. It fails
        // with error left at 0.
        const std::int64_t got = ReadAt(fd.get(), &probe, 1, 0);
        if (got < 0)
            result.error = errno;
        if (got != 0)
            return result;
        result.value = XXH3_64bits(nullptr, 0);
        result.ok = true;
        return result;
    }
    if (size <= kWholeHashMaxBytes) {
        // The whole file is read at once; a short read fails rather than hashing part of the file.
        unsigned char* buffer = ScratchBuffer(static_cast<std::size_t>(size));
        const std::int64_t got = ReadAt(fd.get(), buffer, static_cast<std::size_t>(size), 0);
        if (got < 0)
            result.error = errno;
        if (IsProgressCancelled(progress) || got != static_cast<std::int64_t>(size))
            return result;
        result.value = XXH3_64bits(buffer, static_cast<std::size_t>(size));
        result.ok = true;
        return result;
    }

    const std::uint64_t half = size / 2;
    // On SSD the middle sample starts at size/2. Elsewhere it starts half a sample earlier so it
    // is centred on size/2, falling back to 0 when size/2 is at most half a sample.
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
        // A short read hashes only the bytes it got; zero bytes or an error fails the file.
        const std::int64_t got = ReadAt(fd.get(), buffer, sizeof(buffer), offsets[i]);
        if (got < 0)
            result.error = errno;
        if (got <= 0)
            return result;
        h[i] = XXH3_64bits(buffer, static_cast<std::size_t>(got));
    }
    // Order-dependent mix: h2 is shifted 7 bits, h1 1 bit and h0 not at all, so swapping samples
    // between positions changes the value. Bits shifted past the top are dropped.
    result.value = (((h[2] << 6) ^ h[1]) << 1) ^ h[0];
    result.sampled = true;
    result.ok = true;
    return result;
}

// The whole content of a listed file of 1 to kWholeHashMaxBytes bytes. One read asks for a byte more than
// listed: a file that is no longer a file of the listed size gives a failed or wrong-sized read, so neither
// its kind nor its size is asked for.
FirstPassHash HashWholeListedFile(const ScannedFile& file, CommonUnit::StorageProfile profile,
                                  const ScansProgress* progress) {
    FirstPassHash result;
    FileDescriptor fd(-1);
    // errno is cleared so that an open failure that sets no errno is still reported, as EIO.
    errno = 0;
    OpenListedFile(file, profile, fd);
    if (!fd.valid()) {
        result.error = errno != 0 ? errno : EIO;
        return result;
    }
    if (IsProgressCancelled(progress))
        return result;
    const auto size = static_cast<std::size_t>(file.size);
    unsigned char* buffer = ScratchBuffer(size + 1);
    // Reading size+1 bytes exposes growth: a file of 100 listed bytes that now holds more returns
    // 101 and fails the got != size check.
    std::int64_t got = platform::PreadRetry(fd.get(), buffer, size + 1, 0);
    if (got >= 0 && static_cast<std::size_t>(got) < size) {
        // A short read: the rest up to the end of the file.
        const std::int64_t rest = ReadAt(fd.get(), buffer + got, size + 1 - static_cast<std::size_t>(got),
                                         static_cast<std::uint64_t>(got));
        got = rest < 0 ? -1 : got + rest;
    }
    if (got < 0)
        result.error = errno;
    if (IsProgressCancelled(progress) || got != static_cast<std::int64_t>(size))
        return result;
    result.value = XXH3_64bits(buffer, size);
    result.ok = true;
    return result;
}

// Counts and logs the files that could not be read, each once, and adds them to the run's list.
void NoteUnreadable(const std::vector<ScannedFile>& files, std::vector<ReadFailure>& failures,
                    std::vector<std::size_t>* unreadableFiles) {
    // Sorting by index makes the log ascending and keeps the appended tail sorted for the merge
    // below.
    std::sort(failures.begin(), failures.end(),
              [](const ReadFailure& a, const ReadFailure& b) { return a.index < b.index; });
    for (const ReadFailure& failure : failures)
        LogLine(spdlog::level::warn, "[FileHasher][read_error] path={} error_code={} message={}",
                LogSafe(files[failure.index].path), failure.error,
                std::generic_category().message(failure.error));
    if (!unreadableFiles)
        return;
    const std::size_t before = unreadableFiles->size();
    for (const ReadFailure& failure : failures)
        unreadableFiles->push_back(failure.index);
    // Needs unreadableFiles already sorted ascending, as knownUnreadable's binary_search also
    // does. Pending excludes indices already listed, so the merge adds no duplicates from the
    // first pass.
    std::inplace_merge(unreadableFiles->begin(),
                       unreadableFiles->begin() + static_cast<std::ptrdiff_t>(before),
                       unreadableFiles->end());
}

// A sample hash mixed with the candidate key: files of different keys never share it, and it is not
// mistaken for the whole-content hash of another file.
std::uint64_t KeyedSampleValue(const std::string& key, std::uint64_t sample) {
    // The key is the hashed data and the sample combination is the seed, so equal samples under
    // different keys give different values.
    return XXH3_64bits_withSeed(key.data(), key.size(), sample);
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
        // The slot and scope make this thread's blocking reads interruptible. Registering lets the
        // watcher and SeeCancel signal it.
        platform::IoCancelSlot slot;
        platform::IoCancelScope scope(slot);
        FolderReuse folderReuse;
        RegisterHashWorker(state_, slot);
        for (;;) {
            if (abort_.load() || SeeCancel())
                break;
            // next_ may pass count_ by up to a batch per worker; such claims simply end the loop.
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
                    // Each position is written by exactly one worker, so hashOne may store into
                    // per-position slots without locking.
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
        // A worker that notices the cancel also interrupts the other workers' reads right away,
        // without waiting for the next watcher poll.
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
                // A failed thread start sets abort_; reads are still interrupted but the round is
                // not reported as cancelled.
                if (!abort_.load())
                    cancelled_.exchange(true);
                // watcherLock_ is released while signalling so StopWatcher is not held up behind
                // CancelRegisteredReads, which takes state.lock.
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
    // Next position to claim, shared by all workers of the round.
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> abort_{false};
    std::mutex watcherLock_;
    std::condition_variable watcherCv_;
    // Guarded by watcherLock_; set once by StopWatcher.
    bool watcherStop_ = false;
};

}  // namespace

// Gives the first-pass value as text, with no listed size to check and no key mixed in. For large
// files it is the unkeyed sample combination. Returns an empty string on any failure or cancel.
std::string HashFileXxh3(const std::string& pathUtf8, CommonUnit::StorageProfile storageProfile,
                         const ScansProgress* progress) {
    const FirstPassHash hash = HashFirstPass(pathUtf8, storageProfile, progress, -1);
    return hash.ok ? FormatHash64(hash.value) : std::string();
}

std::string HashWholeFileXxh3(const std::string& pathUtf8, std::uint64_t expectedSize,
                              CommonUnit::StorageProfile storageProfile, const ScansProgress* progress,
                              int* error) {
    FileDescriptor fd(-1);
    std::uint64_t size = 0;
    // A size different from the listing fails with *error left as it was. Only an open or read
    // failure sets it.
    if (!OpenRegularFile(pathUtf8, storageProfile, fd, size, error) || size != expectedSize)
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
        if (n < 0) {
            if (error)
                *error = errno;
            return {};
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        // A file growing while it is read is not the file that was listed.
        if (total > expectedSize)
            return {};
        XXH3_64bits_update(state.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    // Ends too short means the file shrank since it was listed. A cancel during the last chunk
    // also discards the result.
    if (total != expectedSize || IsProgressCancelled(progress))
        return {};
    return FormatHash64(XXH3_64bits_digest(state.get()));
}

int CancelRegisteredReads(FileHashState& state) {
    // Signalled under the lock: a worker unregisters under it before its thread can end.
    std::lock_guard<std::mutex> lock(state.lock);
    int signalled = 0;
    // Returns how many registered threads were interrupted. Entries whose signal fails are not
    // counted.
    for (auto& [tid, slot] : state.registry)
        if (slot && platform::InterruptThreadIo(*slot))
            ++signalled;
    return signalled;
}

bool RegisterHashWorker(FileHashState& state, platform::IoCancelSlot& slot) {
    // Registration fails when the interrupt signal cannot be set up. A second registration from
    // one thread replaces its slot.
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
                        std::vector<std::size_t>* unreadableFiles) {
    // Cleared first so a failed or cancelled run never leaves stale lists.
    if (sharedHashLists)
        sharedHashLists->clear();
    const auto knownUnreadable = [unreadableFiles](std::size_t index) {
        return unreadableFiles && std::binary_search(unreadableFiles->begin(), unreadableFiles->end(), index);
    };
    std::vector<std::size_t> pending;
    pending.reserve(candidates.size());
    // Pending keeps only in-range indices that are still unhashed and not already known
    // unreadable. Candidates that fail these checks are skipped silently.
    for (std::size_t index : candidates)
        if (index < files.size() && files[index].status == kScannedFileNotHashed && !knownUnreadable(index))
            pending.push_back(index);

    const int workers = std::max<std::int32_t>(workerCount, 1);
    state.storageProfile = static_cast<std::int32_t>(storageProfile);
    LogLine(spdlog::level::info,
            "[Perf][hash_config] scan_tick=N/A total={} hash_threads={} (memory candidate mode)",
            pending.size(), workers);
    if (pending.empty()) {
        ReportProgressMessage(progress, "Hashing skipped: no pending files");
        // With nothing to hash the stage reports 0 of 0 and 100 percent, and the call succeeds.
        ReportStageProgress(progress, kHashStage, 0, 0);
        ReportProgressPercent(progress, 100);
        return true;
    }

    // Atomic because the second pass raises the total while progress may be read. 120 files with 4
    // colliding samples end at a total of 124.
    std::atomic<std::uint64_t> total{pending.size()};
    std::atomic<std::uint64_t> done{0};
    ReportStageProgress(progress, kHashStage, 0, total.load());
    ReportProgressMessage(progress, "Hashing started");
    auto countDone = [&] {
        const std::uint64_t now = done.fetch_add(1) + 1;
        const std::uint64_t all = total.load();
        if (now % kHashProgressEveryFiles == 0 || now == all) {
            ReportStageProgress(progress, kHashStage, now, all);
            ReportProgressMessage(progress,
                                  "Hashing files: " + std::to_string(now) + "/" + std::to_string(all));
        }
    };
    // The batch size chosen here is used by the first two passes; the byte-check pass claims one
    // group at a time.
    const std::size_t batch =
        storageProfile == CommonUnit::StorageProfile::Ssd ? kSolidStateBatch : kSeekingStorageBatch;

    // Pass 1: whole content up to kWholeHashMaxBytes, three samples above.
    // The system error of each file that could not be opened or read, by pass.
    std::vector<char> sampled(pending.size(), 0);
    // char rather than bool: std::vector<bool> packs bits, so concurrent writes to neighbouring
    // elements would race.
    std::vector<int> firstErrors(pending.size(), 0);
    HashRound first(state, progress, pending.size(), batch);
    bool ok = first.Run(workers, [&](std::size_t pos) {
        ScannedFile& file = files[pending[pos]];
        file.hash.clear();
        const FirstPassHash hash =
            file.size > 0 && file.size <= kWholeHashMaxBytes
                ? HashWholeListedFile(file, storageProfile, progress)
                : HashFirstPass(file, storageProfile, progress, static_cast<std::int64_t>(file.size));
        if (!hash.ok) {
            file.hash.clear();
            file.status = kScannedFileNotHashed;
            firstErrors[pos] = hash.error;
        } else if (hash.sampled) {
            // Sample hashes are keyed with the candidate key so they group only with files of the
            // same key.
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
    std::vector<ReadFailure> failures;
    for (std::size_t pos = 0; pos < pending.size(); ++pos)
        if (IsReadError(firstErrors[pos]))
            failures.push_back({pending[pos], firstErrors[pos]});

    // Pass 2: files that share key and sample hash are hashed over their whole content.
    std::vector<std::vector<std::size_t>> bySample;
    if (ok) {
        std::vector<std::size_t> sampledFiles;
        for (std::size_t pos = 0; pos < pending.size(); ++pos)
            if (sampled[pos])
                sampledFiles.push_back(pending[pos]);
        // Only sample-hashed files are grouped here. A file whose sample hash is unique keeps it,
        // since nothing else can share it.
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
        std::vector<int> wholeErrors(whole.size(), 0);
        HashRound second(state, progress, whole.size(), batch);
        ok = second.Run(workers, [&](std::size_t pos) {
            ScannedFile& file = files[whole[pos]];
            // The keyed sample hash is replaced by the whole-content hash, or cleared when the
            // file cannot be read or no longer matches its listed size.
            file.hash = HashWholeFileXxh3(file.path, file.size, storageProfile, progress, &wholeErrors[pos]);
            file.status = file.hash.empty() ? kScannedFileNotHashed : kScannedFileHashed;
            // Marks that the file was attempted, even if hashing failed; the file's status already
            // records the outcome.
            verified[pos] = 1;
            countDone();
        });
        cancelled = cancelled || second.cancelled();
        for (std::size_t pos = 0; pos < whole.size(); ++pos)
            if (IsReadError(wholeErrors[pos]))
                failures.push_back({whole[pos], wholeErrors[pos]});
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
            // Class 0 is the default: files outside any shared-hash group, or in group position 0,
            // count as the same content as their group's first member.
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
            std::vector<std::vector<ReadFailure>> groupFailures(groups.size());
            // Batch 1: each claim takes one whole group, and a group's files are compared by one
            // worker.
            HashRound third(state, progress, groups.size(), 1);
            ok = third.Run(workers, [&](std::size_t pos) {
                ClassifyByContent(files, *groups[pos], storageProfile, progress, groupFailures[pos]);
                // A group whose check finished after a cancel is left unconfirmed, and its read
                // failures are dropped below.
                confirmed[pos] = IsProgressCancelled(progress) ? 0 : 1;
            });
            cancelled = cancelled || third.cancelled();
            for (std::size_t pos = 0; pos < groups.size(); ++pos)
                if (confirmed[pos])
                    failures.insert(failures.end(), groupFailures[pos].begin(), groupFailures[pos].end());
        }
        std::uint64_t apart = 0;
        for (std::size_t pos = 0; pos < groups.size(); ++pos)
            for (std::size_t k = 0; k < groups[pos]->size(); ++k) {
                ScannedFile& file = files[(*groups[pos])[k]];
                // Unconfirmed members get their position as class. A group of 3 gets classes 0, 1
                // and 2, so no two of them count as duplicates.
                if (!confirmed[pos])
                    file.contentClass = static_cast<std::uint32_t>(k);
                apart += file.contentClass != 0 ? 1 : 0;
            }
        LogLine(spdlog::level::info, "[Perf][hash_confirm] groups={} files_apart={}", groups.size(), apart);
        // Hash lists are handed out only after a round that started all its threads. A cancelled
        // round still hands them out, with unconfirmed groups split as above.
        if (sharedHashLists && ok)
            *sharedHashLists = std::move(byHash);
    }
    if (!ok) {
        // A thread that could not start invalidates the whole call: every pending file returns to
        // unhashed, including any hashed earlier.
        for (std::size_t index : pending) {
            files[index].hash.clear();
            files[index].status = kScannedFileNotHashed;
        }
        LogLine(spdlog::level::err,
                "[FileHasher][thread_error] requested={} message=hash thread could not be started", workers);
        return false;
    }

    NoteUnreadable(files, failures, unreadableFiles);

    const std::uint64_t finished = done.load();
    const std::uint64_t all = total.load();
    ReportStageProgress(progress, kHashStage, finished, all);
    // all is at least the pending count, which is nonzero here. A cancel after 30 of 120 files
    // reports 25 percent.
    ReportProgressPercent(progress, static_cast<std::int32_t>(finished * 100 / all));
    ReportProgressMessage(progress, cancelled ? "Hashing canceled" : "Hashing finished");
    return true;
}

}  // namespace DP
