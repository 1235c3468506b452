#pragma once

// Switches the program's language: installs the translation, records the choice in the settings and
// announces it so that the windows rebuild their texts.
#include <QList>
#include <QObject>
#include <QString>

class QTranslator;

class LanguageManager : public QObject {
    Q_OBJECT
public:
    struct LanguageEntry {
        QString code;
        QString key;
    };

    static LanguageManager* instance();
    // The supported languages in menu order, English first.
    static QList<LanguageEntry> availableLanguages();
    // The language's name in its own language; an unknown code is returned unchanged.
    static QString nativeLanguageName(const QString& code);

    // False when the code is already the current language. Otherwise loads its translation (English
    // needs none), stores and saves `general/language` and emits languageChanged, even when no
    // translation file could be found.
    bool setLanguage(const QString& code);
    void loadTranslator(const QString& code);
    // The code whose translation is installed ("en" for the source language); empty before the first switch.
    QString currentLanguage() const { return m_current; }

signals:
    void languageChanged(const QString& code);

private:
    LanguageManager() = default;
    QTranslator* m_translator = nullptr;
    QString m_current;
};
