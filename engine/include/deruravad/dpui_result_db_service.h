#pragma once

// One SQLite connection to the result database, opened read-only for queries or read-write for
// mutations. The database file must exist already; the mutation role creates only its folder.

#include <cstdint>
#include <string>

#include "deruravad/dpui_error.h"
#include "deruravad/export.h"

struct sqlite3;

namespace DP {

enum class DpuiDbOpenRole : int32_t {
    Query = 0,     // read-only, "PRAGMA query_only=ON;"
    Mutation = 1,  // read-write, "PRAGMA journal_mode=WAL;"
};

inline constexpr int kResultDbBusyTimeoutMs = 5000;

class DP_API DpuiResultDbService {
public:
    DpuiResultDbService() = default;
    ~DpuiResultDbService();
    DpuiResultDbService(const DpuiResultDbService&) = delete;
    DpuiResultDbService& operator=(const DpuiResultDbService&) = delete;

    // Closes an open connection first; on failure fills `error` and stays closed. Success resets `error`.
    bool OpenDatabase(const std::string& pathUtf8, DpuiDbOpenRole role, DpuiError* error);
    void CloseDatabase();

    DpuiDbOpenRole role() const { return role_; }
    sqlite3* handle() const { return db_; }
    bool isOpen() const { return db_ != nullptr; }

private:
    sqlite3* db_ = nullptr;
    DpuiDbOpenRole role_ = DpuiDbOpenRole::Query;
};

}  // namespace DP
