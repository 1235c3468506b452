#include "results/read_memo.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_map>

#include "core/sqlite_access.h"

namespace DP {
namespace {

// More answers than one window's list needs (4,000 pages of 200,000 groups in two orders); beyond it the
// memo starts again empty.
constexpr size_t kMaxAnswersPerConnection = 20000;

// The -1 defaults can never equal a state read by ReadState, so a fresh memo always takes the
// first state stored into it.
struct DatabaseState {
    int64_t dataVersion = -1;
    int64_t ownChanges = -1;
    bool operator==(const DatabaseState& other) const {
        return dataVersion == other.dataVersion && ownChanges == other.ownChanges;
    }
};

struct ConnectionMemo {
    DatabaseState state;
    std::unordered_map<std::string, MemoValue> answers;
};

std::mutex& MemoMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<sqlite3*, ConnectionMemo>& Memos() {
    // The map is allocated on the heap and never deleted, so it is still usable when a connection
    // closes during static destruction.
    static auto* memos = new std::unordered_map<sqlite3*, ConnectionMemo>();
    return *memos;
}

// Called by SQLite when the connection closes: the memo goes with it, before the address can be reused.
void ForgetConnection(void* db) {
    std::lock_guard<std::mutex> lock(MemoMutex());
    Memos().erase(static_cast<sqlite3*>(db));
}

void NoOp(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_null(context);
}

std::optional<DatabaseState> ReadState(sqlite3* db) {
    const SqliteStatement stmt = PrepareStatement(db, "PRAGMA data_version;");
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW)
        return std::nullopt;
    // data_version alone misses this connection's own commits, so the total change count of the
    // same connection is paired with it.
    return DatabaseState{sqlite3_column_int64(stmt.get(), 0), sqlite3_total_changes64(db)};
}

}  // namespace

std::optional<MemoValue> LookupReadMemo(sqlite3* db, const std::string& key) {
    if (!db)
        return std::nullopt;
    const std::optional<DatabaseState> state = ReadState(db);
    if (!state)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(MemoMutex());
    const auto memo = Memos().find(db);
    // A memo recorded under an older state is not cleared here; it stays until the next store
    // replaces it.
    if (memo == Memos().end() || !(memo->second.state == *state))
        return std::nullopt;
    const auto answer = memo->second.answers.find(key);
    if (answer == memo->second.answers.end())
        return std::nullopt;
    return answer->second;
}

void StoreReadMemo(sqlite3* db, const std::string& key, MemoValue value) {
    if (!db)
        return;
    const std::optional<DatabaseState> state = ReadState(db);
    if (!state)
        return;
    std::unique_lock<std::mutex> lock(MemoMutex());
    auto memo = Memos().find(db);
    if (memo == Memos().end()) {
        // The mutex is released while the function is registered and taken again before the map is
        // touched.
        lock.unlock();
        // The function's destructor runs when the connection closes. No memo without it.
        if (sqlite3_create_function_v2(db, "dp_read_memo_owner", 0, SQLITE_UTF8, db, NoOp, nullptr, nullptr,
                                       ForgetConnection) != SQLITE_OK)
            return;
        lock.lock();
        memo = Memos().emplace(db, ConnectionMemo{}).first;
    }
    ConnectionMemo& entry = memo->second;
    // A changed state, or a memo already holding 20000 answers, starts the memo over. For example,
    // a new key arriving when 20000 answers are stored leaves the memo with just that one answer.
    if (!(entry.state == *state) || entry.answers.size() >= kMaxAnswersPerConnection) {
        entry.answers.clear();
        entry.state = *state;
    }
    entry.answers[key] = std::move(value);
}

}  // namespace DP
