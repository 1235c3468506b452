/*
 * Tests the libvips-based thumbnail decoder singleton end to end. Covered are format coverage by
 * path and from memory, alpha flattening, orientation, resize geometry in both pipeline modes, raw
 * DNG previews, error texts, blocked loaders, FIFOs, storage locking and concurrency. Side results
 * of a call (last error, decode path flags, source size, read failure) are read through static
 * Take functions right after the call they describe; the error text and read-failure flag are
 * shown to clear once taken. SetUp resets to quality mode and drains any leftover error, and
 * TearDown restores quality mode for tests that switch. A second group checks the helpers for
 * error text and raw preview size.
 */
#include "similar/image_decoder.h"
#include "imaging/image_decoder_detail.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "image_fixtures.h"
#include "platform/storage_probe.h"
#include "test_support.h"

namespace {

using DP::DecodePathFlags;
using DP::DPImageData;
using DP::DPVipsImageDecoder;
using fixtures::Rgb;

// Pipeline modes passed to ApplyPipelineSettings: 0 is quality, 1 is fast.
constexpr int kQuality = 0;
constexpr int kFast = 1;

// Steps by the image's own channel count, which is 3 for decoder output. Pixel (10, 60) of a
// 160-wide image starts at (60*160+10)*3 = 28830.
Rgb PixelAt(const DPImageData& image, int x, int y) {
    const unsigned char* p =
        image.pixels.get() + (static_cast<std::size_t>(y) * image.width + x) * image.channels;
    return Rgb{p[0], p[1], p[2]};
}

bool IsReddish(Rgb c) {
    return c.r > 150 && c.b < 100;
}
bool IsBluish(Rgb c) {
    return c.b > 150 && c.r < 100;
}
// Integer luma with weights 3:6:1 over 10. Pure red (255, 0, 0) gives 76 and white gives 255.
int Luma(Rgb c) {
    return (c.r * 3 + c.g * 6 + c.b) / 10;
}

class ImageDecoderTest : public ::testing::Test {
public:
    // libvips is set up once for the whole suite, and a failure here stops every test.
    static void SetUpTestSuite() { ASSERT_TRUE(DPVipsImageDecoder::EnsureVipsInitialized()); }
    void SetUp() override {
        // Quality mode with the second setting 1. Any error text left by an earlier test is taken
        // and dropped.
        DPVipsImageDecoder::ApplyPipelineSettings(kQuality, 1);
        DPVipsImageDecoder::TakeLastError();
    }
    void TearDown() override { DPVipsImageDecoder::ApplyPipelineSettings(kQuality, 1); }

    std::filesystem::path Save(const std::string& name, const fixtures::Image& image,
                               const char* options = "") {
        const std::filesystem::path path = dir_ / name;
        fixtures::Check(vips_image_write_to_file(image.get(), (path.string() + options).c_str(), nullptr));
        return path;
    }
    // Writes bytes exactly as given, for hand-built BMPs and broken data that libvips would not
    // save.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = dir_ / name;
        dptest::WriteFile(path, bytes);
        return path;
    }

protected:
    // Every test shares the process-wide decoder instance.
    DPVipsImageDecoder& decoder_ = DPVipsImageDecoder::Instance();
    dptest::TempDir dir_;
};

// make builds the case's file in the fixture folder and returns its path. The flags say what the
// decode path flags and the pixels must show.
struct FormatCase {
    std::string name;
    std::function<std::filesystem::path(ImageDecoderTest&)> make;
    bool alpha = false;        // expects the alpha band to be flattened
    bool halves = false;       // red left half, blue right half
    bool colourspace = false;  // expects a colour-space conversion
};

