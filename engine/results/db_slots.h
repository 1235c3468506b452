#pragma once

// The connections the result services of this thread read from and write to when no connection is
// passed to them. Facade operations publish their own for the length of a call.

struct sqlite3;

namespace DP {

sqlite3* CurrentQueryDb();
sqlite3* CurrentMutationDb();

enum class DbSlotUse { Query, Mutation, Both };

// Stores the handles in the slots it uses and puts the previous values back when it goes out of scope,
// also while an exception passes, so a nested facade call leaves the outer call's slots intact.
class ScopedDbSlots {
public:
    ScopedDbSlots(DbSlotUse use, sqlite3* queryDb, sqlite3* mutationDb);
    ~ScopedDbSlots();
    ScopedDbSlots(const ScopedDbSlots&) = delete;
    ScopedDbSlots& operator=(const ScopedDbSlots&) = delete;

private:
    DbSlotUse use_;
    sqlite3* savedQuery_ = nullptr;
    sqlite3* savedMutation_ = nullptr;
};

}  // namespace DP
