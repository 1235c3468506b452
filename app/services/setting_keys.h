/*
 * Declares each setting as an inline constant that pairs its key with a default, where the
 * variant's type fixes the setting's type, together with the reset list. The keys fall into three
 * groups: those a reset writes, those a reset leaves out, and the analytics values whose defaults
 * come from the embedded configuration. Inline variables give one object per program across
 * translation units, so ResetKeys can hold their addresses.
 */
#pragma once

// Every persistent setting of the program: its slash-separated key and its built-in default. The
// descriptors are the contract between the components that read and write "settings.json".
#include <QStringList>
#include <QVariant>
#include <vector>

// The QVariant is built from the literal given, so 0 makes an int setting and 0.8f makes a float
// setting.
struct SettingKey {
    const char* key;
    QVariant defaultValue;  // holds the key's type: int, bool, float, QString, QStringList or qint64
};

namespace SettingKeys {

inline const SettingKey GeneralRemoveMethod{"general/removeMethod", 0};
inline const SettingKey GeneralMoveToFolderPath{"general/moveToFolderPath", QString()};
inline const SettingKey GeneralStorageDataDir{"general/storageDataDir", QString()};
inline const SettingKey GeneralFileTypeFilter{"general/fileTypeFilter", 1};
inline const SettingKey GeneralFileTypeFilterCloud{"general/fileTypeFilterCloud", 1};
inline const SettingKey GeneralMinFileSizeKb{"general/minFileSizeKb", 0};
// The size bounds use different units, KB for the floor and MB for the ceiling, the same split as
// ScanRequest's minFileSizeKb and maxFileSizeMb.
inline const SettingKey GeneralMaxFileSizeMb{"general/maxFileSizeMb", 100000};
inline const SettingKey GeneralIgnoredPaths{"general/ignoredPaths", QStringList()};
inline const SettingKey GeneralFileFormatMode{"general/fileFormatMode", 0};
inline const SettingKey GeneralFileFormatText{"general/fileFormatText", QString()};
inline const SettingKey GeneralIgnoreSystemHidden{"general/ignoreSystemHidden", true};
inline const SettingKey DuplicateScanMethod{"duplicate/scanMethod", 0};
inline const SettingKey DuplicatePresetRule{"duplicate/presetRule", 1};
inline const SettingKey DuplicatePriorityPaths{"duplicate/priorityPaths", QStringList()};
inline const SettingKey DuplicateScanDirectories{"duplicate/scanDirectories", false};
inline const SettingKey SimilarEnable{"similar/enable", true};
inline const SettingKey SimilarAlgorithm{"similar/algorithm", 2};
// A float literal, so this variant holds a float, while ScanRequest::threshold is a double.
inline const SettingKey SimilarThreshold{"similar/threshold", 0.8f};
inline const SettingKey SimilarTopK{"similar/topK", 50};
inline const SettingKey SimilarHistogramThreshold{"similar/histogramThreshold", 55};
inline const SettingKey SimilarFeatureThreshold{"similar/featureThreshold", 50};
inline const SettingKey SimilarNoCrossType{"similar/noCrossType", true};
inline const SettingKey SimilarCompareSize{"similar/compareSize", true};
inline const SettingKey SimilarAspectRatio{"similar/aspectRatio", 4};
inline const SettingKey SimilarPresetRule{"similar/presetRule", 0};
inline const SettingKey SimilarSelectForRemoval{"similar/selectForRemoval", false};
inline const SettingKey SimilarCloudThumbnailDownloadMode{"similar/cloudThumbnailDownloadMode", 0};
inline const SettingKey SimilarCloudAllowFullImageDownload{"similar/cloudAllowFullImageDownload", false};
inline const SettingKey SimilarCloudThumbnailIgnoreEngineCache{"similar/cloudThumbnailIgnoreEngineCache",
                                                               false};
inline const SettingKey SimilarCloudThreadCount{"similar/cloudThreadCount", 4};
inline const SettingKey PerfBackend{"perf/backend", QStringLiteral("auto")};
inline const SettingKey PerfDecoder{"perf/decoder", QStringLiteral("vips")};
inline const SettingKey PerfDecodeMode{"perf/decodeMode", QStringLiteral("quality")};
inline const SettingKey PerfBatchSize{"perf/batchSize", 0};
inline const SettingKey PerfHashThreads{"perf/hashThreads", 0};
inline const SettingKey PerfUseFeatureCache{"perf/useFeatureCache", true};
// The path defaults are bare names, not absolute paths.
inline const SettingKey PathDb{"path/db", QStringLiteral("local.db")};
inline const SettingKey PathReport{"path/report", QStringLiteral("report.html")};
inline const SettingKey PathModel{"path/model", QString()};
inline const SettingKey PathCache{"path/cache", QStringLiteral("cache")};
inline const SettingKey PathLog{"path/log", QString()};
// Each telemetry switch defaults to on; the GA4 and Sentry feature-event switches are separate
// keys from this one.
inline const SettingKey TelemetryEnabled{"telemetry/enabled", true};
inline const SettingKey TelemetryGa4Enabled{"telemetry/ga4/enabled", true};
inline const SettingKey TelemetrySentryFeatureEventsEnabled{"telemetry/sentry/feature_events_enabled", true};
inline const SettingKey TelemetryAnonymousInstallId{"telemetry/anonymousInstallId", QString()};
inline const SettingKey LicenseIgnoredUpdateVersion{"license/ignoredUpdateVersion", QString()};

// Not written by a reset: they drop out of the map and read as their defaults.
inline const SettingKey GeneralLanguage{"general/language", QStringLiteral("en")};
inline const SettingKey SimilarModelName{"similar/modelName", QString()};
inline const SettingKey SimilarGroupMode{"similar/groupMode", 0};
// A qint64 default, so the running total can pass 2147483647 bytes (about 2 GiB), which an int
// could not hold.
inline const SettingKey StatsTotalCleanedBytes{"stats/totalCleanedBytes", qint64(0)};
inline const SettingKey HomeScanDirectories{"home/scanDirectories", QStringList()};
inline const SettingKey HomeCloudAccounts{"home/cloudAccounts", QStringList()};

// The analytics collector and its credentials: defaults from the "ga4" section of ":/appsettings.json",
// never read from or written to "settings.json"; only the setters change them.
inline const SettingKey TelemetryGa4MeasurementId{"telemetry/ga4/measurement_id", QString()};
// sendEvent skips every event while this or the measurement id is empty.
inline const SettingKey TelemetryGa4ApiSecret{"telemetry/ga4/api_secret", QString()};
// sendEvent strips trailing slashes from this value and appends "/mp/collect"; with the empty
// default, only that path remains.
inline const SettingKey TelemetryGa4Endpoint{"telemetry/ga4/endpoint", QString()};

// The keys that AppSettings::resetToDefaults writes, in the order it writes them.
const std::vector<const SettingKey*>& ResetKeys();

}  // namespace SettingKeys
