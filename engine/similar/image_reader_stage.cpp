/*
 * Turns the scan's file entries into whole-file items queued for the decode workers. Run walks the
 * input in order: the quick probe rejects bad headers, a size check skips files over maxFileBytes,
 * ReadWholeImageFile reads the rest under the storage read guard, and each read item waits for
 * room in the bounded queue. The counters are relaxed atomics that others may read while Run goes
 * on, and unreadable_ collects paths from both the probe and the whole read. Run ends by setting
 * done_ under the queue mutex and waking every waiter.
 */
#include "similar/image_reader_stage.h"

#include <chrono>
#include <system_error>

#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "similar/image_file_io.h"
#include "similar/image_probe.h"

namespace DP {
namespace {

// Longest single wait for queue room; the loop then rechecks the stop flag, so a stop set without
// a notify is still seen within about 25 ms.
constexpr auto kQueueWaitSlice = std::chrono::milliseconds(25);
// The failure record of a file the whole read could not open or read.
constexpr const char* kReaderName = "reader";
constexpr const char* kReadFailedText = "ReadFile failed";

void Increment(std::atomic<std::uint64_t>& counter, std::uint64_t amount = 1) {
    counter.fetch_add(amount, std::memory_order_relaxed);
}

// Lifts peak to value unless it already holds more; a failed compare_exchange_weak reloads
// current, so the loop ends once value is no longer larger or the store succeeds.
void RaiseMax(std::atomic<std::uint64_t>& peak, std::uint64_t value) {
    std::uint64_t current = peak.load(std::memory_order_relaxed);
    while (value > current && !peak.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

// Maps a reject code to its own counter; codes without one, such as Accepted or an unknown value,
// give null, and then only probeRejected is counted.
std::atomic<std::uint64_t>* CounterForCode(ImageReaderCounters& c, std::int32_t code) {
    switch (code) {
        case kQuickProbeIoError:
            return &c.probeIo;
        case kQuickProbeTooSmall:
            return &c.probeTooSmall;
        case kQuickProbeCorrupt:
            return &c.probeCorrupt;
        case kQuickProbeFormatMismatch:
            return &c.probeMismatch;
        case kQuickProbeUnknownSignature:
            return &c.probeUnknown;
        default:
            return nullptr;
    }
}

}  // namespace

bool ImageReaderStage::ReadWholeImageFile(const std::filesystem::path& path,
                                          std::vector<std::uint8_t>& bytes) {
    const std::string utf8 = CommonUnit::PathToUtf8(path);
    // Storage other than solid state is read sequentially; the guard lives until the function
    // returns, so the whole read happens while holding it.
    const bool sequential = CommonUnit::ProbeStorageProfile(utf8) != CommonUnit::StorageProfile::Ssd;
    CommonUnit::StorageReadGuard guard = CommonUnit::AcquireStorageReadGuard(utf8);
    const WholeFileReadStatus status = ReadWholeFile(path, limits_.maxFileBytes, sequential, bytes);
    // A file over the limit only counts as skipped; it is neither logged nor listed as unreadable.
    if (status == WholeFileReadStatus::TooLarge)
        Increment(counters_.skippedLarge);
    if (status == WholeFileReadStatus::OpenFailed || status == WholeFileReadStatus::ReadFailed) {
        DPLogManager::logDecodeFailure(path, kReaderName, kReadFailedText);
        unreadable_.push_back(path);
    }
    // Any status but Ok leaves bytes empty, so a caller never sees a partial read.
    if (status != WholeFileReadStatus::Ok) {
        bytes.clear();
        return false;
    }
    return true;
}

// For an item queued by path only: it counts as skipped and still raises the queue peak.
void ImageReaderStage::CountPathOnlyItem(std::uint64_t queueLength) {
    Increment(counters_.skippedLarge);
    RaiseMax(counters_.queuePeak, queueLength);
}

void ImageReaderStage::Reset() {
    {
        std::lock_guard<std::mutex> lock(queue_.mutex);
        queue_.items = {};
        queue_.queuedBytes = 0;
    }
    // unreadable_ and done_ are reset outside the queue lock, so call this only while no Run is
    // going on.
    unreadable_.clear();
    for (std::atomic<std::uint64_t>* counter :
         {&counters_.readerUs, &counters_.readerBytes, &counters_.readerItems, &counters_.skippedLarge,
          &counters_.queuePeak, &counters_.queuedBytesPeak, &counters_.probeRejected, &counters_.probeIo,
          &counters_.probeTooSmall, &counters_.probeCorrupt, &counters_.probeMismatch,
          &counters_.probeUnknown})
        counter->store(0);
    done_ = false;
}

void ImageReaderStage::Run(const std::vector<FileEntry>& input, const std::atomic<bool>& stopRequested) {
    auto stopped = [&stopRequested] { return stopRequested.load(std::memory_order_acquire); };
    // done_ is set while holding the queue mutex, so a worker that checked it under that mutex and
    // is about to wait cannot miss the notify that follows.
    auto finish = [this] {
        {
            std::lock_guard<std::mutex> lock(queue_.mutex);
            done_.store(true, std::memory_order_release);
        }
        queue_.cv.notify_all();
    };
    done_ = false;
    // A stop already set means no file is touched, but waiters still get done and a wakeup.
    if (stopped()) {
        finish();
        return;
    }
    for (const FileEntry& entry : input) {
        RawImageItem item;
        item.path = entry.path;
        item.size = entry.size;
        item.mtime = entry.mtime;
        item.hashText = entry.hashText;

        bool queued = false;
        // The probe logs its own rejects; here they are only counted, and an I/O reject also lists
        // the path as unreadable.
        const QuickProbeResult probe = QuickProbeImageFile(item.path, item.size);
        if (probe.code != kQuickProbeAccepted) {
            Increment(counters_.probeRejected);
            if (std::atomic<std::uint64_t>* counter = CounterForCode(counters_, probe.code))
                Increment(*counter);
            if (probe.code == kQuickProbeIoError)
                unreadable_.push_back(item.path);
        } else {
            bool skip = false;
            // Checked against the size on disk now, not the recorded size; if file_size fails the
            // file is still read and ReadWholeFile applies the limit itself.
            if (limits_.maxFileBytes != 0) {
                std::error_code ec;
                const std::uintmax_t actual = std::filesystem::file_size(item.path, ec);
                if (!ec && actual > limits_.maxFileBytes) {
                    Increment(counters_.skippedLarge);
                    skip = true;
                }
            }
            if (!skip) {
                const auto start = std::chrono::steady_clock::now();
                // Only a successful, non-empty read is timed into the counters and queued; any
                // other outcome leaves queued false and the loop moves on.
                if (ReadWholeImageFile(item.path, item.bytes) && !item.bytes.empty()) {
                    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start);
                    Increment(counters_.readerUs, static_cast<std::uint64_t>(elapsed.count()));
                    Increment(counters_.readerBytes, item.bytes.size());
                    Increment(counters_.readerItems);
                    queued = true;
                }
            }
        }
        if (queued) {
            const std::uint64_t itemBytes = item.bytes.size();
            std::unique_lock<std::mutex> lock(queue_.mutex);
            // Room means fewer than maxQueuedItems items and, with a byte budget, the item fits.
            // Example: budget 100 with 60 queued and an item of 50 gives 110, so it waits; the
            // same item into an empty queue goes in at once.
            auto hasRoom = [&] {
                if (queue_.items.size() >= limits_.maxQueuedItems)
                    return false;
                // An item larger than the whole byte budget still goes into an empty queue.
                if (queue_.items.empty())
                    return true;
                return !(limits_.maxQueuedBytes != 0 &&
                         queue_.queuedBytes.load(std::memory_order_relaxed) + itemBytes >
                             limits_.maxQueuedBytes);
            };
            while (!stopped() && !hasRoom())
                queue_.cv.wait_for(lock, kQueueWaitSlice);
            // On stop the item is dropped; the break leaves the loop and the unique_lock releases
            // the mutex before finish takes it again.
            if (stopped())
                break;
            queue_.items.push_back(std::move(item));
            // fetch_add returns the old total, so adding itemBytes gives the new one for the peak.
            const std::uint64_t total = queue_.queuedBytes.fetch_add(itemBytes) + itemBytes;
            RaiseMax(counters_.queuedBytesPeak, total);
            RaiseMax(counters_.queuePeak, queue_.items.size());
            lock.unlock();
            // Notified after unlocking, so woken workers do not block at once on the mutex.
            queue_.cv.notify_all();
        }
        if (stopped())
            break;
    }
    finish();
}

}  // namespace DP
