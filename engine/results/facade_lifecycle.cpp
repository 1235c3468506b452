// Construction, the owner thread, opening and closing the connection pair, the guards every operation
// runs first, and the process-wide registry of running scoped selection mutations.

#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "core/db_diagnostics.h"
#include "core/engine_log.h"
#include "core/sqlite_access.h"
#include "deruravad/dpui_facade_service.h"
#include "results/db_slots.h"
#include "results/facade_call.h"

namespace DP {
namespace {

// Manages the facade's pair of SQLite connections, a mutation connection and a query connection
// opened on the same file, and the guards each operation runs before its body: an owner-thread
// check, an open-state check, then a ScopedDbSlots scope around the body. A process-wide registry,
// keyed by facade address, records scoped selection mutations. While an object has an entry,
// OpenResultDb fails with Busy and CloseResultDb only marks the close as deferred.
// FinishScopedSelectionMutation performs any deferred close, removes the entry and wakes the
// destructor, which waits on that signal before closing the pair; Finish acts only after a
// matching Begin on the same object.
constexpr const char* kScopedSelectionBusy = "scoped selection mutation is in progress";

// FinishingDeferredClose covers the window in which Finish has released the mutex to close the
// connections; the destructor waits through it and CloseResultDb ignores calls made during it.
enum class ScopedSelectionState : int32_t { Running = 0, FinishingDeferredClose = 1 };

struct ScopedSelectionEntry {
    ScopedSelectionState state = ScopedSelectionState::Running;
    // Set by CloseResultDb while the entry is Running; Finish reads it to close the pair once the
    // mutation ends.
    bool closeDeferred = false;
};

struct ScopedSelectionRegistry {
    std::mutex mutex;
    std::condition_variable removed;
    // Keyed by object address, so there is at most one entry per facade; the presence of an entry
    // is what marks a mutation as in progress.
    std::unordered_map<const DpuiFacadeService*, ScopedSelectionEntry> entries;
};

ScopedSelectionRegistry& Registry() {
    // Leaking the registry keeps its mutex valid for facades destroyed during static teardown.
    static auto* registry = new ScopedSelectionRegistry();  // never destroyed
    return *registry;
}

}  // namespace

// Records the constructing thread; CheckOwnerThread rejects guarded calls from any other thread.
DpuiFacadeService::DpuiFacadeService() : ownerThreadId_(DbDiagnostics::CurrentThreadId()) {}

DpuiFacadeService::~DpuiFacadeService() {
    try {
        auto& registry = Registry();
        bool running = false;
        {
            std::unique_lock lock(registry.mutex);
            // Waits only while a deferred close is in flight, because Finish closes the pair
            // outside the lock and would otherwise race the CloseResultDbPair below; a Running
            // entry does not block.
            registry.removed.wait(lock, [&] {
                auto it = registry.entries.find(this);
                return it == registry.entries.end() ||
                       it->second.state != ScopedSelectionState::FinishingDeferredClose;
            });
            // An entry still present here can only be Running; it is logged, and destruction
            // continues.
            running = registry.entries.count(this) != 0;
        }
        if (running)
            LogError("[DpuiFacade] destruction during scoped selection mutation is unsupported");
    } catch (...) {
    }
    // Placed outside the try so the pair is closed even if waiting or logging throws.
    CloseResultDbPair();
}

bool DpuiFacadeService::CheckOwnerThread(DpuiError* error) const {
    if (DbDiagnostics::CurrentThreadId() == ownerThreadId_)
        return true;
    SetDpuiError(error, DpuiErrorCode::InvalidArgument, "DpuiFacadeService used from a different thread", "");
    return false;
}

sqlite3* DpuiFacadeService::RequireQueryDb(DpuiError* error) const {
    if (!CheckOwnerThread(error))
        return nullptr;
    if (!queryDb_.isOpen())
        SetDpuiError(error, DpuiErrorCode::DbError, "result query database is not open", "");
    return queryDb_.handle();
}

sqlite3* DpuiFacadeService::RequireMutationDb(DpuiError* error) const {
    if (!CheckOwnerThread(error))
        return nullptr;
    if (!mutationDb_.isOpen())
        SetDpuiError(error, DpuiErrorCode::DbError, "result mutation database is not open", "");
    return mutationDb_.handle();
}

// Outputs are nulled first, so a caller sees null handles on every failure path.
bool DpuiFacadeService::RequireResultDbPair(sqlite3** queryDb, sqlite3** mutationDb, DpuiError* error) const {
    if (queryDb)
        *queryDb = nullptr;
    if (mutationDb)
        *mutationDb = nullptr;
    if (!CheckOwnerThread(error))
        return false;
    if (!queryDb_.isOpen() || !mutationDb_.isOpen()) {
        SetDpuiError(error, DpuiErrorCode::DbError, "result database is not open", "");
        return false;
    }
    if (queryDb)
        *queryDb = queryDb_.handle();
    if (mutationDb)
        *mutationDb = mutationDb_.handle();
    return true;
}

bool DpuiFacadeService::WithResultDbPair(DpuiError* error, const DbBody& body) const {
    sqlite3* queryDb = nullptr;
    sqlite3* mutationDb = nullptr;
    if (!RequireResultDbPair(&queryDb, &mutationDb, error))
        return false;
    // The slots object is destroyed when body returns, so the slot scope covers exactly the body's
    // run.
    ScopedDbSlots slots(DbSlotUse::Both, queryDb, mutationDb);
    return body(queryDb, mutationDb);
}

bool DpuiFacadeService::WithQueryDb(DpuiError* error, const DbBody& body) const {
    sqlite3* queryDb = RequireQueryDb(error);
    if (!queryDb)
        return false;
    ScopedDbSlots slots(DbSlotUse::Query, queryDb, nullptr);
    return body(queryDb, nullptr);
}

bool DpuiFacadeService::WithMutationDb(DpuiError* error, const DbBody& body) const {
    sqlite3* mutationDb = RequireMutationDb(error);
    if (!mutationDb)
        return false;
    ScopedDbSlots slots(DbSlotUse::Mutation, nullptr, mutationDb);
    return body(nullptr, mutationDb);
}

bool DpuiFacadeService::WithMutationThenQueryDb(DpuiError* error, const DbBody& body) const {
    sqlite3* mutationDb = RequireMutationDb(error);
    if (!mutationDb)
        return false;
    // The owner thread was already checked by RequireMutationDb, so only the open state of the
    // query connection is tested here.
    if (!queryDb_.isOpen()) {
        SetDpuiError(error, DpuiErrorCode::DbError, "query database is not open", "");
        return false;
    }
    ScopedDbSlots slots(DbSlotUse::Both, queryDb_.handle(), mutationDb);
    return body(queryDb_.handle(), mutationDb);
}

bool DpuiFacadeService::OpenResultDbPair(const std::string& pathUtf8, DpuiError* error) const {
    // Reopening closes any current pair first; combined with the failure paths below, a failed
    // open leaves no connection open.
    CloseResultDbPair();
    // The mutation connection opens before the query connection, the order the WAL error detail
    // refers to.
    if (!mutationDb_.OpenDatabase(pathUtf8, DpuiDbOpenRole::Mutation, error) ||
        !queryDb_.OpenDatabase(pathUtf8, DpuiDbOpenRole::Query, error)) {
        CloseResultDbPair();
        return false;
    }
    bool wal = false;
    // The query connection's journal mode is read, and the pair is kept only if it reports "wal";
    // a failed prepare or a missing row also counts as not WAL.
    if (auto stmt = PrepareStatement(queryDb_.handle(), "PRAGMA journal_mode;")) {
        if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
            wal = mode && std::string(mode) == "wal";
        }
    }
    if (!wal) {
        SetDpuiError(error, DpuiErrorCode::DbError, "result database is not in WAL mode",
                     "query connection opened after mutation connection but PRAGMA journal_mode is not wal");
        CloseResultDbPair();
        return false;
    }
    // dbPath_ is set only after both opens and the WAL check succeed; every failure path leaves it
    // cleared.
    dbPath_ = pathUtf8;
    SetDpuiError(error, DpuiErrorCode::Ok, "", "");
    return true;
}

