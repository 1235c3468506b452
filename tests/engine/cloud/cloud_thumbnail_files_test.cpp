/*
 * Tests how downloaded cloud thumbnails are checked and published into the cache. Staged bytes are
 * classified as JPEG, another image type or invalid. Publishing moves a valid JPEG into place,
 * converts and shrinks other images to JPEG, writes or removes an etag sidecar next to the cache
 * file, and in every case shown leaves no staging file behind. Cache files can be checked and,
 * when repair is allowed, converted or deleted. The helpers build images with libvips, so vips is
 * initialised once for the suite.
 */
#include "cloud/cloud_thumbnail_files.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "image_fixtures.h"
#include "test_support.h"

namespace {

using DP::CloudThumbnailPayloadKind;
namespace fs = std::filesystem;

// Encodes a gradient as PNG in memory; vips allocates the buffer, which is copied and then freed
// with g_free.
std::string Png(int width, int height, int bands = 3) {
    const auto image = fixtures::MakeGradient(width, height, bands);
    void* buffer = nullptr;
    size_t length = 0;
    fixtures::Check(vips_pngsave_buffer(image.get(), &buffer, &length, nullptr));
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

std::string Jpeg(int width, int height) {
    return fixtures::JpegBytes(fixtures::MakeGradient(width, height));
}

// Width, height and bands of an image file.
std::tuple<int, int, int> Geometry(const fs::path& path) {
    // Returns all zeros when the file cannot be opened, so a missing output fails the comparison
    // instead of crashing.
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    if (!image)
        return {0, 0, 0};
    const std::tuple<int, int, int> g{vips_image_get_width(image), vips_image_get_height(image),
                                      vips_image_get_bands(image)};
    g_object_unref(image);
    return g;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Sorted so comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

class ThumbnailFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(DP::DPVipsImageDecoder::EnsureVipsInitialized()); }
    dptest::TempDir dir;
};

TEST_F(ThumbnailFiles, PayloadTable) {
    const std::string jpeg = Jpeg(16, 16);
    const std::string sixteen(16, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        CloudThumbnailPayloadKind kind;
    };
    // The 15-byte case is refused even though it starts like a JPEG, and a full JPEG must end
    // exactly on its end marker, so a missing end or one trailing byte makes it invalid. A RIFF
    // file counts only when it carries the WebP tag.
    const std::vector<Case> cases = {
        {"15 bytes starting FF D8 FF", std::string("\xFF\xD8\xFF", 3) + std::string(12, 'a'),
         CloudThumbnailPayloadKind::Invalid},
        {"JPEG without end marker", jpeg.substr(0, jpeg.size() - 2), CloudThumbnailPayloadKind::Invalid},
        {"JPEG with trailing byte", jpeg + "x", CloudThumbnailPayloadKind::Invalid},
        {"JPEG", jpeg, CloudThumbnailPayloadKind::Jpeg},
        {"PNG", Png(8, 8), CloudThumbnailPayloadKind::OtherImage},
        {"GIF89a", "GIF89a" + sixteen, CloudThumbnailPayloadKind::OtherImage},
        {"BMP", "BM" + sixteen, CloudThumbnailPayloadKind::OtherImage},
        {"TIFF big-endian", std::string("MM\0*", 4) + sixteen, CloudThumbnailPayloadKind::OtherImage},
        {"BigTIFF", std::string("II+\0", 4) + sixteen, CloudThumbnailPayloadKind::OtherImage},
        {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + sixteen, CloudThumbnailPayloadKind::OtherImage},
        {"RIFF that is not WebP", std::string("RIFF\x10\0\0\0WAVEfmt ", 16) + sixteen,
         CloudThumbnailPayloadKind::Invalid},
        {"text", "<html>not an image</html>", CloudThumbnailPayloadKind::Invalid},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / "payload";
        dptest::WriteFile(file, c.bytes);
        EXPECT_EQ(DP::ClassifyCloudThumbnailPayload(file, c.bytes.size()), c.kind) << c.name;
        // Invalid payloads are refused with a fixed text, the staging file is deleted and no cache
        // file appears.
        if (c.kind == CloudThumbnailPayloadKind::Invalid) {
            std::string error;
            EXPECT_FALSE(DP::ValidateAndPublishCloudThumbnail(file, dir / "cache/x.jpg", "e", &error))
                << c.name;
            EXPECT_EQ(error, "invalid_thumbnail_payload") << c.name;
            EXPECT_FALSE(fs::exists(file)) << c.name;
            EXPECT_FALSE(fs::exists(dir / "cache/x.jpg")) << c.name;
        }
    }
    // Eleven bytes stop before the full WebP tag, so no extension is detected; twelve are enough.
    dptest::WriteFile(dir / "short", std::string("RIFF\x10\0\0\0WEB", 11));
    EXPECT_EQ(DP::DetectCloudThumbnailImageExtension(dir / "short"), "");
    dptest::WriteFile(dir / "twelve", std::string("RIFF\x10\0\0\0WEBP", 12));
    EXPECT_EQ(DP::DetectCloudThumbnailImageExtension(dir / "twelve"), ".webp");
    std::string error = "untouched";
    // A missing staging file overwrites the error with its own text.
    EXPECT_FALSE(DP::ValidateAndPublishCloudThumbnail(dir / "missing", dir / "c.jpg", "", &error));
    EXPECT_EQ(error, "thumbnail_staging_file_missing");
}

TEST_F(ThumbnailFiles, PngIsPublishedAsJpegWithSidecar) {
    const fs::path staging = dir / "cache/cloud/a.jpg.download.tmp";
    const fs::path cache = dir / "cache/cloud/a.jpg";
    // An 800x600 image with alpha: the longer side is brought down to 512, giving 512x384, and the
    // alpha band is dropped.
    dptest::WriteFile(staging, Png(800, 600, 4));
    std::string error;
    ASSERT_TRUE(DP::ValidateAndPublishCloudThumbnail(staging, cache, "\"etag-1\"", &error)) << error;
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(DP::ClassifyCloudThumbnailPayload(cache, fs::file_size(cache)),
              CloudThumbnailPayloadKind::Jpeg);
    EXPECT_EQ(Geometry(cache), std::make_tuple(512, 384, 3));
    // The sidecar holds the etag exactly as given, quotes included.
    EXPECT_EQ(dptest::ReadFile(dir / "cache/cloud/a.jpg.etag"), "\"etag-1\"");
    // Only the cache file and its sidecar remain; the staging file is gone.
    EXPECT_EQ(FilesIn(dir / "cache/cloud"), (std::vector<std::string>{"a.jpg", "a.jpg.etag"}));

    // A JPEG with an empty etag replaces the file and removes the sidecar.
    dptest::WriteFile(staging, Jpeg(20, 10));
    // A JPEG is kept at its own size, 20x10.
    ASSERT_TRUE(DP::ValidateAndPublishCloudThumbnail(staging, cache, "", &error));
    EXPECT_FALSE(fs::exists(dir / "cache/cloud/a.jpg.etag"));
    EXPECT_EQ(Geometry(cache), std::make_tuple(20, 10, 3));
    DP::WriteCloudThumbnailEtagSidecarBestEffort(cache, "v2");
    EXPECT_EQ(dptest::ReadFile(dir / "cache/cloud/a.jpg.etag"), "v2");
    DP::WriteCloudThumbnailEtagSidecarBestEffort(cache, "");
    EXPECT_EQ(dptest::ReadFile(dir / "cache/cloud/a.jpg.etag"), "v2") << "the best-effort writer keeps it";
}

TEST_F(ThumbnailFiles, CacheCheckAndRepair) {
    const fs::path cache = dir / "c.jpg";
    std::string error = "untouched";
    // A missing cache file fails without touching the error text.
    EXPECT_FALSE(DP::ValidateCloudThumbnailCacheFile(cache, true, &error));
    EXPECT_EQ(error, "untouched");

    const std::string png = Png(40, 30);
    dptest::WriteFile(cache, png);
    // Without repair a PNG is refused and left byte for byte as it was.
    EXPECT_FALSE(DP::ValidateCloudThumbnailCacheFile(cache, false, &error));
    EXPECT_EQ(error, "external_thumbnail_cache_not_jpeg");
    EXPECT_EQ(dptest::ReadFile(cache), png);
    // With repair it is rewritten in place as a JPEG of the same 40x30 size, after which a plain
    // check passes.
    EXPECT_TRUE(DP::ValidateCloudThumbnailCacheFile(cache, true, &error)) << error;
    EXPECT_EQ(Geometry(cache), std::make_tuple(40, 30, 3));
    EXPECT_TRUE(DP::ValidateCloudThumbnailCacheFile(cache, false, &error));
    // The rewrite leaves no temporary file.
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"c.jpg"}));

    dptest::WriteFile(cache, std::string(40, 'z'));
    dptest::WriteFile(dir / "c.jpg.etag", "old");
    // Bytes that are no image are refused, and repair deletes both the cache file and its sidecar.
    EXPECT_FALSE(DP::ValidateCloudThumbnailCacheFile(cache, true, &error));
    EXPECT_EQ(error, "invalid_thumbnail_cache_payload");
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST_F(ThumbnailFiles, FailedPublishLeavesNoTemporaryOrPartialFile) {
    // A directory at the target path makes the final replace fail.
    fs::create_directories(dir / "cache/target.jpg");
    dptest::WriteFile(dir / "cache/stage.tmp", Jpeg(16, 16));
    std::string error;
    EXPECT_FALSE(
        DP::ValidateAndPublishCloudThumbnail(dir / "cache/stage.tmp", dir / "cache/target.jpg", "e", &error));
    // The error starts with a fixed prefix followed by the system error code.
    EXPECT_EQ(error.rfind("atomic_replace_failed win32=", 0), 0u) << error;
    // After the failure only the directory remains: the staging file is gone and nothing was
    // written inside it.
    EXPECT_EQ(FilesIn(dir / "cache"), (std::vector<std::string>{"target.jpg"}));
    EXPECT_TRUE(fs::is_empty(dir / "cache/target.jpg"));

    // The PNG path, which converts first, also cleans up after the failed replace.
    dptest::WriteFile(dir / "cache/stage.tmp", Png(16, 16));
    EXPECT_FALSE(
        DP::ValidateAndPublishCloudThumbnail(dir / "cache/stage.tmp", dir / "cache/target.jpg", "e", &error));
    EXPECT_EQ(FilesIn(dir / "cache"), (std::vector<std::string>{"target.jpg"}));
}

