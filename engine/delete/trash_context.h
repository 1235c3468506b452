#pragma once

// The per-run context of the trash moves: the function that moves one path into the trash (the freedesktop
// trash through GIO; tests put their own in its place).
#include <functional>
#include <memory>
#include <string>

#include "deruravad/delete_file_operation.h"
#include "platform/trash.h"

namespace DP {

class DeleteTrashContext {
public:
    using TrashFunction = std::function<bool(const std::string& path, platform::TrashFailure* failure)>;

    DeleteTrashContext();
    explicit DeleteTrashContext(TrashFunction trash) : trash_(std::move(trash)) {}

    bool MoveToTrash(const std::string& path, platform::TrashFailure* failure) const {
        return trash_(path, failure);
    }

private:
    TrashFunction trash_;
};

}  // namespace DP
