/*
 * Lists the descriptors that a reset to defaults writes. The list is built once, on first use, and
 * shared by every caller. The pointers refer to the inline descriptors in the header, which live
 * for the whole program.
 */
#include "setting_keys.h"

namespace SettingKeys {

const std::vector<const SettingKey*>& ResetKeys() {
    // A new setting that a reset should restore must be added here as well; a key left out keeps
    // whatever value it has and drops out of the reset's writes.
    static const std::vector<const SettingKey*> keys = {
        &GeneralRemoveMethod,
        &GeneralMoveToFolderPath,
        &GeneralStorageDataDir,
        &GeneralFileTypeFilter,
        &GeneralFileTypeFilterCloud,
        &GeneralMinFileSizeKb,
        &GeneralMaxFileSizeMb,
        &GeneralIgnoredPaths,
        &GeneralFileFormatMode,
        &GeneralFileFormatText,
        &GeneralIgnoreSystemHidden,
        &DuplicateScanMethod,
        &DuplicatePresetRule,
        &DuplicatePriorityPaths,
        &DuplicateScanDirectories,
        &SimilarEnable,
        &SimilarAlgorithm,
        &SimilarThreshold,
        &SimilarTopK,
        &SimilarHistogramThreshold,
        &SimilarFeatureThreshold,
        &SimilarNoCrossType,
        &SimilarCompareSize,
        &SimilarAspectRatio,
        &SimilarPresetRule,
        &SimilarSelectForRemoval,
        &SimilarCloudThumbnailDownloadMode,
        &SimilarCloudAllowFullImageDownload,
        &SimilarCloudThumbnailIgnoreEngineCache,
        &SimilarCloudThreadCount,
        &PerfBackend,
        &PerfDecoder,
        &PerfDecodeMode,
        &PerfBatchSize,
        &PerfHashThreads,
        &PerfUseFeatureCache,
        &PathDb,
        &PathReport,
        &PathModel,
        &PathCache,
        &PathLog,
        &TelemetryEnabled,
        &TelemetryGa4Enabled,
        &TelemetrySentryFeatureEventsEnabled,
        &TelemetryAnonymousInstallId,
        &LicenseIgnoredUpdateVersion,
    };
    return keys;
}

}  // namespace SettingKeys
