#pragma once

// What a scan starts from: the local roots cleaned before a scan, the folder-priority rule text, the
// scan mode and the request that runs a stored cloud scan again. Pure helpers.
#include <QString>
#include <QStringList>

#include "home/scan_session_entry.h"
#include "scan_request.h"

namespace ScanRoots {

// Cleaned paths without duplicates and without folders that lie inside another listed folder, in input
// order. Paths keep their case and use "/"; a trailing "/" does not count.
QStringList normalize(const QStringList& paths);
bool containsPath(const QStringList& paths, const QString& path);
// The cleaned form of a path ("" for a blank one).
QString normalForm(const QString& path);

}  // namespace ScanRoots

namespace ScanRequestBuilder {

// "similar" when the similar-image setting is on, else "duplicate".
QString currentScanMode();
// Entries "<priority>\t<folder>" become "<folder>=<priority>", joined with ",".
QString folderPriorityRuleText(const QStringList& entries);
// A stored cloud scan run again with the current options; on a failure a default request and the
// reason in `error` (fixed English texts).
ScanRequest buildCloudRescanRequest(const ScanSessionEntry& entry, const ScanOptions& options,
                                    QString* error = nullptr);

}  // namespace ScanRequestBuilder
