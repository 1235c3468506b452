/*
 * Exercises the quick file probe, the header size readers and the reader stage that feeds the
 * decode pipeline. ImageProbeTest gives each test its own temporary directory. Write stores
 * handcrafted bytes and Save encodes a libvips fixture image, so tests can mix damaged headers
 * with files written by a real encoder. Probe tests check the returned code and message for each
 * file name, and size tests compare the status and dimensions read from bytes and from the file.
 * Reader tests run ImageReaderStage over FileEntry lists and inspect its queue and counters;
 * threaded ones touch the queue only under its mutex and notify its condition variable.
 */
#include "similar/image_probe.h"
#include "similar/image_reader_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dp_log_manager.h"
#include "image_fixtures.h"
#include "test_support.h"

namespace {

using DP::ImageHeaderSize;
using DP::ImageHeaderSizeStatus;
using DP::QuickProbeResult;

const std::string kJpegStart("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
const std::string kPngSig("\x89PNG\r\n\x1a\n", 8);
const std::string kBigTiff("II\x2B\x00\x08\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);

// Four-byte little-endian encoding of v, used to patch header fields in place.
std::string Le32(std::uint32_t v) {
    std::string s;
    fixtures::PutLe(s, v, 4);
    return s;
}

class ImageProbeTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        dptest::WriteFile(path, bytes);
        return path;
    }
    // options is appended to the file name in libvips's "[...]" suffix form, which selects saver
    // options such as interlace or lossless; a vips failure goes to fixtures::Check.
    std::filesystem::path Save(const std::string& name, const fixtures::Image& image,
                               const char* options = "") {
        const auto path = dir_ / name;
        fixtures::Check(vips_image_write_to_file(image.get(), (path.string() + options).c_str(), nullptr));
        return path;
    }
    // Passes the path as well as the whole file contents, so ReadImageHeaderSize has the extension
    // and the bytes.
    ImageHeaderSize SizeOf(const std::filesystem::path& path) {
        const std::string bytes = fixtures::ReadBytes(path);
        return DP::ReadImageHeaderSize(path, fixtures::ToVector(bytes));
    }

    dptest::TempDir dir_;
};

TEST_F(ImageProbeTest, QuickProbeChecksSignaturesOfCommonRasterFiles) {
    // A minimal JPEG: the accepted start, 40 zero bytes and an end marker.
    const std::string jpeg = kJpegStart + std::string(40, '\0') + "\xFF\xD9";
    struct Case {
        std::string name;
        std::string bytes;
        int code;
        std::string message;
    };
    // Rows show that the extension, matched without case, picks the format checked (JPEG bytes in
    // a .png are rejected), that trailing data and a missing end marker are still accepted, that a
    // 15-byte PNG and an empty file are too small, and that .heic content is never inspected; code
    // 0 rows carry an empty message.
    const std::vector<Case> cases = {
        {"tiny.png", kPngSig + "1234567", 2, "quick probe: file too small"},
        {"empty.jpg", "", 2, "quick probe: file too small"},
        {"PHOTO.JPG", jpeg, 0, ""},
        {"trailing.jpeg", jpeg + std::string(300, 'T'), 0, ""},
        {"no-end-marker.jpg", kJpegStart + std::string(40, '\x11'), 0, ""},
        {"jpeg-inside.png", jpeg, 3, "quick probe: invalid png header"},
        {"plain.png", kPngSig + std::string(30, '\0'), 0, ""},
        {"bad.gif", "GIF88a" + std::string(30, '\0'), 3, "quick probe: invalid gif header"},
        {"plain.gif", "GIF89a" + std::string(30, '\0'), 0, ""},
        {"bad.webp", "RIFF" + std::string(4, '\0') + "WAVE" + std::string(20, '\0'), 3,
         "quick probe: invalid webp header"},
        {"plain.webp", "RIFF" + std::string(4, '\0') + "WEBP" + std::string(20, '\0'), 0, ""},
        {"bad.tiff", "II\x2A\x01" + std::string(30, '\0'), 3, "quick probe: invalid tiff header"},
        {"big.tif", kBigTiff, 0, ""},
        {"plain.bmp", fixtures::MakeBmp(20, 10, {}), 0, ""},
        {"padded.bmp", fixtures::MakeBmp(20, 10, {.trailingBytes = 3}), 0, ""},
        {"core.bmp", fixtures::MakeBmp(20, 10, {.coreHeader = true}), 3, "quick probe: invalid bmp header"},
        {"photo.heic", "anything at all, never opened", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Write(c.name, c.bytes);
        // The size passed is the real byte count, so the too-small verdicts come from the given
        // length.
        const QuickProbeResult result = DP::QuickProbeImageFile(path, c.bytes.size());
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
    }
    // Not there: a common raster is opened and fails, anything else is not opened at all.
    EXPECT_EQ(DP::QuickProbeImageFile(dir_ / "missing.png", 100).code, DP::kQuickProbeIoError);
    // The .cr2 file is not opened, so its absence still yields acceptance, while the .png is
    // opened and reports an I/O error.
    EXPECT_EQ(DP::QuickProbeImageFile(dir_ / "missing.cr2", 100).code, DP::kQuickProbeAccepted);
}

TEST_F(ImageProbeTest, BmpWithAZeroFileSizeFieldIsRejectedByTheProbeOnly) {
    std::string bmp = fixtures::MakeBmp(20, 10, {});
    // Bytes 2–5 of a BMP hold the declared file size; zeroing them makes the probe reject the
    // file, while the header size reader still returns Ok.
    bmp.replace(2, 4, Le32(0));
    const auto path = Write("zero.bmp", bmp);
    EXPECT_EQ(DP::QuickProbeImageFile(path, bmp.size()).code, DP::kQuickProbeCorrupt);
    EXPECT_EQ(SizeOf(path).status, ImageHeaderSizeStatus::Ok);
}

TEST_F(ImageProbeTest, RejectsAreLoggedOnceWithTheirReasonWord) {
    const auto runLog = dir_ / "run.log";
    const auto errorLog = dir_ / "error.log";
    // Logs go to two files in the test directory, which are read only after shutdown.
    DP::DPLogManager::init(DP::DPLogManager::InitOptions{runLog, errorLog, true});
    DP::QuickProbeImageFile(Write("tiny.png", kPngSig + "1234567"), 15);
    DP::QuickProbeImageFile(Write("ok.png", kPngSig + std::string(30, '\0')), 38);
    DP::DPLogManager::shutdown();
    const std::string logs = fixtures::ReadBytes(runLog) + fixtures::ReadBytes(errorLog);
    // The reject line carries the reason word, extension and size; both logs are searched
    // together, so the second find checks it was written once in total, not once per log.
    const std::string line = "[QuickProbe] REJECT reason=too_small ext=.png size=15 path=";
    const auto first = logs.find(line);
    ASSERT_NE(first, std::string::npos) << logs;
    EXPECT_EQ(logs.find(line, first + 1), std::string::npos);
    EXPECT_NE(logs.find("detail=quick probe: file too small"), std::string::npos);
    // An accepted file leaves no log line at all.
    EXPECT_EQ(logs.find("ok.png"), std::string::npos);
}

TEST_F(ImageProbeTest, HeaderSizeReadersOnRealFiles) {
    struct Case {
        std::filesystem::path path;
        std::uint32_t width;
        std::uint32_t height;
    };
    // 123 × 45 with default bands, and 77 × 33 with a fourth band for alpha.
    const auto gradient = fixtures::MakeGradient(123, 45);
    const auto withAlpha = fixtures::MakeGradient(77, 33, 4);
    // Formats appear in several layouts: progressive JPEG, lossy, lossless and alpha WebP, deflate
    // TIFF, an ASCII PPM whose size line has comments and extra spaces, and BMPs with bottom-up
    // rows, top-down rows, the small core header and a trailing byte.
    const std::vector<Case> cases = {
        {Save("a.jpg", gradient), 123, 45},
        {Save("b.jpeg", gradient, "[interlace]"), 123, 45},
        {Save("c.png", withAlpha), 77, 33},
        {Save("d.gif", gradient), 123, 45},
        {Save("lossy.webp", gradient), 123, 45},
        {Save("lossless.webp", gradient, "[lossless]"), 123, 45},
        {Save("alpha.webp", withAlpha), 77, 33},
        {Save("e.tif", gradient), 123, 45},
        {Save("f.TIFF", gradient, "[compression=deflate]"), 123, 45},
        {Save("g.ppm", gradient), 123, 45},
        {Write("h.ppm", "P3\n# a comment line\n 12 \n# another\n7\n255\n"), 12, 7},
        {Write("i.bmp", fixtures::MakeBmp(31, 17, {})), 31, 17},
        {Write("j.bmp", fixtures::MakeBmp(31, 17, {.topDown = true})), 31, 17},
        {Write("k.bmp", fixtures::MakeBmp(31, 17, {.coreHeader = true})), 31, 17},
        {Write("padded.bmp", fixtures::MakeBmp(31, 17, {.trailingBytes = 1})), 31, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const ImageHeaderSize fromBytes = SizeOf(c.path);
        EXPECT_EQ(fromBytes.status, ImageHeaderSizeStatus::Ok);
        EXPECT_EQ(fromBytes.width, c.width);
        EXPECT_EQ(fromBytes.height, c.height);
        // All three readers must agree: the byte-based one, the one that reads the file itself,
        // and the int variant that returns a bool.
        const ImageHeaderSize fromFile = DP::ReadImageHeaderSizeFromFile(c.path);
        EXPECT_EQ(fromFile.status, ImageHeaderSizeStatus::Ok);
        EXPECT_EQ(fromFile.width, c.width);
        int w = 0;
        int h = 0;
        EXPECT_TRUE(DP::ReadImageSizeFromFileHeader(c.path, w, h));
        EXPECT_EQ(w, static_cast<int>(c.width));
        EXPECT_EQ(h, static_cast<int>(c.height));
    }
}

TEST_F(ImageProbeTest, HeaderSizeStatusesForDamagedAndUnknownData) {
    std::string shortBmp = fixtures::MakeBmp(31, 17, {});
    shortBmp.pop_back();
    // VP8X canvas fields store width − 1 and height − 1 in 24 bits, so stored 0 and 9 give 1 × 10;
    // a zero field is still a valid size.
    std::string vp8x = "RIFF" + Le32(30) + "WEBPVP8X" + Le32(10) + std::string(4, '\0');
    vp8x += std::string("\x00\x00\x00", 3) + std::string("\x09\x00\x00", 3);  // canvas 1 x 10
    // The first IHDR width has its top bit set, beyond 2^31 − 1; the one below is zero; both must
    // be Invalid.
    std::string hugePng =
        kPngSig + std::string("\x00\x00\x00\x0DIHDR", 8) + "\x80\x00\x00\x00" + "\x00\x00\x00\x10";
    std::string zeroPng =
        kPngSig + std::string("\x00\x00\x00\x0DIHDR", 8) + std::string(4, '\0') + "\x00\x00\x00\x10";
    struct Case {
        std::string name;
        std::string bytes;
        ImageHeaderSizeStatus status;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Three outcomes: SizeNotFound when a recognised header ends before any size (JPEGs cut early,
    // kBigTiff, a TIFF directory with no entries); Invalid when bytes do not match the extension
    // or hold impossible values (empty, huge or zero PNG, a BMP one byte short, an overflowing PPM
    // width); Unsupported for a .heic name. Every non-Ok row expects zero dimensions.
    const std::vector<Case> cases = {
        {"cut.jpg", kJpegStart + "\xFF\xDB", ImageHeaderSizeStatus::SizeNotFound, 0, 0},
        {"eoi.jpg", std::string("\xFF\xD8\xFF\xD9\x00\x00\x00", 7), ImageHeaderSizeStatus::SizeNotFound, 0,
         0},
        {"not.jpg", kPngSig + std::string(20, '\0'), ImageHeaderSizeStatus::Invalid, 0, 0},
        {"big.tif", kBigTiff, ImageHeaderSizeStatus::SizeNotFound, 0, 0},
        {"zero-entries.tif", std::string("MM\x00\x2A\x00\x00\x00\x08\x00\x00", 10),
         ImageHeaderSizeStatus::SizeNotFound, 0, 0},
        {"not.tif", "XX" + std::string(10, '\0'), ImageHeaderSizeStatus::Invalid, 0, 0},
        {"photo.heic", "whatever", ImageHeaderSizeStatus::Unsupported, 0, 0},
        {"empty.png", "", ImageHeaderSizeStatus::Invalid, 0, 0},
        {"huge.png", hugePng, ImageHeaderSizeStatus::Invalid, 0, 0},
        {"zero.png", zeroPng, ImageHeaderSizeStatus::Invalid, 0, 0},
        {"short.bmp", shortBmp, ImageHeaderSizeStatus::Invalid, 0, 0},
        {"zero-canvas.webp", vp8x, ImageHeaderSizeStatus::Ok, 1, 10},
        {"overflow.ppm", "P6 99999999999 5 255\n", ImageHeaderSizeStatus::Invalid, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageHeaderSize size = DP::ReadImageHeaderSize(dir_ / c.name, fixtures::ToVector(c.bytes));
        EXPECT_EQ(size.status, c.status);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    // A missing file gives Invalid; the int variant returns false and resets both outputs to 0
    // though they started at 5.
    EXPECT_EQ(DP::ReadImageHeaderSizeFromFile(dir_ / "missing.png").status, ImageHeaderSizeStatus::Invalid);
    int w = 5;
    int h = 5;
    EXPECT_FALSE(DP::ReadImageSizeFromFileHeader(dir_ / "missing.png", w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(ImageProbeTest, StrictBmpLayoutAllowsTrailingBytesButNotMissingPixels) {
    const std::string bmp = fixtures::MakeBmp(31, 17, {});
    const auto* data = reinterpret_cast<const std::uint8_t*>(bmp.data());
    // A third argument equal to or larger than the data passes, as trailing bytes are allowed; one
    // byte short fails, as pixels would be missing.
    EXPECT_TRUE(DP::ValidateBmpLayout(data, bmp.size(), bmp.size()));
    EXPECT_TRUE(DP::ValidateBmpLayout(data, bmp.size(), bmp.size() + 2));
    EXPECT_FALSE(DP::ValidateBmpLayout(data, bmp.size(), bmp.size() - 1));
    std::string wrongImageSize = bmp;
    // Offset 34 holds the BMP image-size field; a value that disagrees with the pixel data must
    // fail even though the sizes match.
    wrongImageSize.replace(34, 4, Le32(12345));
    EXPECT_FALSE(DP::ValidateBmpLayout(reinterpret_cast<const std::uint8_t*>(wrongImageSize.data()),
                                       wrongImageSize.size(), wrongImageSize.size()));
}

// The pipeline's reader stage with its input, driven by the test.
struct ReaderHarness {
    std::vector<FileEntry> input;
    DP::ImageReaderStage stage;
    // Passed to Run; the stop test sets it under the queue mutex.
    std::atomic<bool> stop{false};

    // Caps the number of items and bytes waiting in the queue; the per-file cap stays at the
    // stage's constant.
    void SetLimits(std::uint64_t maxItems, std::uint64_t maxBytes) {
        DP::ImageReaderLimits limits;
        limits.maxQueuedItems = maxItems;
        limits.maxQueuedBytes = maxBytes;
        limits.maxFileBytes = DP::kReaderMaxFileBytes;
        stage.SetLimits(limits);
    }
    void Run() { stage.Run(input, stop); }
    DP::ImageReaderQueue& queue() { return stage.queue(); }
    const DP::ImageReaderCounters& counters() const { return stage.counters(); }
    void Add(const std::filesystem::path& path, std::uint64_t size) {
        // mtime 42 and a hash text built from the file name let tests check these pass into the
        // queued item unchanged.
        input.push_back(FileEntry{path, size, 42, "hash-" + path.filename().string()});
    }
};

TEST_F(ImageProbeTest, ReaderStageQueuesGoodFilesAndCountsTheRest) {
    ReaderHarness h;
    const auto good = Save("good.png", fixtures::MakeGradient(40, 30));
    const auto heic = Write("photo.heic", "not probed, read whole");
    const auto tiny = Write("tiny.png", kPngSig + "1234567");
    const auto bad = Write("bad.gif", "GIF00a" + std::string(30, '\0'));
    const auto large = Write("large.jpg", kJpegStart);
    // resize_file makes the file 20 MiB without writing data; the stage is expected to count it as
    // skippedLarge instead of queueing it.
    std::filesystem::resize_file(large, 20ull * 1024 * 1024);
    h.Add(good, std::filesystem::file_size(good));
    h.Add(tiny, 15);
    h.Add(heic, std::filesystem::file_size(heic));
    h.Add(bad, 36);
    h.Add(large, 20ull * 1024 * 1024);
    h.Add(dir_ / "gone.png", 100);
    h.Add(dir_ / "gone.heic", 100);
    // An empty .heic with size 0; the test expects it neither queued nor reported unreadable.
    h.Add(Write("empty.heic", ""), 0);

    // 8 items and 64 MiB are loose enough that the two accepted files never wait for room, so Run
    // returns without a consumer.
    h.SetLimits(8, 64ull * 1024 * 1024);
    h.Run();

    EXPECT_TRUE(h.stage.done());
    // Only the good PNG and the .heic are queued, in input order; the .heic goes in without a
    // probe.
    ASSERT_EQ(h.queue().items.size(), 2u);
    EXPECT_EQ(h.queue().items[0].path, good);
    EXPECT_EQ(h.queue().items[0].bytes.size(), std::filesystem::file_size(good));
    EXPECT_EQ(h.queue().items[0].mtime, 42u);
    EXPECT_EQ(h.queue().items[0].hashText, "hash-good.png");
    EXPECT_EQ(h.queue().items[1].path, heic);
    EXPECT_EQ(h.counters().readerItems.load(), 2u);
    EXPECT_EQ(h.counters().readerBytes.load(),
              h.queue().items[0].bytes.size() + h.queue().items[1].bytes.size());
    // Nothing is consumed, so queued bytes, total bytes read and the peak are the same sum.
    EXPECT_EQ(h.queue().queuedBytes.load(), h.counters().readerBytes.load());
    EXPECT_EQ(h.counters().queuedBytesPeak.load(), h.counters().readerBytes.load());
    EXPECT_EQ(h.counters().queuePeak.load(), 2u);
    EXPECT_EQ(h.counters().skippedLarge.load(), 1u);
    // Three probe rejects: tiny.png too small, bad.gif corrupt, gone.png an I/O error.
    EXPECT_EQ(h.counters().probeRejected.load(), 3u);
    EXPECT_EQ(h.counters().probeTooSmall.load(), 1u);
    EXPECT_EQ(h.counters().probeCorrupt.load(), 1u);
    EXPECT_EQ(h.counters().probeIo.load(), 1u);
    // Files that cannot be opened, by the probe or the whole read; not the empty one.
    EXPECT_EQ(h.stage.unreadable(),
              (std::vector<std::filesystem::path>{dir_ / "gone.png", dir_ / "gone.heic"}));
}

TEST_F(ImageProbeTest, StopWhileWaitingForRoomEndsWithoutQueueingTheItem) {
    ReaderHarness h;
    for (int i = 0; i < 3; ++i) {
        const auto path = Save("g" + std::to_string(i) + ".png", fixtures::MakeGradient(20, 20));
        h.Add(path, std::filesystem::file_size(path));
    }
    // One queue slot with a byte budget of 0: the reader queues the first file, reads the second
    // and then waits for room.
    h.SetLimits(1, 0);
    std::thread reader([&] { h.Run(); });
    // Wait until the one slot is taken and the reader holds the second item.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // readerItems reaching 2 means the second file was read but could not be queued; the 10 s
    // deadline keeps a stuck reader from hanging the test.
    while (h.counters().readerItems.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        // Setting stop while holding the queue mutex means a reader between its stop check and its
        // wait cannot miss the flag; the notify then wakes it.
        std::lock_guard<std::mutex> lock(h.queue().mutex);
        h.stop.store(true);
    }
    h.queue().cv.notify_all();
    reader.join();
    EXPECT_TRUE(h.stage.done());
    EXPECT_EQ(h.queue().items.size(), 1u);
    // readerItems counts the second file though it was never queued.
    EXPECT_EQ(h.counters().readerItems.load(), 2u);
}

TEST_F(ImageProbeTest, ByteBudgetBoundsTheQueueButAdmitsAnItemIntoAnEmptyQueue) {
    ReaderHarness h;
    for (int i = 0; i < 4; ++i) {
        const auto path = Save("g" + std::to_string(i) + ".png", fixtures::MakeGradient(30, 30));
        h.Add(path, std::filesystem::file_size(path));
    }
    // A 1-byte budget is smaller than any file, so only an empty queue may admit an item, and the
    // queue must never hold more than one.
    h.SetLimits(8, 1);  // every file alone is over the budget
    std::thread reader([&] { h.Run(); });
    std::size_t taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The test acts as consumer: it pops under the mutex, subtracts the popped bytes from
        // queuedBytes itself, and notifies so the reader can admit the next file.
        std::unique_lock<std::mutex> lock(h.queue().mutex);
        EXPECT_LE(h.queue().items.size(), 1u);
        if (!h.queue().items.empty()) {
            h.queue().queuedBytes.fetch_sub(h.queue().items.front().bytes.size());
            h.queue().items.pop_front();
            ++taken;
            lock.unlock();
            h.queue().cv.notify_all();
            continue;
        }
        // Ends once the stage is done and the queue is empty; otherwise waits up to 5 ms for the
        // next item.
        if (h.stage.done())
            break;
        h.queue().cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    reader.join();
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(h.counters().queuePeak.load(), 1u);
}

}  // namespace
