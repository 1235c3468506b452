/*
 * Tests the round trip between AppSettings and SettingsViewModel. loadSettingsViewModel fills the
 * model from the loaded settings. saveSettingsViewModel writes it back, and AppSettings emits
 * changed once for each key whose value differs. defaultSettingsViewModel supplies the built-in
 * values.
 */
#include "shell/settings/settings_view_model.h"

#include <QDir>
#include <QSignalSpy>

#include "qt_app_environment.h"
#include "settings_test_support.h"

namespace {

using namespace settingstest;

class SettingsViewModelTest : public SettingsWorld {};

TEST_F(SettingsViewModelTest, AnEmptyStorageFolderLoadsTheCurrentDataFolder) {
    // A missing key and an empty string must both resolve to the current data folder; the explicit
    // path that follows shows a non-empty value is kept as written.
    for (const QJsonObject& general : {QJsonObject{}, QJsonObject{{"storageDataDir", ""}}}) {
        writeSettings(QJsonObject{{"general", general}});
        SettingsViewModel model;
        loadSettingsViewModel(&model);
        EXPECT_EQ(model.storageDataDir, q(current()));
    }
    writeSettings(QJsonObject{
        {"general", QJsonObject{{"storageDataDir", "/srv/data/" + QString::fromStdString(kProduct)}}}});
    SettingsViewModel model;
    loadSettingsViewModel(&model);
    EXPECT_EQ(model.storageDataDir, "/srv/data/" + QString::fromStdString(kProduct));
}

TEST_F(SettingsViewModelTest, SavingAnnouncesOnlyRealChangesInFieldOrder) {
    writeSettings(QJsonObject{{"similar", QJsonObject{{"threshold", 0.85}}}});
    SettingsViewModel model;
    loadSettingsViewModel(&model);
    EXPECT_FLOAT_EQ(model.threshold, 0.85f);
    QSignalSpy changed(AppSettings::instance(), &AppSettings::changed);
    saveSettingsViewModel(model);
    // The first save may emit for the storage folder, because the model holds a resolved path that
    // the file lacked; a second identical save must emit nothing.
    const int first = changed.count();  // the storage folder is new in memory
    saveSettingsViewModel(model);
    EXPECT_EQ(changed.count(), first);

    changed.clear();
    model.topK = 70;
    model.removeMethod = 1;
    saveSettingsViewModel(model);
    // The two signals arrive as general/removeMethod then similar/topK, not in the order the test
    // assigned topK and removeMethod.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toString(), "general/removeMethod");
    EXPECT_EQ(changed.at(1).at(0).toString(), "similar/topK");
}

TEST_F(SettingsViewModelTest, DefaultsAreTheKeysBuiltInValues) {
    const SettingsViewModel d = defaultSettingsViewModel();
    EXPECT_EQ(d.duplicatePresetRule, 1);
    EXPECT_TRUE(d.useFeatureCache);
    EXPECT_EQ(d.maxFileSizeMb, 100000);
    EXPECT_FLOAT_EQ(d.threshold, 0.8f);
    EXPECT_EQ(d.decodeMode, "quality");
    EXPECT_EQ(d.storageDataDir, q(current()));
}

}  // namespace