TEST_F(ImageDecoderTest, EveryFormatDecodesToTheRequestedSizeInRgbFromPathAndFromMemory) {
    using fixtures::BmpOptions;
    using fixtures::MakeBmp;
    // Cases span JPEG variants, 8- and 16-bit PNG with alpha, GIF, WebP, TIFF, HEIC, AVIF and
    // several BMP layouts.
    const std::vector<FormatCase> cases = {
        {"baseline.jpg", [](auto& t) { return t.Save("baseline.jpg", fixtures::MakeGradient(400, 300)); }},
        {"progressive.jpg",
         [](auto& t) { return t.Save("progressive.jpg", fixtures::MakeGradient(400, 300), "[interlace]"); }},
        {"grey.jpg", [](auto& t) { return t.Save("grey.jpg", fixtures::MakeGradient(300, 200, 1)); }, false,
         false, true},
        {"trailing.jpg",
         [](auto& t) {
             auto p = t.Save("trailing.jpg", fixtures::MakeGradient(320, 240));
             // 4096 extra bytes after the end of a complete JPEG.
             fixtures::Append(p, std::string(4096, '\x5A'));
             return p;
         }},
        {"truncated.jpg",
         [](auto& t) {
             auto p = t.Save("truncated.jpg", fixtures::MakeGradient(640, 480), "[Q=95]");
             // Cut to 60% of its size, so the decode must still succeed with scan data missing.
             fixtures::Truncate(p, std::filesystem::file_size(p) * 6 / 10);
             return p;
         }},
        {"rgba8.png", [](auto& t) { return t.Save("rgba8.png", fixtures::MakeGradient(200, 150, 4)); }, true},
        {"rgba16.png",
         [](auto& t) {
             return t.Save("rgba16.png", fixtures::MakeImage(200, 150, 4, true, [](int x, int, int b) {
                               // Alpha is fully opaque, and colour rises 300 per column, reaching
                               // 59700 at x = 199.
                               return b == 3 ? 65535 : x * 300;
                           }));
         },
         true},
        // libvips' GIF reader always gives an alpha band.
        {"plain.gif", [](auto& t) { return t.Save("plain.gif", fixtures::MakeHalves(120, 80)); }, true, true},
        {"alpha.webp", [](auto& t) { return t.Save("alpha.webp", fixtures::MakeGradient(200, 150, 4)); },
         true},
        {"plain.tif", [](auto& t) { return t.Save("plain.tif", fixtures::MakeHalves(300, 200)); }, false,
         true},
        {"photo.heic",
         [](auto& t) { return t.Save("photo.heic", fixtures::MakeHalves(256, 192), "[compression=hevc]"); },
         false, true},
        {"photo.avif",
         [](auto& t) { return t.Save("photo.avif", fixtures::MakeHalves(256, 192), "[compression=av1]"); },
         false, true},
        {"bmp24.bmp", [](auto& t) { return t.Write("bmp24.bmp", MakeBmp(90, 60, {})); }, false, true},
        {"bmp32.bmp", [](auto& t) { return t.Write("bmp32.bmp", MakeBmp(90, 60, {.bits = 32})); }, false,
         true},
        {"bmp16.bmp", [](auto& t) { return t.Write("bmp16.bmp", MakeBmp(90, 60, {.bits = 16})); }, false,
         true},
        {"bmp8.bmp", [](auto& t) { return t.Write("bmp8.bmp", MakeBmp(90, 60, {.bits = 8})); }, false, true},
        {"bmp4.bmp", [](auto& t) { return t.Write("bmp4.bmp", MakeBmp(91, 61, {.bits = 4})); }, false, true},
        {"bmp1.bmp", [](auto& t) { return t.Write("bmp1.bmp", MakeBmp(93, 60, {.bits = 1})); }, false, true},
        {"topdown.bmp", [](auto& t) { return t.Write("topdown.bmp", MakeBmp(90, 60, {.topDown = true})); },
         false, true},
        {"core.bmp", [](auto& t) { return t.Write("core.bmp", MakeBmp(90, 60, {.coreHeader = true})); },
         false, true},
        {"padded.bmp", [](auto& t) { return t.Write("padded.bmp", MakeBmp(90, 60, {.trailingBytes = 2})); },
         false, true},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = c.make(*this);
        // Every case is decoded twice, by path and from the file's bytes, and both must give 160 x
        // 120 with three channels.
        for (const bool fromMemory : {false, true}) {
            SCOPED_TRACE(fromMemory ? "memory" : "path");
            DPImageData image;
            bool ok = false;
            if (fromMemory) {
                ok = decoder_.DecodeThumbnailFromBuffer(path, fixtures::ToVector(fixtures::ReadBytes(path)),
                                                        160, 120, image);
            } else {
                ok = decoder_.DecodeThumbnail(path, 160, 120, image);
            }
            const DecodePathFlags flags = DPVipsImageDecoder::TakeDecodePathFlags();
            ASSERT_TRUE(ok) << DPVipsImageDecoder::TakeLastError();
            EXPECT_EQ(image.width, 160);
            EXPECT_EQ(image.height, 120);
            EXPECT_EQ(image.channels, 3);
            ASSERT_TRUE(image.pixels);
            EXPECT_EQ(flags.alphaFlattened, c.alpha);
            // Only grey.jpg sets colourspace, so conversion is required just there and left
            // unchecked elsewhere.
            if (c.colourspace) {
                EXPECT_TRUE(flags.colorspaceConverted);
            }
            if (c.halves) {
                EXPECT_TRUE(IsReddish(PixelAt(image, 10, 60)));
                EXPECT_TRUE(IsBluish(PixelAt(image, 150, 60)));
            }
            int w = 0;
            int h = 0;
            // The source size depends on the file; only that one was reported is checked.
            DPVipsImageDecoder::TakeSourceSize(w, h);
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0);
        }
    }
}

