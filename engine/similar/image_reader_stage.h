#pragma once

// The pipeline's reader stage: probes and reads whole image files into the queue the decode workers take
// from. The stage owns its queue and its counters.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/pipeline_records.h"

namespace DP {

// One entry of the reader queue: the input entry's fields and the whole file.
struct RawImageItem {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::string hashText;
    std::vector<std::uint8_t> bytes;
};

// Largest file the reader stage queues.
inline constexpr std::uint64_t kReaderMaxFileBytes = 16ull * 1024 * 1024;

struct ImageReaderLimits {
    std::uint64_t maxQueuedItems = 8;
    std::uint64_t maxQueuedBytes = 0;  // 0: no byte budget
    std::uint64_t maxFileBytes = 0;    // 0: no size limit
};

// The queue between the reader and the decode workers. Workers take items under mutex, subtract their
// bytes from queuedBytes and notify cv.
struct ImageReaderQueue {
    std::deque<RawImageItem> items;
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<std::uint64_t> queuedBytes{0};  // bytes now queued
};

struct ImageReaderCounters {
    std::atomic<std::uint64_t> readerUs{0};
    std::atomic<std::uint64_t> readerBytes{0};
    std::atomic<std::uint64_t> readerItems{0};
    std::atomic<std::uint64_t> skippedLarge{0};
    std::atomic<std::uint64_t> queuePeak{0};
    std::atomic<std::uint64_t> queuedBytesPeak{0};
    std::atomic<std::uint64_t> probeRejected{0};
    std::atomic<std::uint64_t> probeIo{0};
    std::atomic<std::uint64_t> probeTooSmall{0};
    std::atomic<std::uint64_t> probeCorrupt{0};
    std::atomic<std::uint64_t> probeMismatch{0};
    std::atomic<std::uint64_t> probeUnknown{0};
};

class ImageReaderStage {
public:
    void SetLimits(const ImageReaderLimits& limits) { limits_ = limits; }
    const ImageReaderLimits& limits() const { return limits_; }

    // Probes and reads input into the queue until it is exhausted or stopRequested is set (the stopper
    // sets it under the queue mutex); sets done and wakes all waiters at the end.
    void Run(const std::vector<FileEntry>& input, const std::atomic<bool>& stopRequested);
    // The whole file under the storage read guard; false when unreadable, empty or over maxFileBytes.
    // A file that cannot be opened or read is kept in unreadable().
    bool ReadWholeImageFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
    // Counts an item queued without its bytes (over the file limit); queueLength is the queue's new size.
    void CountPathOnlyItem(std::uint64_t queueLength);

    ImageReaderQueue& queue() { return queue_; }
    const ImageReaderCounters& counters() const { return counters_; }
    // The inputs whose file could not be opened or read, by the probe or the whole read; read it after the
    // stage ended.
    const std::vector<std::filesystem::path>& unreadable() const { return unreadable_; }
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Empties the queue and the unreadable list and zeroes the counters and the done flag.
    void Reset();

private:
    ImageReaderLimits limits_;
    ImageReaderQueue queue_;
    ImageReaderCounters counters_;
    std::vector<std::filesystem::path> unreadable_;
    std::atomic<bool> done_{false};
};

}  // namespace DP
