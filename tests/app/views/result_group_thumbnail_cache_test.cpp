// The result views' picture cache: one load per key, scaled reads, generations, suspension, eviction
// by count and bytes, the engine fallback and a pool shared only by the caches.
// libvips (through glib) before Qt: glib uses the word "signals".
#include <vips/vips.h>
#include "image_fixtures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include <atomic>
#include <fstream>
#include <memory>

#include "../services/app_test_support.h"
#include "qt_app_environment.h"
#include "test_support.h"
#include "views/result_group_thumbnail_cache.h"

namespace {

// Writes a picture of w by h filled with one colour in the given format and pixel format, and
// returns its path. A failed save is reported as a failure naming the file, but the path is still
// returned, so the caller's own checks fail next.
QString writeImage(const dptest::TempDir& dir, const QString& name, int w, int h, const char* format = "PNG",
                   QImage::Format pixelFormat = QImage::Format_RGB32) {
    QImage image(w, h, pixelFormat);
    image.fill(QColor(40, 120, 200));
    const QString path = QString::fromStdString((dir / name.toStdString()).string());
    EXPECT_TRUE(image.save(path, format, 50)) << name.toStdString();
    return path;
}

// Lets every load of the shared pool finish and delivers the queued results.
void settle() {
    ResultGroupThumbnailCache::sharedPool()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Polls until the picture is there or the cache has nothing in flight, so a load that fails ends
// the wait with a null image instead of running on. The first call's miss is what starts the load.
QImage waitForThumbnail(ResultGroupThumbnailCache& cache, const QString& path, QSize size) {
    QImage image = cache.thumbnail(path, size);
    apptest::ProcessEventsUntil([&] {
        image = cache.thumbnail(path, size);
        return !image.isNull() || cache.pendingCount() == 0;
    });
    return image;
}

}  // namespace

// 4000 x 3000 fitted into 48 x 48 keeps the aspect ratio: 48 x 36, and into 120 x 120 gives 120 x
// 90. The 40 x 30 picture is not enlarged. Each path and size pair is its own key.
TEST(ThumbnailCache, OneLoadPerKeyAndScaledToFit) {
    dptest::TempDir dir;
    const QString photo = writeImage(dir, "photo.jpg", 4000, 3000, "JPEG");
    const QString small = writeImage(dir, "small.png", 40, 30);
    ResultGroupThumbnailCache cache;
    QSignalSpy ready(&cache, &ResultGroupThumbnailCache::thumbnailReady);

    // An empty path or a zero width gives a null image and starts no load.
    EXPECT_TRUE(cache.thumbnail("", {48, 48}).isNull());
    EXPECT_TRUE(cache.thumbnail(photo, {0, 48}).isNull());
    EXPECT_EQ(cache.loadsStarted(), 0);

    // The first miss starts the load; the second miss and the request find it pending, so the
    // count stays at one.
    EXPECT_TRUE(cache.thumbnail(photo, {48, 48}).isNull());
    EXPECT_TRUE(cache.thumbnail(photo, {48, 48}).isNull());
    cache.requestThumbnail(photo, {48, 48});
    EXPECT_EQ(cache.loadsStarted(), 1);
    cache.requestThumbnail(photo, {120, 120});  // another key
    EXPECT_EQ(cache.loadsStarted(), 2);
    settle();
    ASSERT_EQ(ready.count(), 2);
    EXPECT_EQ(ready.at(0).at(0).toString(), photo);
    EXPECT_EQ(cache.thumbnail(photo, {48, 48}).size(), QSize(48, 36));
    EXPECT_EQ(cache.thumbnail(photo, {120, 120}).size(), QSize(120, 90));
    // The small picture is the third key, and its only load was started by the miss inside
    // waitForThumbnail.
    EXPECT_EQ(waitForThumbnail(cache, small, {48, 48}).size(), QSize(40, 30));
    EXPECT_EQ(cache.loadsStarted(), 3);
}

TEST(ThumbnailCache, ClearDropsTheRunningResultAndANewLoadFollows) {
    dptest::TempDir dir;
    const QString photo = writeImage(dir, "photo.jpg", 3000, 2000, "JPEG");
    ResultGroupThumbnailCache cache;
    QSignalSpy ready(&cache, &ResultGroupThumbnailCache::thumbnailReady);
    cache.requestThumbnail(photo, {64, 64});
    // Clear empties the pending set at once, so the request below is counted as a second load
    // rather than joining the first.
    cache.clear();
    EXPECT_EQ(cache.pendingCount(), 0);
    cache.requestThumbnail(photo, {64, 64});
    EXPECT_EQ(cache.loadsStarted(), 2);
    settle();
    EXPECT_EQ(ready.count(), 1);  // the first load was taken back or its result dropped
    EXPECT_EQ(cache.entryCount(), 1);
    EXPECT_EQ(cache.pendingCount(), 0);
}

TEST(ThumbnailCache, SuspensionStartsNothingButServesWhatIsCached) {
    dptest::TempDir dir;
    const QString a = writeImage(dir, "a.png", 100, 100);
    const QString b = writeImage(dir, "b.png", 100, 100);
    ResultGroupThumbnailCache cache;
    ASSERT_FALSE(waitForThumbnail(cache, a, {48, 48}).isNull());
    // While suspended, cached entries are still served, but neither a miss nor a request starts a
    // load.
    cache.setSuspended(true);
    EXPECT_FALSE(cache.thumbnail(a, {48, 48}).isNull());
    EXPECT_TRUE(cache.thumbnail(b, {48, 48}).isNull());
    cache.requestThumbnail(b, {48, 48});
    EXPECT_EQ(cache.loadsStarted(), 1);
    cache.setSuspended(false);  // ending it starts nothing either
    EXPECT_EQ(cache.loadsStarted(), 1);
    // Once suspension ends, the next miss is what starts b's load.
    EXPECT_FALSE(waitForThumbnail(cache, b, {48, 48}).isNull());
}

TEST(ThumbnailCache, EvictsTheLeastUsedByCountAndByBytes) {
    dptest::TempDir dir;
    ResultGroupThumbnailCache cache;
    QStringList paths;
    // 501 pictures: one more than the 500 entries the cache is shown to hold, so the last load
    // must evict one.
    for (int i = 0; i < 501; ++i)
        paths.append(writeImage(dir, QString("p%1.png").arg(i), 4, 4));
    for (int i = 0; i < 500; ++i)
        cache.requestThumbnail(paths[i], {48, 48});
    settle();
    ASSERT_EQ(cache.entryCount(), 500);
    for (int i = 0; i < 500; ++i)  // loads finish in any order: use them in path order
        ASSERT_FALSE(cache.thumbnail(paths[i], {48, 48}).isNull());
    ASSERT_FALSE(cache.thumbnail(paths[0], {48, 48}).isNull());  // a use: p1 is now the least used
    // Loading the 501st picture evicts the least used entry, p1, and keeps p0, which was used just
    // before.
    cache.requestThumbnail(paths[500], {48, 48});
    settle();
    EXPECT_EQ(cache.entryCount(), 500);
    EXPECT_FALSE(cache.thumbnail(paths[0], {48, 48}).isNull());
    cache.setSuspended(true);  // a miss must not start a load again
    EXPECT_TRUE(cache.thumbnail(paths[1], {48, 48}).isNull());
    EXPECT_FALSE(cache.thumbnail(paths[500], {48, 48}).isNull());
    cache.setSuspended(false);

    // 100 x 100 RGB32 pictures cost 40,000 bytes each: a budget of 100,000 holds two.
    ResultGroupThumbnailCache bytes;
    bytes.setMaxBytes(100000);
    QStringList big;
    for (int i = 0; i < 4; ++i) {
        big.append(writeImage(dir, QString("big%1.png").arg(i), 100, 100));
        // Each picture is waited for before the next is written, so the uses run big0 to big3 in
        // order. After four loads of 40,000 bytes each, only big2 and big3 fit the budget.
        ASSERT_FALSE(waitForThumbnail(bytes, big.last(), {100, 100}).isNull());
    }
    EXPECT_EQ(bytes.entryCount(), 2);
    EXPECT_LE(bytes.totalBytes(), 100000);
    bytes.setSuspended(true);
    EXPECT_FALSE(bytes.thumbnail(big[3], {100, 100}).isNull());
    EXPECT_TRUE(bytes.thumbnail(big[0], {100, 100}).isNull());
}

TEST(ThumbnailCache, DamagedJpegLogsOncePerAttemptAndIsTriedAgain) {
    dptest::TempDir dir;
    apptest::AppDataScope log("debug");
    const QString path = QString::fromStdString((dir / "broken.jpg").string());
    {
        std::ofstream out(path.toStdString(), std::ios::binary);
        // The bytes written here are what the test calls a damaged JPEG; the reader returns a null
        // image for them.
        out << "\xFF\xD8\xFF\xE0" << std::string(64, '\0') << "not really a jpeg";
    }
    ResultGroupThumbnailCache cache;
    QSignalSpy ready(&cache, &ResultGroupThumbnailCache::thumbnailReady);
    cache.requestThumbnail(path, {48, 48});
    settle();
    // A failed load leaves nothing pending and caches nothing, so the next request starts a new
    // load instead of being served or ignored.
    EXPECT_EQ(cache.pendingCount(), 0);
    cache.requestThumbnail(path, {48, 48});
    settle();
    EXPECT_EQ(cache.loadsStarted(), 2);
    // A failed load emits no thumbnailReady.
    EXPECT_EQ(ready.count(), 0);
    const std::string text = log.logText();
    const std::string line = "[ThumbnailCache] group cover read null: " + path.toStdString();
    size_t count = 0;
    // Counts each occurrence of the log line, stepping one past each match. Two attempts must give
    // exactly two lines.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << text;
}

TEST(ThumbnailCache, PicturesQtCannotReadComeThroughTheEngine) {
    // HEIC is written through libvips, and Qt's own readers are not expected to read it. The cache
    // has to fall back to the engine, and the result still fits the requested box.
    ASSERT_EQ(VIPS_INIT("thumbnail_cache_test"), 0);
    dptest::TempDir dir;
    const std::string heic = (dir / "photo.heic").string();
    fixtures::Check(vips_heifsave(fixtures::MakeGradient(400, 300).get(), heic.c_str(), nullptr));
    ResultGroupThumbnailCache cache;
    const QImage image = waitForThumbnail(cache, QString::fromStdString(heic), {48, 48});
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 48);
    EXPECT_LE(image.height(), 48);
}

