/*
 * Supplies the display texts of the interface. Source strings sit in constexpr tables marked with
 * QT_TRANSLATE_NOOP so the translation tools collect them. Tr translates them in the "UiText"
 * context on each call, so results follow the language current at that moment. Key-based lookups
 * such as phase names and delete errors scan a table and fall back to the raw key. formatSize,
 * availableModelFiles and localizedAssetPath work from numbers, the executable's folder and
 * LanguageManager's current language.
 */
#include "ui_text.h"

#include <QCoreApplication>
#include <QDir>

#include "app_version.h"
#include "language_manager.h"

namespace UiText {
namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("UiText", text);
}

// N is deduced from the array, so each table is translated in full and in declaration order.
template <std::size_t N>
QStringList TrList(const char* const (&texts)[N]) {
    QStringList list;
    for (const char* text : texts)
        list.append(Tr(text));
    return list;
}

struct RuleRow {
    const char* label;
    int rule;
};

// Offered to every category that has options, ahead of the image-only rules.
constexpr RuleRow kCommonRules[] = {
    {QT_TRANSLATE_NOOP("UiText", "Smart Selection"), 10},
    {QT_TRANSLATE_NOOP("UiText", "Select by filename"), 0},
    {QT_TRANSLATE_NOOP("UiText", "Select by folder priority"), 1},
    {QT_TRANSLATE_NOOP("UiText", "Select newest"), 2},
    {QT_TRANSLATE_NOOP("UiText", "Select oldest"), 3},
};
// List order is display order and need not follow the rule values: 8 comes before 7 here.
constexpr RuleRow kImageRules[] = {
    {QT_TRANSLATE_NOOP("UiText", "Select largest"), 4},
    {QT_TRANSLATE_NOOP("UiText", "Select smallest"), 5},
    {QT_TRANSLATE_NOOP("UiText", "Select higher-quality"), 6},
    {QT_TRANSLATE_NOOP("UiText", "Select lower-quality"), 8},
    {QT_TRANSLATE_NOOP("UiText", "Select higher-resolution"), 7},
    {QT_TRANSLATE_NOOP("UiText", "Select lower-resolution"), 9},
};

constexpr const char* kFileTypeNames[] = {
    QT_TRANSLATE_NOOP("UiText", "All Files"), QT_TRANSLATE_NOOP("UiText", "Images"),
    QT_TRANSLATE_NOOP("UiText", "Documents"), QT_TRANSLATE_NOOP("UiText", "Videos"),
    QT_TRANSLATE_NOOP("UiText", "Music"),     QT_TRANSLATE_NOOP("UiText", "Folders"),
};
// Folders is the last entry of kFileTypeNames, so keeping the first five drops only that entry.
constexpr int kCloudFileTypeCount = 5;  // cloud scans have no folder filter

constexpr const char* kExtraFeatureNames[] = {
    QT_TRANSLATE_NOOP("UiText", "Large Files"),
    QT_TRANSLATE_NOOP("UiText", "Image Classification"),
    QT_TRANSLATE_NOOP("UiText", "Image Search"),
};

constexpr const char* kResultCategoryNames[] = {
    QT_TRANSLATE_NOOP("UiText", "Overview"), QT_TRANSLATE_NOOP("UiText", "All"),
    QT_TRANSLATE_NOOP("UiText", "Document"), QT_TRANSLATE_NOOP("UiText", "Image"),
    QT_TRANSLATE_NOOP("UiText", "Music"),    QT_TRANSLATE_NOOP("UiText", "Video"),
    QT_TRANSLATE_NOOP("UiText", "Folder"),   QT_TRANSLATE_NOOP("UiText", "Other"),
};

struct KeyText {
    const char* key;
    const char* text;
};

constexpr KeyText kDeleteErrors[] = {
    {"permission_denied",
     QT_TRANSLATE_NOOP("UiText",
                       "Permission denied. Check access permissions for this file or cloud account.")},
    {"rate_limited", QT_TRANSLATE_NOOP("UiText", "Too many requests. Please try again later.")},
    {"file_in_use",
     QT_TRANSLATE_NOOP("UiText", "File is in use. Close the application that is using it and try again.")},
    {"not_found",
     QT_TRANSLATE_NOOP("UiText", "File was not found. It may have been moved or deleted already.")},
};

constexpr KeyText kPhaseNames[] = {
    {"scan", QT_TRANSLATE_NOOP("UiText", "Scanning")},
    {"hash", QT_TRANSLATE_NOOP("UiText", "Hashing")},
    {"folder_hash", QT_TRANSLATE_NOOP("UiText", "Hashing")},
    {"fetch_thumbnail_url", QT_TRANSLATE_NOOP("UiText", "Fetching URLs")},
    {"thumbnail", QT_TRANSLATE_NOOP("UiText", "Loading")},
    {"thumbnail_pipeline", QT_TRANSLATE_NOOP("UiText", "Loading")},
    {"thumbnail_phase5", QT_TRANSLATE_NOOP("UiText", "Loading")},
    {"thumbnail_phase7", QT_TRANSLATE_NOOP("UiText", "Loading")},
    {"cache", QT_TRANSLATE_NOOP("UiText", "Caching")},
    {"infer", QT_TRANSLATE_NOOP("UiText", "Analyzing")},
    {"group", QT_TRANSLATE_NOOP("UiText", "Grouping")},
    {"save_files", QT_TRANSLATE_NOOP("UiText", "Saving Files")},
    {"save_groups", QT_TRANSLATE_NOOP("UiText", "Saving Groups")},
    {"save_items", QT_TRANSLATE_NOOP("UiText", "Saving Items")},
    {"hash_summary", QT_TRANSLATE_NOOP("UiText", "Summarizing")},
    {"folder_summary", QT_TRANSLATE_NOOP("UiText", "Summarizing")},
    {"result_summary", QT_TRANSLATE_NOOP("UiText", "Summarizing")},
    {"completed", QT_TRANSLATE_NOOP("UiText", "Completed")},
};

}  // namespace

