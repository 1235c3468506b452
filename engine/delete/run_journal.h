#pragma once

// The journal side of one delete run, shared by the local and the cloud run: the operation's set-up, one
// update per finished target, the close of the items left pending and the operation's final status.
// Every journal failure is logged under the run's tag and handed to the run's failure sink.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deruravad/delete_records.h"
#include "deruravad/dpui_error.h"
#include "deruravad/dpui_result_mutation_service.h"

namespace DP {
class DeleteAuditStore;
}

namespace DP::delete_detail {

class RunJournal {
public:
    using FailureSink =
        std::function<void(std::int32_t code, const std::string& message, const std::string& detail)>;

    // tag: the log tag of the run, such as "[DeleteOrchestrator]".
    RunJournal(DeleteAuditStore& store, std::string tag, FailureSink onFailure);

    // CreateOperation, then PrepareItems with every target; false (logged and reported) when either fails.
    bool SetUp(std::int64_t sessionId, DeletePolicy policy, const char* sourceType,
               const std::vector<DpuiResultMutationService::DeleteTarget>& targets);
    bool setupFailed() const { return setupFailed_; }
    bool failed() const { return failed_; }
    std::int64_t operationId() const { return operationId_; }

    // Keeps the folder that a move operation chose; a failure is only logged.
    void RecordDesignatedFolder(const std::string& folderUtf8);

    // The journal item of target `index` (of the targets given to SetUp) becomes "deleted" or "failed"
    // with the outcome's category and message.
    void RecordDeleted(std::size_t index, const DeleteItemProgress& outcome);
    void RecordFailed(std::size_t index, const DeleteItemProgress& outcome);

    struct Counters {
        std::int64_t permissionDenied = 0;
        std::int64_t notFound = 0;
        std::int64_t rateLimited = 0;
    };
    // Closes the items still pending (as cancelled, or as failed after a database or journal failure)
    // and the operation with its status and counters. A set-up that failed touched nothing: its operation
    // closes as cancelled, category "cancelled", never as a database failure that no repair could mend.
    void Finish(bool cancelled, bool databaseFailed, const DeleteProgress& progress, const Counters& counters,
                const std::vector<DeleteItemProgress>& failures);
    // With removals, marks them in the result (`mark`, inside the transaction) and finishes the journal in
    // one commit, so that a process killed on the way leaves the operation unended with nothing marked,
    // for the repair to mark and count; without, only finishes. Returns whether the marking was committed
    // (true with nothing to mark); otherwise *markError says why, and the operation ends as a database
    // failure.
    bool MarkAndFinish(bool hasRemovals, const std::function<bool(DpuiError*)>& mark, bool cancelled,
                       const DeleteProgress& progress, const Counters& counters,
                       const std::vector<DeleteItemProgress>& failures, DpuiError* markError);

private:
    void Update(std::size_t index, const char* status, const DeleteItemProgress& outcome, const char* what);
    void Fail(const char* what, std::int32_t code, const std::string& message, const std::string& detail);

    DeleteAuditStore& store_;
    std::string tag_;
    FailureSink onFailure_;
    std::int64_t operationId_ = 0;
    std::vector<std::int64_t> auditIds_;
    bool setupFailed_ = false;
    bool failed_ = false;
};

}  // namespace DP::delete_detail
