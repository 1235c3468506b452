// The group list model, its painted row and the pass-through proxy.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

#include <climits>

#include "qt_app_environment.h"
#include "views/result_group_list_model.h"
#include "views/result_group_thumbnail_cache.h"

using namespace ResultGroupDetail;

namespace {

// Every group made here has a total size of 1536 bytes, so size texts are predictable.
DP::DpuiGroupListItem modelGroup(qint64 id, const char* title = "group", qint64 items = 3) {
    DP::DpuiGroupListItem g;
    g.groupId = id;
    g.coverTitle = title;
    g.itemCount = items;
    g.category = 1;
    g.totalSizeBytes = 1536;
    return g;
}

// Gives n groups with consecutive ids from firstId, in page order.
QList<DP::DpuiGroupListItem> modelPage(qint64 firstId, int n) {
    QList<DP::DpuiGroupListItem> groups;
    for (int i = 0; i < n; ++i)
        groups.append(modelGroup(firstId + i));
    return groups;
}

}  // namespace

TEST(GroupListModel, PlaceholderRowsAnswerOnlyTheirRole) {
    ResultGroupListModel model;
    // 500 rows with only the first 50 written, so rows 50..499 are placeholders.
    model.setRowCount(500);
    model.setGroupsAt(0, modelPage(1, 50));
    ASSERT_EQ(model.rowCount(), 500);
    // The display role, user roles 257..264 and the decoration role: a placeholder must answer
    // none of them.
    const QList<int> roles = {Qt::DisplayRole, 257, 258, 259, 260, 261, 262, 263, 264, Qt::DecorationRole};
    for (int row : {0, 49}) {
        // A written row answers false for role 265. Role 257 gives its group id, which is row + 1
        // because the ids start at 1.
        EXPECT_FALSE(model.data(model.index(row, 0), 265).toBool());
        EXPECT_EQ(model.data(model.index(row, 0), 257).toLongLong(), row + 1);
    }
    for (int row : {50, 250, 499}) {
        const QModelIndex index = model.index(row, 0);
        EXPECT_TRUE(model.data(index, 265).toBool()) << row;
        for (int role : roles)
            EXPECT_FALSE(model.data(index, role).isValid()) << row << " role " << role;
    }
    // A written record with id 0 and no items stays a placeholder.
    model.setGroupsAt(60, {DP::DpuiGroupListItem{}});
    EXPECT_TRUE(model.data(model.index(60, 0), 265).toBool());

    // A groupState of 1 turns on role 264 for row 6 only; the neighbouring row 5 stays false.
    DP::DpuiGroupListItem ignored = modelGroup(7);
    ignored.groupState = 1;
    model.setGroupsAt(6, {ignored});
    EXPECT_TRUE(model.data(model.index(6, 0), 264).toBool());
    EXPECT_FALSE(model.data(model.index(5, 0), 264).toBool());
}

TEST(GroupListModel, SetGroupsAtBoundsAndGrowth) {
    struct Case {
        const char* name;
        int start;
        int size;
    };
    // Three writes that must be rejected: a start below 0, an empty page, and a start at INT_MAX -
    // 2 where start + size would pass the largest int.
    for (const Case& c : {Case{"negative start", -1, 5}, Case{"empty page", 3, 0}, Case{"past the largest int", INT_MAX - 2, 5}}) {
        ResultGroupListModel model;
        model.setRowCount(10);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.setGroupsAt(c.start, modelPage(1, c.size));
        EXPECT_EQ(model.rowCount(), 10) << c.name;
        // A rejected write emits no signal and keeps the row count at 10.
        EXPECT_EQ(changed.count() + inserted.count(), 0) << c.name;
    }

    ResultGroupListModel model;
    model.setRowCount(100);
    QList<QString> order;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        order.append(QString("insert %1-%2").arg(first).arg(last));
    });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex& b) {
        order.append(QString("changed %1-%2").arg(a.row()).arg(b.row()));
    });
    // Ten groups written at row 95 of a 100-row model: rows 100..104 are inserted first, then rows
    // 95..104 are reported changed, so views know the new rows before the change arrives.
    model.setGroupsAt(95, modelPage(1000, 10));
    EXPECT_EQ(model.rowCount(), 105);
    EXPECT_EQ(order, (QList<QString>{"insert 100-104", "changed 95-104"}));
    // Group 1009 is the tenth of the page, at row 95 + 9 = 104.
    EXPECT_EQ(model.rowForGroupId(1009), 104);
}

