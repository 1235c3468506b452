#pragma once

// The `files` rows of a local result written ahead of its save.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/file_rows.h"
#include "core/sqlite_access.h"

struct sqlite3;
struct ScansProgress;

namespace DP {

class SaveCacheBound;

// The `files` rows of a local result written ahead of its save, in a write transaction that the save then
// takes over: the rows go in while the run is still comparing files. The save takes them when its items
// name exactly the paths written; otherwise, and when no save takes them, the transaction is rolled back.
class FileRowsAhead {
public:
    explicit FileRowsAhead(sqlite3* db);
    ~FileRowsAhead();
    FileRowsAhead(const FileRowsAhead&) = delete;
    FileRowsAhead& operator=(const FileRowsAhead&) = delete;

    // Begins the write transaction and writes the rows (sorted here; each path once) as the save would.
    // The paths are read during the call only. False when nothing could be written or `progress` was
    // cancelled; no transaction is then left open.
    bool Write(std::vector<LocalPathRow> rows, ScansProgress* progress);
    bool IsOpen() const { return transaction_.IsOpen(); }
    // Hands the open transaction to `taker` when `paths` (in any order) are the paths written, each
    // once: `ids` gets the row ids in path order and rowOfPath[i] the place of paths[i] among them. False,
    // with nothing handed over and the transaction still open, when they differ.
    bool Take(const std::vector<std::string_view>& paths, std::vector<size_t>& rowOfPath,
              std::vector<int64_t>& ids, ScopedTransaction& taker);
    // Rolls the open transaction back.
    void Abandon();

private:
    sqlite3* db_;
    ScopedTransaction transaction_;
    std::unique_ptr<SaveCacheBound> cacheBound_;
    std::vector<uint64_t> pathHashes_;  // of the written rows, in their order
    std::vector<int64_t> ids_;
};

}  // namespace DP
