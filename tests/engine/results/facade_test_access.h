#pragma once

// The facade's own connections, for tests that act on them directly.
#include "deruravad/dpui_facade_service.h"

namespace DP {

class DpuiFacadeServiceTestAccess {
public:
    static sqlite3* Query(const DpuiFacadeService& facade) { return facade.queryDb_.handle(); }
    static sqlite3* Mutation(const DpuiFacadeService& facade) { return facade.mutationDb_.handle(); }
    // Closes only the mutation connection.
    static void CloseMutation(const DpuiFacadeService& facade) { facade.mutationDb_.CloseDatabase(); }
};

}  // namespace DP