void DpuiFacadeService::CloseResultDbPair() const {
    // Used both by explicit closes and by open's failure paths; it also clears the recorded path.
    mutationDb_.CloseDatabase();
    queryDb_.CloseDatabase();
    dbPath_.clear();
}

bool DpuiFacadeService::OpenResultDb(const char* pathUtf8, DpuiError* error) const {
    return GuardedFacadeCall("OpenResultDb", error, [&] {
        {
            auto& registry = Registry();
            std::unique_lock lock(registry.mutex);
            // Any entry for this object rejects the open, before the owner-thread and path checks
            // run.
            if (registry.entries.count(this) != 0) {
                // The lock is released before logging so the registry mutex is not held during log
                // output.
                lock.unlock();
                LogWarn("[DpuiFacade] reject result database open during scoped selection mutation");
                SetDpuiError(error, DpuiErrorCode::Busy, kScopedSelectionBusy, "");
                return false;
            }
        }
        if (!CheckOwnerThread(error))
            return false;
        if (!pathUtf8 || *pathUtf8 == '\0') {
            SetDpuiError(error, DpuiErrorCode::InvalidArgument, "database path is empty", "");
            return false;
        }
        return OpenResultDbPair(pathUtf8, error);
    });
}

void DpuiFacadeService::CloseResultDb() const {
    GuardedFacadeCall("CloseResultDb", nullptr, [&] {
        auto& registry = Registry();
        std::unique_lock lock(registry.mutex);
        auto it = registry.entries.find(this);
        if (it != registry.entries.end()) {
            // While Running, the close is recorded for Finish to perform; while
            // FinishingDeferredClose, the close already underway covers it. Either way the call
            // returns true without closing anything.
            if (it->second.state == ScopedSelectionState::Running) {
                it->second.closeDeferred = true;
                lock.unlock();
                LogInfo("[DpuiFacade] defer result database close until scoped selection mutation completes");
            } else {
                lock.unlock();
                LogInfo("[DpuiFacade] ignore result database close while deferred close is finishing");
            }
            return true;
        }
        lock.unlock();
        CloseResultDbPair();
        return true;
    });
}

