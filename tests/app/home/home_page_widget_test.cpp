// The home page: card layout, settings, folder picker, language switch and the history list.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>

#include "history_test_support.h"
#include "home/home_page_widget.h"
#include "home/recent_logs_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "home/scan_session_store.h"
#include "language_manager.h"
#include "qt_app_environment.h"
#include "shell/widgets/pill_button_group.h"

namespace fs = std::filesystem;
using hometest::AddSession;

namespace {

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
    QJsonObject Settings() const {
        QFile file(QString::fromStdString(SettingsFile().string()));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // A history of `n` scans with results in the data folder's database.
    void History(int n) {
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

TEST_F(HomePageTest, GermanKeepsFiltersFoldersAndThePage) {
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
    EXPECT_EQ(page.localCard()->titleLabel()->text(), "Lokaler Dateiscan");
    EXPECT_EQ(page.localCard()->filterGroup()->selectedMask(), 0b1010);
    EXPECT_EQ(page.localCard()->filterGroup()->itemText(1), "Bilder");
    EXPECT_EQ(page.localCard()->directorySelector()->checkedDirectories().size(), 1);
    EXPECT_EQ(list->currentPage, 1);
    ASSERT_FALSE(list->rows().isEmpty());
    EXPECT_EQ(list->rows()[0]->statusLabel()->text(), "Abgeschlossen");
    EXPECT_EQ(page.findChild<QLabel*>("RecentLogsSubtitle")->text(), "LETZTE AKTIVITÄTEN");
}
