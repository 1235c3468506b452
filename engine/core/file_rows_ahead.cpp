/*
 * Writes a local result's `files` rows early, inside a write transaction that a later save
 * inherits. Write sorts the rows by path and keeps one per path, begins the transaction without
 * waiting past a cancel, writes the rows with writeLocalPathRows, and keeps their row ids with an
 * XXH3 hash of each path in the same order. Take matches the save's paths against those hashes,
 * moves the ids out and passes the still-open transaction to the taker. Abandon, which the
 * destructor also runs, rolls back a transaction still open and drops the ids, the hashes and the
 * cache bound.
 */
#include "core/file_rows_ahead.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <xxhash.h>

#include "core/engine_log.h"
#include "core/result_db_detail.h"
#include "core/result_saving_detail.h"
#include "core/scans_progress.h"
#include "core/sqlite_access.h"
#include "core/text_order.h"

namespace DP {


namespace {

// How often a write waiting for another connection's lock looks at the cancel flag.
constexpr auto kLockPollInterval = std::chrono::milliseconds(5);

// Waits for another connection's write lock as the connection's busy timeout would, but not past a cancel.
struct LockWait {
    const ScansProgress* progress;
    // Deadline for the whole wait: the moment Begin started plus the connection's busy timeout.
    std::chrono::steady_clock::time_point until;
};

// SQLite's busy handler: 0 makes the waiting call give up with SQLITE_BUSY, 1 makes it retry. It
// gives up once the run is cancelled or the deadline has passed, and otherwise sleeps 5 ms first.
int WaitUnlessCancelled(void* context, int /*attempts*/) {
    const auto* wait = static_cast<const LockWait*>(context);
    if (IsProgressCancelled(wait->progress) || std::chrono::steady_clock::now() >= wait->until)
        return 0;
    std::this_thread::sleep_for(kLockPollInterval);
    return 1;
}

// Reads the busy timeout so the cancellable wait lasts no longer than the plain one would; a 5000
// ms timeout allows about 1000 polls of 5 ms. With a timeout of 0 the deadline has already passed,
// so the first busy call gives up.
bool BeginUnlessCancelled(sqlite3* db, ScopedTransaction& transaction, const ScansProgress* progress) {
    int timeoutMs = 0;
    if (SqliteStatement stmt = PrepareStatement(db, "PRAGMA busy_timeout;");
        stmt && sqlite3_step(stmt.get()) == SQLITE_ROW)
        timeoutMs = sqlite3_column_int(stmt.get(), 0);
    LockWait wait{progress, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)};
    sqlite3_busy_handler(db, &WaitUnlessCancelled, &wait);
    const bool begun = transaction.Begin().ok();
    // Setting the busy timeout replaces the handler, so the handler never outlives `wait`, which
    // lives on this stack frame.
    sqlite3_busy_timeout(db, timeoutMs);
    return begun;
}

}  // namespace

FileRowsAhead::FileRowsAhead(sqlite3* db) : db_(db), transaction_(db) {}

FileRowsAhead::~FileRowsAhead() {
    Abandon();
}

bool FileRowsAhead::Write(std::vector<LocalPathRow> rows, ScansProgress* progress) {
    // One transaction at a time: a second Write while the first is still open fails and writes
    // nothing.
    if (!db_ || transaction_.IsOpen())
        return false;
    // Rows of a walk's list come in rising path order already.
    bool rising = true;
    // The check is strict, so a repeated path also leads to the sort, which is where repeats are
    // dropped.
    for (size_t i = 1; i < rows.size() && rising; ++i)
        rising = rows[i - 1].path < rows[i].path;
    if (!rising) {
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        SortByTextBytes(order, [&rows](size_t i) { return rows[i].path; });
        std::vector<LocalPathRow> sorted;
        sorted.reserve(order.size());
        for (const size_t i : order)
            if (sorted.empty() || sorted.back().path != rows[i].path)
                sorted.push_back(rows[i]);
        rows.swap(sorted);
    }

    sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, kSaveVariableLimit);
    cacheBound_ = std::make_unique<SaveCacheBound>(db_);
    // Autocommit 0 means the connection is already inside a transaction; nothing is written then,
    // and the cache bound is released.
    if (sqlite3_get_autocommit(db_) == 0 || !BeginUnlessCancelled(db_, transaction_, progress)) {
        cacheBound_.reset();
        return false;
    }
    // A cancel also fails here, but only a failure without a cancel is logged; either way the
    // rollback leaves no transaction open.
    if (!ResultDbOps::writeLocalPathRows(db_, rows, &ids_, progress)) {
        if (!IsProgressCancelled(progress))
            LogError("[SaveResultSession] file rows written ahead failed");
        Abandon();
        return false;
    }
    // The hashes follow the written (sorted) order, which is also the order of ids_, so Take can
    // turn a hash match into a row position.
    pathHashes_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        pathHashes_[i] = XXH3_64bits(rows[i].path.data(), rows[i].path.size());
    return true;
}

bool FileRowsAhead::Take(const std::vector<std::string_view>& paths, std::vector<size_t>& rowOfPath,
                         std::vector<int64_t>& ids, ScopedTransaction& taker) {
    // Different counts can never match, so this returns false before any hashing.
    if (!transaction_.IsOpen() || paths.size() != pathHashes_.size())
        return false;
    // Both sides by hash: equal lists of distinct hashes pair each path with its row.
    struct Keyed {
        uint64_t hash;
        size_t position;
        bool operator<(const Keyed& other) const { return hash < other.hash; }
    };
    std::vector<Keyed> written(pathHashes_.size());
    std::vector<Keyed> given(paths.size());
    for (size_t i = 0; i < written.size(); ++i) {
        written[i] = {pathHashes_[i], i};
        given[i] = {XXH3_64bits(paths[i].data(), paths[i].size()), i};
    }
    std::sort(written.begin(), written.end());
    std::sort(given.begin(), given.end());
    // After both lists are sorted, equal positions must hold equal hashes, and a repeated hash
    // among the given paths fails. For example, written a,b,c at 0,1,2 and given c,a,b give
    // rowOfPath = {2,0,1}.
    for (size_t i = 0; i < given.size(); ++i)
        if (given[i].hash != written[i].hash || (i > 0 && given[i].hash == given[i - 1].hash))
            return false;
    rowOfPath.assign(paths.size(), 0);
    for (size_t i = 0; i < given.size(); ++i)
        rowOfPath[given[i].position] = written[i].position;
    // Clearing after the move leaves ids_ empty whatever the moved-from state was.
    ids = std::move(ids_);
    ids_.clear();
    pathHashes_.clear();
    // Disowning keeps Abandon and the destructor from rolling back; from here on `taker` owns the
    // commit or the rollback.
    transaction_.Disown();
    taker.TakeOver();
    return true;
}

void FileRowsAhead::Abandon() {
    // After Take the transaction is no longer open here, so Abandon only clears the state.
    if (transaction_.IsOpen()) {
        if (const TransactionStep rolledBack = transaction_.Rollback(); !rolledBack)
            LogError("[SaveResultSession] rollback of the file rows written ahead failed: {}",
                     rolledBack.message);
    }
    ids_.clear();
    pathHashes_.clear();
    cacheBound_.reset();
}

}  // namespace DP
