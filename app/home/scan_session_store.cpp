/*
 * Keeps the in-memory scan history list in step with the result databases. Each database job opens
 * its own HistoryDb, which is closed when that object goes out of scope. reloadFromDb rebuilds the
 * list from the configured history database, sorted by finish time. add, remove and clear change
 * the list and then delete the matching sessions from each entry's database, where failures are
 * only logged. cleanupStaleSessionsOnStartup deletes stale sessions and their probe folders; its
 * clock and primary-instance check can be swapped through setClock and setPrimaryCheck.
 */
#include "home/scan_session_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "deruravad/dpui_error.h"
#include "deruravad/dpui_facade_service.h"
#include "instance_lock.h"
#include "storage_relocation.h"
#include "ui_log.h"

namespace fs = std::filesystem;

namespace {

QDateTime systemUtcNow() {
    return QDateTime::currentDateTimeUtc();
}

ScanSessionStore::UtcClock g_clock = &systemUtcNow;
ScanSessionStore::PrimaryCheck g_primary = &IsPrimaryInstance;
// Set by reloadFromDb and returned by loadProblem; it stays empty when no database file exists.
QString g_loadProblem;

QString errorText(const DP::DpuiError& error) {
    QString text = QString::fromStdString(error.message);
    // The detail is appended only when the message does not already contain it. Example: message
    // "open failed" with detail "locked" gives "open failed (locked)".
    if (!error.detail.empty() && error.message.find(error.detail) == std::string::npos)
        text += QStringLiteral(" (%1)").arg(QString::fromStdString(error.detail));
    return text;
}

QString appDataDir() {
    return QString::fromStdString(
        DP::ResolveAppDataDir(QCoreApplication::applicationDirPath().toStdString()).string());
}

bool fileExists(const QString& path) {
    // An empty path counts as missing, so no database is opened for entries without a path.
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A database of the history, open for the length of one job.
class HistoryDb {
public:
    // The result is kept, so the destructor closes only a database that actually opened. error()
    // stays writable so calls made through the const facade can record their failure.
    explicit HistoryDb(const QString& path) {
        const QByteArray utf8 = path.toUtf8();
        m_open = m_facade.OpenResultDb(utf8.constData(), &m_error);
    }
    ~HistoryDb() {
        if (m_open)
            m_facade.CloseResultDb();
    }
    bool isOpen() const { return m_open; }
    const DP::DpuiFacadeService& facade() const { return m_facade; }
    DP::DpuiError& error() { return m_error; }

private:
    DP::DpuiFacadeService m_facade;
    DP::DpuiError m_error;
    bool m_open = false;
};

// Compares path elements one by one. The result is true only when the child has at least one
// element beyond the root, so the root itself does not count as inside.
bool isInside(const fs::path& child, const fs::path& root) {
    auto c = child.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty())
            continue;  // a trailing separator
        if (c == child.end() || *c != *r)
            return false;
    }
    return c != child.end();
}

// A probe folder left by a delete check: removed only when its own name begins with the marker, it is no
// symbolic link, and it really lies inside the temporary folder or the data folder.
bool removeProbeFolder(const QString& rootPath) {
    const fs::path folder = fs::path(rootPath.toStdString()).lexically_normal();
    // A path ending with a separator has an empty filename, so the name is taken from the parent
    // instead. Example: "/tmp/<marker>x/" yields "<marker>x".
    const std::string name = (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
    // rfind with start 0 matches only at the beginning, which makes this a starts-with test.
    if (name.rfind(ScanSessionStore::kProbeMarker, 0) != 0)
        return false;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder fails the directory test.
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(status))
        return false;
    // Only the parent is made canonical. The folder itself, already known not to be a link, is
    // appended by name and never resolved.
    const fs::path real = fs::canonical(folder.parent_path(), ec) / name;
    if (ec)
        return false;
    bool allowed = false;
    // A base whose canonical form cannot be found allows nothing. Either base is enough to allow
    // the removal.
    for (const fs::path& base : {fs::temp_directory_path(ec), fs::path(appDataDir().toStdString())}) {
        std::error_code baseError;
        const fs::path canonicalBase = fs::canonical(base, baseError);
        allowed = allowed || (!baseError && isInside(real, canonicalBase));
    }
    if (!allowed)
        return false;
    fs::remove_all(real, ec);
    return !ec;
}

}  // namespace

