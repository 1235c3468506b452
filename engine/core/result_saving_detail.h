#pragma once

// Connection settings shared by the result save and the rows written ahead of it. Not part of the engine's
// interface.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/result_db_detail.h"

namespace DP {

// Bound parameters one statement of the save may hold.
constexpr int kSaveVariableLimit = 30000;

// Page cache of the connection while a result is saved (KiB): the save writes each page once, so a larger
// cache only keeps dirty pages in memory until the commit instead of spilling them to the log.
constexpr int kSaveCacheKib = 4096;

// Bounds the connection's page cache for the life of the save and restores the setting after it.
class SaveCacheBound {
public:
    explicit SaveCacheBound(sqlite3* db) : db_(db) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA cache_size;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            previous_ = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        if (previous_ && (*previous_ < -kSaveCacheKib || *previous_ > kSaveCacheKib / 4))
            ResultDbDetail::Exec(db_,
                                 ("PRAGMA cache_size = -" + std::to_string(kSaveCacheKib) + ";").c_str());
        else
            previous_.reset();
    }
    ~SaveCacheBound() {
        if (previous_)
            ResultDbDetail::Exec(db_, ("PRAGMA cache_size = " + std::to_string(*previous_) + ";").c_str());
    }
    SaveCacheBound(const SaveCacheBound&) = delete;
    SaveCacheBound& operator=(const SaveCacheBound&) = delete;

private:
    sqlite3* db_;
    std::optional<int64_t> previous_;
};

}  // namespace DP
