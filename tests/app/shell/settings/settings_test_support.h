/*
 * Sets up settings tests. Each SettingsWorld test points the app data folder override at a
 * per-test temporary path and resets the AppSettings singleton in both SetUp and TearDown, so
 * values never carry from one test into the next. Recorder hands out SettingsUiHooks whose lambdas
 * read and write the Recorder's own fields. A test sets the answers before the call under test and
 * inspects the recorded warnings afterwards.
 */
#pragma once

// A settings dialog test's world: the application data folder in a temporary folder, AppSettings loaded
// from its settings.json, and hooks that record warnings and answer folder choices and free space.
#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <filesystem>
#include <optional>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "shell/settings/settings_ui_hooks.h"
#include "test_support.h"

namespace settingstest {

inline const std::string kProduct = "Zazired Uvadevive Ruzere";
inline constexpr uint64_t kGiB = 1073741824;

inline QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// The hooks capture this, so the Recorder must outlive every SettingsUiHooks it returns; as a
// fixture member it lives for the whole test.
struct Recorder {
    QStringList warnings;  // "title|text"
    QString chosenFolder;
    bool writable = true;
    // Two GiB free by default; a test can set std::nullopt so the freeSpace hook returns no value.
    std::optional<uint64_t> freeBytes = 2 * kGiB;

    SettingsUiHooks hooks() {
        SettingsUiHooks h;
        h.chooseFolder = [this](QWidget*, const QString&, const QString&) { return chosenFolder; };
        h.warn = [this](QWidget*, const QString& title, const QString& text) {
            warnings.append(title + "|" + text);
        };
        h.isWritableDir = [this](const QString&) { return writable; };
        h.freeSpace = [this](const QString&) { return freeBytes; };
        return h;
    }
};

class SettingsWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is created first so settings.json can be written there, then the override
        // makes the app data folder resolve to it.
        std::filesystem::create_directories(current());
        DP::SetAppDataDirOverride(current());
        AppSettings::instance()->resetToDefaults();
    }
    void TearDown() override {
        DP::ClearAppDataDirOverride();
        AppSettings::instance()->resetToDefaults();
    }
    // The folder sits under tmp, so it disappears with the temporary folder after each test.
    std::filesystem::path current() const { return tmp.path() / "current" / kProduct; }

    // Writes settings.json into the current folder and loads it.
    void writeSettings(const QJsonObject& root) {
        dptest::WriteFile(current() / "settings.json", QJsonDocument(root).toJson().toStdString());
        // A failed load records a fatal failure but returns only from this helper; the calling
        // test keeps running.
        ASSERT_TRUE(AppSettings::instance()->load(q(current() / "settings.json")));
    }
    // Reads settings.json from any folder, so a test can inspect what a save wrote; JSON that does
    // not parse yields an empty object.
    QJsonObject fileAt(const std::filesystem::path& dir) const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(dptest::ReadFile(dir / "settings.json")))
            .object();
    }

    dptest::TempDir tmp;
    Recorder recorder;
};

}  // namespace settingstest