void ScanSessionStore::setClock(UtcClock clock) {
    // A null argument restores the system UTC clock.
    g_clock = clock ? clock : &systemUtcNow;
}

void ScanSessionStore::setPrimaryCheck(PrimaryCheck check) {
    // A null argument restores IsPrimaryInstance.
    g_primary = check ? check : &IsPrimaryInstance;
}

QList<ScanSessionEntry>& ScanSessionStore::instance() {
    static QList<ScanSessionEntry> list;
    return list;
}

QString ScanSessionStore::historyDbPath() {
    // The configured database path is handed to resolveResultDbPath together with the app data
    // folder.
    return resolveResultDbPath(AppSettings::instance()->getString(SettingKeys::PathDb), appDataDir());
}

QDateTime ScanSessionStore::parseUtc(const std::string& text) {
    const QString value = QString::fromStdString(text).trimmed();
    if (value.isEmpty())
        return QDateTime();
    // ISO 8601 is tried first, then the space-separated form. A text carrying "Z" or an offset
    // keeps that zone and is then converted to UTC.
    QDateTime parsed = QDateTime::fromString(value, Qt::ISODate);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!parsed.isValid())
        return QDateTime();
    // Times written without an offset are UTC; Qt would read them as local time.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed = QDateTime(parsed.date(), parsed.time(), Qt::UTC);
    return parsed.toUTC();
}

ScanSessionEntry ScanSessionStore::fromSessionInfo(const DP::DpuiSessionInfo& s, const QString& dbPath) {
    ScanSessionEntry e;
    // Each call makes a new random logId, so the same database session read twice gives two
    // different logIds.
    e.logId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.sessionId = s.sessionId;
    e.dbPath = dbPath;
    e.rootPath = QString::fromStdString(s.rootPath);
    e.mode = QString::fromStdString(s.mode);
    e.status = QString::fromStdString(s.status);
    e.cloudProvider = QString::fromStdString(s.cloudProvider);
    e.cloudAccountId = QString::fromStdString(s.cloudAccountId);
    e.cloudRootsJson = QString::fromStdString(s.cloudRootsJson);
    e.cloudAccountEmail = QString::fromStdString(s.cloudAccountEmail);
    // A session without a source type counts as local.
    e.sourceType = s.sourceType.empty() ? QStringLiteral("local") : QString::fromStdString(s.sourceType);
    e.fileTypeMask = 1;
    // Matched files are preferred; the group count is used only when no files matched.
    e.resultCount = static_cast<int32_t>(s.matchedFileCount != 0 ? s.matchedFileCount : s.resultGroupCount);
    e.scannedFiles = s.scannedFileCount;
    e.matchedBytes = s.matchedTotalBytes;
    const QDateTime started = parseUtc(s.createdAt);
    // An unreadable start time becomes the current local time. The finish time falls back to the
    // creation time, then to the start. A negative elapsed time is clamped to 0.
    e.startedAt = started.isValid() ? started.toLocalTime() : QDateTime::currentDateTime();
    const QDateTime finished = parseUtc(s.updatedAt.empty() ? s.createdAt : s.updatedAt);
    e.finishedAt = finished.isValid() ? finished.toLocalTime() : e.startedAt;
    e.elapsedMs = std::max<int64_t>(0, s.elapsedMs);
    e.deletedFiles = s.deletedFilesCount;
    e.deletedBytes = s.deletedFilesBytes;
    return e;
}

void ScanSessionStore::addSession(const ScanSessionEntry& entry) {
    auto& list = instance();
    // Newest first; trimming from the end drops the oldest entries beyond 50. Duplicates are not
    // checked.
    list.prepend(entry);
    while (list.size() > kMaxEntries)
        list.removeLast();
    UiLog::info("[ScanSessionStore] added session logId={} sessionId={} root={} mode={}", entry.logId,
                entry.sessionId, entry.rootPath, entry.mode);
}

QList<ScanSessionEntry> ScanSessionStore::recentSessions() {
    // Returns the first 20 entries, which are the newest.
    return instance().mid(0, kRecentCount);
}

