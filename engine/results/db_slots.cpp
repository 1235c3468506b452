/*
 * Gives each thread one query and one mutation connection slot, both thread_local. ScopedDbSlots
 * saves both current values, installs new handles only in the slots its use names, and restores
 * only those slots when it is destroyed.
 */
#include "results/db_slots.h"

namespace DP {
namespace {

thread_local sqlite3* t_queryDb = nullptr;
thread_local sqlite3* t_mutationDb = nullptr;

// Both counts as a query use and as a mutation use, so a Both scope fills and restores the two
// slots.
bool UsesQuery(DbSlotUse use) {
    return use != DbSlotUse::Mutation;
}

bool UsesMutation(DbSlotUse use) {
    return use != DbSlotUse::Query;
}

}  // namespace

sqlite3* CurrentQueryDb() {
    return t_queryDb;
}

sqlite3* CurrentMutationDb() {
    return t_mutationDb;
}

ScopedDbSlots::ScopedDbSlots(DbSlotUse use, sqlite3* queryDb, sqlite3* mutationDb)
    : use_(use), savedQuery_(t_queryDb), savedMutation_(t_mutationDb) {
    if (UsesQuery(use_))
        t_queryDb = queryDb;
    if (UsesMutation(use_))
        t_mutationDb = mutationDb;
}

ScopedDbSlots::~ScopedDbSlots() {
    if (UsesQuery(use_))
        t_queryDb = savedQuery_;
    if (UsesMutation(use_))
        t_mutationDb = savedMutation_;
}

}  // namespace DP
