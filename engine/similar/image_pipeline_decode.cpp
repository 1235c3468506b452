// Reader thread and decode workers of the embedding pipeline: whole files into memory, decode, colour
// statistics and the model's input tensor.

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "core/engine_log.h"
#include "core/file_category_service.h"
#include "core/log_text.h"
#include "platform/thread_stack.h"
#include "similar/image_pipeline_engine.h"

namespace {

// Stack space requested for each decode worker through SetThreadStackGuarantee.
constexpr unsigned long kDecodeStackGuaranteeBytes = 64 * 1024;
// An extension is skipped once the same path-free failure text has been seen this many times in a
// row. For example, three identical failures of .xyz files make the fourth .xyz file skip.
constexpr std::int32_t kSkipAfterConsecutiveFailures = 3;
// Inputs the reader stage takes per call, so that reading starts while later sizes are still looked at.
constexpr std::size_t kReaderSegmentItems = 64;
constexpr std::uint64_t kMiB = 1024 * 1024;
// Decoder name passed with every decode failure logged here.
constexpr const char* kDecoderName = "vips";
constexpr const char* kSizeMismatchText = "decoded picture does not match the model input size";

// Each set flag adds one to its counter. For the path decode and the memory fallback, success
// wins, so an attempt that succeeded is not also counted as failed.
void CountDecodePathFlags(std::array<std::atomic<std::uint64_t>, kPipelineStatCount>& stats,
                          const DP::DecodePathFlags& flags) {
    auto add = [&stats](PipelineStat stat) { stats[stat].fetch_add(1, std::memory_order_relaxed); };
    if (flags.pathDecodeOk)
        add(kStatPathDecodeOk);
    else if (flags.pathDecodeAttempted)
        add(kStatPathDecodeFailed);
    if (flags.memoryFallbackOk)
        add(kStatMemoryFallbackOk);
    else if (flags.memoryFallbackAttempted)
        add(kStatMemoryFallbackFailed);
    if (flags.alphaFlattened)
        add(kStatAlphaFlattenCount);
    if (flags.colorspaceConverted)
        add(kStatColorspaceConvertCount);
    if (flags.fastThumbnailGeometry)
        add(kStatFastThumbnailGeometryCount);
    if (flags.qualityResizeGeometry)
        add(kStatQualityResizeGeometryCount);
    if (flags.rawThumbnailAttempted)
        add(kStatRawThumbnailAttempted);
    if (flags.rawThumbnailSucceeded)
        add(kStatRawThumbnailSucceeded);
    if (flags.rawFullDecodeUsed)
        add(kStatRawFullDecodeUsed);
}

// Every code not listed goes to kStatQuickProbeUnknown.
PipelineStat QuickProbeCounter(std::int32_t code) {
    switch (code) {
        case DP::kQuickProbeIoError:
            return kStatQuickProbeIo;
        case DP::kQuickProbeTooSmall:
            return kStatQuickProbeTooSmall;
        case DP::kQuickProbeCorrupt:
            return kStatQuickProbeCorrupt;
        case DP::kQuickProbeFormatMismatch:
            return kStatQuickProbeMismatch;
        default:
            return kStatQuickProbeUnknown;
    }
}

// The decoder's texts name the file; failures of different files compare alike without it.
std::string FailureTextWithoutPath(const std::filesystem::path& path, const std::string& text) {
    const std::string pathText = DP::CommonUnit::PathToUtf8(path);
    if (pathText.empty())
        return text;
    std::string out;
    std::size_t from = 0;
    // Each occurrence of the path becomes "<path>". For example, "open /a/b.jpg failed" with path
    // /a/b.jpg turns into "open <path> failed". The search resumes after the replaced text.
    for (std::size_t at = text.find(pathText); at != std::string::npos; at = text.find(pathText, from)) {
        out.append(text, from, at - from);
        out += "<path>";
        from = at + pathText.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace

// Averages the first three channels into 0 to 1. The detail score is the mean absolute difference
// between each pixel and its right and lower neighbours, also scaled to 0 to 1. Null outputs are
// skipped, and every output is zeroed first, so an early return leaves zeros.
void ComputeImageStatistics(const DP::DPImageData& image, float* avgR, float* avgG, float* avgB,
                            float* detailScore) {
    for (float* result : {avgR, avgG, avgB, detailScore})
        if (result)
            *result = 0.0f;
    const int w = image.width;
    const int h = image.height;
    const int c = image.channels;
    if (!image.pixels || w < 1 || h < 1 || c < 3)
        return;
    const unsigned char* px = image.pixels.get();
    // Rows carry no padding, so a row is exactly width times channels bytes.
    const std::size_t stride = static_cast<std::size_t>(w) * c;
    double sum[3] = {0.0, 0.0, 0.0};
    double detail = 0.0;
    std::uint64_t n = 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = px + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row + static_cast<std::size_t>(x) * c;
            for (int k = 0; k < 3; ++k)
                sum[k] += p[k];
            // A right neighbour exists only before the last column, and a lower one only before
            // the last row. n counts channel differences, so a 2x2 picture has 4 pairs and n is
            // 12.
            if (x + 1 < w) {
                const unsigned char* q = p + c;
                for (int k = 0; k < 3; ++k)
                    detail += std::fabs(static_cast<float>(p[k]) - static_cast<float>(q[k]));
                n += 3;
            }
            if (y + 1 < h) {
                const unsigned char* q = p + stride;
                for (int k = 0; k < 3; ++k)
                    detail += std::fabs(static_cast<float>(p[k]) - static_cast<float>(q[k]));
                n += 3;
            }
        }
    }
    const std::int32_t pixels = w * h;
    const double inv = pixels > 0 ? 1.0 / pixels : 0.0;
    if (avgR)
        *avgR = static_cast<float>(sum[0] * inv / 255.0);
    if (avgG)
        *avgG = static_cast<float>(sum[1] * inv / 255.0);
    if (avgB)
        *avgB = static_cast<float>(sum[2] * inv / 255.0);
    // A 1x1 picture has no neighbour pairs, so n stays 0 and the detail score stays 0.
    if (detailScore && n != 0)
        *detailScore = static_cast<float>(detail / static_cast<double>(n) / 255.0);
}

// Each substring test runs on lowercased text, so one text can add to several counters or to none.
// "Unsupported format", for instance, adds one to formatFailures.
void ClassifyDecodeFailure(const std::string& failureText, std::atomic<std::uint64_t>& readFailures,
                           std::atomic<std::uint64_t>& sourceFailures,
                           std::atomic<std::uint64_t>& fallbackFailures,
                           std::atomic<std::uint64_t>& formatFailures) {
    const std::string text = DP::CommonUnit::ToLowerAscii(failureText);
    auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
    if (has("read ") || has("open ") || has("invalid image file size") || has("decode buffer is empty"))
        readFailures.fetch_add(1);
    if (has("thumbnail_source failed") || has("source_new_from_memory failed") || has("imdecode"))
        sourceFailures.fetch_add(1);
    if (has("fallback failed"))
        fallbackFailures.fetch_add(1);
    if (has("not in a known format") || has("unsupported") || has("format"))
        formatFailures.fetch_add(1);
}

// The decoder's recorded source size is used when both sides are at least 1; otherwise the decoded
// size is used. The thread's sizes are cleared either way, so each call consumes them, and passing
// 0, 0 simply drops them.
SourceDimensions TakeSourceDimensions(int decodedWidth, int decodedHeight) {
    DP::DecoderThreadState& thread = DP::DPVipsImageDecoder::ThreadState();
    SourceDimensions out{decodedWidth, decodedHeight};
    if (thread.sourceWidth >= 1 && thread.sourceHeight >= 1)
        out = {thread.sourceWidth, thread.sourceHeight};
    thread.sourceWidth = 0;
    thread.sourceHeight = 0;
    thread.headerWidth = 0;
    thread.headerHeight = 0;
    return out;
}

// Writes a planar tensor: all R values, then all G, then all B, each plane limit floats long.
// Returns true only when 3 times width times height equals outCount, though a picture that does
// not match is still written as far as it fits.
bool DPImagePipelineEngine::PreprocessToTensor(const DP::DPImageData& image, float* out,
                                               std::size_t outCount) const {
    const std::int32_t n = image.width * image.height;
    const std::size_t planeFloats = n > 0 ? static_cast<std::size_t>(n) : 0;
    const std::size_t tensorFloats = 3 * planeFloats;
    if (!out)
        return false;
    // Without usable pixels, the part of the tensor that fits is zeroed. This returns true only
    // when outCount is 0.
    if (!image.pixels || image.channels < 3 || planeFloats == 0) {
        std::fill(out, out + std::min(tensorFloats, outCount), 0.0f);
        return tensorFloats == outCount;
    }
    float scale[3];
    float offset[3];
    // Each byte becomes byte times scale plus offset, with fixed values per channel.
    if (options.imagenetNormalize) {
        scale[0] = 0.0171247534f;
        scale[1] = 0.0175070018f;
        scale[2] = 0.0174291935f;
        offset[0] = -2.11790395f;
        offset[1] = -2.03571415f;
        offset[2] = -1.80444443f;
    } else {
        // Without normalization, 255 maps to about 1.0 and 0 maps to 0.
        std::fill(scale, scale + 3, 0.00392156886f);
        std::fill(offset, offset + 3, 0.0f);
    }
    const unsigned char* px = image.pixels.get();
    const std::size_t c = static_cast<std::size_t>(image.channels);
    // A picture larger than the tensor fills only what fits.
    const std::size_t limit = std::min(planeFloats, outCount / 3);
    for (std::size_t i = 0; i < limit; ++i) {
        const unsigned char* p = px + i * c;
        out[i] = static_cast<float>(p[0]) * scale[0] + offset[0];
        out[limit + i] = static_cast<float>(p[1]) * scale[1] + offset[1];
        out[2 * limit + i] = static_cast<float>(p[2]) * scale[2] + offset[2];
    }
    return tensorFloats == outCount;
}

// The checks run in order: a common raster is never skipped, an unsupported extension always is,
// and HEIF is never skipped for failures. Any other extension is skipped once its failure run is
// long enough.
bool DPImagePipelineEngine::ShouldSkipDecode(const std::filesystem::path& path, std::string* reason) {
    const std::string ext = DP::CommonUnit::LowerExtensionWithoutDot(path);
    // The common rasters come first: bmp is also in the unsupported set, and the engine reads it itself.
    if (DP::FileCategoryService::IsCommonRaster(ext))
        return false;
    if (DP::FileCategoryService::IsUnsupportedImage(ext)) {
        if (reason)
            *reason = "decode skipped: unsupported decode extension " + ext;
        return true;
    }
    if (DP::FileCategoryService::GetImageKind(ext) == DP::ImageKind::Heif)
        return false;
    std::lock_guard<std::mutex> lock(failedExtensionsMutex_);
    const auto found = failedExtensions_.find(ext);
    if (found == failedExtensions_.end() || found->second.consecutiveFailures < kSkipAfterConsecutiveFailures)
        return false;
    if (reason)
        *reason =
            "decode skipped: repeated failure for extension " + ext + " (" + found->second.lastReason + ")";
    return true;
}

// Any success forgets the extension's failure run, so its count starts over.
void DPImagePipelineEngine::NoteDecodeSuccess(const std::filesystem::path& path) {
    const std::string ext = DP::CommonUnit::LowerExtensionWithoutDot(path);
    std::lock_guard<std::mutex> lock(failedExtensionsMutex_);
    failedExtensions_.erase(ext);
}

void DPImagePipelineEngine::NoteDecodeFailure(const std::filesystem::path& path,
                                              const std::string& failureText) {
    const std::string ext = DP::CommonUnit::LowerExtensionWithoutDot(path);
    // Without the path, failures of different files with the same extension compare equal.
    std::string reason = FailureTextWithoutPath(path, failureText);
    std::lock_guard<std::mutex> lock(failedExtensionsMutex_);
    ExtensionFailureEntry& entry = failedExtensions_[ext];
    // The same text counts up, and a different text restarts the run at 1, so alternating failure
    // texts never reach the skip threshold.
    if (entry.lastReason == reason) {
        ++entry.consecutiveFailures;
    } else {
        entry.lastReason = std::move(reason);
        entry.consecutiveFailures = 1;
    }
}

// Runs the reader stage on its own thread. Any exception marks the reader done and aborts the
// pipeline, and the wall time is recorded in every case.
void DPImagePipelineEngine::ReaderWorker(DPImagePipelineEngine* engine) {
    const Clock::time_point start = Clock::now();
    const char* failure = nullptr;
    std::string what;
    try {
        engine->RunReaderStage();
    } catch (const std::bad_alloc&) {
        failure = "ReaderWorker aborted: std::bad_alloc";
    } catch (const std::exception& e) {
        failure = "ReaderWorker aborted: {}";
        what = e.what();
    } catch (...) {
        failure = "ReaderWorker aborted: unknown exception";
    }
    if (failure) {
        // readerDone_ is set first, so decode workers waiting on an empty queue see that no more
        // input is coming.
        engine->readerDone_ = true;
        engine->AbortWithFailure();
        if (what.empty())
            DP::LogLine(spdlog::level::err, "{}", failure);
        else
            DP::LogLine(spdlog::level::err, "ReaderWorker aborted: {}", DP::LogSafe(what));
    }
    engine->AddMs(kStatReaderWallMs, start);
}

// Files up to the reader's limit go through the reader stage in folder order; a larger file (typically a
// camera RAW) is queued as a path-only item, which its decode worker probes and decodes from the path.
void DPImagePipelineEngine::RunReaderStage() {
    std::vector<FileEntry> segment;
    // A negative maxQueueSize counts as 0, and the limits never drop below 8 items and 64 MiB. For
    // example, maxQueueSize 100 gives 100 items and 100 MiB.
    const std::uint64_t queueBase =
        static_cast<std::uint64_t>(std::max<std::int32_t>(options.maxQueueSize, 0));
    DP::ImageReaderLimits limits;
    limits.maxQueuedItems = std::max<std::uint64_t>(queueBase, 8);
    limits.maxQueuedBytes = std::max<std::uint64_t>(queueBase, 64) * kMiB;
    limits.maxFileBytes = DP::kReaderMaxFileBytes;
    reader_.SetLimits(limits);

    auto flush = [&] {
        if (segment.empty())
            return;
        reader_.Run(segment, stopRequested_);
        segment.clear();
    };
    for (const FileEntry& entry : inputItems_) {
        if (stopRequested_.load())
            break;
        std::error_code ec;
        const std::uintmax_t actual = std::filesystem::file_size(entry.path, ec);
        // A size that cannot be read still sends the file through the reader stage, not the
        // path-only route.
        if (ec || actual <= DP::kReaderMaxFileBytes) {
            segment.push_back(entry);
            if (segment.size() >= kReaderSegmentItems)
                flush();
            continue;
        }
        // The pending segment is handed to the reader before the large file is queued.
        flush();
        // Returns false only when a stop was requested.
        if (!QueuePathOnlyItem(entry))
            break;
    }
    flush();
    {
        std::lock_guard<std::mutex> lock(reader_.queue().mutex);
        readerDone_ = true;
    }
    reader_.queue().cv.notify_all();
}

bool DPImagePipelineEngine::QueuePathOnlyItem(const FileEntry& entry) {
    DP::RawImageItem item;  // no bytes: the decode worker reads the file itself
    item.path = entry.path;
    item.size = entry.size;
    item.mtime = entry.mtime;
    item.hashText = entry.hashText;
    // The same item bound as the reader stage limits.
    const std::uint64_t maxItems = std::max<std::uint64_t>(
        static_cast<std::uint64_t>(std::max<std::int32_t>(options.maxQueueSize, 0)), 8);
    DP::ImageReaderQueue& queue = reader_.queue();
    std::unique_lock<std::mutex> lock(queue.mutex);
    // Waits in kWaitSlice steps, so a stop is seen even when nobody notifies.
    while (!stopRequested_.load() && queue.items.size() >= maxItems)
        queue.cv.wait_for(lock, kWaitSlice);
    if (stopRequested_.load())
        return false;
    queue.items.push_back(std::move(item));
    reader_.CountPathOnlyItem(queue.items.size());
    lock.unlock();
    queue.cv.notify_all();
    return true;
}

// Each thread takes the next worker number. An exception aborts the whole pipeline and is logged
// with the path being processed, which the worker keeps in currentPath.
void DPImagePipelineEngine::DecodeThreadMain(DPImagePipelineEngine* engine) {
    const std::int32_t workerIndex = engine->workerNumbering_.fetch_add(1);
    std::filesystem::path currentPath;
    try {
        engine->DecodeWorker(workerIndex, currentPath);
    } catch (const std::exception& e) {
        engine->AbortWithFailure();
        DP::DPLogManager::logDecodeWorkerAbort(workerIndex, currentPath,
                                               std::string("std::exception: ") + e.what());
    } catch (...) {
        engine->AbortWithFailure();
        DP::DPLogManager::logDecodeWorkerAbort(workerIndex, currentPath, "unknown exception");
    }
}

void DPImagePipelineEngine::DecodeWorker(std::int32_t /*workerIndex*/, std::filesystem::path& currentPath) {
    const Clock::time_point start = Clock::now();
    unsigned long guarantee = kDecodeStackGuaranteeBytes;
    // A failure is only logged, and the worker runs anyway.
    if (!platform::SetThreadStackGuarantee(&guarantee)) {
        DP::LogLine(spdlog::level::err, "DecodeWorker SetThreadStackGuarantee failed");
    }
    if (!stopRequested_.load()) {
        // In path-only mode, workers take inputs straight from inputItems_ through a shared index;
        // otherwise they take them from the reader queue.
        if (pathOnly_)
            PathOnlyLoop(currentPath);
        else
            ReaderFedLoop(currentPath);
    }
    AddMs(kStatDecodeWallMs, start);
}

void DPImagePipelineEngine::ReaderFedLoop(std::filesystem::path& currentPath) {
    while (true) {
        CancelPoll();
        DP::ImageReaderQueue& queue = reader_.queue();
        std::unique_lock<std::mutex> lock(queue.mutex);
        // Waits while the queue is empty, the reader is not done and no stop has been requested.
        // The loop ends once the queue is empty after the reader finished, or on a stop; items
        // still queued at a stop are not processed.
        WaitInSlices(lock, queue.cv, kStatDecodeWaitInputMs,
                     [&] { return queue.items.empty() && !readerDone_.load() && !stopRequested_.load(); });
        if (queue.items.empty() || stopRequested_.load())
            return;
        DP::RawImageItem item = std::move(queue.items.front());
        queue.items.pop_front();
        // queuedBytes drops by the item's size, and the notify wakes a reader that is waiting for
        // room.
        queue.queuedBytes.fetch_sub(item.bytes.size());
        lock.unlock();
        queue.cv.notify_all();
        // An item with no bytes is a path-only item: it is probed first and decoded from the path.
        const bool fromPath = item.bytes.empty();
        // ProcessInput returns false only on a stop.
        if (!ProcessInput(item.path, item.size, item.mtime, fromPath ? nullptr : &item.bytes, fromPath,
                          currentPath))
            return;
    }
}

void DPImagePipelineEngine::PathOnlyLoop(std::filesystem::path& currentPath) {
    while (!stopRequested_.load()) {
        CancelPoll();
        // fetch_add hands each index to exactly one worker.
        const std::uint64_t index = directNextIndex_.fetch_add(1);
        if (index >= inputItems_.size() || stopRequested_.load())
            return;
        const FileEntry& entry = inputItems_[static_cast<std::size_t>(index)];
        if (!ProcessInput(entry.path, entry.size, entry.mtime, nullptr, true, currentPath))
            return;
    }
}

bool DPImagePipelineEngine::Decode(const std::filesystem::path& path, const std::vector<std::uint8_t>* bytes,
                                   DP::DPImageData& out) {
    const int width = embedder.inputWidth;
    const int height = embedder.inputHeight;
    // A decode hook, when set, takes the decoder's place entirely.
    if (hooks_.decode)
        return hooks_.decode(path, bytes, width, height, out);
    const DP::DPVipsImageDecoder& decoder = DP::DPVipsImageDecoder::Instance();
    if (bytes)
        return decoder.DecodeThumbnailFromBuffer(path, *bytes, width, height, out);
    return decoder.DecodeThumbnail(path, width, height, out);
}

void DPImagePipelineEngine::NoteUnreadable(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(unreadableMutex_);
    unreadable_.push_back(path);
}

// Every failure adds one to kStatDecodeFailures, may add to several classification counters,
// extends the extension's failure run, is logged, and finishes the input.
void DPImagePipelineEngine::HandleDecodeFailure(const std::filesystem::path& path, std::string text) {
    Add(kStatDecodeFailures);
    if (text.empty())
        text = "decode failed";
    ClassifyDecodeFailure(text, stats_[kStatDecodeReadFailures], stats_[kStatDecodeSourceFailures],
                          stats_[kStatDecodeFallbackFailures], stats_[kStatDecodeFormatFailures]);
    NoteDecodeFailure(path, text);
    DP::DPLogManager::logDecodeFailure(path, kDecoderName, text);
    FinishInput();
}

bool DPImagePipelineEngine::ProcessInput(const std::filesystem::path& path, std::uint64_t size,
                                         std::uint64_t mtime, const std::vector<std::uint8_t>* bytes,
                                         bool probeFirst, std::filesystem::path& currentPath) {
    currentPath = path;
    if (probeFirst) {
        // Only path items are probed. A rejected file is finished without counting as a decode
        // failure, and only an I/O error marks it unreadable.
        const DP::QuickProbeResult probe = DP::QuickProbeImageFile(path, size);
        if (probe.code != DP::kQuickProbeAccepted) {
            Add(kStatQuickProbeRejected);
            Add(QuickProbeCounter(probe.code));
            if (probe.code == DP::kQuickProbeIoError)
                NoteUnreadable(path);
            FinishInput();
            currentPath.clear();
            return true;
        }
    }
    std::string reason;
    if (ShouldSkipDecode(path, &reason)) {
        Add(kStatDecodeSkipped);
        DP::DPLogManager::logDecodeFailure(path, kDecoderName,
                                           reason.empty() ? std::string("decode skipped") : reason);
        FinishInput();
        currentPath.clear();
        return true;
    }

    DP::DPImageData image;
    const Clock::time_point decodeStart = Clock::now();
    const bool decoded = Decode(path, bytes, image);
    // These Take calls follow Decode directly on the same thread, so they read this decode's
    // state.
    const bool readFailed = DP::DPVipsImageDecoder::TakeReadFailure();
    // Decode-path flags are taken and counted only when keepVipsConcurrency is 0.
    const bool collectFlags = options.keepVipsConcurrency == 0;
    if (collectFlags)
        CountDecodePathFlags(stats_, DP::DPVipsImageDecoder::TakeDecodePathFlags());
    if (!decoded && readFailed) {
        // A file that cannot be opened or read is no decode failure: it counts apart and never makes its
        // extension look hopeless.
        TakeSourceDimensions(0, 0);
        NoteUnreadable(path);
        DP::DPLogManager::logDecodeFailure(path, kDecoderName, DP::DPVipsImageDecoder::TakeLastError());
        FinishInput();
        currentPath.clear();
        return true;
    }
    // A negative element count becomes 0, which no decoded picture can match.
    const std::size_t tensorFloats =
        static_cast<std::size_t>(std::max<std::int64_t>(embedder.inputElementCount, 0));
    // For example, a 224x224 picture needs inputElementCount 150528, which is 3 times 224 times
    // 224. The product is computed in 64 bits.
    const bool sizeMatches =
        decoded && image.width > 0 && image.height > 0 &&
        3 * static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) ==
            tensorFloats;
    if (!sizeMatches) {
        TakeSourceDimensions(0, 0);  // nothing of this decode may reach the next input's record
        // A picture that decoded at the wrong size gets the fixed text; a failed decode gets the
        // decoder's own text.
        HandleDecodeFailure(
            path, decoded ? std::string(kSizeMismatchText) : DP::DPVipsImageDecoder::TakeLastError());
        currentPath.clear();
        return true;
    }
    NoteDecodeSuccess(path);
    if (bytes) {
        Add(kStatBufferDecodeOk);
        if (collectFlags && DP::DPVipsImageDecoder::TakePathFallbackFlag())
            Add(kStatPathFallbackOk);
    }
    AddUs(kStatDecodeUs, decodeStart);

