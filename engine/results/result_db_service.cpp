#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/database_file_check.h"
#include "core/db_diagnostics.h"
#include "core/log_text.h"
#include "core/result_db_detail.h"
#include "deruravad/dpui_result_db_service.h"

namespace DP {
namespace {

namespace Diag = DbDiagnostics;
using ResultDbDetail::LogInfo;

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
    return {SQLITE_OPEN_READONLY, "PRAGMA query_only=ON;", "enable query_only failed", "dpui-query", "Query"};
}

// Creates the folder holding the database and every missing folder above it.
bool CreateParentFolder(const std::string& pathUtf8, DpuiError* error) {
    std::filesystem::path parent = std::filesystem::path(pathUtf8).parent_path();
    if (parent.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec && !std::filesystem::is_directory(parent)) {
        SetDpuiError(error, DpuiErrorCode::IoError, "create database directory failed",
                     std::strerror(ec.value()));
        return false;
    }
    return true;
}

std::string AbsolutePathText(const std::string& pathUtf8) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(pathUtf8), ec);
    return ec ? pathUtf8 : absolute.string();
}

}  // namespace

DpuiResultDbService::~DpuiResultDbService() {
    CloseDatabase();
}

bool DpuiResultDbService::OpenDatabase(const std::string& pathUtf8, DpuiDbOpenRole role, DpuiError* error) {
    CloseDatabase();
    role_ = role;
    if (pathUtf8.empty()) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "database path is empty", "");
        return false;
    }
    const RoleTraits traits = TraitsOf(role);
    if (role == DpuiDbOpenRole::Mutation && !CreateParentFolder(pathUtf8, error))
        return false;

    // Another program's database, or a newer version's, is refused before anything is written to it.
    if (const DatabaseFileCheck check = CheckDatabaseFile(pathUtf8); !check.reason.empty()) {
        SetDpuiError(error, DpuiErrorCode::DbError, check.reason, "");
        return false;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(pathUtf8.c_str(), &db, traits.flags, nullptr);
    if (rc != SQLITE_OK) {
        SetDpuiError(error, DpuiErrorCode::DbError, "open result database failed",
                     db ? ResultDbDetail::ErrorText(db) : std::string("sqlite3_open_v2 failed"));
        if (db)
            sqlite3_close(db);
        return false;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, kResultDbBusyTimeoutMs);

    try {
        const uint64_t connectionId = Diag::NextId();
        Diag::RegisterConnection(db_, connectionId);
        Diag::ConnectionOpenRecord record;
        record.connectionId = connectionId;
        record.role = traits.diagnosticsLabel;
        record.flags = traits.flags;
        record.dbPath = AbsolutePathText(pathUtf8);
        record.processId = Diag::CurrentProcessId();
        record.threadId = Diag::CurrentThreadId();
        record.busyTimeoutMs = kResultDbBusyTimeoutMs;
        Diag::RecordOpen(record);
    } catch (...) {
    }

    char* execError = nullptr;
    if (sqlite3_exec(db_, traits.statement, nullptr, nullptr, &execError) != SQLITE_OK) {
        SetDpuiError(error, DpuiErrorCode::DbError, traits.failureMessage,
                     execError ? std::string(execError) : ResultDbDetail::ErrorText(db_));
        sqlite3_free(execError);
        CloseDatabase();
        return false;
    }
    SetDpuiError(error, DpuiErrorCode::Ok, "", "");
    LogInfo("[ResultDb] opened path={} role={}", LogSafe(pathUtf8), traits.logWord);
    return true;
}

void DpuiResultDbService::CloseDatabase() {
    if (!db_)
        return;
    LogInfo("[ResultDb] closing");
    const uint64_t connectionId = Diag::ConnectionIdForHandle(db_);
    const uint64_t outstanding = Diag::CountOutstandingStatements(db_);
    const std::string statementSql = Diag::CaptureOutstandingStatementSql(db_);
    const int lastExtended = sqlite3_extended_errcode(db_);
    const bool autocommit = sqlite3_get_autocommit(db_) != 0;
    const int rc = sqlite3_close_v2(db_);
    try {
        Diag::ConnectionCloseRecord record;
        record.connectionId = connectionId;
        record.role = TraitsOf(role_).diagnosticsLabel;
        record.rc = rc;
        record.preCloseLastExtendedRc = lastExtended;
        record.autocommit = autocommit;
        record.outstandingStatements = outstanding;
        record.outcome = Diag::CloseOutcomeName(rc, outstanding);
        record.statementSql = statementSql;
        Diag::RecordClose(record);
    } catch (...) {
    }
    Diag::FlushFailureSuppression(connectionId);
    Diag::RecordAssociationCleanup(connectionId, Diag::UnregisterConnection(db_));
    db_ = nullptr;
}

}  // namespace DP