TEST_F(ImageDecoderTest, TransparentAreasBecomeWhiteFor8And16BitImages) {
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        // Full alpha is 65535 for 16-bit samples and 255 for 8-bit.
        const int max = sixteen ? 65535 : 255;
        // Opaque black left half, fully transparent right half.
        auto image = fixtures::MakeImage(
            100, 100, 4, sixteen, [max](int x, int, int b) { return b == 3 ? (x < 50 ? max : 0) : 0; });
        const auto path = Save(sixteen ? "t16.png" : "t8.png", image);
        DPImageData out;
        ASSERT_TRUE(decoder_.DecodeThumbnail(path, 100, 100, out)) << DPVipsImageDecoder::TakeLastError();
        const Rgb left = PixelAt(out, 10, 50);
        const Rgb right = PixelAt(out, 90, 50);
        EXPECT_LT(Luma(left), 10);
        EXPECT_GT(right.r, 245);
        EXPECT_GT(right.g, 245);
        EXPECT_GT(right.b, 245);
    }
}

TEST_F(ImageDecoderTest, ExifOrientationIsApplied) {
    // Stored landscape, red left; orientation 6 shows it turned clockwise, so red ends at the top.
    auto image = fixtures::MakeHalves(200, 100);
    vips_image_set_int(image.get(), "orientation", 6);
    const auto path = Save("rotated.jpg", image);
    DPImageData out;
    // Turned a quarter, the 200 x 100 picture is 100 x 200 upright. Inside the 100 x 100 result,
    // red must lie above blue.
    ASSERT_TRUE(decoder_.DecodeThumbnail(path, 100, 100, out)) << DPVipsImageDecoder::TakeLastError();
    EXPECT_TRUE(IsReddish(PixelAt(out, 50, 10)));
    EXPECT_TRUE(IsBluish(PixelAt(out, 50, 90)));
}

TEST_F(ImageDecoderTest, QualityAndFastGeometryOfALargeJpeg) {
    // A 4000 x 3000 source decoded to 224 x 224. Each mode must set only its own geometry flag,
    // succeed by path without a memory fallback, and still report the full source size.
    const auto path = Save("large.jpg", fixtures::MakeGradient(4000, 3000));
    struct Case {
        int mode;
        bool fastFlag;
        bool qualityFlag;
    };
    for (const Case c : {Case{kQuality, false, true}, Case{kFast, true, false}}) {
        SCOPED_TRACE(c.mode);
        DPVipsImageDecoder::ApplyPipelineSettings(c.mode, 1);
        DPImageData out;
        ASSERT_TRUE(decoder_.DecodeThumbnail(path, 224, 224, out)) << DPVipsImageDecoder::TakeLastError();
        const DecodePathFlags flags = DPVipsImageDecoder::TakeDecodePathFlags();
        EXPECT_EQ(out.width, 224);
        EXPECT_EQ(out.height, 224);
        EXPECT_TRUE(flags.pathDecodeAttempted);
        EXPECT_TRUE(flags.pathDecodeOk);
        EXPECT_FALSE(flags.memoryFallbackAttempted);
        EXPECT_EQ(flags.fastThumbnailGeometry, c.fastFlag);
        EXPECT_EQ(flags.qualityResizeGeometry, c.qualityFlag);
        int w = 0;
        int h = 0;
        DPVipsImageDecoder::TakeSourceSize(w, h);
        EXPECT_EQ(w, 4000);
        EXPECT_EQ(h, 3000);
    }
}

