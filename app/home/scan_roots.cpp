/*
 * Cleans and compares local scan roots, turns folder-priority entries into rule text, reads the
 * scan mode from the settings and rebuilds the request for a stored cloud scan. normalize and
 * containsPath both compare paths through normalForm, so a path written with "..", "./" or a
 * trailing "/" matches its cleaned form. Only normalize also uses liesInside, which tests whether
 * one path lies inside another. buildCloudRescanRequest checks the stored entry one step at a time
 * and stops at the first check that fails.
 */
#include "home/scan_roots.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <utility>
#include <vector>

#include "app_settings.h"

namespace ScanRoots {

QString normalForm(const QString& path) {
    // Blankness is tested on the trimmed text, but the cleaned path keeps its outer spaces.
    // QDir::cleanPath turns "/a/b/../c/" into "/a/c".
    if (path.trimmed().isEmpty())
        return QString();
    return QDir::cleanPath(path);
}

namespace {

// B holds A: A lies below B ("/" holds every other folder).
bool liesInside(const QString& a, const QString& b) {
    // A folder can only hold a longer path. Equal paths therefore never count, and neither does a
    // path tested against itself.
    if (b.size() >= a.size())
        return false;
    // The separator is added so that "/ab" does not count as inside "/a". A "/" root already ends
    // with one and is used as it is.
    const QString prefix = b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/');
    return a.startsWith(prefix);
}

}  // namespace

// The first pass drops blank paths and exact repeats of a cleaned form; this comparison is
// case-sensitive. The second pass drops every path that another kept path holds. Example: "/a/b",
// "/a/", "/a" keep "/a/b" and "/a" after the first pass, and only "/a" comes out.
QStringList normalize(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths) {
        const QString form = normalForm(path);
        if (form.isEmpty() || kept.contains(form))
            continue;
        kept.append(form);
    }
    QStringList out;
    for (const QString& a : kept) {
        bool inside = false;
        for (const QString& b : kept)
            inside = inside || liesInside(a, b);
        if (!inside)
            out.append(a);
    }
    return out;
}

// Only equal cleaned forms match. A folder inside a listed folder does not match, and a blank path
// never matches.
bool containsPath(const QStringList& paths, const QString& path) {
    const QString key = normalForm(path);
    if (key.isEmpty())
        return false;
    for (const QString& entry : paths)
        if (normalForm(entry) == key)
            return true;
    return false;
}

}  // namespace ScanRoots

namespace ScanRequestBuilder {

QString currentScanMode() {
    return AppSettings::instance()->getBool(SettingKeys::SimilarEnable) ? QStringLiteral("similar")
                                                                         : QStringLiteral("duplicate");
}

QString folderPriorityRuleText(const QStringList& entries) {
    QStringList items;
    for (const QString& entry : entries) {
        const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
        // An entry with no tab, or with the tab at position 0 (an empty priority), is skipped.
        // Neither part is checked further, so "2\t/x" gives "/x=2" and "2\t" gives "=2".
        if (tab <= 0)
            continue;
        items.append(entry.mid(tab + 1) + QLatin1Char('=') + entry.left(tab));
    }
    return items.join(QLatin1Char(','));
}

ScanRequest buildCloudRescanRequest(const ScanSessionEntry& entry, const ScanOptions& options, QString* error) {
    // The error is cleared first, so it stays empty on success.
    if (error)
        error->clear();
    const auto fail = [error](const char* text) {
        if (error)
            *error = QString::fromLatin1(text);
        return ScanRequest();
    };
    if (entry.sourceType != QLatin1String("cloud"))
        return fail("session is not a cloud scan");
    if (entry.cloudProvider.isEmpty())
        return fail("cloud provider is empty");
    if (entry.cloudAccountId.isEmpty())
        return fail("cloud account id is empty");
    if (entry.cloudRootsJson.isEmpty())
        return fail("cloud roots json is empty");
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(entry.cloudRootsJson.toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isArray())
        return fail("cloud roots json is invalid");
    const QJsonArray roots = doc.array();
    // Only the first root supplies the id and path. The whole JSON text is still passed on
    // unchanged in cloudRootsJson.
    if (roots.isEmpty() || !roots.first().isObject())
        return fail("cloud roots json has no root");
    const QJsonObject first = roots.first().toObject();
    const QString rootId = first.value(QStringLiteral("root_id")).toString();
    const QString rootPath = first.value(QStringLiteral("root_path")).toString();
    if (rootId.isEmpty() || rootPath.isEmpty())
        return fail("cloud root id or path is empty");

    ScanRequest r;
    // The mode and root path come from the stored entry, not from currentScanMode, so the rescan
    // repeats the stored mode. Every filter and rule comes from the current options.
    r.mode = entry.mode;
    r.sourceType = QStringLiteral("cloud");
    r.rootPath = entry.rootPath;
    r.dbPath = options.dbPath;
    r.modelDir = options.modelDir;
    r.fileFormatText = options.fileFormatText;
    r.cloudProvider = entry.cloudProvider;
    r.cloudAccountId = entry.cloudAccountId;
    r.cloudRootId = rootId;
    r.cloudRootPath = rootPath;
    r.cloudRootsJson = entry.cloudRootsJson;
    r.folderPriorityRules = options.folderPriorityRules;
    r.reserved0 = 0;
    r.reserved1 = 0;
    r.reserved2 = 0;
    r.fileTypeMask = options.fileTypeMask;
    r.minFileSizeKb = options.minFileSizeKb;
    r.maxFileSizeMb = options.maxFileSizeMb;
    r.fileFormatMode = options.fileFormatMode;
    // Boolean options become the integers 0 or 1 in the request.
    r.ignoreSystemHidden = options.ignoreSystemHidden ? 1 : 0;
    r.cloudThreadCount = options.cloudThreadCount;
    r.cloudThumbnailDownloadMode = options.thumbnailDownloadMode;
    r.cloudAllowFullImageDownload = options.allowFullImageDownload ? 1 : 0;
    r.cloudThumbnailIgnoreEngineCache = options.ignoreEngineCache ? 1 : 0;
    r.presetSlot = options.presetSlot;
    r.duplicateRule = options.duplicateRule;
    r.similarRule = options.similarRule;
    r.threshold = options.threshold;
    r.topK = options.topK;
    r.modelName = options.modelName;
    r.groupMode = options.groupMode;
    r.decodeMode = options.decodeMode;
    r.batchSize = options.batchSize;
    r.hashThreads = options.hashThreads;
    r.useFeatureCache = options.useFeatureCache ? 1 : 0;
    return r;
}

}  // namespace ScanRequestBuilder
