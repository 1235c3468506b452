// Item thumbnails: decoded photos, freedesktop thumbnails, icon-theme icons and drawn tiles written as
// PNGs beside the database, and cloud thumbnails found in the cloud cache.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "image_fixtures.h"
#include "result_fixture.h"
#include "results/thumbnail_service.h"
#include "results/thumbnail_sources.h"
#include "similar/image_decoder.h"

namespace {

namespace fs = std::filesystem;
using DP::DpuiError;
using DP::DpuiErrorCode;

// GLib reads the XDG folders once per process: they point at private folders before its first use. The
// data folder links the system MIME database, so content types are known, but holds its own icons only.
const fs::path& XdgHome() {
    // The lambda runs once per process. mkdtemp replaces the X's in place, so the buffer must be
    // writable; there is no test to fail at static initialisation, so a failure aborts.
    static const fs::path home = [] {
        std::string pattern = (fs::temp_directory_path() / "dp-thumbs-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        const fs::path root = pattern;
        fs::create_directories(root / "cache");
        fs::create_directories(root / "data");
        fs::create_directories(root / "home");
        // Linking the system MIME database lets GIO resolve content types, while icons and
        // thumbnails come only from these private folders.
        fs::create_symlink("/usr/share/mime", root / "data" / "mime");
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
        return root;
    }();
    return home;
}
// Calling XdgHome during static initialisation sets the variables before any test can touch GLib.
const bool kXdgReady = !XdgHome().empty();

struct XdgCleanup : ::testing::Environment {
    // Removes the whole private tree once, after all tests.
    void TearDown() override { fs::remove_all(XdgHome()); }
};
// gtest takes ownership of the environment and runs its TearDown after the last test.
const auto* kCleanup = ::testing::AddGlobalTestEnvironment(new XdgCleanup);

// Creates the parent folders and writes a gradient PNG; fixtures::Check fails on a nonzero vips
// return.
void WritePng(const fs::path& path, int width, int height) {
    fs::create_directories(path.parent_path());
    fixtures::Check(vips_pngsave(fixtures::MakeGradient(width, height).get(), path.c_str(), nullptr));
}

class ThumbnailTest : public ::testing::Test {
protected:
    // Writes a real JPEG, a minimal PDF, and a file with an unknown extension. The third field of
    // each saved entry is its modification time (900, 901, 902), which appears in the cache file
    // names below.
    ThumbnailTest() : files_(fs::path(fixture_.path()).parent_path() / "files") {
        DP::DPVipsImageDecoder::EnsureVipsInitialized();
        fs::create_directories(files_);
        fixtures::Image photo = fixtures::MakeGradient(400, 300);
        dptest::WriteFile(files_ / "photo.jpg", fixtures::JpegBytes(photo));
        dptest::WriteFile(files_ / "report.pdf", "%PDF-1.4\n%%EOF\n");
        dptest::WriteFile(files_ / "notes.zzqx", "plain");
        session_ = rtest::SaveSession(fixture_.db(), {{{{(files_ / "photo.jpg").string(), 10, 900},
                                                        {(files_ / "report.pdf").string(), 10, 901},
                                                        {(files_ / "notes.zzqx").string(), 10, 902}}}});
    }

    // The path is pasted into the SQL text, so the lookup relies on these test names containing no
    // quote.
    int64_t FileId(const std::string& name) {
        return fixture_.Int("SELECT id FROM files WHERE path = '" + (files_ / name).string() + "';");
    }
    // The thumbnail cache is expected in cache/dpui_thumbs beside the database.
    fs::path Root() const { return fs::path(fixture_.path()).parent_path() / "cache" / "dpui_thumbs"; }

    bool Thumbnail(int64_t fileId, int w, int h, DP::DpuiThumbnailResult* result,
                   DpuiError* error = nullptr) {
        // The connections object lives only for the duration of the lookup call.
        rtest::Connections conns(fixture_.path());
        return DP::GetThumbnailForItem(nullptr, session_, fileId, w, h, result, error);
    }

    dptest::ResultDb fixture_;
    fs::path files_;
    int64_t session_ = 0;
};

TEST_F(ThumbnailTest, PhotoIsDecodedOnceThenReused) {
    const int64_t id = FileId("photo.jpg");
    DP::DpuiThumbnailResult result;
    ASSERT_TRUE(Thumbnail(id, 200, 100, &result));
    const fs::path expected = Root() / "image" / ("session_" + std::to_string(session_)) /
                              ("v2_" + std::to_string(id) + "_900_200x100.png");
    EXPECT_EQ(result.path, expected.string());
    EXPECT_EQ(result.source, "image_thumbnail");
    EXPECT_FALSE(result.cacheHit);
    EXPECT_FALSE(result.isFallback);
    int width = 0, height = 0;
    // The written PNG has exactly the requested 200x100, although the source is 400x300.
    ASSERT_TRUE(DP::DPVipsImageDecoder::Instance().ProbeImageSize(expected, width, height));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);

    ASSERT_TRUE(Thumbnail(id, 200, 100, &result));
    EXPECT_TRUE(result.cacheHit);
    EXPECT_EQ(result.path, expected.string());

    // A cut file in the cache is a miss and is written again.
    const auto size = fs::file_size(expected);
    // A half-length PNG is incomplete, so the next call misses and rewrites it at the full size.
    fs::resize_file(expected, size / 2);
    ASSERT_TRUE(Thumbnail(id, 200, 100, &result));
    EXPECT_FALSE(result.cacheHit);
    EXPECT_EQ(fs::file_size(expected), size);

    // A new modification time makes a new file and keeps the old one.
    fixture_.Exec("UPDATE files SET mtime = 901 WHERE id = " + std::to_string(id) + ";");
    ASSERT_TRUE(Thumbnail(id, 200, 100, &result));
    EXPECT_FALSE(result.cacheHit);
    EXPECT_NE(result.path, expected.string());
    EXPECT_TRUE(fs::exists(expected));
}

// The PDF gains sources step by step: no icon or thumbnail, then a theme icon, then a freedesktop
// thumbnail. Each new source must win over the previous one.
TEST_F(ThumbnailTest, DocumentUsesFreedesktopThumbnailThenIconThenTile) {
    const int64_t pdf = FileId("report.pdf");
    DP::DpuiThumbnailResult result;
    ASSERT_TRUE(Thumbnail(FileId("notes.zzqx"), 200, 100, &result));
    EXPECT_EQ(result.source, "fallback_tile");
    EXPECT_TRUE(result.isFallback);
    // The tile is 320x320, although 200x100 was asked for.
    EXPECT_NE(result.path.find("_320x320.png"), std::string::npos);
    EXPECT_TRUE(DP::IsCompletePng(result.path));

    // An icon of the PDF content type in a private theme.
    WritePng(XdgHome() / "data" / "icons" / "testtheme" / "256x256" / "mimetypes" / "application-pdf.png", 64,
             64);
    ASSERT_TRUE(Thumbnail(pdf, 200, 100, &result));
    EXPECT_EQ(result.source, "shell_icon");
    EXPECT_NE(result.path.find("/shell_icon/"), std::string::npos);

    // A freedesktop thumbnail of the file, where GIO looks for it.
    gchar* uri = g_filename_to_uri((files_ / "report.pdf").c_str(), nullptr, nullptr);
    // GIO looks for a freedesktop thumbnail named by the MD5 of the file URI, in thumbnails/large
    // under XDG_CACHE_HOME.
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
    WritePng(XdgHome() / "cache" / "thumbnails" / "large" / (std::string(md5) + ".png"), 256, 200);
    g_free(md5);
    g_free(uri);
    ASSERT_TRUE(Thumbnail(pdf, 200, 100, &result));
    EXPECT_EQ(result.source, "shell_thumbnail");
    // 200x100 gives a 320 square, and 600x400 gives a 600 square; both carry the PDF's mtime, 901.
    EXPECT_NE(result.path.find("_901_320x320.png"), std::string::npos);
    ASSERT_TRUE(Thumbnail(pdf, 600, 400, &result));
    EXPECT_NE(result.path.find("_901_600x600.png"), std::string::npos);
}

// A directory is "DIR" even when named like a JPEG. Otherwise the last extension is shown
// upper-cased (tar.gz gives GZ) and cut to four letters (markdown gives MARK). A name with no
// extension, a non-ASCII extension or a trailing dot gives "FILE".
TEST(ThumbnailTile, TextTable) {
    dptest::TempDir dir;
    fs::create_directories(dir / "folder.jpg");
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {dir / "folder.jpg", "DIR"},  {dir / "noext", "FILE"}, {dir / "a.tar.gz", "GZ"},
        {dir / "b.markdown", "MARK"}, {dir / "c.пдф", "FILE"}, {dir / "d.", "FILE"},
    };
    for (const auto& [path, text] : cases)
        EXPECT_EQ(DP::FallbackTileText(path), text) << path;
}

