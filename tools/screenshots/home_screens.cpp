/*
 * Builds the home screens: the scan progress ring in its scanning or no-result state, optionally
 * hovered, the stop and system-folder questions in fixed frames, the two scan cards with or
 * without a popup, and the full home page with or without history. For history, makeDemoHistory
 * writes the data folder's result database by running one real duplicate scan on three temporary
 * files, then inserting five more sessions through SQL. homePage reloads the session store
 * afterwards so the page reads that database. Builders that need hover or a popup show their
 * widget at window size before acting, as those effects need a laid-out visible widget.
 */
#include "home_screens.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <sqlite3.h>

#include "deruravad/app_data.h"
#include "deruravad/run_interface.h"
#include "home/home_card_configs.h"
#include "home/home_page_widget.h"
#include "home/round_progress_bar.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_progress_page.h"
#include "home/scan_session_store.h"
#include "screen_support.h"
#include "shell/widgets/pill_button_group.h"

namespace {

// The pointer moved from outside the ring to its centre, and the overlay's fade played out.
void hoverRing(QWidget* top, RoundProgressBar* ring) {
    // Shown at window size first so the ring has its final geometry before events reach it.
    top->resize(1280, 800);
    top->show();
    settle(50);
    // Two moves go straight to the ring, one near its corner and then one at its centre, so it
    // sees the pointer arrive from outside; the global position is mapped through the ring.
    for (const QPoint pos : {QPoint(2, 2), ring->rect().center()}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), ring->mapToGlobal(QPointF(pos)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(ring, &move);
    }
    settle(300);
}

// A result database in the tool's data folder: one real scan of three small files, then five more
// sessions of several kinds (the newest a scan of five folders with long names), so that the home page lists
// six scans over two pages.
void makeDemoHistory() {
    const QString dataDir = QString::fromStdString(DP::ResolveAppDataDir().string());
    // The folder is created if missing and any old database removed, so the scan writes into a
    // fresh file.
    QDir().mkpath(dataDir);
    const QString dbPath = QDir(dataDir).filePath("local.db");
    QFile::remove(dbPath);
    // QTemporaryDir deletes its folder when temp leaves scope at the end of the function, after
    // the scan has read the files.
    QTemporaryDir temp;
    const QDir tree(temp.filePath("Holiday 2024"));
    QDir().mkpath(tree.path());
    // a.jpg and b.jpg are both 8192 bytes of 'a' and so identical, while c.jpg differs, giving the
    // duplicate scan exactly one identical pair.
    for (const auto& [name, fill] : {std::pair{"a.jpg", 'a'}, std::pair{"b.jpg", 'a'}, std::pair{"c.jpg", 'c'}}) {
        QFile file(tree.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(8192, fill));
    }
    // The UTF-8 arrays are kept in named variables because the options store only their constData
    // pointers for the run.
    const QByteArray root = tree.path().toUtf8(), db = dbPath.toUtf8(), logs = QDir(dataDir).filePath("logs").toUtf8();
    DP::DeruravadRunOptions o;
    DP::DeruravadInitRunOptions(&o);
    o.mode = "duplicate";
    o.root = root.constData();
    o.db_path = db.constData();
    o.report_path = "";
    o.log_dir = logs.constData();
    DP::DeruravadRunResult result{};
    // The inserts below depend on this run having created the scan_sessions table in the fresh
    // database.
    DP::DeruravadRunWithContext(nullptr, &o, &result, nullptr, nullptr);
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.constData(), &handle) != SQLITE_OK)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* mode;
        const char* root;
        const char* status;
        int matched;
        qint64 bytes;
        qint64 agoSeconds;
        qint64 elapsedMs;
        int deleted;
    } rows[] = {
        {"similar",
         "/home/user/Pictures/Family photos of the summer holidays;/media/backup/Camera uploads of the old "
         "phone;/home/user/Documents/Scanned letters and postcards;/home/user/Videos/Birthday party of the "
         "children;/mnt/archive/Wallpapers",
         "completed", 312, 1879048192, 5400, 83000, 14},
        {"duplicate", "/home/user/Downloads", "canceled", 48, 73400320, 26 * 3600, 12400, 0},
        {"duplicate", "cloud://dropbox/acct-7/Photos/2020;/Camera Roll", "completed", 97, 524288000, 3 * 86400, 201000, 1},
        {"similar", "/", "completed", 1204, 9663676416LL, 9 * 86400, 4000000, 0},
        {"duplicate", "/home/user/Documents", "completed", 6, 2048000, 60 * 86400, 900, 0},
    };
    for (const auto& r : rows) {
        // The timestamp is now minus the row's age, in UTC: 26 * 3600 gives 26 hours ago, 60 *
        // 86400 gives 60 days.
        const QString when = now.addSecs(-r.agoSeconds).toString("yyyy-MM-dd HH:mm:ss");
        const bool cloud = QByteArray(r.root).startsWith("cloud://");
        // Every row claims 5000 scanned files; the repeated %5 puts the matched count in both the
        // group and file columns, and deleted bytes are the deleted count times 3500000, so 14
        // gives 49000000.
        const QString sql =
            QString("INSERT INTO scan_sessions (mode, source_type, root_path, status, scanned_file_count, "
                    "result_group_count, matched_file_count, matched_total_bytes, deleted_files_count, "
                    "deleted_files_bytes, created_at, updated_at, elapsed_ms) VALUES ('%1','%2','%3','%4',5000,%5,%5,"
                    "%6,%7,%8,'%9','%9',%10);")
                .arg(r.mode, cloud ? "cloud" : "local", r.root, r.status)
                .arg(r.matched)
                .arg(r.bytes)
                .arg(r.deleted)
                .arg(static_cast<qint64>(r.deleted) * 3500000)
                .arg(when)
                .arg(r.elapsedMs);
        // Each statement runs on its own with no callback and no error text collected.
        sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(handle);
}

}  // namespace

