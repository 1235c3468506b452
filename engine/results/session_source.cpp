#include "results/session_source.h"

#include <sqlite3.h>

#include <string_view>

#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "results/db_slots.h"
#include "results/query_support.h"

namespace DP {
namespace {

constexpr std::string_view kCloudRootPrefix = "cloud://";

}  // namespace

bool ParseSessionRoot(const std::string& root, SessionSource* out) {
    if (!out)
        return false;
    *out = SessionSource{};
    // `rfind(prefix, 0)` only matches at position 0, so this is a starts-with test. A root without
    // the prefix is stored unchanged as a local path and always succeeds.
    if (root.rfind(kCloudRootPrefix, 0) != 0) {
        out->path = root;
        return true;
    }
    const std::string rest = root.substr(kCloudRootPrefix.size());
    const size_t s1 = rest.find('/');
    if (rest.empty() || s1 == std::string::npos)
        return false;
    const size_t s2 = rest.find('/', s1 + 1);
    out->isCloud = true;
    out->provider = rest.substr(0, s1);
    if (s2 != std::string::npos) {
        out->accountId = rest.substr(s1 + 1, s2 - s1 - 1);
        out->path = rest.substr(s2);
    } else {
        out->accountId = rest.substr(s1 + 1);
        out->path = "/";
    }
    return !out->provider.empty() && !out->accountId.empty();
}

bool ResolveSessionSource(int64_t sessionId, SessionSource* out, DpuiError* error) {
    if (!out || sessionId < 1) {
        SetDpuiError(error, DpuiErrorCode::InvalidArgument, "invalid session source query", "");
        return false;
    }
    sqlite3* db = RequireCurrentQueryDb(error);
    if (!db)
        return false;
    auto stmt = PrepareOrFail(
        db, "SELECT COALESCE(source_type, ''), root_path FROM scan_sessions WHERE session_id = ? LIMIT 1;",
        "prepare session source query failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    // Any step result other than a row, including a step error, is reported as NotFound.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        SetDpuiError(error, DpuiErrorCode::NotFound, "session not found", "");
        return false;
    }
    const std::string sourceType = ResultDbDetail::ColumnText(stmt.get(), 0);
    const std::string root = ResultDbDetail::ColumnText(stmt.get(), 1);
    // ColumnText has already copied both columns into strings, so the statement can be released
    // before the branches below.
    stmt.reset();
    // An explicit source type takes precedence over the root's form. For "cloud", the root is kept
    // whole as the path and provider and account are not filled. A null or any other type falls
    // through to parsing the root, so an unprefixed root is read as local.
    if (sourceType == "cloud") {
        out->isCloud = true;
        out->path = root;
        return true;
    }
    if (sourceType == "local") {
        out->path = root;
        return true;
    }
    // A prefixed root that lacks a provider or account is reported as a database error and echoes
    // the root in the error detail.
    if (!ParseSessionRoot(root, out)) {
        SetDpuiError(error, DpuiErrorCode::DbError, "invalid cloud session root", root);
        return false;
    }
    return true;
}

bool ResolveFileToGroup(sqlite3* db, int64_t sessionId, int64_t fileId, int32_t* groupType, int64_t* groupId,
                        int64_t* itemIndex, DpuiError* error) {
    auto stmt = PrepareOrFail(db,
                              "SELECT i.group_type, i.group_id, i.item_index FROM result_group_items i "
                              "WHERE i.session_id = ? AND i.entity_file_id = ?   AND i.item_kind = 'file' "
                              "AND i.is_ignored = 0 LIMIT 1;",
                              "prepare resolve file to group failed", error);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt.get(), 1, sessionId);
    sqlite3_bind_int64(stmt.get(), 2, fileId);
    // StepForRow is given both a step-failure message and a not-found message. The output columns
    // are read only after it reports a row.
    if (!StepForRow(db, stmt.get(), "resolve file to group failed", "file not found in any result group",
                    error))
        return false;
    // Any stored group type other than 1 is reported as 0.
    if (groupType)
        *groupType = sqlite3_column_int(stmt.get(), 0) == 1 ? 1 : 0;
    if (groupId)
        *groupId = sqlite3_column_int64(stmt.get(), 1);
    if (itemIndex)
        *itemIndex = sqlite3_column_int64(stmt.get(), 2);
    return true;
}

}  // namespace DP
