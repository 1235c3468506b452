#include "home/home_history_rows.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include "ui_text.h"

namespace HomeHistory {

namespace {
const QString kCloudScheme = QStringLiteral("cloud://");
}

// Bit i of mask selects the i-th filter name: mask 5 (bits 0 and 2) with names A, B, C gives
// "A,C". A mask with no bit matching a name, such as 0, falls back to the first name, and bits
// past the last name are ignored.
QString filterText(int mask) {
    const QStringList names = UiText::fileTypeFilterNames();
    if (names.isEmpty())
        return QString();
    QStringList kept;
    for (int i = 0; i < names.size(); ++i)
        if (mask & (1 << i))
            kept.append(names[i]);
    return kept.isEmpty() ? names.first() : kept.join(QLatin1Char(','));
}

QString cloudSourceText(const QString& rootPath, const QString& label) {
    const QString rest = rootPath.mid(kCloudScheme.size());
    const qsizetype first = rest.indexOf(QLatin1Char('/'));
    // With no account part, the label is returned as given; it may be empty, and sourceText then
    // falls back to the local form.
    if (first < 0)
        return label;
    const qsizetype second = rest.indexOf(QLatin1Char('/'), first + 1);
    const QString account = second < 0 ? rest.mid(first + 1) : rest.mid(first + 1, second - first - 1);
    // The label wins; the account text shows only when the label is empty.
    const QString name = label.isEmpty() ? account : label;
    if (second < 0)
        return name;
    // The folders, each with its '\\' and ';' escaped, joined by ';'.
    QStringList folders;
    QString folder;
    // Closes the folder being collected: leading and trailing '/' are stripped, so "/Photos/"
    // shows as "Photos", and folders left empty, such as the one between ";;", are dropped.
    const auto endFolder = [&folders, &folder] {
        while (folder.startsWith(QLatin1Char('/')))
            folder.remove(0, 1);
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (!folder.isEmpty())
            folders.append(folder);
        folder.clear();
    };
    const QString text = rest.mid(second);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash takes the next character literally, so an escaped ';' stays inside a folder
        // name; a lone backslash at the very end is kept as text.
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
            folder += text[++i];
        else if (text[i] == QLatin1Char(';'))
            endFolder();
        else
            folder += text[i];
    }
    endFolder();
    // When every folder is empty, as in a path ending "/acc1/", only the name shows.
    return folders.isEmpty() ? name : QStringLiteral("%1 / %2").arg(name, folders.join(QStringLiteral("; ")));
}

// Cloud sessions try the cloud form first, with the account e-mail as the label. An empty result,
// or any non-cloud session, falls through to splitting rootPath on ';' and showing each part's
// last directory name: "/home/u/Photos;/" shows as "Photos; /".
QString sourceText(const ScanSessionEntry& entry) {
    QString text;
    if (entry.sourceType == QLatin1String("cloud") && entry.rootPath.startsWith(kCloudScheme))
        text = cloudSourceText(entry.rootPath, entry.cloudAccountEmail);
    if (!text.isEmpty())
        return text;
    QStringList parts;
    for (const QString& raw : entry.rootPath.split(QLatin1Char(';'))) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        QString shown = QDir(part).dirName();
        if (shown.isEmpty())  // a root such as "/"
            shown = QDir::toNativeSeparators(QDir::cleanPath(part));
        if (!shown.isEmpty())
            parts.append(shown);
    }
    // If nothing usable remains, such as only blanks and ';', the raw rootPath is shown unchanged.
    return parts.isEmpty() ? entry.rootPath : parts.join(QStringLiteral("; "));
}

