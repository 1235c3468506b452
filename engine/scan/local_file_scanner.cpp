/*
 * Walks the scan roots with a pool of worker threads and turns each selected regular file into a
 * ScannedFile record. RunLocalFileScan builds a ScanRun, which seeds a shared folder stack with
 * the roots. Each worker pops a folder, lists it with getdents64, pushes the subfolders it keeps
 * and passes files through the LocalFileFilter, gathering accepted records into page-mapped chunks
 * that it hands to the run. Once every worker has joined, the roots are checked again against the
 * device and inode found when they were parsed. The chunks are then moved into the caller's list,
 * sorted by path and cut to one record per hard-linked inode, and the atomic counters become the
 * summary and the log lines.
 */
#include "scan/local_file_scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/file_category_service.h"
#include "core/log_text.h"
#include "core/sqlite_access.h"
#include "core/text_order.h"
#include "core/utf8_text.h"
#include "platform/unique_fd.h"
#include "scan/worker_threads.h"
#include "spdlog/spdlog.h"

namespace DP {
namespace {

// Lower-case extension of a directory entry's name without its dot, as LowerExtensionWithoutDot gives it
// ("f." keeps "."), without building a path.
std::string NameExtension(std::string_view name) {
    // rfind gives the last dot, so "a.tar.gz" yields "gz"; a dot at position 0 is a hidden name
    // such as ".bashrc", which gets no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    std::string_view extension = name.substr(dot);
    if (extension.size() > 1)
        extension.remove_prefix(1);
    return CommonUnit::ToLowerAscii(std::string(extension));
}

// Records a worker gathers before it hands them over (about 600 KB).
constexpr std::size_t kChunkRecords = 4096;
// Progress is posted when the shared count of enumerated files reaches a multiple of this, so it
// is counted across all workers together.
constexpr std::uint64_t kScanProgressEveryFiles = 1000;
// The cancel flag lives in the progress object and does not signal queueCv_, so waiting workers
// wake at least this often to look at it.
constexpr auto kIdleWaitSlice = std::chrono::milliseconds(100);
constexpr RunPhase kScanStage = RunPhase::Scan;

// Device and inode pair naming a file or folder whatever its path; it serves both to list a folder
// only once and to drop extra hard links.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

struct FileIdentityHash {
    std::size_t operator()(const FileIdentity& id) const {
        // The inode is multiplied by an odd constant and the device XORed in before std::hash, so
        // equal inodes on two devices give different inputs.
        return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

// Memory taken from and given back to the system directly, so that a chunk of records freed while the
// sorted list is being filled lowers the resident size at once.
template <class T>
struct PageAllocator {
    using value_type = T;
    // Each allocation is its own anonymous mapping of whole pages, and deallocate unmaps exactly
    // that range, so the vector must hand back the same count it asked for.
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t count) {
        void* pages =
            ::mmap(nullptr, count * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* pages, std::size_t count) noexcept { ::munmap(pages, count * sizeof(T)); }
    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        // Stateless, so any instance can free memory from any other; vector move and swap depend
        // on this equality.
        return true;
    }
};

// Records of the walk in chunks of kChunkRecords, in the order the workers handed them over.
using RecordChunk = std::vector<ScannedFile, PageAllocator<ScannedFile>>;

// Reserving the full chunk up front means push_back never reallocates within a chunk, which would
// map a new region and move every record.
RecordChunk NewChunk() {
    RecordChunk chunk;
    chunk.reserve(kChunkRecords);
    return chunk;
}

// root indexes roots_ and is carried down to every subfolder; isRoot marks a task seeded from a
// root, which is opened following links and checked against its recorded identity.
struct DirectoryTask {
    std::string path;
    std::uint32_t root = 0;
    bool isRoot = false;
};

// A folder's entries read straight from its descriptor: a directory stream would stat the folder and ask
// for its flags once more on every opening.
class FolderEntries {
public:
    // Does not own the descriptor; the UniqueFd in WalkDirectory closes it.
    explicit FolderEntries(int fd) : fd_(fd) {}
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    // The next entry; nullptr at the end (errno 0) or on a failure (errno set).
    const struct dirent64* Next() {
        if (at_ >= filled_) {
            const ssize_t got = ::getdents64(fd_, buffer_, sizeof(buffer_));
            // getdents64 returns 0 at the end of the folder and -1 with errno set on failure;
            // errno is cleared only at the end so the caller can tell the two apart.
            if (got <= 0) {
                if (got == 0)
                    errno = 0;
                return nullptr;
            }
            filled_ = static_cast<std::size_t>(got);
            at_ = 0;
        }
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_ + at_);
        // d_reclen covers the name and any padding, so it steps exactly to the next record in the
        // buffer.
        at_ += entry->d_reclen;
        return entry;
    }

private:
    static constexpr std::size_t kBufferBytes = 32768;
    int fd_;
    std::size_t filled_ = 0;
    std::size_t at_ = 0;
    // The 32 KB buffer sits inside the object, which lives on the worker's stack in WalkDirectory;
    // the alignment makes the cast in Next land on an aligned dirent64.
    alignas(struct dirent64) char buffer_[kBufferBytes];
};

// Adds '/' only when dir lacks a trailing one, so the root "/" and "a" give "/a", not "//a".
std::string JoinPath(const std::string& dir, const char* name) {
    std::string out;
    const std::size_t nameLen = std::strlen(name);
    out.reserve(dir.size() + 1 + nameLen);
    out = dir;
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name, nameLen);
    return out;
}

std::int64_t MillisecondsSinceEpoch(const struct timespec& ts) {
    // The 128-bit product cannot overflow for any tv_sec; e.g. tv_sec 1 and tv_nsec 500000000 give
    // 1500000000 ns, then 1500 ms. The division truncates toward zero, also for times before the
    // epoch.
    const __int128 ns = static_cast<__int128>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return static_cast<std::int64_t>(ns / 1000000);
}

std::string SystemMessage(int code) {
    // Text for an errno value, used in the error log lines.
    return std::generic_category().message(code);
}

// Absolute system paths of this OS that the walk never enters below a root.
const std::set<std::string>& SystemFolderPaths() {
    // Built once, on the first call, even when several threads call at the same time; HOME and
    // XDG_DATA_HOME are read at that moment only.
    static const std::set<std::string> paths = [] {
        std::set<std::string> out = {"/proc",  "/sys", "/dev",     "/run",       "/boot",
                                     "/usr",   "/bin", "/sbin",    "/lib",       "/lib32",
                                     "/lib64", "/etc", "/var/lib", "/var/cache", "/snap"};
        if (const char* home = std::getenv("HOME"); home && *home)
            out.insert((std::filesystem::path(home) / ".local/share/Trash").lexically_normal().string());
        if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
            out.insert((std::filesystem::path(data) / "Trash").lexically_normal().string());
        return out;
    }();
    return paths;
}

// Folder names skipped wherever they occur below a root.
bool IsSystemFolderName(std::string_view name) {
    // Exact, case-sensitive match for these two names.
    if (name == "lost+found" || name == ".Trash")
        return true;
    // ".Trash-" followed by at least one digit and nothing else: ".Trash-1000" matches, ".Trash-"
    // and ".Trash-1a" do not.
    if (name.size() > 7 && name.compare(0, 7, ".Trash-") == 0 &&
        std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    // Folders of mounted Windows volumes, whose names Windows compares without case.
    return CommonUnit::EqualsIgnoreAsciiCase(name, "System Volume Information") ||
           CommonUnit::EqualsIgnoreAsciiCase(name, "$RECYCLE.BIN");
}

// Logs what the parse of the roots set aside.
void LogRootProblems(const ScanRoots& roots) {
    for (const ScanRootProblem& problem : roots.problems) {
        // A missing root or one that is not a folder gets a short warning; any other error is
        // logged with its code and system message.
        if (problem.error == ENOENT || problem.error == ENOTDIR)
            LogWarn("Scan path does not exist: {}", LogSafe(problem.given));
        else
            LogWarn("[FileScanner][root_error] path={} error_code={} message={}", LogSafe(problem.given),
                    problem.error, SystemMessage(problem.error));
    }
    // Roots that repeat another root or lie inside one are skipped at parse time and only logged
    // here.
    for (const ScanRootCovered& covered : roots.covered)
        LogInfo("[FileScanner][root_skipped] path={} covered_by={}", LogSafe(covered.path),
                LogSafe(covered.coveredBy));
}

// State of one scan, shared by its workers.
class ScanRun {
public:
    // Moves the lists out, so a second call yields empty ones; it runs after the workers have
    // joined.
    void TakeNotes(ScanFolderNotes& notes) {
        std::lock_guard<std::mutex> lock(notesLock_);
        notes.walked = std::move(walked_);
        notes.incomplete = std::move(incomplete_);
        notes.lostRoots = std::move(lostRoots_);
    }

    // A root that no longer is the folder opened at the start fails the run: its walk would stand for it.
    void LoseRoot(const std::string& path, const char* why, int err) {
        // Logged at error level; err 0 means no system error, and the message is left empty.
        LogLine(spdlog::level::err, "[FileScanner][root_lost] path={} reason={} error_code={} message={}",
                LogSafe(path), why, err, err != 0 ? SystemMessage(err) : std::string());
        std::lock_guard<std::mutex> lock(notesLock_);
        // The same root can be lost during the walk and again after it, but it is listed once.
        if (std::find(lostRoots_.begin(), lostRoots_.end(), path) == lostRoots_.end())
            lostRoots_.push_back(path);
    }

    // Each root still names the folder found at the start.
    void CheckRootsAfterWalk() {
        // stat follows links, as the root's own open does, so a root given as a link is compared
        // by its target.
        for (const ScanRoot& root : roots_) {
            struct stat st {};
            if (::stat(root.path.c_str(), &st) != 0)
                LoseRoot(root.path, "gone_after_walk", errno);
            else if (!SameRoot(root, st))
                LoseRoot(root.path, "replaced_after_walk", 0);
        }
    }

    // The roots form the first tasks, and inFlight_ starts at their number, so no worker can find
    // an empty queue with nothing in flight and end before a root is taken.
    ScanRun(const std::vector<ScanRoot>& roots, ScansProgress* progress, const FileFilterOptions* options,
            const LocalFileFilter& filter)
        : roots_(roots), progress_(progress), options_(options), filter_(filter) {
        for (std::uint32_t i = 0; i < roots_.size(); ++i)
            queue_.push_back(DirectoryTask{roots_[i].path, i, true});
        inFlight_.store(static_cast<std::int64_t>(roots_.size()));
    }

    // The records of every worker; call once the workers have ended.
    std::vector<RecordChunk> TakeChunks() { return std::move(chunks_); }

    // Each pass waits for a folder, walks it, then counts it finished; the loop ends on stop,
    // cancellation, or when the queue is empty and nothing is in flight.
    void Worker() {
        RecordChunk batch = NewChunk();
        for (;;) {
            DirectoryTask task;
            {
                std::unique_lock<std::mutex> lock(queueLock_);
                for (;;) {
                    if (stopRequested_.load() || CancelSeen())
                        break;
                    // An empty queue while folders are still in flight means another worker may
                    // yet push subfolders, so this worker waits instead of ending.
                    if (!queue_.empty() || inFlight_.load() == 0)
                        break;
                    // Timed wait, so a cancellation, which nothing signals, is seen within one
                    // slice.
                    queueCv_.wait_for(lock, kIdleWaitSlice);
                }
                if (stopRequested_.load())
                    break;
                if (CancelSeen()) {
                    // AnnounceCancel calls WakeAll, which takes queueLock_; the non-recursive
                    // mutex must be released first or the worker would block on itself.
                    lock.unlock();
                    AnnounceCancel();
                    break;
                }
                // Reached with an empty queue only when inFlight_ is zero: the walk is over.
                if (queue_.empty())
                    break;
                // Taking from the back walks the tree depth-first, which keeps the queue short.
                task = std::move(queue_.back());
                queue_.pop_back();
            }
            bool keepGoing = true;
            // A failure inside one folder is counted and logged, and the worker goes on; the
            // folder is still finished below.
            try {
                keepGoing = WalkDirectory(task, batch);
            } catch (const std::exception& ex) {
                DirectoryException(ex.what());
            } catch (...) {
                DirectoryException(nullptr);
            }
            // Runs on every outcome, including cancellation and exceptions; a skipped call would
            // keep inFlight_ above zero and leave the other workers waiting for good.
            FinishDirectory();
            if (!keepGoing)
                break;
        }
        // Every exit from the loop passes here, so a worker's partly filled chunk is never lost.
        Flush(batch);
    }

    // Makes every worker stop at its next check (a worker could not be started).
    void Stop() {
        // The flag is set before the notify under the lock, so a waiter either sees it on its
        // check or is woken by the notify.
        stopRequested_.store(true);
        std::lock_guard<std::mutex> lock(queueLock_);
        queueCv_.notify_all();
    }

    void WakeAll() {
        std::lock_guard<std::mutex> lock(queueLock_);
        queueCv_.notify_all();
    }

    bool CancelSeen() const { return IsProgressCancelled(progress_); }

    // Updated by all workers with fetch_add and read only after the join.
    std::atomic<std::uint64_t> enumerated{0};
    std::atomic<std::uint64_t> selected{0};
    std::atomic<std::uint64_t> skippedBySelection{0};
    std::atomic<std::uint64_t> skippedByIgnore{0};
    std::atomic<std::uint64_t> skippedBySize{0};
    std::atomic<std::uint64_t> errors{0};

private:
    void AnnounceCancel() {
        // exchange lets only the first worker that sees the cancel post the message; each one
        // still wakes the rest.
        if (!cancelAnnounced_.exchange(true))
            ReportProgressMessage(progress_, "Scan canceling");
        WakeAll();
    }

    // Checked before each entry, so a stop or cancel ends a listing in the middle of a folder.
    bool Interrupted() {
        if (stopRequested_.load())
            return true;
        if (CancelSeen()) {
            AnnounceCancel();
            return true;
        }
        return false;
    }

    // A directory is in flight from its push until its walk has ended; when the last one ends, every
    // waiting worker wakes and finishes.
    void FinishDirectory() {
        // fetch_sub returns the old value, so 1 means this was the last folder in flight. A parent
        // stays in flight while it pushes, so the count cannot reach zero while work remains.
        if (inFlight_.fetch_sub(1) == 1)
            WakeAll();
    }

    void Push(std::string path, std::uint32_t root) {
        // Counted before it is queued, so another worker cannot pop and finish it first and drive
        // inFlight_ to zero too early.
        inFlight_.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(queueLock_);
            queue_.push_back(DirectoryTask{std::move(path), root, false});
        }
        // One task needs only one waiting worker.
        queueCv_.notify_one();
    }

    // The folder holds something the run does not include.
    void MarkIncomplete(const std::string& folder) {
        // One entry per skipped item, so a folder holding three symbolic links is listed three
        // times.
        std::lock_guard<std::mutex> lock(notesLock_);
        incomplete_.push_back(folder);
    }
    void MarkWalked(const std::string& folder) {
        std::lock_guard<std::mutex> lock(notesLock_);
        walked_.push_back(folder);
    }
    // True only for the first path that reaches a given device and inode, shared by all workers; a
    // folder reached again by another path is listed once.
    bool FirstVisit(const struct stat& st) {
        std::lock_guard<std::mutex> lock(visitedLock_);
        return visited_
            .insert(
                FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)})
            .second;
    }

    static bool SameRoot(const ScanRoot& root, const struct stat& st) {
        return static_cast<std::uint64_t>(st.st_dev) == root.device &&
               static_cast<std::uint64_t>(st.st_ino) == root.inode;
    }

    // stage names the step that failed; each such failure adds one error.
    void DirectoryError(const char* stage, const std::string& path, int err) {
        errors.fetch_add(1);
        LogLine(spdlog::level::warn,
                "[FileScanner][directory_error] stage={} path={} error_code={} message={}", stage,
                LogSafe(path), err, SystemMessage(err));
    }

    // Something failed inside the handling of one directory (memory, for example): counted, and the
    // worker goes on with the next directory.
    void DirectoryException(const char* what) {
        errors.fetch_add(1);
        if (what)
            LogWarn("[FileScanner][directory_exception] type=standard message={}", LogSafe(what));
        else
            LogWarn("[FileScanner][directory_exception] type=unknown");
    }

    // Returns false when the walk is to stop (cancellation).
    bool WalkDirectory(const DirectoryTask& task, RecordChunk& batch) {
        // Subfolders get O_NOFOLLOW, so one replaced by a link after listing fails to open instead
        // of leading elsewhere; roots may themselves be links. O_DIRECTORY fails on anything that
        // is no longer a folder.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (task.isRoot ? 0 : O_NOFOLLOW);
        const platform::UniqueFd folder(::open(task.path.c_str(), flags));
        const int fd = folder.get();
        // A root that cannot be opened is lost, not counted under errors.
        if (fd < 0 && task.isRoot) {
            LoseRoot(task.path, "open", errno);
            return true;
        }
        if (fd < 0) {
            DirectoryError("open", task.path, errno);
            MarkIncomplete(task.path);
            return true;
        }
        struct stat dirStat {};
        const bool statted = ::fstat(fd, &dirStat) == 0;
        // A root must still be the folder recorded at parse time; a failed fstat counts as
        // replaced.
        if (task.isRoot && (!statted || !SameRoot(roots_[task.root], dirStat))) {
            LoseRoot(task.path, "replaced", 0);
            return true;
        }
        // When fstat fails on a subfolder, the visit check is skipped and the folder is walked
        // anyway.
        if (statted && !FirstVisit(dirStat)) {
            MarkIncomplete(task.path);  // its entries are listed under another path
            return true;
        }
        // Recorded before listing, so a folder can be both walked and incomplete.
        MarkWalked(task.path);

        const std::string& rootPath = roots_[task.root].path;
        FolderEntries entries(fd);
        for (;;) {
            if (Interrupted())
                return false;
            const struct dirent64* entry = entries.Next();
            if (!entry) {
                // Next leaves errno 0 only at the end of the folder, so a nonzero errno here is a
                // read failure.
                if (errno != 0 && task.isRoot)
                    LoseRoot(task.path, "list", errno);
                else if (errno != 0) {
                    DirectoryError("increment", task.path, errno);
                    MarkIncomplete(task.path);
                }
                return true;
            }
            const char* name = entry->d_name;
            // Skips "." and "..".
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            // A name that is not valid UTF-8 is counted as an error and skipped, and its folder
            // becomes incomplete.
            if (!IsValidUtf8(name)) {
                errors.fetch_add(1);
                MarkIncomplete(task.path);
                LogLine(spdlog::level::warn, "[FileScanner][name_not_utf8] path={}",
                        LogSafe(JoinPath(task.path, name)));
                continue;
            }
            unsigned char type = entry->d_type;
            struct stat st {};
            bool haveStat = false;
            // Regular files are always statted, since size, time, device, inode and link count
            // come from stat; DT_UNKNOWN, from filesystems that give no type, needs stat to learn
            // it. AT_SYMLINK_NOFOLLOW leaves a link a link.
            if (type == DT_UNKNOWN || type == DT_REG) {
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    DirectoryError("stat", JoinPath(task.path, name), errno);
                    MarkIncomplete(task.path);
                    continue;
                }
                haveStat = true;
                // After stat, anything neither regular nor a folder becomes DT_UNKNOWN and falls
                // to the last branch.
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                HandleDirectory(task, name);
            } else if (type == DT_REG && haveStat) {
                HandleFile(task, rootPath, name, st, batch);
            } else {
                // Symbolic links, devices, FIFOs and sockets are not listed.
                MarkIncomplete(task.path);
            }
        }
    }

    void HandleDirectory(const DirectoryTask& task, const char* name) {
        std::string path = JoinPath(task.path, name);
        // A folder is dropped for a system name, a listed system path, a leading dot under
        // ignore_hidden, or an ignore rule; it is never queued, and its parent becomes incomplete.
        if ((IsSystemFolderName(name) || SystemFolderPaths().count(path)) ||
            (options_ && options_->ignore_hidden && name[0] == '.') ||
            MatchesIgnoreRule(path, filter_.ignoreRules())) {
            MarkIncomplete(task.path);
            return;
        }
        // The same root index goes down, so every descendant is judged against the same root path.
        Push(std::move(path), task.root);
    }

    void HandleFile(const DirectoryTask& task, const std::string& rootPath, const char* name,
                    const struct stat& st, RecordChunk& batch) {
        // The record is filled in full before the filter, since Judge looks at the record itself.
        ScannedFile record;
        record.SetPath(task.path, name);
        record.size = static_cast<std::uint64_t>(st.st_size);
        record.mtime = MillisecondsSinceEpoch(st.st_mtim);
        record.file_ext = NameExtension(record.file_name());
        record.flagtype = FlagTypeForExtension(record.file_ext);
        record.device = static_cast<std::uint64_t>(st.st_dev);
        record.inode = static_cast<std::uint64_t>(st.st_ino);
        record.linkCount = static_cast<std::uint32_t>(st.st_nlink);

        // Every regular file that was statted is counted, hidden and rejected ones too; count is
        // this file's 1-based position across all workers.
        const std::uint64_t count = enumerated.fetch_add(1) + 1;
        // Hidden files are dropped before the filter and counted as skipped by selection.
        if (options_ && options_->ignore_hidden && name[0] == '.') {
            skippedBySelection.fetch_add(1);
            MarkIncomplete(task.path);
            return;
        }
        const FilterVerdict verdict = filter_.Judge(record, rootPath);
        if (verdict == FilterVerdict::Accepted) {
            batch.push_back(std::move(record));
            // A full chunk is handed over at once, and Flush puts a fresh reserved chunk in its
            // place.
            if (batch.size() == kChunkRecords)
                Flush(batch);
            selected.fetch_add(1);
            // Only an accepted file posts progress: if the 1000th enumerated file is rejected,
            // nothing is posted until count 2000.
            if (count % kScanProgressEveryFiles == 0) {
                ReportStageProgress(progress_, kScanStage, count, 0);
                ReportProgressMessage(progress_, "Scanning files: " + std::to_string(count));
            }
        } else if (MatchesIgnoreRule(record.path, filter_.ignoreRules())) {
            skippedByIgnore.fetch_add(1);
            MarkIncomplete(task.path);
        } else {
            if (verdict == FilterVerdict::SizeLimit)
                skippedBySize.fetch_add(1);
            skippedBySelection.fetch_add(1);
            MarkIncomplete(task.path);
        }
    }

    // Hands the worker's records over; a full chunk is replaced by an empty one.
    void Flush(RecordChunk& batch) {
        if (batch.empty())
            return;
        // After the last partial flush the worker ends, so it gets an empty vector that maps
        // nothing; a full chunk is replaced by a reserved one.
        RecordChunk full = std::exchange(batch, batch.size() == kChunkRecords ? NewChunk() : RecordChunk());
        std::lock_guard<std::mutex> lock(outputLock_);
        // Only the chunk's buffer moves under the lock; no record is copied.
        chunks_.push_back(std::move(full));
    }

    // References to the caller's roots, options and filter, which must outlive the run;
    // RunLocalFileScan keeps them alive until it returns.
    const std::vector<ScanRoot>& roots_;
    ScansProgress* progress_;
    const FileFilterOptions* options_;
    const LocalFileFilter& filter_;

    std::mutex queueLock_;
    std::condition_variable queueCv_;
    std::vector<DirectoryTask> queue_;
    // Folders pushed but not yet finished; queue_ empty with this at zero is the end of the walk.
    std::atomic<std::int64_t> inFlight_{0};

    std::mutex outputLock_;
    std::vector<RecordChunk> chunks_;

    std::mutex visitedLock_;
    // Grows by one entry for each distinct folder walked.
    std::unordered_set<FileIdentity, FileIdentityHash> visited_;

    std::mutex notesLock_;
    std::vector<std::string> walked_;
    std::vector<std::string> incomplete_;
    std::vector<std::string> lostRoots_;

    std::atomic<bool> cancelAnnounced_{false};
    std::atomic<bool> stopRequested_{false};
};