TEST_F(ImageDecoderTest, SmallImageIsEnlargedAndCentreCropped) {
    // 100 x 50 with a red middle band of 50 columns: enlarged 4.48 times and cropped to the middle 224
    // columns, the band covers most of the width.
    auto image = fixtures::MakeImage(100, 50, 3, false, [](int x, int, int b) {
        // Scaled by 224/50 = 4.48, the band's columns 25 to 75 land at 112 to 336 of 448. The
        // centre crop keeps 112 to 335, so x = 10 and x = 213 both fall in red.
        const Rgb c = (x >= 25 && x < 75) ? fixtures::kRed : fixtures::kBlue;
        return b == 0 ? c.r : (b == 1 ? c.g : c.b);
    });
    const auto path = Save("small.png", image);
    DPImageData out;
    ASSERT_TRUE(decoder_.DecodeThumbnail(path, 224, 224, out)) << DPVipsImageDecoder::TakeLastError();
    EXPECT_EQ(out.width, 224);
    EXPECT_EQ(out.height, 224);
    EXPECT_TRUE(IsReddish(PixelAt(out, 10, 112)));
    EXPECT_TRUE(IsReddish(PixelAt(out, 213, 112)));
}

// A file that cannot be opened or read is told apart from one whose bytes do not decode, an empty one
// included.
TEST_F(ImageDecoderTest, FailuresLeaveTheirTexts) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string expectedPrefix;
        bool readFailed = false;
    };
    // Starts like a PNG but carries junk instead of a header, which the header preflight rejects.
    const std::string pngSig = "\x89PNG\r\n\x1a\n";
    // readFailed is true only for files that do not exist. empty.dng exists with no bytes, so its
    // ReadFile failure is not counted as a read failure.
    const std::vector<Case> cases = {
        {"bad-header.png", pngSig + std::string(40, 'x'), "raster header preflight failed"},
        {"garbage.jpg", std::string("\xFF\xD8\xFF\xE0") + std::string(64, '\0'), "thumbnail_path failed"},
        {"missing.jpg", "", "raster header preflight failed", true},
        {"missing.heic", "", "heifload full quality failed: ", true},
        {"missing.dng", "", "raw decode: ReadFile failed", true},
        {"empty.dng", "", "raw decode: ReadFile failed"},
        {"rle.bmp", fixtures::MakeBmp(40, 30, {.bits = 8, .compression = 1}), "thumbnail_path failed"},
        {"broken.heic", "not a heif file at all, just text", "heifload thumbnail failed: "},
        {"broken.dng", "not a raw file either", "raw open_buffer: "},
        // Loaders libvips marks untrusted (here the PPM reader) stay blocked.
        {"blocked.ppm", "P6 2 2 255\n" + std::string(12, '\x40'), "thumbnail_path failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir_ / c.name;
        // Names starting with missing are never written.
        if (c.name.rfind("missing", 0) != 0)
            dptest::WriteFile(path, c.bytes);
        DPImageData out;
        // A marker width that a failing decode must leave in place.
        out.width = 7;
        if (c.name == "broken.heic") {
            // The thumbnail-first order classifies the failure.
            DPVipsImageDecoder::ApplyPipelineSettings(kFast, 1);
        }
        EXPECT_FALSE(decoder_.DecodeThumbnail(path, 64, 64, out));
        // Quality mode is restored right after the call, whatever mode the case used.
        DPVipsImageDecoder::ApplyPipelineSettings(kQuality, 1);
        const std::string error = DPVipsImageDecoder::TakeLastError();
        EXPECT_EQ(error.rfind(c.expectedPrefix, 0), 0u) << error;
        // The read-failure flag is reported once and then reads false. The error text is likewise
        // empty once taken.
        EXPECT_EQ(DPVipsImageDecoder::TakeReadFailure(), c.readFailed);
        EXPECT_FALSE(DPVipsImageDecoder::TakeReadFailure());
        EXPECT_EQ(out.width, 7);
        EXPECT_FALSE(out.pixels);
        EXPECT_TRUE(DPVipsImageDecoder::TakeLastError().empty());
    }
}