TEST(ThumbnailCache, PhotoAboveQtsAllocationLimitStillGetsItsThumbnail) {
    ASSERT_EQ(VIPS_INIT("thumbnail_cache_test"), 0);
    dptest::TempDir dir;
    // 80 megapixels of colour: 320 MB as a 32-bit picture, above Qt's reader limit of 128 MB.
    const std::string file = (dir / "huge.jpg").string();
    VipsImage* black = nullptr;
    fixtures::Check(vips_black(&black, 10000, 8000, "bands", 3, nullptr));
    fixtures::Image image0(black);
    // 10000 x 8000 fitted into 48 x 48 gives 48 wide and 8000 * 48 / 10000 = 38.4, kept as 38
    // high.
    fixtures::Check(vips_jpegsave(image0.get(), file.c_str(), "Q", 50, nullptr));
    const QString path = QString::fromStdString(file);
    ResultGroupThumbnailCache cache;
    const QImage image = waitForThumbnail(cache, path, {48, 48});
    EXPECT_EQ(image.size(), QSize(48, 38));
}

TEST(ThumbnailCache, ClearTakesBackOnlyItsOwnLoads) {
    dptest::TempDir dir;
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths.append(writeImage(dir, QString("j%1.jpg").arg(i), 1600, 1200, "JPEG"));
    ResultGroupThumbnailCache mine;
    ResultGroupThumbnailCache other;
    std::atomic<bool> concurrentRan{false};
    for (const QString& path : paths)
        other.requestThumbnail(path, {48, 48});
    QFuture<void> future = QtConcurrent::run([&] { concurrentRan = true; });
    mine.requestThumbnail(paths[0], {32, 32});
    mine.clear();
    mine.setSuspended(true);
    settle();
    future.waitForFinished();
    EXPECT_TRUE(concurrentRan.load());
    EXPECT_EQ(other.pendingCount(), 0);
    EXPECT_EQ(other.entryCount(), 40);
}