ScanSessionEntry ScanSessionStore::sessionByLogId(const QString& logId) {
    for (const ScanSessionEntry& e : instance())
        if (e.logId == logId)
            return e;
    // An unknown logId gives a default entry with an empty logId.
    return ScanSessionEntry();
}

void ScanSessionStore::removeByLogId(const QString& logId) {
    auto& list = instance();
    const auto it = std::find_if(list.begin(), list.end(), [&](const ScanSessionEntry& e) { return e.logId == logId; });
    if (it == list.end())
        return;
    const ScanSessionEntry entry = *it;
    // The list entry is removed before the database is touched, so it is gone even when the
    // database delete fails; such failures are only logged.
    list.erase(it);
    if (fileExists(entry.dbPath)) {
        UiLog::info("[ScanSessionStore] remove opening db={} sessionId={}", entry.dbPath, entry.sessionId);
        HistoryDb db(entry.dbPath);
        if (db.isOpen()) {
            const bool ok = db.facade().DeleteSession(entry.sessionId, &db.error());
            UiLog::info("[ScanSessionStore] remove db delete ok={}", ok);
        } else {
            UiLog::info("[ScanSessionStore] remove db open failed");
        }
    } else {
        UiLog::info("[ScanSessionStore] remove dbPath empty or not exists path={}", entry.dbPath);
    }
    UiLog::info("[ScanSessionStore] removed session logId={}", logId);
}

void ScanSessionStore::deleteSession(int64_t sessionId, const QString& dbPath) {
    // Both the session id and the database path must match, since ids repeat across databases. The
    // database is touched only for a positive id and an existing file.
    instance().removeIf([&](const ScanSessionEntry& e) { return e.sessionId == sessionId && e.dbPath == dbPath; });
    if (sessionId > 0 && fileExists(dbPath)) {
        HistoryDb db(dbPath);
        if (db.isOpen())
            db.facade().DeleteSession(sessionId, &db.error());
        UiLog::info("[ScanSessionStore] deleted session sessionId={} dbPath={}", sessionId, dbPath);
    } else {
        UiLog::info("[ScanSessionStore] deleteSession skipped sessionId={} dbPath={}", sessionId, dbPath);
    }
}

void ScanSessionStore::clearAllSessions() {
    // Opens each entry's own database once per entry. Entries whose file is missing are simply
    // dropped by the clear that follows.
    for (const ScanSessionEntry& e : instance()) {
        if (!fileExists(e.dbPath))
            continue;
        HistoryDb db(e.dbPath);
        if (db.isOpen())
            db.facade().DeleteSession(e.sessionId, &db.error());
    }
    instance().clear();
    UiLog::info("[ScanSessionStore] all sessions cleared");
}

ScanSessionEntry ScanSessionStore::entryFromDatabase(const QString& dbPath, int64_t sessionId) {
    if (sessionId <= 0 || !fileExists(dbPath))
        return ScanSessionEntry();
    DP::DpuiSessionInfo info;
    bool read = false;
    {
        HistoryDb db(dbPath);
        read = db.isOpen() && db.facade().GetSession(sessionId, &info, &db.error());
    }
    return read ? fromSessionInfo(info, dbPath) : ScanSessionEntry();
}

QString ScanSessionStore::loadFromDb(const QString& dbPath) {
    HistoryDb db(dbPath);
    if (!db.isOpen())
        return errorText(db.error());
    std::vector<DP::DpuiSessionInfo> sessions;
    // Asks for the 50 newest sessions. The error text returned is what reloadFromDb keeps as the
    // load problem.
    if (!db.facade().ListRecentSessions(kMaxEntries, &sessions, &db.error()))
        return errorText(db.error());
    auto& list = instance();
    for (const DP::DpuiSessionInfo& s : sessions) {
        UiLog::info("[ScanSessionStore] loadFromDb session sessionId={} mode={} root={} matched={}", s.sessionId,
                    s.mode, s.rootPath, s.matchedFileCount);
        // Sessions with neither matched files nor groups are not listed.
        if (s.matchedFileCount == 0 && s.resultGroupCount == 0)
            continue;
        // A session already listed from the same database is not added again.
        const bool known = std::any_of(list.begin(), list.end(), [&](const ScanSessionEntry& e) {
            return e.sessionId == s.sessionId && e.dbPath == dbPath;
        });
        if (!known)
            list.append(fromSessionInfo(s, dbPath));
    }
    return QString();
}

