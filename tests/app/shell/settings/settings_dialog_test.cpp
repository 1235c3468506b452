/*
 * Drives SettingsDialog's OK, Cancel and Default paths against a settings.json that each test
 * writes. The recorder's hooks stand in for folder pickers, writability and free-space checks, and
 * warning boxes, and they record each warning as a "title|text" string. A refused OK leaves
 * result() at 0 and the file byte-for-byte unchanged. An accepted OK sets QDialog::Accepted and
 * writes the dialog's keys while keeping keys it does not edit. The relocation tests also check
 * that the data directory, the result database, the engine's database path and the UI log all
 * follow a new cache folder.
 */
#include "shell/settings/settings_dialog.h"

#include <sqlite3.h>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "deruravad/result_db_path.h"
#include "program_paths.h"
#include "qt_app_environment.h"
#include "settings_test_support.h"
#include "shell/settings/duplicate_settings_page.h"
#include "shell/settings/general_settings_page.h"
#include "shell/settings/similar_images_settings_page.h"
#include "shell/widgets/settings_form_widgets.h"
#include "ui_log.h"

namespace fs = std::filesystem;

namespace {

using namespace settingstest;

// Adds helpers over SettingsWorld for a file that mixes edited and unedited keys, for picking the
// move-to-folder removal, and for reading raw bytes.
class SettingsDialogTest : public SettingsWorld {
protected:
    // A settings file with keys the dialog does not edit beside some it does.
    void writeTypicalSettings() {
        writeSettings(QJsonObject{
            {"general", QJsonObject{{"language", "de"}, {"removeMethod", 0}, {"moveToFolderPath", "/stale"}}},
            {"telemetry", QJsonObject{{"enabled", false}}},
            {"stats", QJsonObject{{"totalCleanedBytes", 123456}}},
            {"similar", QJsonObject{{"threshold", 0.9}, {"topK", 200}}}});
    }
    void chooseMoveToFolder(SettingsDialog& dialog, const QString& folder) {
        // Button 2 of the removal group is the move-to-folder choice, the only removal method
        // whose folder is checked on OK.
        dialog.generalPage()->removalChoices()->buttonGroup()->button(2)->click();
        dialog.generalPage()->moveToFolderField()->setText(folder);
    }
    // Comparing raw bytes proves that a refused OK did not rewrite the file at all, which is
    // stronger than comparing parsed values.
    std::string settingsBytes() const { return dptest::ReadFile(current() / "settings.json"); }
};

TEST_F(SettingsDialogTest, MoveToFolderChecksOnOk) {
    struct Case {
        const char* name;
        QString folder;
        bool writable;
        std::optional<uint64_t> free;
        const char* warning;  // nullptr: accepted
    };
    // The free-space limit is exactly 1 GiB: kGiB - 1 bytes is refused and kGiB is accepted. An
    // unknown amount is let through.
    const Case cases[] = {
        {"empty", "", true, 2 * kGiB, "Please select a target directory for the \"Move to folder\" mode."},
        {"not writable", "/x", false, 2 * kGiB,
         "The selected directory is not writable. Please choose a different location."},
        {"1 GiB - 1 free", "/x", true, kGiB - 1,
         "The drive has less than 1 GB of free space. Please choose a different location or free up space."},
        {"exactly 1 GiB", "/x", true, kGiB, nullptr},
        {"free space unknown", "/x", true, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeTypicalSettings();
        const std::string before = settingsBytes();
        // The recorder lives across rounds, so its warnings and hook answers are reset before each
        // dialog is built.
        recorder.warnings.clear();
        recorder.writable = c.writable;
        recorder.freeBytes = c.free;
        SettingsDialog dialog(nullptr, recorder.hooks());
        chooseMoveToFolder(dialog, c.folder);
        dialog.onAccepted();
        if (c.warning) {
            EXPECT_EQ(recorder.warnings, QStringList({QString("Move to Folder|") + c.warning}));
            EXPECT_EQ(dialog.result(), 0);  // still open
            EXPECT_EQ(settingsBytes(), before);
            // The in-memory remove method is still 0, so the clicked choice is applied only after
            // every check has passed.
            EXPECT_EQ(AppSettings::instance()->getInt(SettingKeys::GeneralRemoveMethod), 0);
        } else {
            EXPECT_TRUE(recorder.warnings.isEmpty()) << recorder.warnings.join("\n").toStdString();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(fileAt(current())["general"].toObject()["moveToFolderPath"].toString(), "/x");
        }
    }
}

TEST_F(SettingsDialogTest, OtherRemovalMethodsSaveAStaleFolderUnchecked) {
    for (int method : {0, 1}) {
        writeTypicalSettings();
        recorder.writable = false;
        // These hooks would refuse any folder. The clean accept shows that methods 0 and 1 skip
        // the folder check and write the old "/stale" path back untouched.
        recorder.freeBytes = 0;
        SettingsDialog dialog(nullptr, recorder.hooks());
        dialog.generalPage()->removalChoices()->buttonGroup()->button(method)->click();
        dialog.onAccepted();
        EXPECT_TRUE(recorder.warnings.isEmpty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const QJsonObject general = fileAt(current())["general"].toObject();
        EXPECT_EQ(general["moveToFolderPath"].toString(), "/stale");
        EXPECT_EQ(general["removeMethod"].toInt(), method);
    }
}

TEST_F(SettingsDialogTest, APriorityFolderEditedToHoldASeparatorIsRefused) {
    writeSettings(
        QJsonObject{{"duplicate", QJsonObject{{"presetRule", 4}, {"priorityPaths", QJsonArray{"1\t/a"}}}}});
    const std::string before = settingsBytes();
    SettingsDialog dialog(nullptr, recorder.hooks());
    // Column 1 holds the folder. Editing it to contain a comma or an equals sign makes OK refuse
    // with one warning that ends in the folder, and nothing is saved.
    dialog.duplicatePage()->priorityTree()->topLevelItem(0)->setText(1, "/a,b=c");
    dialog.onAccepted();
    ASSERT_EQ(recorder.warnings.size(), 1);
    EXPECT_TRUE(recorder.warnings[0].endsWith(": /a,b=c"));
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(settingsBytes(), before);
}

TEST_F(SettingsDialogTest, EverySimilaritySliderValueSurvivesRepeatedConfirmations) {
    // Each slider step from 60 to 100 is saved, reloaded from disk and confirmed ten more times.
    // The slider must show the same percent every time, so converting percent to threshold and
    // back cannot drift by one step.
    for (int percent = 60; percent <= 100; ++percent) {
        SCOPED_TRACE(percent);
        writeTypicalSettings();
        {
            SettingsDialog dialog(nullptr, recorder.hooks());
            dialog.similarPage()->similarity()->slider()->setValue(percent);
            dialog.onAccepted();
        }
        for (int confirmation = 0; confirmation < 10; ++confirmation) {
            // Reloading from the file before each dialog tests the value on disk, not only the one
            // in memory.
            ASSERT_TRUE(AppSettings::instance()->load(q(current() / "settings.json")));
            SettingsDialog dialog(nullptr, recorder.hooks());
            ASSERT_EQ(dialog.similarPage()->similarity()->slider()->value(), percent)
                << "confirmation " << confirmation;
            dialog.onAccepted();
        }
        EXPECT_NEAR(fileAt(current())["similar"].toObject()["threshold"].toDouble(), percent / 100.0, 1e-6);
    }
}

TEST_F(SettingsDialogTest, DefaultThenCancelChangesNothing) {
    writeTypicalSettings();
    const std::string before = settingsBytes();
    SettingsDialog dialog(nullptr, recorder.hooks());
    dialog.defaultButton()->click();
    // Default only fills the pages, for example duplicatePresetRule 1. Cancel then discards it,
    // leaving both the file and the in-memory settings as loaded.
    EXPECT_EQ(dialog.duplicatePage()->model().duplicatePresetRule, 1);  // the pages show the defaults
    dialog.reject();
    EXPECT_EQ(settingsBytes(), before);
    AppSettings* s = AppSettings::instance();
    EXPECT_EQ(s->getString(SettingKeys::GeneralLanguage), "de");
    EXPECT_FALSE(s->getBool(SettingKeys::TelemetryEnabled));
    EXPECT_EQ(s->getInt64(SettingKeys::StatsTotalCleanedBytes), 123456);
    EXPECT_EQ(s->getInt(SettingKeys::SimilarTopK), 200);
}

TEST_F(SettingsDialogTest, DefaultThenOkWritesOnlyTheDialogsKeys) {
    writeTypicalSettings();
    SettingsDialog dialog(nullptr, recorder.hooks());
    dialog.defaultButton()->click();
    dialog.onAccepted();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QJsonObject file = fileAt(current());
    EXPECT_EQ(file["general"].toObject()["language"].toString(), "de");
    EXPECT_FALSE(file["telemetry"].toObject()["enabled"].toBool(true));
    EXPECT_EQ(file["stats"].toObject()["totalCleanedBytes"].toInteger(), 123456);
    // Defaults replace only what the dialog edits: topK 200 becomes 50, threshold 0.9 becomes 0.8,
    // the move-to-folder path is cleared and storageDataDir is the current folder. Language,
    // telemetry and stats are kept.
    EXPECT_EQ(file["similar"].toObject()["topK"].toInt(), 50);
    EXPECT_NEAR(file["similar"].toObject()["threshold"].toDouble(), 0.8, 1e-6);
    EXPECT_EQ(file["general"].toObject()["moveToFolderPath"].toString(), "");
    EXPECT_EQ(file["general"].toObject()["storageDataDir"].toString(), q(current()));
}

TEST_F(SettingsDialogTest, AnotherCacheFolderMovesTheDataAndEverythingFollows) {
    writeTypicalSettings();
    {
        // A real SQLite database and a thumbnail file give the relocation something to copy.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((current() / "local.db").c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(v); INSERT INTO t VALUES(42);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    dptest::WriteFile(current() / "cache" / "thumbs" / "a.jpg", "jpeg");
    const fs::path target = tmp.path() / "moved" / kProduct;

    SettingsDialog dialog(nullptr, recorder.hooks());
    // The picker returns "moved", and the page appends the product folder, so the data should end
    // up in moved/kProduct.
    recorder.chosenFolder = q(tmp.path() / "moved");
    dialog.generalPage()->browseStorageDir();
    EXPECT_EQ(dialog.generalPage()->storageDirField()->text(), q(target));
    dialog.onAccepted();

    EXPECT_TRUE(recorder.warnings.isEmpty()) << recorder.warnings.join("\n").toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(fs::exists(target / "local.db"));
    EXPECT_EQ(dptest::ReadFile(target / "cache" / "thumbs" / "a.jpg"), "jpeg");
    // Both the new folder and the old one hold a settings.json whose storageDataDir names the
    // target.
    for (const fs::path& dir : {target, current()}) {
        EXPECT_EQ(fileAt(dir)["general"].toObject()["storageDataDir"].toString(), q(target)) << dir;
    }
    EXPECT_EQ(DP::ResolveAppDataDir(), target);
    EXPECT_EQ(CurrentResultDatabase(), q(target / "local.db"));
    EXPECT_EQ(DP::GetCloudDbPathUtf8(), (target / "local.db").string());  // the engine follows the move
    ASSERT_NE(UiLogger(), nullptr);
    // The log session is ended before the folder is scanned. A file starting with "mainui_" under
    // target/logs shows that logging moved to the new folder.
    UiLogSessionEnd();
    bool logInNewFolder = false;
    for (const auto& e : fs::directory_iterator(target / "logs")) {
        logInNewFolder |= e.path().filename().string().rfind("mainui_", 0) == 0;
    }
    EXPECT_TRUE(logInNewFolder);
}

TEST_F(SettingsDialogTest, TheCurrentFolderWrittenDifferentlyRelocatesNothing) {
    // The trailing slash spells the current folder differently. It must count as unchanged and be
    // saved without the slash.
    writeSettings(QJsonObject{{"general", QJsonObject{{"storageDataDir", q(current()) + "/"}}}});
    dptest::WriteFile(current() / "cache" / "f", "x");
    // Zero free bytes would make any relocation fail with a warning, so an empty warning list
    // shows that none was tried.
    recorder.freeBytes = 0;  // a relocation would fail
    SettingsDialog dialog(nullptr, recorder.hooks());
    dialog.onAccepted();
    EXPECT_TRUE(recorder.warnings.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(fileAt(current())["general"].toObject()["storageDataDir"].toString(), q(current()));
    // Copying the folder into itself would have created cache/cache.
    EXPECT_FALSE(fs::exists(current() / "cache" / "cache"));
}

TEST_F(SettingsDialogTest, AFailedRelocationKeepsTheDialogOpen) {
    writeTypicalSettings();
    const std::string before = settingsBytes();
    // One byte under 1 GiB makes the chosen cache folder fail the free-space check, so OK is
    // refused and the data directory stays put.
    recorder.freeBytes = kGiB - 1;
    SettingsDialog dialog(nullptr, recorder.hooks());
    recorder.chosenFolder = q(tmp.path() / "small");
    dialog.generalPage()->browseStorageDir();
    dialog.onAccepted();
    ASSERT_EQ(recorder.warnings.size(), 1);
    EXPECT_TRUE(
        recorder.warnings[0].startsWith("Select cache directory|The cache directory has less than 1 GB"));
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(settingsBytes(), before);
    EXPECT_EQ(DP::ResolveAppDataDir(), current());
}

TEST_F(SettingsDialogTest, AFailedSaveIsShownAndTheDialogStillCloses) {
    writeTypicalSettings();
    fs::remove(current() / "settings.json");
    // A directory at the settings file's path makes writing the file fail.
    fs::create_directories(current() / "settings.json");  // cannot be written as a file
    SettingsDialog dialog(nullptr, recorder.hooks());
    dialog.onAccepted();
    ASSERT_EQ(recorder.warnings.size(), 1);
    EXPECT_TRUE(recorder.warnings[0].startsWith("Settings|The settings could not be saved to " +
                                                q(current() / "settings.json") + ": "))
        << recorder.warnings[0].toStdString();
    // A failed save is reported with the path and the error, yet the dialog still closes as
    // accepted.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The typical file's topK of 200 is held in memory as 100 after the similar page clamps it,
    // even though nothing reached disk.
    EXPECT_EQ(AppSettings::instance()->getInt(SettingKeys::SimilarTopK), 100);  // kept in memory
}

}  // namespace
