/*
 * Builds the result-view screens from made-up data: the group list, the detail grid and flow, the
 * result window's bars, and the detail panel. ScreenPictures writes generated JPEG and text files
 * into a temporary folder. Because it is parented to the screen widget, those files last exactly
 * as long as the widget. detailGroups turns these files into three groups, which the grid, flow
 * and panel screens share. Covers load through ResultGroupThumbnailCache's shared pool, so each
 * builder ends with settleThumbnails or showSettled. Both alternate between waiting on that pool
 * and turning the event loop, so the covers are drawn before the screen is returned.
 */
#include "result_view_screens.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include "screen_support.h"
#include "views/file_preview_widget.h"
#include "views/group_detail_flow_view.h"
#include "views/group_table_view.h"
#include "views/group_thumbnail_grid_view.h"
#include "views/overview_widgets.h"
#include "views/result_bottom_bar.h"
#include "views/result_detail_panel.h"
#include "views/result_detail_tool_bar.h"
#include "views/result_group_list_model.h"
#include "views/result_group_list_panel.h"
#include "views/result_group_thumbnail_cache.h"
#include "views/result_top_bar.h"
#include "views/segmented_icon_button_bar.h"
#include "views/thumbnail_grid_model.h"

namespace {

// Generated pictures for the result screens, kept as long as the screen that shows them.
class ScreenPictures : public QObject {
public:
    // Parented to the screen widget, so Qt deletes it together with that widget, and with it the
    // temporary folder and every file written there.
    explicit ScreenPictures(QObject* owner) : QObject(owner) {}
    // Draws a flat landscape: sky over the top three fifths, ground below, and a yellow sun of
    // radius h/8 centred at (3w/4, h/4). For the default 640 x 480 that is a 288-pixel-high sky
    // and a sun of radius 60 at (480, 120). The picture is saved as JPEG at quality 85 under name
    // in the temporary folder, and the path is returned.
    QString photo(const QString& name, QColor sky, QColor ground, int w = 640, int h = 480) {
        QImage image(w, h, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(0, 0, w, h * 3 / 5, sky);
        // The ground height is h - h*3/5 rather than h*2/5, so the two rectangles cover every row
        // even when the division rounds down. For h = 481, the sky is 288 rows and the ground 193,
        // where h*2/5 would give 192 and leave a gap.
        p.fillRect(0, h * 3 / 5, w, h - h * 3 / 5, ground);
        p.setBrush(QColor(255, 214, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(w * 3 / 4, h / 4), h / 8, h / 8);
        // Ends painting before the save, so no painter still has the image open as its device.
        p.end();
        const QString path = dir_.filePath(name);
        image.save(path, "JPEG", 85);
        return path;
    }

    // Writes content to a file called name in the temporary folder and returns its path. If the
    // file cannot be opened, nothing is written, but the path is returned all the same.
    QString text(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

private:
    // Created with a unique folder when the object is built; removed, together with everything
    // inside, when the object is destroyed.
    QTemporaryDir dir_;
};

// Loads every pending thumbnail so the screen shows its covers.
void settleThumbnails() {
    // Each round waits until the shared thumbnail pool has no running work, then handles the
    // events posted in the meantime. Work that those events start is caught by the next round, for
    // at most three rounds.
    for (int i = 0; i < 3; ++i) {
        ResultGroupThumbnailCache::sharedPool()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// The id serves as both fileId and itemIndex, and the kind is always file. mtime moves forward one
// day (86400 s) per id from a fixed base, so ids 101 and 102 are exactly one day apart. checked
// becomes isSelectedForDelete.
DP::DpuiGroupItemView detailItem(qint64 id, const QString& path, const char* name, qint64 bytes, double score,
                                 bool checked) {
    DP::DpuiGroupItemView item;
    item.fileId = id;
    item.itemIndex = id;
    item.itemKind = "file";
    item.path = path.toStdString();
    item.fileName = name;
    item.size = bytes;
    item.mtime = 1717243200 + id * 86400;
    item.score = score;
    item.isSelectedForDelete = checked;
    return item;
}

// Two photo groups with score badges and checked copies, and a group of documents (type icons).
QList<GroupItems> detailGroups(ScreenPictures* pictures) {
    GroupItems beach;
    beach.groupId = 11;
    beach.category = 2;
    beach.title = "IMG_2041.jpg";
    // A slightly different sky for each copy, so the four beach thumbnails are not
    // pixel-identical.
    const QColor skies[] = {QColor(110, 170, 235), QColor(100, 160, 225), QColor(120, 175, 240), QColor(95, 150, 215)};
    const char* names[] = {"IMG_2041.jpg", "IMG_2041 (1).jpg", "IMG_2041-edited.jpg", "Copy of IMG_2041.jpg"};
    for (int i = 0; i < 4; ++i) {
        // Copy i gets id 101 + i and a size that drops by 90000 bytes per copy (4200000 down to
        // 3930000). Its score is 1.0 - 0.013 i (1.0 down to 0.961), and it is checked only when i
        // > 0, so the first copy is the one kept.
        DP::DpuiGroupItemView item = detailItem(
            101 + i, pictures->photo(QString("beach%1.jpg").arg(i), skies[i], QColor(230, 205, 150)), names[i],
            4200000 - i * 90000, 1.0 - i * 0.013, i > 0);
        // Matches the 640 x 480 size passed to photo by default.
        item.imageWidth = 640;
        item.imageHeight = 480;
        beach.items.append(item);
    }
    GroupItems sunset;
    sunset.groupId = 12;
    sunset.category = 2;
    sunset.title = "DSC_0007.jpg";
    for (int i = 0; i < 3; ++i) {
        // Portrait 480 x 640 pictures. Sizes are 2800000, 2100000 and 1400000 bytes, scores are
        // 0.97, 0.95 and 0.93, and only the third, long-named copy is checked.
        DP::DpuiGroupItemView item = detailItem(
            201 + i, pictures->photo(QString("sunset%1.jpg").arg(i), QColor(240, 150 - i * 10, 90), QColor(60, 60, 90), 480, 640),
            i == 0 ? "DSC_0007.jpg" : i == 1 ? "DSC_0007_small.jpg" : "sunset over the bay, printed version.jpg",
            2800000 - i * 700000, 0.97 - i * 0.02, i == 2);
        item.imageWidth = 480;
        item.imageHeight = 640;
        sunset.items.append(item);
    }
    GroupItems docs;
    docs.groupId = 13;
    docs.category = 1;
    docs.title = "Quarterly report.pdf";
    // These three paths are not generated here. All copies share one size and a score of 1, and
    // only the first is unchecked.
    docs.items = {detailItem(301, "/home/user/Documents/Quarterly report.pdf", "Quarterly report.pdf", 2516582, 1, false),
                  detailItem(302, "/home/user/Downloads/Quarterly report.pdf", "Quarterly report.pdf", 2516582, 1, true),
                  detailItem(303, "/media/backup/Quarterly report.pdf", "Quarterly report.pdf", 2516582, 1, true)};
    // Order matters to the callers: index 0 is the beach group, 1 is sunset and 2 is documents.
    return {beach, sunset, docs};
}


// Shows a screen at its size and lets its thumbnails arrive before the tool grabs it.
template <typename W>
void showSettled(W* widget, QSize size) {
    // Resizing before showing means the first layout already uses the final size. Then four rounds
    // of events and thumbnail waits let loads started by that layout finish and be drawn.
    widget->resize(size);
    widget->show();
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        settleThumbnails();
    }
}

}  // namespace

// The group list: covers, selection badges, an ignored and a selected group, and skeleton rows of pages
// not loaded yet.
std::unique_ptr<QWidget> groupList() {
    auto panel = std::make_unique<ResultGroupListPanel>();
    // Owned by the panel, so the cover files stay on disk while the panel is shown.
    auto* pictures = new ScreenPictures(panel.get());
    struct Row {
        const char* title;
        int category;
        qint64 items;
        qint64 selected;
        qint64 bytes;
        QColor sky, ground;
        bool ignored;
    };
    // Only rows with category 2 get a generated cover, so their sky and ground colours matter; the
    // other rows leave them empty.
    const Row rows[] = {
        {"IMG_2041.jpg", 2, 3, 2, 14680064, QColor(110, 170, 235), QColor(70, 140, 80), false},
        {"Beach panorama (edited).jpg", 2, 2, 1, 9437184, QColor(90, 180, 230), QColor(230, 205, 150), false},
        {"Quarterly report 2025 - final version for the board meeting.pdf", 1, 4, 3, 2516582, {}, {}, false},
        {"DSC_0007.NEF", 2, 5, 0, 131072000, QColor(240, 150, 90), QColor(60, 60, 90), true},
        {"holiday_video.mp4", 4, 2, 1, 1288490188, {}, {}, false},
        {"Backups", 5, 3, 0, 73400320, {}, {}, false},
        {"track01.flac", 3, 2, 1, 31457280, {}, {}, false},
        {"Screenshot 2025-06-01.png", 2, 7, 6, 3355443, QColor(200, 210, 230), QColor(120, 130, 150), false},
    };
    QList<DP::DpuiGroupListItem> page;
    // Group ids follow row order from 100, so the eight rows get ids 100 to 107 and covers named
    // cover100.jpg to cover107.jpg.
    qint64 id = 100;
    for (const Row& row : rows) {
        DP::DpuiGroupListItem g;
        g.groupId = id++;
        g.coverTitle = row.title;
        g.category = row.category;
        g.itemCount = row.items;
        g.selectedCount = row.selected;
        g.totalSizeBytes = row.bytes;
        g.isIgnored = row.ignored;
        // Category 2 gets a generated picture. Every other category gets a path built from the
        // title, which is not written here.
        g.coverPath = row.category == 2
                          ? pictures->photo(QString("cover%1.jpg").arg(g.groupId), row.sky, row.ground).toStdString()
                          : std::string("/home/user/Documents/") + row.title;
        page.append(g);
    }
    panel->setGroups(page, 14, true, false);
    // Asks for a 48 x 48 thumbnail of every cover up front and then waits for them, so the covers
    // are drawn when the panel is grabbed.
    for (const DP::DpuiGroupListItem& g : page)
        panel->thumbnailCache()->requestThumbnail(QString::fromStdString(g.coverPath), {48, 48});
    settleThumbnails();
    QListView* list = panel->listView();
    // Makes the second row (index 1) current and the only selected row, so the screen shows one
    // group as selected.
    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return panel;
}

std::unique_ptr<QWidget> detailGrid() {
    auto grid = std::make_unique<GroupThumbnailGridView>();
    auto* pictures = new ScreenPictures(grid.get());
    grid->setGroups(detailGroups(pictures));
    // The first settled show lays the grid out at 900 x 800. relayout and focusItem(102), the
    // second beach copy, then work on that size. The second settled show lets the moved view load
    // and draw its thumbnails.
    showSettled(grid.get(), {900, 800});
    grid->relayout();
    grid->focusItem(102);
    showSettled(grid.get(), {900, 800});
    return grid;
}

std::unique_ptr<QWidget> detailFlow() {
    auto flow = std::make_unique<GroupDetailFlowView>();
    auto* pictures = new ScreenPictures(flow.get());
    QList<GroupItems> groups = detailGroups(pictures);
    // Beach keeps its first two copies, and the second of these is marked missing.
    groups[0].items = groups[0].items.mid(0, 2);
    groups[0].items[1].fileState = 1;  // missing: its ignore and delete buttons are off
    // Drops the document group; groups[1] is still the sunset group, which then keeps only its
    // first copy.
    groups.removeLast();
    groups[1].items = groups[1].items.mid(0, 1);
    flow->setGroups(groups);
    // Item 101 is the first beach copy.
    flow->setCurrentItem(101);
    showSettled(flow.get(), {900, 800});
    return flow;
}

// The result window's frame: the top bar with the Image tab lit, the overview of six categories, and
// the bottom bar with a selection and its removal-method menu open (shown in place, as it pops up).
std::unique_ptr<QWidget> resultBars() {
    auto page = styledFrame();
    auto* column = new QVBoxLayout(page.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new ResultTopBar(page.get());
    top->categorySegments()->setCheckedIndex(2);
    column->addWidget(top);

    auto* overview = new QWidget(page.get());
    overview->setStyleSheet("background: #F5F7FB;");
    auto* row = new QHBoxLayout(overview);
    row->setContentsMargins(120, 40, 120, 40);
    row->setSpacing(60);
    auto* donut = new OverviewDonutWidget(overview);
    auto* list = new OverviewSummaryListWidget(overview);
    // The donut and the list get the same six entries and the same total label, so the two agree.
    // The sizes are display strings whose sum is the total: 2.4 + 18.7 + 5.1 + 41.3 + 9.8 + 1.2 =
    // 78.5.
    const QList<OverviewCategoryEntry> entries = {
        {"Document", 1240, "2.4 GB", QColor(0xF1A155)}, {"Image", 5310, "18.7 GB", QColor(0x5B8FE6)},
        {"Music", 860, "5.1 GB", QColor(0xEC564C)},     {"Video", 214, "41.3 GB", QColor(0x71DBCE)},
        {"Folder", 96, "9.8 GB", QColor(0xFADF62)},     {"Other", 430, "1.2 GB", QColor(0x9B9B9B)}};
    donut->setEntries(entries, "78.5 GB");
    list->setEntries(entries, "78.5 GB");
    // The donut takes the spare width, while the list keeps its own size.
    row->addWidget(donut, 1);
    row->addWidget(list, 0);
    column->addWidget(overview, 1);

    auto* bottom = new ResultBottomBar(page.get());
    bottom->setSelectionSummary(12, "1.5 GB");
    column->addWidget(bottom);

    // The open menu as the user sees it: its picture, right-aligned above the split button (a popup of
    // its own would not be in the page's grab).
    QMenu* menu = bottom->deleteSplitButton()->methodMenu();
    // Polishing first applies the style, so sizeHint and grab use the menu's final fonts and
    // margins.
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    auto* shownMenu = new QLabel(page.get());
    // grab renders the menu into a pixmap without opening it, and the label is sized to match.
    shownMenu->setPixmap(menu->grab());
    shownMenu->resize(menu->size());
    // Keeps the picture's bottom-right corner on the split button's top-right corner, in page
    // coordinates. The place is only known once the page is laid out, so it is recomputed whenever
    // the button is resized, moved or shown. For example, with the button's corner at (1200, 740)
    // and a 180 x 120 picture, the picture goes to (1020, 620).
    struct MenuPlacer : QObject {
        QWidget* menu;
        QWidget* split;
        MenuPlacer(QObject* parent, QWidget* m, QWidget* s) : QObject(parent), menu(m), split(s) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show) {
                auto* page = static_cast<QWidget*>(parent());
                const QPoint corner = split->mapTo(page, QPoint(split->width(), 0));
                menu->move(corner.x() - menu->width(), corner.y() - menu->height());
                // Keeps the picture above the bars it overlaps.
                menu->raise();
            }
            // The event is passed on unchanged; the filter only watches.
            return QObject::eventFilter(watched, event);
        }
    };
    // The filter is parented to the page, so it is deleted with it. Because it is installed on the
    // split button, it sees that button's resize, move and show events.
    bottom->deleteSplitButton()->installEventFilter(new MenuPlacer(page.get(), shownMenu, bottom->deleteSplitButton()));
    return page;
}

// The detail panel at 1280 x 800 in one of its modes; the table shows an image or a text preview.
std::unique_ptr<QWidget> detailPanel(int mode, bool textPreview) {
    auto panel = std::make_unique<ResultDetailPanel>();
    auto* pictures = new ScreenPictures(panel.get());
    QList<GroupItems> groups = detailGroups(pictures);
    // With a text preview, the two photo groups are replaced by a text group holding two copies of
    // one generated file, followed by the document group (groups[2]).
    if (textPreview) {
        GroupItems notes;
        notes.groupId = 14;
        notes.category = 1;
        notes.title = "CMakeLists.txt";
        const QString text = pictures->text("CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.25)\nproject(photo_tools LANGUAGES CXX)\n\n"
            "set(CMAKE_CXX_STANDARD 20)\nfind_package(Qt6 REQUIRED COMPONENTS Widgets)\n\n"
            "add_executable(photo_tools main.cpp album.cpp exif_reader.cpp)\n"
            "target_link_libraries(photo_tools PRIVATE Qt6::Widgets)\n");
        notes.items = {detailItem(401, text, "CMakeLists.txt", 312, 1, false),
                       detailItem(402, text, "CMakeLists.txt", 312, 1, true)};
        groups = {notes, groups[2]};
    }
    panel->setMultipleGroupItems(groups);
    panel->setViewMode(mode);
    // Mode 0 checks segment 0, mode 1 checks segment 2 and mode 2 checks segment 1. mode must be
    // 0, 1 or 2, because it indexes this array.
    const int segment[3] = {0, 2, 1};  // the segment that asks for each mode
    panel->toolBar()->viewModeSwitch()->setCheckedIndex(segment[mode]);
    showSettled(panel.get(), {1280, 800});
    // Only in mode 2 is the table's pending preview loaded, after a first settled show. The second
    // settled show then draws it.
    if (mode == 2)
        panel->tableView()->preview()->loadPending();
    showSettled(panel.get(), {1280, 800});
    return panel;
}
