#pragma once

// For a helper process that a test kills at one exact step of a delete run: once armed, the process kills
// itself (SIGKILL) on the first write to the delete journal that follows the marking of the run's removals
// in the result (the update of the session's deleted totals) on the same connection, that is where the run
// ends its journal. Every SQLite connection the process opens after arming is watched.
#include <sqlite3.h>

#include <csignal>
#include <cstring>

namespace dptest {

namespace journal_end_kill_detail {

struct Watch {
    bool marked = false;
};

inline void OnChange(void* context, int, const char*, const char* table, sqlite3_int64) {
    auto* watch = static_cast<Watch*>(context);
    if (std::strcmp(table, "scan_sessions") == 0)
        watch->marked = true;
    else if (watch->marked && (std::strcmp(table, "delete_operations") == 0 ||
                               std::strcmp(table, "delete_operation_items") == 0))
        ::raise(SIGKILL);
}

inline int Install(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_update_hook(db, &OnChange, new Watch);  // the process ends killed: nothing to free
    return SQLITE_OK;
}

}  // namespace journal_end_kill_detail

inline void KillAtJournalEndAfterMarking() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&journal_end_kill_detail::Install));
}

}  // namespace dptest
