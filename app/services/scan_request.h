#pragma once

// One scan order and the settings snapshot that rebuilds a scan from a history entry. Plain values,
// copied by the receiver; the scan service copies every field into the engine's run options.
#include <QString>
#include <cstdint>

struct ScanRequest {
    QString mode;        // "duplicate" or "similar"
    QString sourceType;  // "local" or "cloud"
    QString rootPath;    // local: roots joined with ";"; cloud: a "cloud://" identifier
    QString dbPath;
    QString reportPath;
    QString modelDir;
    QString fileFormatText;  // comma-separated extensions
    QString cloudProvider;
    QString cloudAccountId;
    QString cloudRootId;
    QString cloudRootPath;
    QString cloudRootsJson;
    QString folderPriorityRules;
    int32_t reserved0 = 0;
    int32_t fileTypeMask = 0;  // bit 0 all, 1 images, 2 documents, 3 videos, 4 music, 5 folders
    int32_t minFileSizeKb = 0;
    int32_t maxFileSizeMb = 0;
    int32_t fileFormatMode = 0;  // 0 only the listed formats, 1 all but the listed formats
    int32_t cloudThreadCount = 0;
    int32_t cloudAllowFullImageDownload = 0;
    int32_t cloudThumbnailDownloadMode = 0;  // 0 auto, 1 provider, 2 local synced copy, 3 hydration
    int32_t cloudThumbnailIgnoreEngineCache = 0;
    int32_t reserved1 = 0;
    int32_t ignoreSystemHidden = 0;
    int32_t presetSlot = -1;
    int32_t duplicateRule = -1;
    int32_t similarRule = -1;
    double threshold = 0.0;
    int32_t topK = 0;
    QString modelName;
    int32_t groupMode = 0;
    QString decodeMode;  // "quality" or "fast"
    int32_t batchSize = 0;
    int32_t hashThreads = 0;
    int32_t useFeatureCache = 0;
    int32_t reserved2 = 0;
};

// The initial-selection part of a request.
struct SelectionRuleSettings {
    int32_t presetSlot = -1;
    int32_t duplicateRule = -1;
    int32_t similarRule = -1;
    QString folderPriorityRules;
};

struct ScanOptions {
    QString dbPath;
    QString modelDir;
    QString fileFormatText;
    int32_t fileTypeMask = 0;
    int32_t minFileSizeKb = 0;
    int32_t maxFileSizeMb = 0;
    int32_t fileFormatMode = 0;
    bool ignoreSystemHidden = false;
    int32_t cloudThreadCount = 0;
    int32_t thumbnailDownloadMode = 0;
    bool allowFullImageDownload = false;
    bool ignoreEngineCache = false;
    int32_t presetSlot = -1;
    int32_t duplicateRule = -1;
    int32_t similarRule = -1;
    QString folderPriorityRules;
    double threshold = 0.0;
    int32_t topK = 0;
    QString modelName;
    int32_t groupMode = 0;
    QString decodeMode;
    int32_t batchSize = 0;
    int32_t hashThreads = 0;
    bool useFeatureCache = false;
};