// Appends the walk's records to `files` sorted by path, keeping one record per file identity (hard links);
// returns how many were dropped. The folders of dropped links go to `incomplete`. The records move into
// `files` a chunk at a time, each chunk released at once, and are then sorted in place: the chunks and the
// list are never both whole.
std::uint64_t AppendSortedWithoutExtraLinks(std::vector<RecordChunk>& chunks, std::vector<ScannedFile>& files,
                                            std::vector<std::string>& incomplete) {
    // Records already in files before this call stay as they are; only the appended part is sorted
    // and cut.
    const std::size_t base = files.size();
    std::size_t total = 0;
    for (const RecordChunk& chunk : chunks)
        total += chunk.size();
    // One reserve for all chunks, so files never reallocates while the chunks are still held and
    // walked stays valid.
    files.reserve(base + total);
    for (RecordChunk& chunk : chunks) {
        std::move(chunk.begin(), chunk.end(), std::back_inserter(files));
        // Swapping with an empty chunk unmaps its pages now; clear would keep the capacity mapped.
        RecordChunk().swap(chunk);
    }
    chunks.clear();
    const auto walked = files.begin() + static_cast<std::ptrdiff_t>(base);

    // Each place carries sixteen bytes of its path that follow the part every path shares (a folder's name
    // and the start of a file's): most comparisons end on them, without reading the records.
    struct Place {
        // key holds the eight bytes at offset shared, next the eight after them, and index the
        // record's position before sorting.
        std::uint64_t key;
        std::uint64_t next;
        std::uint32_t index;
    };
    std::string_view first;
    std::size_t shared = std::string_view::npos;
    // Shrinks shared to the longest prefix of every path: "/data/a/x.jpg" and "/data/b/y.jpg"
    // share "/data/", so shared becomes 6. With no records shared stays npos and the order below
    // is empty.
    for (std::size_t i = 0; i < total; ++i) {
        const std::string_view path = walked[static_cast<std::ptrdiff_t>(i)].path;
        if (shared == std::string_view::npos) {
            first = path;
            shared = first.size();
        }
        const std::size_t limit = std::min(shared, path.size());
        std::size_t same = 0;
        while (same < limit && path[same] == first[same])
            ++same;
        shared = same;
    }
    std::vector<Place> order;
    order.reserve(total);
    // Places hold 32-bit indexes, so one walk sorts at most 2^32 records.
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::string& path = walked[i].path;
        order.push_back({TextBytesKey(path, shared), TextBytesKey(path, shared + 8), i});
    }
    SortOnThreads(order, kSortThreads, [&walked](const Place& a, const Place& b) {
        if (a.key != b.key)
            return a.key < b.key;
        if (a.next != b.next)
            return a.next < b.next;
        // Ties on both keys fall back to the full path comparison.
        return walked[a.index].path < walked[b.index].path;
    });
    // Record k takes the place of record order[k].index: each cycle of the permutation is followed once,
    // and a place that is done points at itself.
    for (std::uint32_t i = 0; i < total; ++i) {
        // E.g. indexes [2,0,1]: position 0 takes record 2, 2 takes 1, 1 takes the held record 0,
        // so each record moves once without a second array.
        if (order[i].index == i)
            continue;
        ScannedFile held = std::move(walked[i]);
        std::uint32_t at = i;
        for (;;) {
            const std::uint32_t from = order[at].index;
            order[at].index = at;
            if (from == i) {
                walked[at] = std::move(held);
                break;
            }
            walked[at] = std::move(walked[from]);
            at = from;
        }
    }
    // Swapping with an empty vector frees the places before the duplicate pass.
    std::vector<Place>().swap(order);

    // Holds only inodes with more than one name, so its size follows the number of linked files,
    // not of all files.
    std::unordered_set<FileIdentity, FileIdentityHash> seen;
    std::uint64_t dropped = 0;
    std::size_t kept = base;
    for (std::size_t k = base; k < files.size(); ++k) {
        ScannedFile& file = files[k];
        // Only an inode with more than one name can be listed twice.
        if (file.linkCount > 1 && !seen.insert(FileIdentity{file.device, file.inode}).second) {
            incomplete.emplace_back(file.folder());
            ++dropped;
            continue;
        }
        // Compacts in place, moving each kept record down over the dropped ones.
        if (kept != k)
            files[kept] = std::move(file);
        ++kept;
    }
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
    return dropped;
}

}  // namespace

