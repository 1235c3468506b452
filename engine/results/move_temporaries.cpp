/*
 * Names the temporaries a delete operation leaves in a folder and removes those of operations that
 * have ended. An owner tag is a 16-hex-digit XXH3 hash of the database's delete-lock path, a dash
 * and the operation id. The removal predicate matches tags of this database other than the running
 * operation's.
 */
#include "results/move_temporaries.h"

#include <xxhash.h>

#include <cstdio>
#include <functional>

#include "platform/file_moves.h"
#include "results/delete_run_lock.h"

namespace DP {
namespace {

// The database as its delete lock knows it: links resolved.
std::string DatabaseKey(const std::string& dbPathUtf8) {
    const std::string lockPath = DeleteRunLock::LockPathFor(dbPathUtf8);
    // Sixteen hex digits plus the terminating zero.
    char key[17];
    std::snprintf(key, sizeof(key), "%016llx",
                  static_cast<unsigned long long>(XXH3_64bits(lockPath.data(), lockPath.size())));
    return key;
}

// The predicate of RemoveFolderCopies: an owner of the database other than the running operation.
std::function<bool(const std::string&)> EndedOwners(const std::string& dbPathUtf8,
                                                    std::int64_t runningOperationId) {
    const std::string database = DatabaseKey(dbPathUtf8) + "-";
    const std::string running = database + std::to_string(runningOperationId);
    return [database, running](const std::string& owner) {
        // Example: running operation 12 spares "<key>-12" and removes "<key>-7". A bare "<key>-"
        // is spared by the length check, and tags of another database fail the prefix test.
        return owner.size() > database.size() && owner.compare(0, database.size(), database) == 0 &&
               owner != running;
    };
}

}  // namespace

std::string MoveTemporaryOwner(const std::string& dbPathUtf8, std::int64_t operationId) {
    return DatabaseKey(dbPathUtf8) + "-" + std::to_string(operationId);
}

void RemoveEndedMoveTemporaries(const std::string& folderUtf8, const std::string& dbPathUtf8,
                                std::int64_t runningOperationId) {
    platform::RemoveFolderCopies(folderUtf8, EndedOwners(dbPathUtf8, runningOperationId));
}

void RemoveEndedMoveTemporaries(int folder, const std::string& dbPathUtf8, std::int64_t runningOperationId) {
    platform::RemoveFolderCopies(folder, EndedOwners(dbPathUtf8, runningOperationId));
}

}  // namespace DP
