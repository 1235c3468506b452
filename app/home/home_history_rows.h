#pragma once

// How the home page shows one scan-history entry as a row of the recent activity list.
#include <QDateTime>
#include <QString>

#include "home/recent_logs_widget.h"
#include "home/scan_session_entry.h"

namespace HomeHistory {

RecentLogEntry buildRow(const ScanSessionEntry& entry, const QDateTime& now);
QString filterText(int mask);
QString sourceText(const ScanSessionEntry& entry);
QString cloudSourceText(const QString& rootPath, const QString& label);
QString timeText(const QDateTime& reference, const QDateTime& now);
QString durationText(qint64 elapsedMs);
QString deletedText(qint64 files, qint64 bytes);
QString statusText(const QString& status);
QString iconPath(const ScanSessionEntry& entry);

}  // namespace HomeHistory