std::int32_t FlagTypeForExtension(const std::string& extension) {
    // Any category other than these four, whatever GetCategory returns, yields kFlagTypeOther.
    switch (FileCategoryService::GetCategory(extension)) {
        case FileCategory::Image:
            return kFlagTypeImage;
        case FileCategory::Document:
            return kFlagTypeDocument;
        case FileCategory::Music:
            return kFlagTypeMusic;
        case FileCategory::Video:
            return kFlagTypeVideo;
        default:
            return kFlagTypeOther;
    }
}

// Applies the same two tests as the walk, to a whole path: an exact entry in the system path set,
// or a system folder name as the last component, e.g. "/mnt/x/$Recycle.Bin".
bool IsSystemFolderExcluded(const std::string& pathUtf8) {
    if (SystemFolderPaths().count(pathUtf8))
        return true;
    const std::size_t slash = pathUtf8.rfind('/');
    // A path without a slash is tested whole as a name; a trailing slash leaves an empty last
    // name, which matches nothing.
    return IsSystemFolderName(slash == std::string::npos ? pathUtf8 : pathUtf8.substr(slash + 1));
}

std::vector<std::string> ResolveScanRoots(const std::string& rootList) {
    return ParseScanRoots(rootList).Paths();
}

bool RunLocalFileScan(const std::string& rootList, std::int32_t scanTick,
                      CommonUnit::StorageProfile storageProfile, std::int32_t workerCount,
                      ScansProgress* progress, std::vector<ScannedFile>& files,
                      const std::vector<std::string>& ignorePaths, const FileFilterOptions* options,
                      std::uint64_t* summary) {
    // This overload gives no folder notes.
    return RunLocalFileScan(ParseScanRoots(rootList), scanTick, storageProfile, workerCount, progress, files,
                            ignorePaths, options, summary, nullptr);
}

