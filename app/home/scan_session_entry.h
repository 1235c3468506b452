#pragma once

// One entry of the scan history: a result session of a result database, as the home page lists it.
#include <QDateTime>
#include <QString>
#include <cstdint>

struct ScanSessionEntry {
    QString logId;  // the history row's own id: a UUID without braces
    int64_t sessionId = 0;
    QString dbPath;
    QString rootPath;  // local roots joined with ";", or the cloud root path
    QString mode;      // "duplicate" or "similar"
    QString sourceType;
    QString cloudProvider;
    QString cloudAccountId;
    QString cloudRootsJson;
    QString cloudAccountEmail;
    int32_t fileTypeMask = 1;
    int32_t resultCount = 0;  // matched files, or groups when there are none
    int64_t scannedFiles = 0;
    int64_t matchedBytes = 0;
    QString status;
    QDateTime startedAt;   // local time
    QDateTime finishedAt;  // local time
    int64_t elapsedMs = 0;
    int64_t deletedFiles = 0;
    int64_t deletedBytes = 0;
};
