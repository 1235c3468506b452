#pragma once

// The hidden temporaries that a move across file systems makes in the chosen folder where its file system
// makes no unnamed files, and that a killed run leaves there. Each is named by its result database and
// delete operation, so that a holder of that database's delete lock, under which every other run of the
// database has ended, can tell them apart from those of a run still going.
#include <cstdint>
#include <string>

namespace DP {

// "<16 hex digits of the database's resolved path>-<operation id>".
std::string MoveTemporaryOwner(const std::string& dbPathUtf8, std::int64_t operationId);

// For a holder of the database's delete lock: removes from the folder the temporaries of the database's
// operations other than runningOperationId (0: the holder runs none). Those of other databases stay.
void RemoveEndedMoveTemporaries(const std::string& folderUtf8, const std::string& dbPathUtf8,
                                std::int64_t runningOperationId);
// The same in the folder open at folder (O_PATH will do).
void RemoveEndedMoveTemporaries(int folder, const std::string& dbPathUtf8, std::int64_t runningOperationId);

}  // namespace DP