bool RunLocalFileScan(const ScanRoots& roots, std::int32_t scanTick,
                      CommonUnit::StorageProfile storageProfile, std::int32_t workerCount,
                      ScansProgress* progress, std::vector<ScannedFile>& files,
                      const std::vector<std::string>& ignorePaths, const FileFilterOptions* options,
                      std::uint64_t* summary, ScanFolderNotes* notes) {
    // The timer, named after the tick, covers the whole call, sort included.
    ScopedPerfTimer timer("Full_Disk_Scan_Tick_" + std::to_string(scanTick));
    ReportProgressMessage(progress, "Scan started");
    ReportStageProgress(progress, kScanStage, 0, 0);
    LogLine(spdlog::level::info, "[Phase4][scan_ignore] tick={} loaded_file_rules={}", scanTick,
            ignorePaths.size());

    const LocalFileFilter filter(options, ignorePaths);
    LogRootProblems(roots);
    // No usable root is not a failure: true is returned with files untouched and the summary not
    // written.
    if (roots.roots.empty()) {
        ReportProgressMessage(progress, "Scan path does not exist");
        return true;
    }

    // At least one worker, even for a count of zero or less.
    const int workers = std::max<std::int32_t>(workerCount, 1);
    LogLine(spdlog::level::info, "[Perf][scan_config] root={} storage_profile={} worker_threads={}",
            LogSafe(roots.given), CommonUnit::StorageProfileLogWord(storageProfile), workers);

    ScanRun run(roots.roots, progress, options, filter);
    // Roots that could not be read at parse time count as errors before the walk starts.
    run.errors.fetch_add(roots.UnreadableCount());
    bool started = true;
    {
        WorkerThreads threads;
        // Starting stops at the first failure; Stop then makes the workers already running leave
        // at their next check.
        for (int i = 0; i < workers && started; ++i)
            started = threads.Start([&run] { run.Worker(); });
        if (!started)
            run.Stop();
        // Wakes waiting workers at once so an early cancellation is seen without waiting out a
        // slice.
        if (run.CancelSeen())
            run.WakeAll();
        // run is captured by reference, so every thread is joined before the block ends.
        threads.JoinAll();
        if (!started) {
            LogLine(spdlog::level::err,
                    "[FileScanner][thread_error] started={} requested={} message=worker thread could not be "
                    "started",
                    threads.size(), workers);
        }
    }
    // Returned before any record reaches files, so a failed start leaves the list, the notes and
    // the summary untouched.
    if (!started)
        return false;

    // The roots are checked again only for a walk that was not canceled.
    if (!run.CancelSeen())
        run.CheckRootsAfterWalk();
    ScanFolderNotes walkNotes;
    run.TakeNotes(walkNotes);
    std::vector<RecordChunk> chunks = run.TakeChunks();
    // The folders of dropped links join the incomplete list before the notes go to the caller.
    const std::uint64_t extraLinks = AppendSortedWithoutExtraLinks(chunks, files, walkNotes.incomplete);
    if (notes)
        *notes = std::move(walkNotes);
    if (extraLinks > 0) {
        // Dropped links move from selected to skippedBySelection, so selected equals the records
        // appended.
        run.selected.fetch_sub(extraLinks);
        run.skippedBySelection.fetch_add(extraLinks);
        LogLine(spdlog::level::info, "[FileScanner][hard_links] tick={} extra_links_skipped={}", scanTick,
                extraLinks);
    }

    const std::uint64_t enumerated = run.enumerated.load();
    const std::uint64_t selected = run.selected.load();
    const std::uint64_t errors = run.errors.load();
    ReportStageProgress(progress, kScanStage, enumerated, 0);
    if (run.CancelSeen()) {
        ReportProgressMessage(progress, "Scan canceled");
        LogLine(spdlog::level::info, "Scan canceled. Total: {} files, Selected: {}, Errors: {}", enumerated,
                selected, errors);
    } else {
        ReportProgressMessage(progress, "Scan finished");
        LogLine(spdlog::level::info, "Scan finished. Total: {} files, Selected: {}, Errors: {}", enumerated,
                selected, errors);
    }
    // Same order as ScanSummaryCounter; the error count fills the kScanUnreadable slot.
    const std::uint64_t counters[kScanSummaryCounterCount] = {enumerated,
                                                              selected,
                                                              run.skippedBySelection.load(),
                                                              run.skippedByIgnore.load(),
                                                              errors,
                                                              run.skippedBySize.load()};
    LogInfo("[Phase4][scan_ignore] tick={} scanned_files={} skipped_by_ignore_rules={}", scanTick, selected,
            counters[kScanSkippedByIgnoreRules]);
    LogInfo(
        "[Perf][scan_filter_inline] tick={} enumerated_files={} selected_files={} "
        "skipped_by_selection={} "
        "skipped_by_ignore_rules={} skipped_by_size={}",
        scanTick, counters[0], counters[1], counters[2], counters[3], counters[kScanSkippedBySize]);
    // summary must have room for kScanSummaryCounterCount values.
    if (summary)
        for (int i = 0; i < kScanSummaryCounterCount; ++i)
            summary[i] = counters[i];
    return true;
}

}  // namespace DP
