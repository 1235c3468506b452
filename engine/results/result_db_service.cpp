/*
 * Opens and closes the single SQLite connection of a DpuiResultDbService in one of two roles.
 * Mutation connections open read-write with WAL journaling; query connections open read-only with
 * query_only set. OpenDatabase closes any earlier connection, opens through
 * OpenDatabaseConnection, and then runs the role's statement, closing again if that statement
 * fails. The role is kept so that CloseDatabase reports under the same diagnostics label used at
 * open.
 */
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/database_connection.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "deruravad/dpui_result_db_service.h"

namespace DP {
namespace {

struct RoleTraits {
    int flags;
    const char* statement;
    const char* failureMessage;
    const char* diagnosticsLabel;
    const char* logWord;
};

RoleTraits TraitsOf(DpuiDbOpenRole role) {
    if (role == DpuiDbOpenRole::Mutation)
        return {SQLITE_OPEN_READWRITE, "PRAGMA journal_mode=WAL;", "enable WAL failed", "dpui-mutation",
                "Mutation"};
    // Every role other than Mutation gets the query traits.
    return {SQLITE_OPEN_READONLY, "PRAGMA query_only=ON;", "enable query_only failed", "dpui-query", "Query"};
}

// Creates the folder holding the database and every missing folder above it.
bool CreateParentFolder(const std::string& pathUtf8, DpuiError* error) {
    std::filesystem::path parent = std::filesystem::path(pathUtf8).parent_path();
    // A bare file name has no parent; it lives in the working directory and nothing is created.
    if (parent.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    // An error is tolerated when the folder exists anyway, for example one made by another process
    // at the same moment.
    if (ec && !std::filesystem::is_directory(parent)) {
        SetDpuiError(error, DpuiErrorCode::IoError, "create database directory failed",
                     std::strerror(ec.value()));
        return false;
    }
    return true;
}

}  // namespace

DpuiResultDbService::~DpuiResultDbService() {
    CloseDatabase();
}

bool DpuiResultDbService::OpenDatabase(const std::string& pathUtf8, DpuiDbOpenRole role, DpuiError* error) {
    CloseDatabase();
    // Set before any early return, so CloseDatabase uses this role's label for whatever connection
    // it later closes.
    role_ = role;
    if (pathUtf8.empty()) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "database path is empty", "");
        return false;
    }
    const RoleTraits traits = TraitsOf(role);
    // Only the mutation role creates missing folders.
    if (role == DpuiDbOpenRole::Mutation && !CreateParentFolder(pathUtf8, error))
        return false;

    // Another program's database, or a newer version's, is refused before anything is written to it.
    DatabaseOpenRequest request;
    request.pathUtf8 = pathUtf8;
    request.flags = traits.flags;
    request.busyTimeoutMs = kResultDbBusyTimeoutMs;
    request.role = traits.diagnosticsLabel;
    DatabaseOpenResult opened = OpenDatabaseConnection(request);
    // A refusal carries its own reason as the message; other failures use a fixed message with the
    // reason, or a default text, as detail.
    if (opened.status == DatabaseOpenStatus::Refused) {
        SetDpuiError(error, DpuiErrorCode::DbError, opened.reason, "");
        return false;
    }
    if (opened.status != DatabaseOpenStatus::Opened) {
        SetDpuiError(error, DpuiErrorCode::DbError, "open result database failed",
                     opened.reason.empty() ? std::string("sqlite3_open_v2 failed") : opened.reason);
        return false;
    }
    db_ = opened.db;

    char* execError = nullptr;
    if (sqlite3_exec(db_, traits.statement, nullptr, nullptr, &execError) != SQLITE_OK) {
        SetDpuiError(error, DpuiErrorCode::DbError, traits.failureMessage,
                     execError ? std::string(execError) : ResultDbDetail::ErrorText(db_));
        // sqlite3_free does nothing with null, so this runs whether or not sqlite3_exec produced a
        // message.
        sqlite3_free(execError);
        CloseDatabase();
        return false;
    }
    // Success writes Ok into `error`, overwriting anything an earlier call left there.
    SetDpuiError(error, DpuiErrorCode::Ok, "", "");
    LogInfo("[ResultDb] opened path={} role={}", LogSafe(pathUtf8), traits.logWord);
    return true;
}

void DpuiResultDbService::CloseDatabase() {
    // Does nothing when no connection is open, so the destructor and OpenDatabase can always call
    // it.
    if (!db_)
        return;
    LogInfo("[ResultDb] closing");
    CloseDatabaseConnection(db_, TraitsOf(role_).diagnosticsLabel);
    db_ = nullptr;
}

}  // namespace DP
