// The detail views' shared helpers: texts, predicates, the item index and thumbnail requests, with
// cloud items that never reach the local file system.
#include <gtest/gtest.h>

#include <QImage>
#include <QThreadPool>

#include "qt_app_environment.h"
#include "test_support.h"
#include "views/detail_item_helpers.h"
#include "views/result_group_thumbnail_cache.h"

using namespace DetailItemHelpers;

namespace {

// Builds a file item with a given id and path; tests change the other fields as each case needs.
DP::DpuiGroupItemView item(qint64 fileId, std::string path = "/data/a.jpg") {
    DP::DpuiGroupItemView v;
    v.fileId = fileId;
    v.itemKind = "file";
    v.path = path;
    v.fileName = "a.jpg";
    return v;
}

}  // namespace

TEST(DetailItemTexts, ScoreSizeAndDate) {
    // Scores are clamped to 0..1 and cut, not rounded: 0.99996 gives 99.996, shown as 99.99 %.
    const std::pair<double, const char*> scores[] = {{0.5, "50.00%"},    {1.0, "100.00%"}, {0.99996, "99.99%"},
                                                     {0.999949, "99.99%"}, {1.7, "100.00%"}, {-0.2, "0.00%"}};
    for (const auto& [score, expected] : scores)
        EXPECT_EQ(scoreText(score), QString(expected)) << score;
    const std::pair<quint64, const char*> sizes[] = {
        {0, "0.0 KB"}, {512, "0.5 KB"}, {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {3ull << 30, "3.00 GB"}};
    for (const auto& [bytes, expected] : sizes)
        EXPECT_EQ(sizeText(bytes), QString(expected)) << bytes;
    EXPECT_EQ(dateText(1700000000), "2023-11-14 22:13");
    // A value this large is read as milliseconds and gives the same minute; zero and negative
    // times give "-".
    EXPECT_EQ(dateText(1700000000000), "2023-11-14 22:13");
    EXPECT_EQ(dateText(0), "-");
    EXPECT_EQ(dateText(-5), "-");
}

TEST(DetailItemTexts, ResolutionNeverReadsACloudItemsPath) {
    dptest::TempDir dir;
    const std::string local = (dir / "photo.png").string();
    QImage(64, 48, QImage::Format_RGB32).save(QString::fromStdString(local));

    DP::DpuiGroupItemView stored = item(1, (dir / "absent.jpg").string());
    stored.imageWidth = 4000;
    stored.imageHeight = 3000;
    // Stored dimensions are used directly, so the absent file is never opened.
    EXPECT_EQ(resolutionText(stored), "4000 x 3000");  // the file does not exist: nothing was opened

    EXPECT_EQ(resolutionText(item(2, local)), "64 x 48");

    // A cloud path that happens to name a local file, with a web address or in a cloud view.
    DP::DpuiGroupItemView cloud = item(3, local);
    cloud.webUrl = "https://drive.example/file/3";
    // With a web address, or with the cloud-view flag, the path is not read even though it names a
    // real local file. Stored dimensions are still shown.
    EXPECT_EQ(resolutionText(cloud), "-");
    EXPECT_EQ(resolutionText(item(4, local), true), "-");
    DP::DpuiGroupItemView cloudStored = cloud;
    cloudStored.imageWidth = 10;
    cloudStored.imageHeight = 20;
    EXPECT_EQ(resolutionText(cloudStored), "10 x 20");

    // A local item without a readable file falls back to its thumbnail file.
    DP::DpuiGroupItemView withThumb = item(5, (dir / "gone.heic").string());
    withThumb.thumbnailCachePath = local;
    // Without a readable file and without stored dimensions, the thumbnail file is measured
    // instead; with neither, the result is "-".
    EXPECT_EQ(resolutionText(withThumb), "64 x 48");
    EXPECT_EQ(resolutionText(item(6, (dir / "gone.heic").string())), "-");
}

TEST(DetailItemTexts, Directory) {
    // The result is the parent folder of the path, and a file at the root gives "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/Photos/2024/a.jpg", "/Photos/2024"}, {"/a.jpg", "/"}, {"/a/b", "/a"}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(directoryText(item(1, path)), QString(expected)) << path;
}

TEST(DetailItemPredicates, DeleteIgnoreShow) {
    struct Case {
        const char* name;
        qint64 fileId;
        const char* kind;
        int state;
        const char* web;
        bool cloudMode;
        bool canDelete, canIgnore, canShow;
    };
    // Per the case names, the ignored state blocks delete and ignore, the missing state blocks
    // only delete, and id 0 blocks all three. A negative-id folder is allowed. In cloud mode,
    // showing needs a web address.
    const Case cases[] = {
        {"normal file", 7, "file", 0, "", false, true, true, true},
        {"ignored file", 7, "file", 3, "", false, false, false, true},
        {"missing file", 7, "file", 1, "", false, false, true, true},
        {"no id", 0, "file", 0, "", false, false, false, false},
        {"folder with negative id", -4, "folder", 0, "", false, true, true, true},
        {"folder deleted", -4, "folder", 2, "", false, false, false, true},
        {"cloud mode without address", 7, "file", 0, "", true, true, true, false},
        {"cloud address", 7, "file", 0, "https://x/7", true, true, true, true},
    };
    for (const Case& c : cases) {
        DP::DpuiGroupItemView v = item(c.fileId);
        v.itemKind = c.kind;
        v.fileState = c.state;
        v.webUrl = c.web;
        EXPECT_EQ(canDeleteItem(v), c.canDelete) << c.name;
        EXPECT_EQ(canIgnoreItem(v), c.canIgnore) << c.name;
        EXPECT_EQ(canShowItem(v, c.cloudMode), c.canShow) << c.name;
    }
}

TEST(DetailItemIndex, RowsAndFileIds) {
    GroupItems a;
    a.groupId = 10;
    a.category = 2;
    a.items = {item(1), item(2)};
    GroupItems b;
    b.groupId = 20;
    b.category = 1;
    b.items = {item(3), item(1)};  // id 1 twice: the later row wins
    DetailItemIndex index;
    // Groups are flattened in order, so rows 0–1 come from a and rows 2–3 from b. groupIndex is
    // the group's position and itemIndex the position inside it. The repeated file id 1 maps to
    // the later row, 3.
    index.setGroups({a, b});
    ASSERT_EQ(index.rowCount(), 4);
    EXPECT_EQ(index.rowForFileId(1), 3);
    EXPECT_EQ(index.rowForFileId(3), 2);
    EXPECT_EQ(index.rowForFileId(99), -1);
    EXPECT_EQ(index.row(2).groupId, 20);
    EXPECT_EQ(index.row(2).groupIndex, 1);
    EXPECT_EQ(index.row(2).itemIndex, 0);
    EXPECT_EQ(index.row(2).category, 1);
    EXPECT_EQ(index.row(2).item->fileId, 3);
}

TEST(DetailItemThumbnails, RequestSizeAndCloudSources) {
    DP::DpuiGroupItemView v = item(1);
    v.imageWidth = 4000;
    v.imageHeight = 3000;
    // With 2 and a known 4000 × 3000 size, the 112 box is fitted to 4:3: 112 × 3000 / 4000 = 84.
    // With 1, or once a thumbnail file is set, the whole box is requested.
    EXPECT_EQ(thumbnailRequestSize(v, 2, {112, 112}), QSize(112, 84));
    EXPECT_EQ(thumbnailRequestSize(v, 1, {112, 112}), QSize(112, 112));
    v.thumbnailCachePath = "/cache/t.png";
    EXPECT_EQ(thumbnailRequestSize(v, 2, {112, 112}), QSize(112, 112));

    // A cloud item without a thumbnail file starts no load of its path; with one, only that file.
    dptest::TempDir dir;
    const std::string local = (dir / "photo.png").string();
    QImage(64, 48, QImage::Format_RGB32).save(QString::fromStdString(local));
    ResultGroupThumbnailCache cache;
    DP::DpuiGroupItemView cloud = item(2, local);
    cloud.webUrl = "https://drive.example/2";
    // Nothing here starts a load of the local-looking path: not a cloud item without a thumbnail,
    // not its prefetch, not a local item with the cloud flag. The count of started loads stays 0.
    EXPECT_TRUE(itemThumbnail(&cache, cloud, 2, {100, 100}).isNull());
    prefetchItemThumbnail(&cache, cloud, 2, {100, 100});
    EXPECT_TRUE(itemThumbnail(&cache, item(3, local), 2, {100, 100}, true).isNull());
    EXPECT_EQ(cache.loadsStarted(), 0);
    cloud.thumbnailCachePath = (dir / "thumb.png").string();
    // With a thumbnail file, exactly one load starts, even though that file does not exist. The
    // test waits for the shared pool before going on.
    prefetchItemThumbnail(&cache, cloud, 2, {100, 100});
    EXPECT_EQ(cache.loadsStarted(), 1);
    ResultGroupThumbnailCache::sharedPool()->waitForDone();

    // A local image starts a load of its own path.
    ResultGroupThumbnailCache localCache;
    // The first request returns a null image because the load runs in the background; it must
    // start at least one load. A null cache gives a null image.
    EXPECT_TRUE(itemThumbnail(&localCache, item(4, local), 2, {100, 100}).isNull());
    EXPECT_GE(localCache.loadsStarted(), 1);
    ResultGroupThumbnailCache::sharedPool()->waitForDone();
    EXPECT_TRUE(itemThumbnail(nullptr, item(4, local), 2, {100, 100}).isNull());
}
