#pragma once

// Answers of whole-session reads (counts, sums, the last row of a group page) kept per connection for as
// long as the database is unchanged as that connection sees it: no other connection committed (PRAGMA
// data_version) and the connection changed no row itself (sqlite3_total_changes64). Any change drops
// every answer of the connection; closing the connection drops its memo.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace DP {

struct MemoValue {
    std::vector<int64_t> numbers;
    std::string text;
};

// The answer stored under `key`, when the database has not changed since it was stored.
std::optional<MemoValue> LookupReadMemo(sqlite3* db, const std::string& key);
// Stores an answer read on `db` while the database stood as it stands now.
void StoreReadMemo(sqlite3* db, const std::string& key, MemoValue value);

}  // namespace DP
