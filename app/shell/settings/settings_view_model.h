#pragma once

// The 25 settings the settings dialog edits, moved between AppSettings and the dialog's pages.
#include <QString>
#include <QStringList>

struct SettingsViewModel {
    int removeMethod = 0;  // 0 trash, 1 permanently, 2 move to folder
    QString moveToFolderPath;
    QString storageDataDir;
    int minFileSizeKb = 0;
    int maxFileSizeMb = 100000;
    QStringList ignoredPaths;
    int fileFormatMode = 0;
    QString fileFormatText;
    bool ignoreSystemHidden = true;
    int scanMethod = 0;
    int duplicatePresetRule = 0;
    QStringList priorityPaths;  // "<priority>\t<path>"
    bool similarEnable = true;
    float threshold = 0.8f;
    int topK = 50;
    bool selectForRemoval = false;
    int similarPresetRule = 0;
    int cloudThumbnailDownloadMode = 0;
    bool cloudAllowFullImageDownload = false;
    bool cloudThumbnailIgnoreEngineCache = false;
    bool useFeatureCache = false;
    int cloudThreadCount = 4;
    QString modelName;
    int groupMode = 0;
    QString decodeMode = QStringLiteral("quality");
};

// Reads every field by key (absent keys give their built-in defaults); an empty storage folder reads as
// the current application data folder.
void loadSettingsViewModel(SettingsViewModel* model);
// Writes every field by key, in field order (AppSettings announces each real change); no file is saved.
void saveSettingsViewModel(const SettingsViewModel& model);
// The built-in defaults of the 25 keys; the storage folder is the current application data folder.
SettingsViewModel defaultSettingsViewModel();

// The application data folder in force (the storage override, else the per-user folder).
QString currentAppDataDir();