TEST_F(ThumbnailFiles, TemporaryNamesAreUniqueAcrossThreads) {
    // Eight threads each ask for 1000 names for the same target and tag; all 8000 must differ.
    std::vector<std::vector<std::string>> names(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                names[t].push_back(DP::MakeUniqueCloudDownloadTempPath(dir / "x.jpg", "tag").string());
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> all;
    for (const auto& list : names)
        all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), 8000u);
    // With an empty tag the name still sits next to the target, starting with its file name and
    // ".download." and ending in ".tmp".
    const fs::path name = DP::MakeUniqueCloudDownloadTempPath(dir / "x.jpg", "");
    EXPECT_EQ(name.parent_path(), dir.path());
    EXPECT_EQ(name.filename().string().rfind("x.jpg.download.", 0), 0u);
    EXPECT_EQ(name.extension(), ".tmp");
}

TEST_F(ThumbnailFiles, JpegWriterDropsAlphaAndRefusesTwoChannels) {
    const auto pixels = [](int w, int h, int c) {
        // Pixel buffers come from g_malloc and are freed by the shared_ptr through g_free.
        auto* raw = static_cast<unsigned char*>(g_malloc(static_cast<std::size_t>(w * h * c)));
        for (int i = 0; i < w * h * c; ++i)
            raw[i] = static_cast<unsigned char>(i * 7);
        return std::shared_ptr<unsigned char>(raw, g_free);
    };
    // Four bands are saved as three, and the missing out directory is created for the file.
    DP::DPImageData rgba{10, 6, 4, pixels(10, 6, 4)};
    ASSERT_TRUE(DP::SaveRgbImageAsJpeg(rgba, dir / "out/rgba.jpg"));
    EXPECT_EQ(Geometry(dir / "out/rgba.jpg"), std::make_tuple(10, 6, 3));
    // Two bands are refused, as is an empty image, and the refused save leaves no file.
    DP::DPImageData grey{10, 6, 2, pixels(10, 6, 2)};
    EXPECT_FALSE(DP::SaveRgbImageAsJpeg(grey, dir / "grey.jpg"));
    EXPECT_FALSE(DP::SaveRgbImageAsJpeg(DP::DPImageData{}, dir / "empty.jpg"));
    EXPECT_FALSE(fs::exists(dir / "grey.jpg"));

    std::string error;
    // Only the first 30 bytes of a PNG, which the fallback cannot use, so it fails with a message.
    dptest::WriteFile(dir / "broken.png", Png(8, 8).substr(0, 30));
    EXPECT_FALSE(DP::CreateFallbackThumbnailFromLocalFile(dir / "broken.png", dir / "fb.jpg", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