TEST_F(ImageDecoderTest, UntrustedLoadersAreBlocked) {
    // PPM is among the loaders libvips marks untrusted, and the error text must say blocked.
    const auto path = Write("blocked.ppm", "P6 2 2 255\n" + std::string(12, '\x40'));
    DPImageData out;
    EXPECT_FALSE(decoder_.DecodeThumbnail(path, 8, 8, out));
    EXPECT_NE(DPVipsImageDecoder::TakeLastError().find("blocked"), std::string::npos);
}

TEST_F(ImageDecoderTest, FifosAreRefusedInsteadOfBlocking) {
    for (const char* name : {"pipe.avif", "pipe.heic", "pipe.dng"}) {
        SCOPED_TRACE(name);
        const auto path = dir_ / name;
        // A named pipe with no writer. Decoding must refuse it as not a regular file rather than
        // wait, and the size probe must fail too.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        DPImageData out;
        EXPECT_FALSE(decoder_.DecodeThumbnail(path, 8, 8, out));
        EXPECT_EQ(DPVipsImageDecoder::TakeLastError(), "not a regular file");
        int w = 0;
        int h = 0;
        EXPECT_FALSE(decoder_.ProbeImageSize(path, w, h));
    }
}

TEST_F(ImageDecoderTest, PathDecodesOnSeekingStorageWaitForTheStorageReadLock) {
    const auto path = Save("wait.png", fixtures::MakeGradient(64, 64));
    struct Case {
        platform::StorageMedium medium;
        bool waits;
    };
    for (const Case c : {Case{platform::StorageMedium::Rotational, true},
                         Case{platform::StorageMedium::SolidState, false}}) {
        SCOPED_TRACE(c.waits);
        // The folder's storage medium is overridden while the test holds the shared storage read
        // mutex. On rotational storage the decode must still be waiting after 200 ms. On
        // solid-state storage it must finish without the mutex, allowing up to 20 s.
        ASSERT_TRUE(platform::OverrideStorageMedium(dir_.path(), c.medium));
        std::atomic<bool> finished{false};
        std::unique_lock<std::mutex> held(DP::CommonUnit::StorageReadMutex());
        std::thread decoding([&] {
            DPImageData out;
            EXPECT_TRUE(decoder_.DecodeThumbnail(path, 16, 16, out));
            finished = true;
        });
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(c.waits ? 200 : 20000);
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(finished.load(), !c.waits);
        // Releasing the mutex lets a waiting decode finish, so the join returns and finished ends
        // true.
        held.unlock();
        decoding.join();
        EXPECT_TRUE(finished.load());
    }
    // Drops the overrides, so later tests see the real media.
    platform::ClearStorageMediumCache();
}

TEST_F(ImageDecoderTest, PathAndMemoryFailuresAreJoined) {
    const auto path = Write("garbage.jpg", std::string("\xFF\xD8\xFF\xE0") + std::string(64, '\0'));
    DPImageData out;
    // The bytes fail both by path and again from memory.
    ASSERT_FALSE(decoder_.DecodeThumbnail(path, 64, 64, out));
    const DecodePathFlags flags = DPVipsImageDecoder::TakeDecodePathFlags();
    const std::string error = DPVipsImageDecoder::TakeLastError();
    EXPECT_TRUE(flags.pathDecodeAttempted);
    EXPECT_FALSE(flags.pathDecodeOk);
    EXPECT_TRUE(flags.memoryFallbackAttempted);
    EXPECT_FALSE(flags.memoryFallbackOk);
    // The two texts are joined by " | ", path text first. 21 is the length of "thumbnail_source
    // fail".
    const auto bar = error.find(" | ");
    ASSERT_NE(bar, std::string::npos) << error;
    EXPECT_EQ(error.rfind("thumbnail_path failed", 0), 0u) << error;
    EXPECT_EQ(error.compare(bar + 3, 21, "thumbnail_source fail"), 0) << error;
}

