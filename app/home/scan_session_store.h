#pragma once

// The scan history that the home page lists: one entry per recorded scan, newest first, at most 50,
// mirroring rows of the result database's scan sessions. Rebuilt from the database at every start,
// after stale sessions (unfinished, or old and without results) have been removed.
#include <QDateTime>
#include <QList>
#include <QString>

#include "deruravad/dpui_result_records.h"
#include "home/scan_session_entry.h"

class ScanSessionStore {
public:
    static constexpr int kMaxEntries = 50;
    static constexpr int kRecentCount = 20;
    static constexpr int kCleanupScanCount = 200;
    static constexpr const char* kProbeMarker = "Deruravad_dpui_delete_probe";

    static QList<ScanSessionEntry>& instance();
    static QString historyDbPath();
    static void addSession(const ScanSessionEntry& entry);
    static QList<ScanSessionEntry> recentSessions();
    static ScanSessionEntry sessionByLogId(const QString& logId);
    static void removeByLogId(const QString& logId);
    static void deleteSession(int64_t sessionId, const QString& dbPath);
    static void clearAllSessions();
    static ScanSessionEntry entryFromDatabase(const QString& dbPath, int64_t sessionId);
    // Empty, or why the database could not be read.
    static QString loadFromDb(const QString& dbPath);
    static void reloadFromDb();
    // After a reload: empty when the history was read (or there is no database yet), else why the database
    // could not be read (the file is left as it is).
    static QString loadProblem();
    static void cleanupStaleSessionsOnStartup();
    static bool isStaleSession(const DP::DpuiSessionInfo& session, const QDateTime& nowUtc);

    static ScanSessionEntry fromSessionInfo(const DP::DpuiSessionInfo& session, const QString& dbPath);
    // A database time ("YYYY-MM-DD HH:MM:SS" or ISO 8601), always read as UTC; invalid when it does not parse.
    static QDateTime parseUtc(const std::string& text);

    // Seams: the clock of the stale test and whether this process does the start-up clean-ups.
    using UtcClock = QDateTime (*)();
    using PrimaryCheck = bool (*)();
    static void setClock(UtcClock clock);
    static void setPrimaryCheck(PrimaryCheck check);
};