TEST(GroupListModel, IndexFollowsOverwritesDuplicatesAndShrinking) {
    ResultGroupListModel model;
    model.setRowCount(20);
    // Ids 1..10 occupy rows 0..9.
    model.setGroupsAt(0, modelPage(1, 10));
    // Overwrite: the old id leaves the index.
    model.setGroupsAt(2, {modelGroup(500)});
    EXPECT_EQ(model.rowForGroupId(3), -1);
    EXPECT_EQ(model.rowForGroupId(500), 2);
    // One id in two rows: the later write wins; overwriting the other row keeps it.
    model.setGroupsAt(12, {modelGroup(500)});
    EXPECT_EQ(model.rowForGroupId(500), 12);
    // Overwriting row 2 keeps 500 in the index, because the index points at row 12.
    model.setGroupsAt(2, {modelGroup(600)});
    EXPECT_EQ(model.rowForGroupId(500), 12);
    // Overwriting row 12 removes 500 from the index entirely.
    model.setGroupsAt(12, {modelGroup(700)});
    EXPECT_EQ(model.rowForGroupId(500), -1);
    // Shrinking drops the removed rows' ids.
    model.setRowCount(5);
    EXPECT_EQ(model.rowForGroupId(700), -1);
    EXPECT_EQ(model.rowForGroupId(5), 4);
    EXPECT_EQ(model.rowForGroupId(6), -1);
}

// The row a list falls back to when the wanted one holds no group: the nearest loaded row above it (the
// last one past the end), else the first one below it.
TEST(GroupListModel, NearestLoadedRowLooksAboveThenBelow) {
    ResultGroupListModel model;
    // A model with no rows has no fallback and answers -1.
    EXPECT_EQ(model.nearestLoadedRow(0), -1);
    model.setRowCount(30);
    model.setGroupsAt(5, modelPage(1, 5));    // rows 5..9
    model.setGroupsAt(20, modelPage(50, 5));  // rows 20..24
    // Worked cases: 12 lies in the gap, so the row above it, 9, is used. Both 27 and 400 fall
    // after the last loaded row and give 24. Rows 2 and -1 have nothing loaded above them, so the
    // first loaded row below, 5, is used.
    const std::pair<int, int> cases[] = {{7, 7}, {20, 20}, {12, 9}, {27, 24}, {400, 24}, {2, 5}, {-1, 5}};
    for (const auto& [row, nearest] : cases)
        EXPECT_EQ(model.nearestLoadedRow(row), nearest) << row;
}

TEST(GroupListModel, SelectionCountsOfUnknownIdsChangeNothing) {
    ResultGroupListModel model;
    model.setGroupsAt(0, modelPage(1, 3));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The sentinel shows the out-row is left untouched when the id is unknown.
    int row = -7;
    EXPECT_FALSE(model.setSelectionCounts(99, 4, 100, &row));
    EXPECT_EQ(row, -7);
    EXPECT_EQ(changed.count(), 0);
    // Id 2 is at row 1. Exactly one dataChanged fires, and role 260 then holds the count of 4.
    EXPECT_TRUE(model.setSelectionCounts(2, 4, 100, &row));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(1, 0), 260).toULongLong(), 4u);
}

