// The home page: card layout, settings, folder picker, language switch and the history list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "history_test_support.h"
#include "home/home_page_widget.h"
#include "home/recent_logs_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_session_store.h"
#include "language_manager.h"
#include "qt_app_environment.h"
#include "shell/widgets/pill_button_group.h"
#include "shell/window_geometry.h"

namespace fs = std::filesystem;
using hometest::AddSession;

namespace {

// ScanSessionStore and the language are process-wide, so both are reset before and after each
// test. data_ supplies the folder that holds settings.json and local.db.
class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScanSessionStore::instance().clear();
        LanguageManager::instance()->setLanguage("en");
    }
    void TearDown() override {
        LanguageManager::instance()->setLanguage("en");
        ScanSessionStore::instance().clear();
    }
    fs::path SettingsFile() const { return data_.path() / "settings.json"; }
    // A missing or unreadable file gives an empty object, so lookups on it read as 0 or empty.
    QJsonObject Settings() const {
        QFile file(QString::fromStdString(SettingsFile().string()));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // A history of `n` scans with results in the data folder's database.
    void History(int n) {
        // n=13 gives the scan's own session plus 12 added rows. The added rows are stamped about
        // an hour back, one second apart, so a higher i is newer and all of them are older than
        // the scan's session. The reload makes the store see the added rows.
        const fs::path db = data_.path() / "local.db";
        hometest::MakeResultDb(db);
        for (int i = 1; i < n; ++i)
            AddSession(db, {"completed", 2, 1, "/data/h" + std::to_string(i),
                            hometest::UtcText(QDateTime::currentDateTimeUtc().addSecs(-3600 + i))});
        ScanSessionStore::reloadFromDb();
    }

    hometest::DataFolder data_;
};

}  // namespace

TEST_F(HomePageTest, CardsStackBelow900Pixels) {
    HomePageWidget page;
    page.show();
    // The layout switches at 900 px. processEvents lets each resize take effect before the check.
    page.resize(899, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page.cardsSideBySide());
    page.resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.cardsSideBySide());
}

TEST_F(HomePageTest, FiltersAndFoldersGoToTheSettingsAtOnce) {
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilter, 0);
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilterCloud, 4);
    AppSettings::instance()->setStringList(SettingKeys::HomeScanDirectories, {"/data/a", "/data/b"});
    HomePageWidget page;
    QString picked;
    // The picker returns picked, which starts empty; an empty result counts as a cancelled picker.
    page.setFolderPicker([&](QWidget*) { return picked; });
    EXPECT_EQ(page.localCard()->filterGroup()->selectedMask(), 1) << "a stored 0 shows All Files";
    EXPECT_EQ(page.cloudCard()->filterGroup()->selectedMask(), 4);
    EXPECT_EQ(page.localCard()->directorySelector()->directories(), (QStringList{"/data/a", "/data/b"}));
    EXPECT_TRUE(page.localCard()->directorySelector()->checkedDirectories().isEmpty());
    EXPECT_TRUE(page.cloudCard()->directorySelector()->isCloudMode());
    EXPECT_FALSE(fs::exists(SettingsFile())) << "construction writes nothing";

    // A cancelled picker adds nothing and writes nothing.
    emit page.localCard()->directorySelector()->addRequested();
    EXPECT_EQ(page.localCard()->directorySelector()->directories().size(), 2);
    EXPECT_FALSE(fs::exists(SettingsFile()));

    // A mask change is written at once.
    PillButtonGroup* local = page.localCard()->filterGroup();
    QList<QAbstractButton*> pills = local->findChildren<QAbstractButton*>();
    ASSERT_GE(pills.size(), 3);
    // Sorts the pills by row and then by column; y is weighted by 10000, so any lower row sorts
    // later. pills[2] is then the third pill in reading order. The page is shown first so that the
    // positions are real.
    std::sort(pills.begin(), pills.end(), [](auto* a, auto* b) { return a->x() + a->y() * 10000 < b->x() + b->y() * 10000; });
    page.resize(1280, 800);
    page.show();
    QCoreApplication::processEvents();
    pills[2]->click();
    ASSERT_TRUE(fs::exists(SettingsFile()));
    EXPECT_EQ(Settings()["general"].toObject()["fileTypeFilter"].toInt(), local->selectedMask());

    // A picked folder is added, checked and written.
    picked = QString::fromStdString(data_.temp().string());
    emit page.localCard()->directorySelector()->addRequested();
    EXPECT_EQ(page.localCard()->directorySelector()->checkedDirectories(), QStringList{picked});
    const QJsonArray stored = Settings()["home"].toObject()["scanDirectories"].toArray();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].toString(), picked);
}