bool DpuiFacadeService::BeginScopedSelectionMutation(DpuiError* error) const {
    auto& registry = Registry();
    std::unique_lock lock(registry.mutex);
    // One entry per facade: a second Begin on the same object fails with Busy until Finish removes
    // the first entry.
    if (registry.entries.count(this) != 0) {
        lock.unlock();
        LogWarn("[DpuiFacade] reject nested scoped selection mutation");
        SetDpuiError(error, DpuiErrorCode::Busy, kScopedSelectionBusy, "");
        return false;
    }
    registry.entries.emplace(this, ScopedSelectionEntry{});
    return true;
}

void DpuiFacadeService::FinishScopedSelectionMutation() const {
    auto& registry = Registry();
    std::unique_lock lock(registry.mutex);
    auto it = registry.entries.find(this);
    // Finish without a matching Begin does nothing.
    if (it == registry.entries.end())
        return;
    if (it->second.closeDeferred) {
        // Published under the lock, this state makes the destructor wait and CloseResultDb ignore
        // closes while the mutex is released for the close.
        it->second.state = ScopedSelectionState::FinishingDeferredClose;
        lock.unlock();
        CloseResultDbPair();
        lock.lock();
        // The entry is looked up again because the map may change while unlocked; if it is gone or
        // its state has changed, the erase is skipped.
        it = registry.entries.find(this);
        if (it == registry.entries.end() || it->second.state != ScopedSelectionState::FinishingDeferredClose)
            return;
    }
    registry.entries.erase(it);
    lock.unlock();
    // Notified after unlocking; the destructor's predicate rechecks the map itself.
    registry.removed.notify_all();
}

}  // namespace DP