TEST_F(ImageDecoderTest, BmpIsReadFromMemoryAfterThePathAttempt) {
    const auto path = Write("plain.bmp", fixtures::MakeBmp(64, 64, {}));
    DPImageData out;
    // A BMP ends up in the memory fallback, which succeeds and leaves no error text.
    ASSERT_TRUE(decoder_.DecodeThumbnail(path, 32, 32, out)) << DPVipsImageDecoder::TakeLastError();
    const DecodePathFlags flags = DPVipsImageDecoder::TakeDecodePathFlags();
    EXPECT_TRUE(flags.memoryFallbackAttempted);
    EXPECT_TRUE(flags.memoryFallbackOk);
    EXPECT_TRUE(DPVipsImageDecoder::TakeLastError().empty());
}

TEST_F(ImageDecoderTest, EmptyBufferIsRefused) {
    DPImageData out;
    EXPECT_FALSE(decoder_.DecodeThumbnailFromBuffer(dir_ / "x.jpg", {}, 64, 64, out));
    // An empty byte vector fails with its own text.
    EXPECT_EQ(DPVipsImageDecoder::TakeLastError(), "decode buffer is empty");
}

TEST_F(ImageDecoderTest, NamesLibvipsWouldReadAsOptionsDecodeThroughAPrivateAlias) {
    // Points LOCALAPPDATA into the temporary folder, so the alias folder is created there.
    dptest::ScopedEnv appData("LOCALAPPDATA", (dir_ / "appdata").c_str());
    const std::filesystem::path aliasFolder =
        dir_ / "appdata" / DP::kAppDataFolderName / "cache" / "dpimage_alias";
    // One name ends in a bracket index, the other in a bracket option followed by a space.
    for (const char* name : {"scan.png[1]", "scan.png[shrink=2] "}) {
        SCOPED_TRACE(name);
        const auto path = dir_ / name;
        std::filesystem::rename(Save("plain.png", fixtures::MakeHalves(80, 40)), path);
        // Handed over as it is, libvips reads the brackets as load options.
        VipsImage* direct = vips_image_new_from_file(path.c_str(), nullptr);
        EXPECT_EQ(direct, nullptr);
        if (direct)
            g_object_unref(direct);
        vips_error_clear();

        DPImageData out;
        ASSERT_TRUE(decoder_.DecodeThumbnail(path, 80, 40, out)) << DPVipsImageDecoder::TakeLastError();
        EXPECT_TRUE(DPVipsImageDecoder::TakeDecodePathFlags().pathDecodeOk);
        EXPECT_TRUE(IsReddish(PixelAt(out, 5, 20)));

        // lstat does not follow a symlink. The alias folder must be a real directory, private to
        // its owner (0700), and empty after the decode.
        struct stat info {};
        ASSERT_EQ(::lstat(aliasFolder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(aliasFolder));
    }
}

TEST_F(ImageDecoderTest, NonAsciiAndBracketNamesNeedNoAlias) {
    dptest::ScopedEnv appData("LOCALAPPDATA", (dir_ / "appdata").c_str());
    // Here the brackets sit mid-name. The path decode must succeed without any app-data folder
    // being made.
    const auto path = Save("été [1] (copy) & more.png", fixtures::MakeHalves(80, 40));
    DPImageData out;
    ASSERT_TRUE(decoder_.DecodeThumbnail(path, 40, 40, out)) << DPVipsImageDecoder::TakeLastError();
    EXPECT_TRUE(DPVipsImageDecoder::TakeDecodePathFlags().pathDecodeOk);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "appdata"));
}