// The scan progress page part-way through a scan (or, `noResult`, after one that found nothing).
std::unique_ptr<QWidget> scanProgress(bool hover, bool noResult) {
    auto page = std::make_unique<ScanProgressPage>();
    RoundProgressBar* ring = page->ring();
    // The stats are set in Scanning mode; with noResult the mode changes afterwards rather than
    // instead.
    ring->setMode(RoundProgressBar::Scanning);
    ring->setStats(48213, 1372, ScanProgressPage::formatByteSize(2684354560ull), ScanProgressPage::elapsedText(83000),
                   40.25);
    if (noResult)
        ring->setMode(RoundProgressBar::NoResult);
    if (hover)
        hoverRing(page.get(), ring);
    return page;
}

// The stop question, embedded in a fixed frame (a message box sizes itself per language).
std::unique_ptr<QWidget> stopQuestion() {
    return messageBoxInFrame([](QWidget* frame) {
        QPushButton* stop = nullptr;
        // release hands the built question over as the raw pointer the frame helper's callback
        // returns.
        return ScanProgressPage::makeStopQuestion(frame, &stop).release();
    });
}

// The two scan cards as the home page sets them up; the local one with two checked folders, the cloud
// one with two accounts. `popup`: the chosen card's popup opened and drawn inside the frame.
std::unique_ptr<QWidget> scanCards(int popup) {
    auto frame = styledFrame();
    // One row with 24-pixel margins and 16-pixel spacing; both cards take the frame as parent, so
    // the frame owns them.
    auto* row = new QHBoxLayout(frame.get());
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(16);
    auto* local = new ScanCardWidget(frame.get());
    local->setVariant("local");
    local->setConfig(HomeCards::localConfig());
    local->filterGroup()->setMultiSelect(true);
    // Mask 0b110 sets bits 1 and 2 and the cloud card's 0b10 only bit 1; multi-select is switched
    // on before either mask is applied.
    local->filterGroup()->setSelectedMask(0b110);
    local->directorySelector()->setDirectories({"/media/backup/Camera", "/home/user/Documents/Invoices 2024"});
    local->directorySelector()->addDirectory("/home/user/Pictures");
    local->directorySelector()->addDirectory("/home/user/Downloads");
    auto* cloud = new ScanCardWidget(frame.get());
    cloud->setVariant("cloud");
    cloud->setConfig(HomeCards::cloudConfig());
    cloud->filterGroup()->setMultiSelect(true);
    cloud->filterGroup()->setSelectedMask(0b10);
    ScanDirectorySelector* accounts = cloud->directorySelector();
    accounts->setCloudMode(true);
    accounts->setPlaceholderText(HomeCards::cloudPlaceholderText());
    accounts->setAddButtonText(HomeCards::cloudAddButtonText());
    // Each account key is an address and a provider joined by '|'; the provider is registered for
    // a key before that key is added.
    accounts->setCloudAccountProvider("anna.berg@example.com|onedrive", "onedrive");
    accounts->addDirectory("anna.berg@example.com|onedrive");
    accounts->setCloudAccountProvider("photos.family@example.org|dropbox", "dropbox");
    accounts->addDirectory("photos.family@example.org|dropbox");
    for (ScanCardWidget* card : {local, cloud}) {
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Stretch factor 1 shares the width equally between the two cards, and top alignment lets
        // their heights differ.
        row->addWidget(card, 1, Qt::AlignTop);
    }
    // popup 0 returns the frame unshown at its own size; any other value shows it at window size,
    // 1 opening the local card's popup and any other non-zero value the cloud accounts'.
    if (popup == 0)
        return frame;
    frame->resize(1280, 800);
    frame->show();
    settle(50);
    openPopupInside(frame.get(), popup == 1 ? local->directorySelector() : accounts);
    return frame;
}

std::unique_ptr<QWidget> systemFolderQuestion() {
    return messageBoxInFrame([](QWidget* frame) {
        QPushButton* yes = nullptr;
        return ScanDirectorySelector::makeSystemFolderQuestion(frame, &yes).release();
    });
}

// The home page at window size: both cards and the recent scans (or the empty history).
std::unique_ptr<QWidget> homePage(bool withHistory) {
    const QString db = QDir(QString::fromStdString(DP::ResolveAppDataDir().string())).filePath("local.db");
    // In both branches the store is reloaded next, so the page reads the new history or the empty
    // one rather than sessions loaded before.
    if (withHistory)
        makeDemoHistory();
    else
        QFile::remove(db);
    ScanSessionStore::reloadFromDb();
    // Built with the default constructor and neither resized nor shown here.
    auto page = std::make_unique<HomePageWidget>();
    page->setObjectName("MainWindowRoot");
    page->setAttribute(Qt::WA_StyledBackground);
    return page;
}