QList<RuleOption> smartSelectionRuleOptions(int category) {
    constexpr int kFolder = 5, kOther = 6, kAll = 0, kImage = 2;
    QList<RuleOption> options;
    // Folder (5) and any value above other (6) get no rules. Categories 0 and 2 get all eleven
    // options, and every other accepted category gets the five common ones.
    if (category == kFolder || category > kOther)
        return options;
    for (const RuleRow& row : kCommonRules)
        options.append({Tr(row.label), row.rule});
    if (category == kAll || category == kImage) {
        for (const RuleRow& row : kImageRules)
            options.append({Tr(row.label), row.rule});
    }
    return options;
}

QStringList fileTypeFilterNames() {
    return TrList(kFileTypeNames);
}

QStringList cloudFileTypeFilterNames() {
    return fileTypeFilterNames().mid(0, kCloudFileTypeCount);
}

QStringList extraFeatureNames() {
    return TrList(kExtraFeatureNames);
}

QString totalSpaceCleanedText(quint64 bytes) {
    if (bytes == 0)
        return Tr(QT_TRANSLATE_NOOP("UiText", "Total Space Cleaned: 0"));
    // formatSize is not translated, so only the surrounding text changes with the language. Zero
    // gets its own text instead of "0 KB".
    return Tr(QT_TRANSLATE_NOOP("UiText", "Total Space Cleaned: %1")).arg(formatSize(bytes));
}

QString versionText() {
    return Tr(QT_TRANSLATE_NOOP("UiText", "V%1")).arg(QLatin1String(kAppVersion));
}

QStringList cloudThreadCountOptions() {
    return {QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("16")};
}

QStringList resultCategoryNames() {
    return TrList(kResultCategoryNames);
}

QString deleteSummaryText(uint deleted, uint failed, const QString& freedText) {
    return Tr(QT_TRANSLATE_NOOP("UiText", "Deleted: %1  |  Failed: %2  |  Freed: %3"))
        .arg(QString::number(deleted), QString::number(failed), freedText);
}

QString deleteErrorText(const QString& code, const QString& detail) {
    const QString normalized = code.trimmed().toLower();
    QString text;
    if (normalized.isEmpty()) {
        text = Tr(QT_TRANSLATE_NOOP("UiText", "Delete failed."));
    } else {
        // An unknown code is shown as given, not lower-cased. Matching uses the trimmed,
        // lower-cased form, so " FILE_IN_USE " finds the file-in-use text.
        text = code;
        for (const KeyText& row : kDeleteErrors) {
            if (normalized == QLatin1String(row.key)) {
                text = Tr(row.text);
                break;
            }
        }
    }
    // The detail is appended in parentheses unless it is blank or identical to the code:
    // ("not_found", "gone") gives the not-found text followed by " (gone)".
    if (!detail.trimmed().isEmpty() && detail != code)
        text += QStringLiteral(" (%1)").arg(detail);
    return text;
}

QStringList availableModelFiles() {
    const QDir models(QCoreApplication::applicationDirPath() + QStringLiteral("/models"));
    QStringList files;
    // Sorted by name; only regular files matching *.onnx are listed.
    if (models.exists())
        files = models.entryList({QStringLiteral("*.onnx")}, QDir::Files, QDir::Name);
    // The fallback name is returned without checking that such a file exists.
    if (files.isEmpty())
        files.append(QStringLiteral("model1.onnx"));
    return files;
}

QString formatSize(quint64 bytes) {
    if (bytes == 0)
        return QStringLiteral("0 KB");
    // Values under 1 KB still show in KB: 1 byte gives "0.0 KB" and 1536 gives "1.5 KB". 1048576
    // gives kb 1024, which falls through to "1.0 MB".
    const double kb = double(bytes) / 1024.0;
    if (kb < 1024.0)
        return QStringLiteral("%1 KB").arg(kb, 0, 'f', 1);
    const double mb = kb / 1024.0;
    if (mb < 1024.0)
        return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(mb / 1024.0, 0, 'f', 2);
}

QString stoppingText() {
    return Tr(QT_TRANSLATE_NOOP("UiText", "Stopping..."));
}
QString completedText() {
    return Tr(QT_TRANSLATE_NOOP("UiText", "Completed"));
}
QString failedText() {
    return Tr(QT_TRANSLATE_NOOP("UiText", "Failed"));
}
QString interruptedText() {
    return Tr(QT_TRANSLATE_NOOP("UiText", "Interrupted"));
}

QString phaseDisplayName(const QString& key) {
    // The comparison is exact and case-sensitive, and several keys share one text: all four
    // thumbnail keys map to "Loading".
    for (const KeyText& row : kPhaseNames) {
        if (key == QLatin1String(row.key))
            return Tr(row.text);
    }
    return key;
}

QString localizedAssetPath(const QString& path) {
    const QString language = LanguageManager::instance()->currentLanguage();
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // English, an empty language or a path without '.' returns the path unchanged. Otherwise
    // "img/banner.png" with language "de" becomes "img/banner_de.png". The last '.' is used, so
    // "a.b.png" becomes "a.b_de.png".
    if (language.isEmpty() || language == QLatin1String("en") || dot < 0)
        return path;
    return path.left(dot) + QLatin1Char('_') + language + path.mid(dot);
}

}  // namespace UiText