TEST_F(ImageDecoderTest, DngPreviewAndFullDecodeAgreeOnOrientation) {
    // Orientation 6: the sensor's left half (bright raw data, red preview) is the top of the picture.
    const auto large = Write("large-preview.dng", fixtures::MakeDng(400, 300, 6));
    const auto small = Write("small-preview.dng", fixtures::MakeDng(160, 120, 6));

    // In quality mode a 224 request needs a preview side of 256 (see RawMinThumbnailSide below).
    // The 400 x 300 preview passes, while the 160 x 120 one below does not.
    DPImageData fromPreview;
    ASSERT_TRUE(decoder_.DecodeThumbnail(large, 224, 224, fromPreview))
        << DPVipsImageDecoder::TakeLastError();
    DecodePathFlags flags = DPVipsImageDecoder::TakeDecodePathFlags();
    EXPECT_TRUE(flags.rawThumbnailAttempted);
    EXPECT_TRUE(flags.rawThumbnailSucceeded);
    EXPECT_FALSE(flags.rawFullDecodeUsed);
    int w = 0;
    int h = 0;
    DPVipsImageDecoder::TakeSourceSize(w, h);
    EXPECT_EQ(w, 480);  // upright: the 640 x 480 sensor turned a quarter
    EXPECT_EQ(h, 640);
    EXPECT_TRUE(IsReddish(PixelAt(fromPreview, 112, 10)));
    EXPECT_TRUE(IsBluish(PixelAt(fromPreview, 112, 213)));

    DPImageData fromRaw;
    // Without a usable preview the full raw decode runs, and its top must be more than 60 luma
    // brighter than its bottom.
    ASSERT_TRUE(decoder_.DecodeThumbnail(small, 224, 224, fromRaw)) << DPVipsImageDecoder::TakeLastError();
    flags = DPVipsImageDecoder::TakeDecodePathFlags();
    EXPECT_TRUE(flags.rawThumbnailAttempted);
    EXPECT_FALSE(flags.rawThumbnailSucceeded);
    EXPECT_TRUE(flags.rawFullDecodeUsed);
    EXPECT_EQ(fromRaw.width, 224);
    EXPECT_EQ(fromRaw.height, 224);
    EXPECT_GT(Luma(PixelAt(fromRaw, 112, 10)), Luma(PixelAt(fromRaw, 112, 213)) + 60);

    // The same bytes from memory take the same road.
    DPImageData fromBuffer;
    ASSERT_TRUE(decoder_.DecodeThumbnailFromBuffer(large, fixtures::ToVector(fixtures::ReadBytes(large)), 224,
                                                   224, fromBuffer));
    EXPECT_TRUE(DPVipsImageDecoder::TakeDecodePathFlags().rawThumbnailSucceeded);
    EXPECT_TRUE(IsReddish(PixelAt(fromBuffer, 112, 10)));
}

TEST_F(ImageDecoderTest, DngPreviewSizeRuleDependsOnMode) {
    // A 224-pixel-high preview reaches the fast need (224) but not the quality need (256).
    const auto path = Write("edge.dng", fixtures::MakeDng(300, 224, 1));
    for (const int mode : {kFast, kQuality}) {
        SCOPED_TRACE(mode);
        DPVipsImageDecoder::ApplyPipelineSettings(mode, 1);
        DPImageData out;
        ASSERT_TRUE(decoder_.DecodeThumbnail(path, 224, 224, out)) << DPVipsImageDecoder::TakeLastError();
        EXPECT_EQ(DPVipsImageDecoder::TakeDecodePathFlags().rawThumbnailSucceeded, mode == kFast);
    }
}

