/*
 * Exercises the AppSettings singleton against a real settings file in a temporary app-data folder.
 * Each test resets the shared instance to defaults, drives load() and save() on the scope's path,
 * and inspects the written JSON directly. The tests cover slash keys nested into sections,
 * round-tripping of unknown and unconvertible entries, analytics credentials kept out of the file,
 * and the handling of unparsable files. They also cover the old file surviving a failed write and
 * the changed signal. Because the instance outlives each test, the reset in SetUp and the final
 * disconnect keep one test's values and listeners from reaching the next.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>

#include "app_settings.h"
#include "app_test_support.h"

namespace {

namespace fs = std::filesystem;

// A missing, unparsable or non-object file gives an empty object, because QJsonDocument::object
// returns one for a null or array document.
const QJsonObject ReadObject(const fs::path& path) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(dptest::ReadFile(path))).object();
}

// Counts every non-object value at any depth, so an array such as ignoredPaths counts as one leaf.
int CountLeaves(const QJsonObject& object) {
    int n = 0;
    for (auto it = object.begin(); it != object.end(); ++it)
        n += it->isObject() ? CountLeaves(it->toObject()) : 1;
    return n;
}

// Reads a key through the getter that matches its default's type, so the result can be compared to
// defaultValue as a QVariant; any other type fails the test and yields an invalid QVariant.
QVariant ReadAsDefaultType(AppSettings* s, const SettingKey& key) {
    switch (key.defaultValue.metaType().id()) {
        case QMetaType::Int:
            return s->getInt(key);
        case QMetaType::Bool:
            return s->getBool(key);
        case QMetaType::Float:
            return s->getFloat(key);
        case QMetaType::QString:
            return s->getString(key);
        case QMetaType::QStringList:
            return s->getStringList(key);
        case QMetaType::LongLong:
            return s->getInt64(key);
        default:
            ADD_FAILURE() << key.key;
            return {};
    }
}

class AppSettingsTest : public ::testing::Test {
protected:
    // The instance is process-wide, so values set by earlier tests are cleared before each one.
    void SetUp() override {
        settings_ = AppSettings::instance();
        settings_->resetToDefaults();
    }
    QString settingsFile() const { return QString::fromStdString(scope_.settingsPath().string()); }

    // Temporary app-data folder; the last test checks that AppSettings::settingsFilePath() matches
    // its settingsPath().
    apptest::AppDataScope scope_;
    AppSettings* settings_ = nullptr;
};

TEST_F(AppSettingsTest, MissingFileReadsDefaultsAndSaveWritesTheResetKeysNested) {
    // The language is changed first to show that loading a missing file puts defaults back in
    // memory, rather than keeping what was there.
    settings_->setString(SettingKeys::GeneralLanguage, "de");
    ASSERT_TRUE(settings_->load(settingsFile()));
    // These keys are not among ResetKeys, but they too must read as their defaults after the
    // missing-file load.
    const std::vector<const SettingKey*> others = {
        &SettingKeys::GeneralLanguage,     &SettingKeys::SimilarModelName,
        &SettingKeys::SimilarGroupMode,    &SettingKeys::StatsTotalCleanedBytes,
        &SettingKeys::HomeScanDirectories, &SettingKeys::HomeCloudAccounts};
    std::vector<const SettingKey*> all = SettingKeys::ResetKeys();
    all.insert(all.end(), others.begin(), others.end());
    for (const SettingKey* key : all)
        EXPECT_EQ(ReadAsDefaultType(settings_, *key), key->defaultValue) << key->key;

    ASSERT_EQ(SettingKeys::ResetKeys().size(), 46u);
    ASSERT_TRUE(settings_->save(settingsFile())) << settings_->lastError().toStdString();
    const std::string text = dptest::ReadFile(scope_.settingsPath());
    const QJsonObject root = ReadObject(scope_.settingsPath());
    // The saved file has exactly one leaf per reset key, 46 in all, nested into sections by the
    // part before the slash.
    EXPECT_EQ(CountLeaves(root), 46);
    EXPECT_EQ(root["general"]["maxFileSizeMb"].toInt(), 100000);
    EXPECT_EQ(root["perf"]["decoder"].toString(), "vips");
    EXPECT_TRUE(root["general"]["ignoredPaths"].isArray());
    // The float threshold of 0.8 is written as its widened double value, not rounded back to 0.8.
    EXPECT_NE(text.find("\"threshold\": 0.800000011920929"), std::string::npos);
    // Nested sections must be indented by four spaces per level.
    EXPECT_NE(text.find("\n    \"general\": {\n        \""), std::string::npos) << "indented";
    EXPECT_FALSE(root["telemetry"]["ga4"].toObject().contains("api_secret"));
}

TEST_F(AppSettingsTest, FileContentsRoundTrip) {
    // The file mixes a flat slash key with nested sections, a value of the wrong type and a
    // section that no known key uses.
    dptest::WriteFile(scope_.settingsPath(), R"({
        "general/language": "fr",
        "general": {"maxFileSizeMb": "abc", "removeMethod": 2},
        "unknown": {"mid": {"leaf": 1, "list": ["a", "b"]}, "sibling": true, "other": {"x": null}}
    })");
    ASSERT_TRUE(settings_->load(settingsFile()));
    EXPECT_EQ(settings_->getString(SettingKeys::GeneralLanguage), "fr");
    EXPECT_EQ(settings_->getInt(SettingKeys::GeneralMaxFileSizeMb), 0)
        << "an unconvertible value reads as zero";
    EXPECT_EQ(settings_->getInt(SettingKeys::GeneralRemoveMethod), 2);

    // On save, the flat key is folded into its section, and the wrong-typed value is written back
    // unchanged as a string. The unknown subtree, including its nulls and arrays, comes back
    // intact.
    ASSERT_TRUE(settings_->save(settingsFile()));
    const QJsonObject root = ReadObject(scope_.settingsPath());
    EXPECT_FALSE(root.contains("general/language"));
    EXPECT_EQ(root["general"]["language"].toString(), "fr");
    EXPECT_EQ(root["general"]["maxFileSizeMb"].toString(), "abc");
    const QJsonObject expectedUnknown =
        QJsonDocument::fromJson(
            R"({"mid": {"leaf": 1, "list": ["a", "b"]}, "sibling": true, "other": {"x": null}})")
            .object();
    EXPECT_EQ(root["unknown"].toObject(), expectedUnknown);
}

TEST_F(AppSettingsTest, AnalyticsCredentialsNeverComeFromOrGoToTheFile) {
    // Identifier, secret and endpoint values in the file are ignored in favour of built-in values,
    // while the enabled flag is still taken from the file.
    dptest::WriteFile(scope_.settingsPath(),
                      R"({"telemetry": {"ga4": {"measurement_id": "G-FILE", "api_secret": "file-secret",
                          "endpoint": "http://evil.example", "enabled": false}}})");
    ASSERT_TRUE(settings_->load(settingsFile()));
    EXPECT_EQ(settings_->getString(SettingKeys::TelemetryGa4MeasurementId), "G-K4WQ7TNR2P");
    EXPECT_EQ(settings_->getString(SettingKeys::TelemetryGa4ApiSecret), "mB8gYu5ScRa2Nf7oMb8Dwi");
    EXPECT_EQ(settings_->getString(SettingKeys::TelemetryGa4Endpoint), "https://www.google-analytics.com");
    EXPECT_FALSE(settings_->getBool(SettingKeys::TelemetryGa4Enabled));

    // A secret set at run time can be read back, yet no text containing "secret" reaches the saved
    // file.
    settings_->setString(SettingKeys::TelemetryGa4ApiSecret, "test-secret");
    EXPECT_EQ(settings_->getString(SettingKeys::TelemetryGa4ApiSecret), "test-secret");
    ASSERT_TRUE(settings_->save(settingsFile()));
    EXPECT_EQ(dptest::ReadFile(scope_.settingsPath()).find("secret"), std::string::npos);
}

TEST_F(AppSettingsTest, BrokenFileIsRefusedAndKeptAsideBeforeTheNextSave) {
    struct Case {
        const char* content;
        const char* errorPrefix;
    };
    // One file is valid JSON with an array root, the other is truncated JSON. Each load fails with
    // its own error prefix and leaves the in-memory values as they were.
    for (const Case& c :
         {Case{"[1, 2]", "json root is not an object"}, Case{"{\"general\": ", "json parse failed: "}}) {
        SCOPED_TRACE(c.content);
        dptest::WriteFile(scope_.settingsPath(), c.content);
        settings_->setInt(SettingKeys::GeneralRemoveMethod, 1);
        EXPECT_FALSE(settings_->load(settingsFile()));
        EXPECT_TRUE(settings_->lastError().startsWith(c.errorPrefix)) << settings_->lastError().toStdString();
        EXPECT_EQ(settings_->getInt(SettingKeys::GeneralRemoveMethod), 1) << "values unchanged";

        // The first save after a failed load keeps the unreadable content in a file whose name
        // starts with settings.json.broken-, then writes the current values.
        ASSERT_TRUE(settings_->save(settingsFile()));
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(scope_.path()))
            if (entry.path().filename().string().rfind("settings.json.broken-", 0) == 0)
                kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(dptest::ReadFile(kept[0]), c.content);
        EXPECT_EQ(ReadObject(scope_.settingsPath())["general"]["removeMethod"].toInt(), 1);
        fs::remove(kept[0]);

        ASSERT_TRUE(settings_->save(settingsFile()));  // only the first save keeps a copy
        // Only the logs and the settings file remain, so no second copy or temporary file was
        // made.
        EXPECT_EQ(std::distance(fs::directory_iterator(scope_.path()), fs::directory_iterator()), 2)
            << "logs + settings";
    }
    EXPECT_NE(scope_.logText().find("[AppSettings] unreadable settings file kept as "), std::string::npos);
}

TEST_F(AppSettingsTest, SaveThatFailsPartWayLeavesTheOldFileWhole) {
    ASSERT_TRUE(settings_->save(settingsFile()));
    const std::string before = dptest::ReadFile(scope_.settingsPath());
    // 4000 paths of 64 characters make the JSON more than 256000 bytes, far over the 16 KiB limit
    // set below.
    settings_->setStringList(SettingKeys::GeneralIgnoredPaths,
                             QStringList(QList<QString>(4000, QString(64, QLatin1Char('p')))));

    // The file-size limit makes the write fail after a few kilobytes, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = settings_->save(settingsFile());
    // The old limit is restored before any assertion, so a failing check cannot leave the process
    // limited.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(settings_->lastError().startsWith("write failed: ") ||
                settings_->lastError().startsWith("close failed: "))
        << settings_->lastError().toStdString();
    // The file still holds what the first save wrote, and the partial output was removed rather
    // than left beside it.
    EXPECT_EQ(dptest::ReadFile(scope_.settingsPath()), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(scope_.path()), fs::directory_iterator()), 2)
        << "no temporary left";
}

TEST_F(AppSettingsTest, ChangedFiresOncePerRealChangeAndNeverOnLoad) {
    QStringList changes;
    QObject::connect(settings_, &AppSettings::changed, [&](const QString& key) { changes.append(key); });
    dptest::WriteFile(scope_.settingsPath(), R"({"general": {"removeMethod": 2, "ignoredPaths": ["/a"]}})");
    // Loading, whether from a file or from a missing one, emits nothing.
    ASSERT_TRUE(settings_->load(settingsFile()));
    fs::remove(scope_.settingsPath());
    ASSERT_TRUE(settings_->load(settingsFile()));  // missing file: defaults, still quiet
    EXPECT_TRUE(changes.isEmpty());

    dptest::WriteFile(scope_.settingsPath(), R"({"general": {"removeMethod": 2, "ignoredPaths": ["/a"]}})");
    ASSERT_TRUE(settings_->load(settingsFile()));
    // After the reload these writes match the loaded values and emit nothing. The threshold emits
    // once although it is set twice, and the change of removeMethod from 2 to 0 emits its key.
    settings_->setInt(SettingKeys::GeneralRemoveMethod, 2);
    settings_->setStringList(SettingKeys::GeneralIgnoredPaths, {"/a"});
    settings_->setFloat(SettingKeys::SimilarThreshold, 0.8f);
    settings_->setFloat(SettingKeys::SimilarThreshold, 0.8f);
    settings_->setInt(SettingKeys::GeneralRemoveMethod, 0);
    EXPECT_EQ(changes, QStringList({"similar/threshold", "general/removeMethod"}));
    // Disconnects every receiver from the shared instance, so later tests cannot call the lambda
    // that captured the local list.
    settings_->disconnect();
}

TEST_F(AppSettingsTest, ResetDropsTheKeysItDoesNotWrite) {
    settings_->setString(SettingKeys::GeneralLanguage, "ja");
    settings_->setInt64(SettingKeys::StatsTotalCleanedBytes, 5'000'000'000LL);
    settings_->setStringList(SettingKeys::HomeScanDirectories, {"/photos"});
    settings_->setStringList(SettingKeys::HomeCloudAccounts, {"dropbox:1"});
    settings_->setInt(SettingKeys::GeneralRemoveMethod, 2);
    // The reset also returns keys outside ResetKeys to their defaults, and after it the home lists
    // are not written at all, so the saved file has no home section.
    settings_->resetToDefaults();
    EXPECT_EQ(settings_->getString(SettingKeys::GeneralLanguage), "en");
    EXPECT_EQ(settings_->getInt64(SettingKeys::StatsTotalCleanedBytes), 0);
    EXPECT_TRUE(settings_->getStringList(SettingKeys::HomeScanDirectories).isEmpty());
    EXPECT_TRUE(settings_->getStringList(SettingKeys::HomeCloudAccounts).isEmpty());
    EXPECT_EQ(settings_->getInt(SettingKeys::GeneralRemoveMethod), 0);
    ASSERT_TRUE(settings_->save(settingsFile()));
    EXPECT_FALSE(ReadObject(scope_.settingsPath()).contains("home"));
}

TEST_F(AppSettingsTest, SettingsFileFollowsTheAppDataFolder) {
    EXPECT_EQ(AppSettings::settingsFilePath().toStdString(), scope_.settingsPath().string());
}

}  // namespace