// Buckets the whole seconds from reference to now, rounding down: 59 s is "Just now", 150 s is "2
// min ago", 7200 s is "2 hr ago", 24 h to just under 48 h is "1 day ago", then days up to a week,
// and after that the local date. A reference later than now gives a negative delta and so "Just
// now".
QString timeText(const QDateTime& reference, const QDateTime& now) {
    const qint64 delta = reference.secsTo(now);
    if (delta < 60)
        return QCoreApplication::translate("UiText", "Just now");
    if (delta < 3600)
        return QCoreApplication::translate("UiText", "%1 min ago").arg(delta / 60);
    if (delta < 86400)
        return QCoreApplication::translate("UiText", "%1 hr ago").arg(delta / 3600);
    if (delta < 172800)
        return QCoreApplication::translate("UiText", "1 day ago");
    if (delta < 604800)
        return QCoreApplication::translate("UiText", "%1 days ago").arg(delta / 86400);
    return reference.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// Zero or negative means no known duration and gives empty text. From one second up, values round
// to the nearest second: 1499 ms shows "1s" and 1500 ms shows "2s". 59600 ms rounds to 60 s and so
// shows "1min 0s". From an hour up, seconds are dropped: 3725 s shows "1h 2min".
QString durationText(qint64 elapsedMs) {
    if (elapsedMs <= 0)
        return QString();
    if (elapsedMs < 1000)
        return QCoreApplication::translate("UiText", "<1s");
    const qint64 s = (elapsedMs + 500) / 1000;
    if (s < 60)
        return QCoreApplication::translate("UiText", "%1s").arg(s);
    if (s < 3600)
        return QCoreApplication::translate("UiText", "%1min %2s").arg(s / 60).arg(s % 60);
    return QCoreApplication::translate("UiText", "%1h %2min").arg(s / 3600).arg((s % 3600) / 60);
}

QString deletedText(qint64 files, qint64 bytes) {
    if (files == 0)
        return QCoreApplication::translate("UiText", "No Files Deleted");
    // Negative byte counts are clamped to zero before formatting.
    const QString size = UiText::formatSize(static_cast<quint64>(std::max<qint64>(0, bytes)));
    if (files == 1)
        return QCoreApplication::translate("UiText", "Deleted: 1 file, %1").arg(size);
    return QCoreApplication::translate("UiText", "Deleted: %1 files, %2").arg(files).arg(size);
}

QString statusText(const QString& status) {
    if (status == QLatin1String("completed"))
        return QCoreApplication::translate("UiText", "Completed");
    // Sessions still stored as running or canceling show as interrupted, the same as the explicit
    // interrupted state. Any other value, including an empty one, reads "Stopped".
    if (status == QLatin1String("running") || status == QLatin1String("canceling") ||
        status == QLatin1String("interrupted"))
        return QCoreApplication::translate("UiText", "Interrupted");
    return QCoreApplication::translate("UiText", "Stopped");
}

QString iconPath(const ScanSessionEntry& entry) {
    if (entry.sourceType != QLatin1String("cloud"))
        return QStringLiteral(":/icons/local_scan.svg");
    // The provider is the text between the scheme and the first '/'. Only onedrive and dropbox
    // have their own icons; any other provider, googledrive included, gets the generic cloud icon.
    const QString rest = entry.rootPath.mid(kCloudScheme.size());
    const QString provider = rest.section(QLatin1Char('/'), 0, 0);
    if (provider == QLatin1String("onedrive"))
        return QStringLiteral(":/icons/onedrive.png");
    if (provider == QLatin1String("dropbox"))
        return QStringLiteral(":/icons/dropbox.png");
    return QStringLiteral(":/icons/cloud_scan.svg");
}

RecentLogEntry buildRow(const ScanSessionEntry& entry, const QDateTime& now) {
    RecentLogEntry row;
    row.logId = entry.logId;
    row.iconPath = iconPath(entry);
    row.sourceTag = entry.sourceType == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("local");
    row.rootPath = entry.rootPath;
    // Example title: "Images - Photos", that is, the filter text, then the source text.
    row.title = QStringLiteral("%1 - %2").arg(filterText(entry.fileTypeMask), sourceText(entry));
    // A session that never finished is dated by its start time.
    row.timeText = timeText(entry.finishedAt.isValid() ? entry.finishedAt : entry.startedAt, now);
    // Sessions in "similar" mode count results; all other modes count duplicates.
    row.countText = entry.mode == QLatin1String("similar")
                        ? QCoreApplication::translate("UiText", "%1 results").arg(entry.resultCount)
                        : QCoreApplication::translate("UiText", "%1 duplicates").arg(entry.resultCount);
    row.deletedText = deletedText(entry.deletedFiles, entry.deletedBytes);
    row.sizeText = UiText::formatSize(static_cast<quint64>(std::max<int64_t>(0, entry.matchedBytes)));
    row.statusText = statusText(entry.status);
    row.durationText = durationText(entry.elapsedMs);
    row.enabled = true;
    return row;
}

}  // namespace HomeHistory