TEST(ThumbnailCache, ClearIsSafeFromAnotherThread) {
    dptest::TempDir dir;
    QStringList paths;
    for (int i = 0; i < 30; ++i)
        paths.append(writeImage(dir, QString("c%1.png").arg(i), 300, 200));
    ResultGroupThumbnailCache cache;
    for (const QString& path : paths)
        cache.requestThumbnail(path, {48, 48});
    // Clear runs on a pool thread while loads may still be running. The pending count is empty
    // when it returns, and every result that comes back later is dropped.
    QtConcurrent::run([&] { cache.clear(); }).waitForFinished();
    EXPECT_EQ(cache.pendingCount(), 0);
    settle();
    EXPECT_EQ(cache.entryCount(), 0);  // whatever was running came back with an old generation
}

TEST(ThumbnailCache, DestructionWithLoadsQueuedPostsNothing) {
    dptest::TempDir dir;
    QStringList paths;
    for (int i = 0; i < 30; ++i)
        paths.append(writeImage(dir, QString("d%1.jpg").arg(i), 1200, 900, "JPEG"));
    int delivered = 0;
    {
        auto cache = std::make_unique<ResultGroupThumbnailCache>();
        QObject::connect(cache.get(), &ResultGroupThumbnailCache::thumbnailReady, [&] { ++delivered; });
        for (const QString& path : paths)
            cache->requestThumbnail(path, {48, 48});
    }
    settle();
    EXPECT_EQ(delivered, 0);
}

