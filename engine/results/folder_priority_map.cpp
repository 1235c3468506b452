// The process-wide folder priority map of the exported interface.

#include <map>
#include <mutex>
#include <string>

#include "deruravad/dpui_result_records.h"

namespace DP {
namespace {

struct FolderPriorityMap {
    std::mutex mutex;
    std::map<std::string, int> priorities;
};

FolderPriorityMap& Map() {
    // A function-local static, built once on first use; its mutex guards every access to
    // priorities.
    static FolderPriorityMap map;
    return map;
}

}  // namespace

void DpuiSetFolderPriorityMap(const std::map<std::string, int>& priorities) {
    auto& map = Map();
    std::lock_guard lock(map.mutex);
    // Passing the stored map itself is a no-op rather than a self-copy.
    if (&priorities != &map.priorities)
        map.priorities = priorities;
}

void DpuiClearFolderPriorityMap() {
    auto& map = Map();
    std::lock_guard lock(map.mutex);
    map.priorities.clear();
}

}  // namespace DP
