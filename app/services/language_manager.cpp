/*
 * Keeps at most one translator from this manager installed in the application. setLanguage ignores
 * a switch to the current code; otherwise loadTranslator removes and deletes the old translator,
 * treats "en" as needing none, and tries the compiled-in resource before the translations folder
 * beside the executable. After that, the choice is saved and languageChanged is emitted. The
 * language table supplies the menu entries and native names, which are looked up in the "UiText"
 * context.
 */
#include "language_manager.h"

#include <QCoreApplication>
#include <QTranslator>

#include "app_settings.h"
#include "ui_log.h"

namespace {

struct LanguageRow {
    const char* code;
    const char* key;
    const char* nativeName;
};

// The row order is the menu order; the native names are only marked for translation here and
// translated at lookup.
constexpr LanguageRow kLanguages[] = {
    {"en", "languageEnglish", QT_TRANSLATE_NOOP("UiText", "English")},
    {"fr", "languageFrench", QT_TRANSLATE_NOOP("UiText", "Français")},
    {"pt", "languagePortuguese", QT_TRANSLATE_NOOP("UiText", "Português")},
    {"it", "languageItalian", QT_TRANSLATE_NOOP("UiText", "Italiano")},
    {"de", "languageGerman", QT_TRANSLATE_NOOP("UiText", "Deutsch")},
    {"es", "languageSpanish", QT_TRANSLATE_NOOP("UiText", "Español")},
    {"ja", "languageJapanese", QT_TRANSLATE_NOOP("UiText", "日本語")},
    {"zh", "languageChinese", QT_TRANSLATE_NOOP("UiText", "简体中文")},
};

}  // namespace

LanguageManager* LanguageManager::instance() {
    static LanguageManager* manager = new LanguageManager();
    return manager;
}

QList<LanguageManager::LanguageEntry> LanguageManager::availableLanguages() {
    QList<LanguageEntry> list;
    for (const LanguageRow& row : kLanguages)
        list.append({QString::fromLatin1(row.code), QString::fromLatin1(row.key)});
    return list;
}

QString LanguageManager::nativeLanguageName(const QString& code) {
    for (const LanguageRow& row : kLanguages) {
        if (code == QLatin1String(row.code))
            return QCoreApplication::translate("UiText", row.nativeName);
    }
    return code;
}

bool LanguageManager::setLanguage(const QString& code) {
    // m_current starts empty, so the first call always switches, even to "en".
    if (code == m_current)
        return false;
    UiLog::info("[LanguageManager] switching to {}", code);
    // If loading fails, the old translator is already removed and m_current keeps the earlier
    // code, while the setting below is still saved.
    loadTranslator(code);
    AppSettings* settings = AppSettings::instance();
    settings->setString(SettingKeys::GeneralLanguage, code);
    settings->save(AppSettings::settingsFilePath());
    emit languageChanged(code);
    return true;
}

void LanguageManager::loadTranslator(const QString& code) {
    // The old translator is removed before anything new is loaded, so two from this manager are
    // never installed together.
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
        m_translator = nullptr;
    }
    if (code == QLatin1String("en")) {
        m_current = code;
        UiLog::info("[LanguageManager] source language (en), no .qm needed");
        return;
    }
    // Parented to the manager; deleted explicitly when loading fails or at the next switch.
    auto* translator = new QTranslator(this);
    const QString fileName = QStringLiteral("app_%1.qm").arg(code);
    const QString resourcePath = QStringLiteral(":/translations/") + fileName;
    const QString diskPath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations/") + fileName;
    // Resource first, then disk, and the first successful load wins. Example: "de" tries
    // ":/translations/app_de.qm", then "<app dir>/translations/app_de.qm".
    for (const auto& [path, where] : {std::pair{resourcePath, "QRC"}, std::pair{diskPath, "filesystem"}}) {
        if (translator->load(path)) {
            QCoreApplication::installTranslator(translator);
            m_translator = translator;
            m_current = code;
            UiLog::info("[LanguageManager] loaded from {}: {}", where, path);
            return;
        }
    }
    UiLog::warn("[LanguageManager] failed to load {} (tried QRC and filesystem)", fileName);
    delete translator;
}