TEST(ThumbnailCache, IconsForOtherCategoriesAreBuiltOnceAndNeverLoaded) {
    ResultGroupThumbnailCache cache;
    // Categories 5 and 3 are answered with icons built in place, without a load. A zero width
    // gives a null image for any category.
    const QImage folder = cache.imageFor("/nowhere/a", 5, {32, 32});
    const QImage song = cache.imageFor("/nowhere/song.mp3", 3, {32, 32});
    EXPECT_EQ(cache.loadsStarted(), 0);
    EXPECT_TRUE(cache.imageFor("/nowhere/x.jpg", 2, {0, 32}).isNull());
    // Icons may be null offscreen; those that are not are cached once.
    EXPECT_EQ(cache.entryCount(), int(!folder.isNull()) + int(!song.isNull()));
    // One entry per file type: other songs share it.
    cache.imageFor("/nowhere/song.mp3", 3, {32, 32});
    cache.imageFor("/elsewhere/other song.mp3", 3, {32, 32});
    cache.imageFor("/elsewhere/scan.mp32", 3, {32, 32});  // trailing digits of the suffix dropped
    EXPECT_EQ(cache.entryCount(), int(!folder.isNull()) + int(!song.isNull()));
    // The icon key keeps only the suffix with trailing digits dropped. Two files with different
    // directories and names but suffixes jpg2 and jpg share a key. A name without a suffix keys on
    // its whole path.
    EXPECT_EQ(ResultGroupThumbnailCache::iconProbe("/a/scan.jpg2", 6), ResultGroupThumbnailCache::iconProbe("/b/x.jpg", 6));
    EXPECT_EQ(ResultGroupThumbnailCache::iconProbe("/a/README", 6), "/a/README");
}