TEST(GroupListModel, SizeTexts) {
    // Bytes stay whole below 1024. The cases give one decimal at 1.0, 1.5 and 3.0, and none at 100
    // or more. A value just below a unit boundary stays in the lower unit, as 1024 KB. TB is the
    // largest unit, so 5 << 50 reads 5120 TB.
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 B"},          {1023, "1023 B"},           {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {150 * 1024, "150 KB"},     {1024 * 1024 - 1, "1024 KB"},
        {104857600ull - 1, "100 MB"}, {3ull << 30, "3.0 GB"}, {5ull << 50, "5120 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(groupSizeText(bytes), QString(text)) << bytes;
}

TEST(GroupListProxy, PassesEveryRowInSourceOrder) {
    ResultGroupListModel model;
    model.setRowCount(4);
    // Group 9 is written before group 3, and rows 2 and 3 stay placeholders.
    model.setGroupsAt(0, {modelGroup(9, "zeta"), modelGroup(3, "alpha")});
    ResultGroupFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // Rebuilds the proxy's mapping before reading it. Every row passes, placeholders included, in
    // source order.
    proxy.invalidate();
    ASSERT_EQ(proxy.rowCount(), 4);
    EXPECT_EQ(proxy.index(0, 0).data(257).toLongLong(), 9);
    EXPECT_EQ(proxy.index(1, 0).data(257).toLongLong(), 3);
    EXPECT_TRUE(proxy.index(3, 0).data(265).toBool());
}

TEST(GroupRowLayout, TitleAreaAndBadge) {
    const QRect row(0, 0, 300, 52);
    // A 300 x 52 row with no count: the text area is 229 wide, there is no badge, and the cover is
    // 48 x 48 at (5, 2).
    const GroupRowLayout plain = groupRowLayout(row, 0, groupTitleFont(), groupCountFont());
    EXPECT_EQ(plain.textRight - plain.textLeft, 229);
    EXPECT_TRUE(plain.badge.isEmpty());
    EXPECT_EQ(plain.cover, QRect(5, 2, 48, 48));

    // The row is moved down by 104, so the positions must follow the rect. With width k, the badge
    // starts at 299 - k - 8 and the text ends 8 pixels before it, at 299 - 16 - k.
    const GroupRowLayout badged = groupRowLayout(row.translated(0, 104), 12345, groupTitleFont(), groupCountFont());
    const int k = badged.badge.width();
    EXPECT_GT(k, 10);
    EXPECT_EQ(badged.textRight, 299 - 16 - k);
    EXPECT_EQ(badged.badge.left(), 299 - k - 8);
    EXPECT_EQ(badged.badge.top(), 104 + 17);
    EXPECT_EQ(badged.badgeText, "12345");
    EXPECT_GT(badged.countTop, badged.titleTop);
}

namespace {

// One row painted into an image the way the list does it.
QImage paintRow(const QList<DP::DpuiGroupListItem>& groups, int row, QStyle::State state, int rows = 0) {
    ResultGroupListModel model;
    model.setRowCount(rows);
    model.setGroupsAt(0, groups);
    // No parent and an empty cache pointer, so the row is painted without any cover image.
    ResultGroupItemDelegate delegate(nullptr, QPointer<ResultGroupThumbnailCache>());
    QImage image(300, 52, QImage::Format_ARGB32);
    // Black marks every pixel the delegate leaves unpainted.
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, 52);
    option.state = state;
    delegate.paint(&painter, option, model.index(row, 0));
    painter.end();
    return image;
}

QColor at(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

}  // namespace

TEST(GroupRowPainting, ColoursAtPoints) {
    // Empty titles keep text off the sampled points.
    DP::DpuiGroupListItem plain = modelGroup(1, "");
    DP::DpuiGroupListItem badged = modelGroup(2, "");
    badged.selectedCount = 3;
    DP::DpuiGroupListItem ignored = modelGroup(3, "");
    ignored.isIgnored = true;

    const QImage normal = paintRow({plain}, 0, QStyle::State_Enabled);
    EXPECT_EQ(at(normal, 150, 40), QColor(Qt::white));
    // The fill starts one pixel down, so y = 0 stays black.
    EXPECT_EQ(at(normal, 150, 0), QColor(Qt::black));  // one pixel left free at the top

    const QImage hover = paintRow({plain}, 0, QStyle::State_Enabled | QStyle::State_MouseOver);
    EXPECT_EQ(at(hover, 250, 40), QColor(0xF5F7FB));

    const QImage selected = paintRow({plain}, 0, QStyle::State_Enabled | QStyle::State_Selected);
    EXPECT_EQ(at(selected, 250, 40), QColor(0x3b99fc));
    // The selected fill stops three pixels before the right edge.
    EXPECT_EQ(at(selected, 298, 26), QColor(Qt::black));  // three pixels off the right

    const QImage withBar = paintRow({ignored}, 0, QStyle::State_Enabled);
    // isIgnored draws a bar at x = 1 that does not reach x = 3; the plain row is white at x = 1.
    EXPECT_EQ(at(withBar, 1, 26), QColor(0x4A90D9));
    EXPECT_EQ(at(withBar, 3, 26), QColor(Qt::white));
    EXPECT_EQ(at(normal, 1, 26), QColor(Qt::white));

    const QImage withBadge = paintRow({badged}, 0, QStyle::State_Enabled);
    // The layout uses the same count of 3, so the sample falls just inside the painted badge.
    const GroupRowLayout l = groupRowLayout(QRect(0, 0, 300, 52), 3, groupTitleFont(), groupCountFont());
    EXPECT_EQ(at(withBadge, l.badge.left() + 3, l.badge.center().y()), QColor(0x1987ff));

    // No groups but one row gives a placeholder, painted as a skeleton.
    const QImage skeleton = paintRow({}, 0, QStyle::State_Enabled, 1);
    EXPECT_EQ(at(skeleton, 29, 26), QColor(0xF0F1F3));   // cover block
    EXPECT_EQ(at(skeleton, 100, 14), QColor(0xF0F1F3));  // title bar
    EXPECT_EQ(at(skeleton, 100, 23), QColor(Qt::white));
    // Worked: 63 + 3 * 220 / 5 = 63 + 132 = 195, so x = 200 lies past the short bar and x = 150
    // lies on it.
    EXPECT_EQ(at(skeleton, 200, 31), QColor(Qt::white));  // the short bar ends at 63 + 3 * 220 / 5
    EXPECT_EQ(at(skeleton, 150, 31), QColor(0xF0F1F3));
    const QImage skeletonSelected = paintRow({}, 0, QStyle::State_Enabled | QStyle::State_Selected, 1);
    EXPECT_EQ(at(skeletonSelected, 29, 26), QColor(0xD8EBFF));
    EXPECT_EQ(at(skeletonSelected, 250, 40), QColor(0x3b99fc));
}

TEST(GroupRowPainting, IgnoredTitleIsGreyUnlessSelected) {
    // A long title of wide letters puts many pixels into the sampled strip; here the ignored state
    // comes from groupState 1 rather than isIgnored.
    DP::DpuiGroupListItem ignored = modelGroup(3, "WWWWWWWWWWWWWWWWWWWWWWWW");
    ignored.groupState = 1;
    // Counts pixels within 8 of the colour in a 120 x 10 strip at the title's position.
    auto countNear = [](const QImage& image, const QColor& colour) {
        const GroupRowLayout l = groupRowLayout(QRect(0, 0, 300, 52), 0, groupTitleFont(), groupCountFont());
        return dptest::countPixelsNear(image.copy(l.textLeft, l.titleTop, 120, 10), colour, 8);
    };
    EXPECT_GT(countNear(paintRow({ignored}, 0, QStyle::State_Enabled), QColor(0xA0A8B4)), 10);
    EXPECT_GT(countNear(paintRow({ignored}, 0, QStyle::State_Enabled | QStyle::State_Selected), QColor(Qt::white)), 10);
}