    ImageEmbeddingRecord record;
    record.path = path;
    record.size = size;
    record.mtime = mtime;
    // Taken after a successful decode, before anything else can decode on this thread.
    const SourceDimensions dims = TakeSourceDimensions(image.width, image.height);
    record.width = dims.width;
    record.height = dims.height;
    ComputeImageStatistics(image, &record.avgR, &record.avgG, &record.avgB, &record.detailScore);
    // Zero-filled, so any part that PreprocessToTensor leaves unwritten holds zeros.
    record.embedding.assign(tensorFloats, 0.0f);
    const Clock::time_point preprocessStart = Clock::now();
    PreprocessToTensor(image, record.embedding.data(), record.embedding.size());
    AddUs(kStatPreprocessUs, preprocessStart);
    // The input counts as finished before waiting for output room, even if a stop later drops its
    // record.
    FinishInput();

    std::unique_lock<std::mutex> lock(decodedMutex_);
    // The bound is at least 1. The worker waits until the decoded queue is below it or a stop is
    // requested.
    const std::size_t bound = static_cast<std::size_t>(std::max<std::int32_t>(options.maxQueueSize, 1));
    WaitInSlices(lock, decodedCv_, kStatDecodeWaitOutputMs,
                 [&] { return decodedQueue_.size() >= bound && !stopRequested_.load(); });
    if (stopRequested_.load())
        return false;  // the finished record is dropped
    decodedQueue_.push_back(std::move(record));
    lock.unlock();
    // Each record wakes one consumer.
    decodedCv_.notify_one();
    currentPath.clear();
    return true;
}
