#include "core/database_file_check.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <iterator>
#include <string_view>

#include "core/database_schema.h"
#include "core/sqlite_access.h"

namespace DP {
namespace {

constexpr int kCheckBusyTimeoutMs = 5000;
// Columns every layout of scan_sessions has had.
constexpr std::string_view kSessionKeyColumns[] = {"session_id", "scan_tick", "mode", "root_path", "status"};

struct ReadOnlyConnection {
    sqlite3* db = nullptr;
    ~ReadOnlyConnection() { sqlite3_close_v2(db); }
};

DatabaseFileCheck Refuse(DatabaseFileVerdict verdict, std::string reason) {
    return {verdict, std::move(reason)};
}

std::string NotOursText(const std::string& pathUtf8) {
    return "Not a database of this program: " + pathUtf8;
}

// A file that is not an SQLite database is another program's; any other failure is SQLite's reason.
DatabaseFileCheck ReadFailure(sqlite3* db, const std::string& pathUtf8) {
    const int primary = sqlite3_errcode(db) & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        return Refuse(DatabaseFileVerdict::Foreign, NotOursText(pathUtf8));
    return Refuse(DatabaseFileVerdict::Unreadable,
                  "Database cannot be read: " + pathUtf8 + " (" + sqlite3_errmsg(db) + ")");
}

// "file:" URI of the path that reads the file as it lies, without the locks and the "-wal" and "-shm"
// files a read-only connection to a database in WAL mode would otherwise leave behind.
std::string ImmutableUri(const std::string& pathUtf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : pathUtf8) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri + "?immutable=1";
}

bool HasSessionKeyColumns(sqlite3* db) {
    SqliteStatement columns = PrepareStatement(db, "PRAGMA table_info(scan_sessions);");
    if (!columns)
        return false;
    std::size_t found = 0;
    while (sqlite3_step(columns.get()) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 1));
        for (std::string_view key : kSessionKeyColumns)
            found += name && key == name;
    }
    return found == std::size(kSessionKeyColumns);
}

}  // namespace

DatabaseFileCheck CheckDatabaseFile(const std::string& pathUtf8) {
    struct stat info {};
    // Nothing there, nothing in it, or no file at all (a folder): the open itself says what it finds.
    if (::stat(pathUtf8.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return {};
    // A file no connection has open is read as it lies; one with a "-wal" file beside it is open
    // elsewhere (or was left by a crash) and is read through SQLite's own locks, which see that log.
    struct stat wal {};
    const bool inUse = ::stat((pathUtf8 + "-wal").c_str(), &wal) == 0;
    ReadOnlyConnection connection;
    const int rc = inUse ? sqlite3_open_v2(pathUtf8.c_str(), &connection.db, SQLITE_OPEN_READONLY, nullptr)
                         : sqlite3_open_v2(ImmutableUri(pathUtf8).c_str(), &connection.db,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK)
        return ReadFailure(connection.db, pathUtf8);
    sqlite3* db = connection.db;
    sqlite3_busy_timeout(db, kCheckBusyTimeoutMs);

    SqliteStatement version = PrepareStatement(db, "PRAGMA user_version;");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW)
        return ReadFailure(db, pathUtf8);
    const sqlite3_int64 userVersion = sqlite3_column_int64(version.get(), 0);

    SqliteStatement tables =
        PrepareStatement(db,
                         "SELECT count(*), coalesce(sum(name = 'scan_sessions'), 0), "
                         "coalesce(sum(name = 'cloud_schema_info'), 0) FROM sqlite_master "
                         "WHERE type = 'table' AND name NOT LIKE 'sqlite_%';");
    if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW)
        return ReadFailure(db, pathUtf8);
    const sqlite3_int64 tableCount = sqlite3_column_int64(tables.get(), 0);
    const bool sessions = sqlite3_column_int64(tables.get(), 1) > 0 && HasSessionKeyColumns(db);
    // The cloud schema's first table; cloud_accounts and the others follow it.
    const bool cloudTables = sqlite3_column_int64(tables.get(), 2) > 0;
    // A file that holds no table and no version yet has nothing to lose.
    const bool blank = tableCount == 0 && userVersion == 0;
    if (!blank && !sessions && !cloudTables)
        return Refuse(DatabaseFileVerdict::Foreign, NotOursText(pathUtf8));
    if (userVersion > kResultDbUserVersion)
        return Refuse(DatabaseFileVerdict::Newer,
                      "Database was made by a newer version of this program: " + pathUtf8);
    return {};
}

}  // namespace DP
