#pragma once

// The per-run context of the trash moves: the trash folders of the run's file systems, found and held at
// their first use, and a fault that tests put in place of a move.
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>

#include "deruravad/delete_file_operation.h"
#include "platform/trash.h"

namespace DP {

class DeleteTrashContext {
public:
    // Before the move of path (tests): true with the failure filled fails the move in its place.
    using Fault = std::function<bool(const std::string& path, platform::TrashFailure* failure)>;

    DeleteTrashContext() = default;
    explicit DeleteTrashContext(Fault fault) : fault_(std::move(fault)) {}

    // Moves the entry `name` of the folder open at folder into the trash of its file system
    // (platform::TrashFolders::Move).
    bool MoveToTrash(int folder, const std::string& name, const std::string& path, dev_t device,
                     platform::TrashFailure* failure) {
        if (fault_ && fault_(path, failure))
            return false;
        return folders_.Move(folder, name, path, device, failure);
    }

private:
    platform::TrashFolders folders_;
    Fault fault_;
};

}  // namespace DP