TEST_F(HomePageTest, HistoryRowsPagesAndSignals) {
    // 13 entries at 4 rows per page make 4 pages, numbered 0 to 3 in currentPage.
    History(13);
    HomePageWidget page;
    RecentLogsWidget* list = page.recentLogs();
    EXPECT_EQ(list->entries.size(), 13) << "filled at construction";
    page.resize(1280, 800);
    page.show();  // reloads from the database
    ASSERT_EQ(list->entries.size(), 13);
    EXPECT_EQ(list->rows().size(), 4);
    const QString newest = list->entries.first().logId;

    // Adding a listed id changes nothing, not even the page.
    list->nextButton()->click();
    // Two clicks on next lead to page index 2.
    list->nextButton()->click();
    ASSERT_EQ(list->currentPage, 2);
    page.addHistoryEntry(ScanSessionStore::sessionByLogId(newest));
    EXPECT_EQ(list->entries.size(), 13);
    EXPECT_EQ(list->currentPage, 2);

    // The history shrinks to five rows: keeping the page shows the last one, page 2.
    while (ScanSessionStore::instance().size() > 5)
        ScanSessionStore::instance().removeLast();
    page.reloadHistory(true);
    EXPECT_EQ(list->currentPage, 1);
    EXPECT_EQ(list->pageLabel()->text(), "2/2");

    // The page passes the list's signals on with the log id.
    QSignalSpy opened(&page, &HomePageWidget::historyOpenRequested);
    QSignalSpy rescans(&page, &HomePageWidget::rescanRequested);
    QSignalSpy deletes(&page, &HomePageWidget::historyDeleteRequested);
    RecentLogItemWidget* row = list->rows()[0];
    const QString id = row->logId();
    row->rescanButton()->click();
    // The open signal is emitted by hand, while the other two come from button clicks.
    emit row->openRequested(id);
    row->deleteButton()->click();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), id);
    ASSERT_EQ(rescans.count(), 1);
    EXPECT_EQ(rescans[0][0].toString(), id);
    ASSERT_EQ(deletes.count(), 1);
    EXPECT_EQ(deletes[0][0].toString(), id);

    // Showing the page again reads the database anew.
    page.hide();
    page.show();
    EXPECT_EQ(list->entries.size(), 13);
    EXPECT_EQ(list->currentPage, 0);
}