// Cloud session 40 has three files. File 1's stored path exists and is returned as is. File 2's
// stored path is missing, and its file name is found under cache/cloud. File 3 has no stored path
// and fails with NotFound. A width of 0 is rejected before any of these lookups.
TEST_F(ThumbnailTest, CloudItemsAnswerTheirCachedFile) {
    const fs::path cached = fs::path(fixture_.path()).parent_path() / "elsewhere" / "t1.jpg";
    dptest::WriteFile(cached, "jpeg");
    dptest::WriteFile(fs::path(fixture_.path()).parent_path() / "cache" / "cloud" / "t2.jpg", "jpeg");
    fixture_.Exec(
        "INSERT INTO scan_sessions(session_id, source_type, root_path) VALUES (40, 'cloud', "
        "'cloud://dropbox/acc');"
        "INSERT INTO cloud_files(id, provider, account_id, file_id, thumbnail_cache_path_utf8) VALUES "
        "(1, 'dropbox', 'acc', 'a', '" +
        cached.string() +
        "'), (2, 'dropbox', 'acc', 'b', "
        "'/moved/away/t2.jpg'), (3, 'dropbox', 'acc', 'c', '');");
    rtest::Connections conns(fixture_.path());
    DP::DpuiThumbnailResult result;
    ASSERT_TRUE(DP::GetThumbnailForItem(nullptr, 40, 1, 64, 64, &result, nullptr));
    EXPECT_EQ(result.path, cached.string());
    EXPECT_EQ(result.source, "cloud_thumbnail");
    EXPECT_TRUE(result.cacheHit);
    ASSERT_TRUE(DP::GetThumbnailForItem(nullptr, 40, 2, 64, 64, &result, nullptr));
    EXPECT_EQ(result.path, (fs::path(fixture_.path()).parent_path() / "cache" / "cloud" / "t2.jpg").string());
    DpuiError error;
    EXPECT_FALSE(DP::GetThumbnailForItem(nullptr, 40, 3, 64, 64, &result, &error));
    EXPECT_EQ(error.code, DpuiErrorCode::NotFound);
    EXPECT_EQ(error.message, "cloud thumbnail cache not found");
    EXPECT_FALSE(DP::GetThumbnailForItem(nullptr, 40, 3, 0, 64, &result, &error));
    EXPECT_EQ(error.message, "thumbnail size is invalid");
}

}  // namespace