void ScanSessionStore::reloadFromDb() {
    auto& list = instance();
    UiLog::info("[ScanSessionStore] reloadFromDb begin recordCount={}", list.size());
    list.clear();
    g_loadProblem.clear();
    const QString path = historyDbPath();
    const bool exists = fileExists(path);
    UiLog::info("[ScanSessionStore] reloadFromDb dbPath='{}'", path);
    UiLog::info("[ScanSessionStore] reloadFromDb resolved={} exists={}", path, exists);
    // A missing file means an empty history, not a problem.
    if (!exists)
        return;
    g_loadProblem = loadFromDb(path);
    if (!g_loadProblem.isEmpty())
        UiLog::warn("[ScanSessionStore] history cannot be read dbPath={} error={}", path, g_loadProblem);
    // stable_sort keeps database order among entries with equal finish times.
    std::stable_sort(list.begin(), list.end(), [](const ScanSessionEntry& a, const ScanSessionEntry& b) {
        return a.finishedAt > b.finishedAt;
    });
    while (list.size() > kMaxEntries)
        list.removeLast();
    UiLog::info("[ScanSessionStore] reloadFromDb done recordCount={}", list.size());
    UiLog::info("[ScanSessionStore] reloaded {} sessions", list.size());
}

QString ScanSessionStore::loadProblem() {
    return g_loadProblem;
}

bool ScanSessionStore::isStaleSession(const DP::DpuiSessionInfo& s, const QDateTime& nowUtc) {
    // A session with results, or with an id below 1, is never stale.
    if (s.sessionId < 1 || s.matchedFileCount != 0 || s.resultGroupCount != 0)
        return false;
    // Running and canceling sessions are stale at any age.
    if (s.status == "running" || s.status == "canceling")
        return true;
    if (s.rootPath.find(kProbeMarker) != std::string::npos)
        return true;
    const QDateTime updated = parseUtc(s.updatedAt.empty() ? s.createdAt : s.updatedAt);
    // Otherwise the last update, or the creation time when there is none, must be at least 86400 s
    // (24 h) old. Example: 23 h is 82800 s, so the session is kept; an unreadable time keeps it
    // too.
    return updated.isValid() && updated.secsTo(nowUtc) >= 86400;
}

void ScanSessionStore::cleanupStaleSessionsOnStartup() {
    // Another running program owns the start-up clean-ups of this data folder.
    if (!g_primary())
        return;
    const QString path = historyDbPath();
    UiLog::info("[ScanSessionStore] cleanupStaleSessionsOnStartup dbPath='{}'", path);
    if (!fileExists(path))
        return;
    HistoryDb db(path);
    if (!db.isOpen())
        return;
    std::vector<DP::DpuiSessionInfo> sessions;
    // Only the 200 newest sessions are examined.
    if (!db.facade().ListRecentSessions(kCleanupScanCount, &sessions, &db.error()))
        return;
    // The clock is read once, so every session is judged against the same instant.
    const QDateTime nowUtc = g_clock();
    for (const DP::DpuiSessionInfo& s : sessions) {
        if (!isStaleSession(s, nowUtc))
            continue;
        DP::DpuiError error;
        if (!db.facade().DeleteSession(s.sessionId, &error)) {
            UiLog::info("[ScanSessionStore] cleanup stale session failed sessionId={} error={}", s.sessionId,
                        error.message);
            continue;
        }
        const QString root = QString::fromStdString(s.rootPath);
        // A probe folder is removed only after its session was deleted, and only if
        // removeProbeFolder's checks pass.
        if (s.rootPath.find(kProbeMarker) != std::string::npos && removeProbeFolder(root))
            UiLog::info("[ScanSessionStore] removed probe dir {}", root);
        UiLog::info("[ScanSessionStore] cleaned up stale session sessionId={}", s.sessionId);
    }
}