// A scan of several folders names them all; its row shortens that text to the window (the whole text in the
// title's tool tip), so that the row's status and remove button stay in view.
TEST_F(HomePageTest, ALongSourceTextIsShortenedSoTheRowFitsTheWindow) {
    const fs::path db = data_.path() / "local.db";
    hometest::MakeResultDb(db);
    const std::vector<std::string> roots = {
        "/data/Family photos from the summer holidays;/data/Scanned letters and postcards;/data/Invoices and "
        "receipts of 2024;/data/Camera uploads of the old phone;/data/Wallpapers",
        "cloud://dropbox/acct-1/Family photos from the summer holidays;/Scanned letters and postcards of "
        "grandmother;/Camera uploads of the old phone;/Wallpapers",
    };
    for (const std::string& root : roots)
        AddSession(db, {"completed", 2, 1, root});
    hometest::Exec(db, "UPDATE scan_sessions SET source_type = 'cloud' WHERE root_path LIKE 'cloud://%';");
    // Checked at both the largest initial width and the minimum window width.
    for (const int width : {WindowGeometry::kMaxInitialSize.width(), WindowGeometry::kMinimumSize.width()}) {
        SCOPED_TRACE(width);
        HomePageWidget page;
        page.resize(width, WindowGeometry::kMaxInitialSize.height());
        page.show();  // reloads from the database
        const QWidget* view = page.findChild<QScrollArea*>(QStringLiteral("HomePageScrollArea"))->viewport();
        const QWidget* content = page.findChild<QWidget*>(QStringLiteral("HomePageContent"));
        const RecentLogsWidget* list = page.recentLogs();
        // Laid out: the content as wide as the view or its own minimum, each row as wide as its list.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            bool rowsFit = !list->rows().isEmpty();
            for (const RecentLogItemWidget* row : list->rows())
                rowsFit = rowsFit && row->width() == row->parentWidget()->contentsRect().width();
            return rowsFit && content->width() == std::max(view->width(), content->minimumSizeHint().width());
        }));
        EXPECT_EQ(page.width(), width);
        EXPECT_LE(content->minimumSizeHint().width(), view->width())
            << "the page needs no more than the window";
        int long_ = 0;
        for (int i = 0; i < list->rows().size(); ++i) {
            const RecentLogItemWidget* row = list->rows()[i];
            // Maps a row on the current page back to its entry: the page index times kPageSize,
            // plus the row index.
            const QString full = list->entries[list->currentPage * RecentLogsWidget::kPageSize + i].title;
            EXPECT_EQ(row->titleLabel()->toolTip(), full);
            // Titles shorter than 130 characters are expected in full. The two long roots must be
            // shortened, which the count of 2 checks below.
            if (full.size() < 130) {
                EXPECT_EQ(row->titleLabel()->text(), full) << "a title with room is shown whole";
                continue;
            }
            ++long_;
            SCOPED_TRACE(full.toStdString());
            // Inside the page's view, and the page no wider than the window.
            for (const QWidget* w :
                 std::initializer_list<const QWidget*>{row->statusLabel(), row->deleteButton()}) {
                const QPoint at = w->mapTo(view, QPoint(0, 0));
                EXPECT_GE(at.x(), 0) << w->objectName().toStdString();
                EXPECT_LE(at.x() + w->width(), view->width()) << w->objectName().toStdString();
                EXPECT_LE(w->mapTo(&page, QPoint(w->width(), 0)).x(), width) << w->objectName().toStdString();
            }
            EXPECT_TRUE(row->titleLabel()->text().contains(QChar(0x2026)))
                << row->titleLabel()->text().toStdString();
        }
        EXPECT_EQ(long_, 2);
    }
}

TEST_F(HomePageTest, GermanKeepsFiltersFoldersAndThePage) {
    // The scan's session plus 8 added rows make 9 entries, which is enough for a second page.
    History(9);
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilter, 0b1010);
    HomePageWidget page;
    page.resize(1280, 800);
    page.show();
    page.localCard()->directorySelector()->addDirectory(QString::fromStdString(data_.temp().string()));
    RecentLogsWidget* list = page.recentLogs();
    list->nextButton()->click();
    ASSERT_EQ(list->currentPage, 1);

    ASSERT_TRUE(LanguageManager::instance()->setLanguage("de"));
    // After the switch the texts are translated, while the mask, the checked folder and the page
    // index stay as they were.
    EXPECT_EQ(page.localCard()->titleLabel()->text(), "Lokaler Dateiscan");
    EXPECT_EQ(page.localCard()->filterGroup()->selectedMask(), 0b1010);
    EXPECT_EQ(page.localCard()->filterGroup()->itemText(1), "Bilder");
    EXPECT_EQ(page.localCard()->directorySelector()->checkedDirectories().size(), 1);
    EXPECT_EQ(list->currentPage, 1);
    ASSERT_FALSE(list->rows().isEmpty());
    EXPECT_EQ(list->rows()[0]->statusLabel()->text(), "Abgeschlossen");
    EXPECT_EQ(page.findChild<QLabel*>("RecentLogsSubtitle")->text(), "LETZTE AKTIVITÄTEN");
}