TEST_F(ImageDecoderTest, ProbeImageSizeReadsHeadersWithoutDecoding) {
    dptest::ScopedEnv appData("LOCALAPPDATA", (dir_ / "appdata").c_str());
    const auto jpeg = Save("probe.jpg", fixtures::MakeGradient(321, 123));
    const auto heic = Save("probe.heic", fixtures::MakeHalves(128, 96), "[compression=hevc]");
    const auto dng = Write("probe.dng", fixtures::MakeDng(200, 150, 1));
    const auto bad = Write("bad.png", "\x89PNG but no header");
    struct Case {
        std::filesystem::path path;
        bool ok;
        int width;
        int height;
        std::string error;
    };
    // DNG probing reports the 640 x 480 sensor, not MakeDng's 200 x 150. Failures set both sizes
    // to 0 in place of -1. An empty expected error matches any text.
    for (const Case& c :
         {Case{jpeg, true, 321, 123, ""}, Case{heic, true, 128, 96, ""}, Case{dng, true, 640, 480, ""},
          Case{bad, false, 0, 0, "image dimension header probe failed"},
          Case{dir_ / "none.nef", false, 0, 0, "raw probe open_file: "}}) {
        SCOPED_TRACE(c.path.string());
        int w = -1;
        int h = -1;
        EXPECT_EQ(decoder_.ProbeImageSize(c.path, w, h), c.ok);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        const std::string error = DPVipsImageDecoder::TakeLastError();
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
    }
}

TEST_F(ImageDecoderTest, ConcurrentDecodesKeepTheirOwnState) {
    const auto good = Save("good.png", fixtures::MakeGradient(300, 200));
    const auto bad = Write("bad.png", "\x89PNG\r\n\x1a\n" + std::string(30, 'x'));
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads make ten decodes each. The parity of i + t alternates good and bad files,
        // so good and bad decodes overlap in time.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                DPImageData out;
                const bool useGood = (i + t) % 2 == 0;
                const bool ok = decoder_.DecodeThumbnail(useGood ? good : bad, 64, 64, out);
                const std::string error = DPVipsImageDecoder::TakeLastError();
                // A success must leave no error text and a failure exactly the preflight text, so
                // another thread's error seen here counts as a failure.
                if (ok != useGood || (ok ? !error.empty() : error != "raster header preflight failed")) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

}  // namespace

namespace {

TEST(DecoderTexts, VipsErrorTextsAreNormalisedAndHeifThumbnailFailuresClassified) {
    using DP::decoder_detail::ClassifyHeifThumbnailError;
    using DP::decoder_detail::NormalizeVipsErrorText;
    // Null and empty input both give empty text.
    EXPECT_EQ(NormalizeVipsErrorText(nullptr), "");
    EXPECT_EQ(NormalizeVipsErrorText(""), "");
    // Lines are trimmed, blank lines dropped, and a line equal to the one before it dropped. The
    // rest are joined with " ; ". The last "a: one" survives because "b: two" sits between.
    EXPECT_EQ(NormalizeVipsErrorText("  a: one \r\n a: one\n\n\tb: two\t\n a: one\n"),
              "a: one ; b: two ; a: one");

    struct Case {
        const char* vips;
        const char* text;
    };
    // Empty or unknown text gives the generic heif message, while known phrases map to specific
    // ones.
    for (const Case c :
         {Case{"", "thumbnail_path failed: heif decode failed"},
          Case{"heifload: Bad Seek to 12", "thumbnail_path failed: heif decode failed (bad seek)"},
          Case{"heif: Decoder plugin generated an error", "thumbnail_path failed: heif decoder plugin error"},
          Case{"heif: Unsupported feature", "thumbnail_path failed: heif unsupported format"},
          Case{"something else", "thumbnail_path failed: heif decode failed"}}) {
        EXPECT_EQ(ClassifyHeifThumbnailError(c.vips), c.text) << c.vips;
    }
}

TEST(DecoderTexts, RawPreviewNeedIsAnEighthLargerInQualityMode) {
    using DP::decoder_detail::RawMinThumbnailSide;
    // Mode 0 must turn 224 into 256 and 512 by 300 into 586, matching the larger side times 8/7
    // rounded up. Modes 1 and 7 keep the side unchanged, and a zero side gives 0.
    EXPECT_EQ(RawMinThumbnailSide(224, 224, 0), 256);
    EXPECT_EQ(RawMinThumbnailSide(512, 300, 0), 586);
    EXPECT_EQ(RawMinThumbnailSide(224, 224, 1), 224);
    EXPECT_EQ(RawMinThumbnailSide(224, 224, 7), 224);
    EXPECT_EQ(RawMinThumbnailSide(0, 224, 0), 0);
}

}  // namespace
