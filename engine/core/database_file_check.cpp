#include "core/database_file_check.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "core/database_schema.h"
#include "core/sqlite_access.h"
#include "platform/file_moves.h"
#include "platform/private_folder.h"
#include "platform/unique_fd.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

constexpr int kCheckBusyTimeoutMs = 5000;
// Columns every layout of scan_sessions has had.
constexpr std::string_view kSessionKeyColumns[] = {"session_id", "scan_tick", "mode", "root_path", "status"};
// The private folders under the temporary folder that copies of a file with a hot journal are judged in,
// and the name of the copy.
constexpr const char* kCopyFolderPrefix = "dp-db-check-";
constexpr const char* kCopyName = "check.db";

struct CheckConnection {
    sqlite3* db = nullptr;
    ~CheckConnection() { sqlite3_close_v2(db); }
};

// Copies the file at from to the new file to: 0 or the errno value.
int CopyFile(const std::string& from, const std::string& to) {
    const platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return errno;
    const platform::UniqueFd out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        return errno;
    return platform::CopyFileBytes(in.get(), out.get());
}

DatabaseFileCheck Refuse(DatabaseFileVerdict verdict, std::string reason) {
    return {verdict, std::move(reason)};
}

std::string NotOursText(const std::string& pathUtf8) {
    return "Not a database of this program: " + pathUtf8;
}

// A file that is not an SQLite database is another program's; one SQLite finds damaged is damaged,
// whoever made it; any other failure is SQLite's reason.
DatabaseFileCheck ReadFailure(sqlite3* db, const std::string& pathUtf8) {
    const int primary = sqlite3_errcode(db) & 0xFF;
    if (primary == SQLITE_NOTADB)
        return Refuse(DatabaseFileVerdict::Foreign, NotOursText(pathUtf8));
    if (primary == SQLITE_CORRUPT)
        return Refuse(DatabaseFileVerdict::Damaged,
                      "Database is damaged: " + pathUtf8 + " (" + sqlite3_errmsg(db) + ")");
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

// Whose file the connection reads; the texts name the file at pathUtf8.
DatabaseFileCheck JudgeContent(sqlite3* db, const std::string& pathUtf8) {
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

// Why no copy could be made in the temporary folder.
std::string CopyFailure(int error, const std::string& temporaryFolder) {
    if (error == ENOSPC || error == EDQUOT)
        return "no room in the temporary folder " + temporaryFolder;
    return platform::ErrnoDescription(error);
}

// The file as it will be once its hot journal is rolled back, judged on a private copy of both in a private
// folder under the temporary folder: the file itself is rolled back only by a connection that may write to
// it, once it is known to be ours. A run killed meanwhile leaves the folder to the next check's clean-up.
DatabaseFileCheck JudgeRolledBackCopy(const std::string& pathUtf8, const std::string& filePath,
                                      const fs::path& temporaryFolder,
                                      const std::error_code& temporaryError) {
    const auto needsRecovery = [&pathUtf8](const std::string& why) {
        return Refuse(DatabaseFileVerdict::Unreadable,
                      "Database needs recovery: " + pathUtf8 +
                          " (a write was interrupted and no copy could be checked: " + why + ")");
    };
    if (temporaryError)
        return needsRecovery(temporaryError.message());
    platform::PrivateFolder folder;
    int error = folder.Create(temporaryFolder.string(), kCopyFolderPrefix);
    const std::string copy = folder.path() + "/" + kCopyName;
    if (!error)
        error = CopyFile(filePath, copy);
    if (!error)
        error = CopyFile(filePath + "-journal", copy + "-journal");
    if (error)
        return needsRecovery(CopyFailure(error, temporaryFolder.string()));
    CheckConnection connection;
    if (sqlite3_open_v2(copy.c_str(), &connection.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return needsRecovery(sqlite3_errmsg(connection.db));
    return JudgeContent(connection.db, pathUtf8);
}

bool CompanionExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

DatabaseFileCheck CheckDatabaseFile(const std::string& pathUtf8) {
    std::error_code temporaryError;
    const fs::path temporaryFolder = fs::temp_directory_path(temporaryError);
    // Copies left by checks whose process was killed.
    if (!temporaryError)
        platform::RemoveAbandonedFolders(temporaryFolder.string(), kCopyFolderPrefix);
    struct stat info {};
    // Nothing there, nothing in it, or no file at all (a folder): the open itself says what it finds.
    if (::stat(pathUtf8.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return {};
    // SQLite keeps its "-wal" and "-journal" files beside the file a link leads to.
    std::error_code ec;
    const fs::path resolved = fs::canonical(pathUtf8, ec);
    const std::string filePath = ec ? pathUtf8 : resolved.string();
    // A file no connection has open is read as it lies; one with a log or a journal beside it is open
    // elsewhere (or was left by a crash) and is read through SQLite's own locks, which see that log and
    // wait for a writer that is committing.
    const bool inUse = CompanionExists(filePath + "-wal") || CompanionExists(filePath + "-journal");
    CheckConnection connection;
    const int rc = inUse ? sqlite3_open_v2(pathUtf8.c_str(), &connection.db, SQLITE_OPEN_READONLY, nullptr)
                         : sqlite3_open_v2(ImmutableUri(pathUtf8).c_str(), &connection.db,
                                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK)
        return ReadFailure(connection.db, pathUtf8);
    DatabaseFileCheck check = JudgeContent(connection.db, pathUtf8);
    // A hot journal: a writer died inside a transaction, and the file as it lies may hold part of it.
    if (!check.reason.empty() && sqlite3_extended_errcode(connection.db) == SQLITE_READONLY_ROLLBACK)
        return JudgeRolledBackCopy(pathUtf8, filePath, temporaryFolder, temporaryError);
    return check;
}

}  // namespace DP
