/*
 * Tests LanguageManager: switching languages, the shipped .qm translations, and the table of
 * offered languages. Each successful switch stores the code in settings.json and emits
 * languageChanged. A translation that exists replaces the installed one, which changes the text
 * UiText returns. A code with no .qm file is still stored and announced, but the previous current
 * language is kept.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTranslator>

#include "app_settings.h"
#include "app_test_support.h"
#include "language_manager.h"
#include "ui_text.h"

namespace {

// The manager is a process-wide singleton, so one test walks through the switches in order.
TEST(LanguageManagerTest, SwitchesLoadTranslationsStoreAndAnnounceTheCode) {
    apptest::AppDataScope scope;
    // Loading from the scope's settings.json makes setLanguage write there, so savedLanguage can
    // read the value back.
    AppSettings::instance()->load(QString::fromStdString(scope.settingsPath().string()));
    LanguageManager* manager = LanguageManager::instance();
    QStringList announced;
    QObject::connect(manager, &LanguageManager::languageChanged,
                     [&](const QString& c) { announced.append(c); });
    // Returns the "language" value from the raw settings text, or empty if absent. 13 is the
    // length of the searched prefix, so this depends on that exact spacing.
    auto savedLanguage = [&] {
        const std::string text = dptest::ReadFile(scope.settingsPath());
        const auto pos = text.find("\"language\": \"");
        return pos == std::string::npos ? std::string()
                                        : text.substr(pos + 13, text.find('"', pos + 13) - pos - 13);
    };

    // English is the source language, so no translation file is loaded.
    EXPECT_TRUE(manager->setLanguage("en"));
    EXPECT_EQ(savedLanguage(), "en");
    EXPECT_NE(scope.logText().find("[LanguageManager] source language (en), no .qm needed"),
              std::string::npos);

    EXPECT_TRUE(manager->setLanguage("fr"));
    // Setting the current language again returns false and is not announced: the expected list has
    // "fr" once.
    EXPECT_FALSE(manager->setLanguage("fr"));
    EXPECT_EQ(UiText::failedText(), "Échec");
    EXPECT_EQ(savedLanguage(), "fr");

    // No app_ko.qm is found: the call still returns true and stores ko, and the French translator
    // is removed.
    EXPECT_TRUE(manager->setLanguage("ko"));
    EXPECT_EQ(UiText::failedText(), "Failed") << "the old translation is gone";
    EXPECT_EQ(manager->currentLanguage(), "fr");
    EXPECT_EQ(AppSettings::instance()->getString(SettingKeys::GeneralLanguage), "ko");
    EXPECT_EQ(savedLanguage(), "ko");
    EXPECT_NE(scope.logText().find("[LanguageManager] failed to load app_ko.qm (tried QRC and filesystem)"),
              std::string::npos);

    EXPECT_TRUE(manager->setLanguage("zh"));
    // For zh, _zh goes before the extension.
    EXPECT_EQ(UiText::localizedAssetPath(":/png/noduplicatesfound_bg.png"),
              ":/png/noduplicatesfound_bg_zh.png");
    // A path without an extension is returned unchanged.
    EXPECT_EQ(UiText::localizedAssetPath(":/png/noextension"), ":/png/noextension");
    EXPECT_NE(scope.logText().find("[LanguageManager] loaded from QRC: :/translations/app_zh.qm"),
              std::string::npos);
    EXPECT_TRUE(manager->setLanguage("en"));
    EXPECT_EQ(UiText::localizedAssetPath(":/png/a.png"), ":/png/a.png");

    EXPECT_EQ(announced, QStringList({"en", "fr", "ko", "zh", "en"}));
    // Drops the lambda connection, since the singleton outlives this test.
    manager->disconnect();
}

TEST(LanguageManagerTest, EveryShippedTranslationLoadsAndTranslates) {
    apptest::EnsureApp();
    // Every language except English must load from the resources and translate the sample text.
    for (const auto& entry : LanguageManager::availableLanguages()) {
        if (entry.code == "en")
            continue;
        SCOPED_TRACE(entry.code.toStdString());
        QTranslator translator;
        ASSERT_TRUE(translator.load(":/translations/app_" + entry.code + ".qm"));
        const QString text = translator.translate("UiText", "Select by folder priority");
        EXPECT_FALSE(text.isEmpty());
        EXPECT_NE(text, "Select by folder priority");
    }
}

TEST(LanguageManagerTest, LanguageTableAndNativeNames) {
    QStringList codes;
    for (const auto& entry : LanguageManager::availableLanguages())
        codes.append(entry.code);
    // ko is not in the table, so nativeLanguageName falls back to the code itself.
    EXPECT_EQ(codes, QStringList({"en", "fr", "pt", "it", "de", "es", "ja", "zh"}));
    EXPECT_EQ(LanguageManager::availableLanguages()[4].key, "languageGerman");
    EXPECT_EQ(LanguageManager::nativeLanguageName("ko"), "ko");
    EXPECT_EQ(LanguageManager::nativeLanguageName("ja"), "日本語");
    EXPECT_EQ(LanguageManager::nativeLanguageName("zh"), "简体中文");
}

}  // namespace
