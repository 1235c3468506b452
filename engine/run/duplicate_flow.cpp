/*
 * Runs the exact-duplicate pipeline as stages over one shared DuplicateRun: hash the same-size
 * candidates, build exact groups from the lists whose bytes matched, then group folders. While
 * bytes are being compared, FileRowsWriter writes the files rows of the hashed groups on a thread
 * of its own. It hands its open transaction to the output, and RunDuplicateFlow drops it again
 * whenever the run stops or is cancelled. A run stopped while hashing still hands over partial
 * groups, confirmed on disk and bounded. The folder-only flow skips file hashing and only hashes
 * folders.
 */
#include "run/duplicate_flow.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "core/database_manager.h"
#include "core/run_status.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "scan/file_hasher.h"
#include "scan/result_group_assembly.h"
#include "similar/similar_groups.h"

namespace DP {
namespace {

// Summary label used both for finished runs and for runs stopped during hashing.
constexpr const char* kHashSummaryText = "Exact duplicate groups found";
constexpr const char* kStoppingHashText = "Stopping duplicate hash...";

}  // namespace

DPFileRecord MakeFileRecord(const ScannedFile& file) {
    DPFileRecord record;
    record.path = file.path;
    record.size = file.size;
    record.mtime = file.mtime;
    // Every record starts with a score of 1.0.
    record.score = 1.0f;
    return record;
}

std::vector<FileEntry> BuildFileEntries(const std::vector<ScannedFile>& files) {
    std::vector<FileEntry> entries;
    entries.reserve(files.size());
    for (const ScannedFile& file : files) {
        FileEntry entry;
        entry.path = std::filesystem::path(file.path);
        entry.size = file.size;
        entry.mtime = static_cast<std::uint64_t>(file.mtime);
        entry.hashText = file.hash;
        // The content key comes from ExactContentKeyText, alongside the raw hash text.
        entry.contentKey = ExactContentKeyText(file);
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// Writes the `files` rows of the files that share a hash on a thread of its own while those files are
// compared byte for byte, in a transaction the save takes over. The thread only reads the files' paths,
// sizes and times, which nothing changes until it is joined.
class FileRowsWriter {
public:
    FileRowsWriter(const RunTaskContext& ctx, ProgressBridge& bridge) {
        // Only the cancel check is set, so Write stops when the run is cancelled. bridge is
        // captured by reference and must outlive the writer.
        cancelOnly_.isCancelled = [&bridge] { return FlowCancelled(bridge); };
        // Without a connection or a positive session id, db_ stays null and Start does nothing,
        // which leaves the rows to the save.
        if (ctx.database && ctx.database->connectionHandle() && ctx.sessionId > 0)
            db_ = ctx.database->connectionHandle();
    }
    ~FileRowsWriter() { Finish(); }
    FileRowsWriter(const FileRowsWriter&) = delete;
    FileRowsWriter& operator=(const FileRowsWriter&) = delete;

    void Start(const std::vector<ScannedFile>& files, const std::vector<std::vector<std::size_t>>& lists) {
        // Does nothing without a database or while an earlier writer thread is still unjoined.
        if (!db_ || thread_.joinable())
            return;
        std::vector<std::size_t> members;
        // Only lists of two or more files give rows. For example, lists {3}, {5,1} and {2,7,4}
        // give members 5,1,2,7,4.
        for (const std::vector<std::size_t>& list : lists)
            if (list.size() >= 2)
                members.insert(members.end(), list.begin(), list.end());
        // The rows are taken from this thread's heap: once freed, their memory serves the grouping that
        // follows here instead of staying with the writer's.
        std::vector<LocalPathRow> rows;
        rows.reserve(members.size());
        // Created before the thread starts, so that the transaction outlives the thread and Finish
        // can hand it over.
        rows_ = std::make_unique<FileRowsAhead>(db_);
        try {
            thread_ =
                std::thread([this, &files, members = std::move(members), rows = std::move(rows)]() mutable {
                    // In list order, which is path order for a walk's list.
                    std::sort(members.begin(), members.end());
                    for (const std::size_t index : members) {
                        const ScannedFile& file = files[index];
                        rows.push_back({file.path, static_cast<std::int64_t>(file.size), file.mtime, {0, 0}});
                    }
                    // Releases the index memory before the possibly long write.
                    std::vector<std::size_t>().swap(members);
                    // written_ is set on the writer thread and read only after Finish joins it.
                    written_ = rows_->Write(std::move(rows), &cancelOnly_);
                });
        } catch (const std::system_error&) {
            // Without a thread the save writes the rows itself.
            rows_.reset();
        }
    }

    // Waits for the writer; the open transaction with the rows when they were written.
    std::unique_ptr<FileRowsAhead> Finish() {
        if (thread_.joinable())
            thread_.join();
        // A write that failed or was cancelled hands over nothing.
        if (!written_)
            rows_.reset();
        // Reset so that a later Finish, such as the destructor's, does not report a stale success.
        written_ = false;
        return std::move(rows_);
    }

private:
    sqlite3* db_ = nullptr;
    ScansProgress cancelOnly_;
    std::unique_ptr<FileRowsAhead> rows_;
    std::thread thread_;
    bool written_ = false;
};

// The state of one duplicate run, handed from stage to stage.
struct DuplicateRun {
    RunTaskContext& ctx;
    ProgressBridge* bridge;
    RunFlowOutput& output;
    CommonUnit::StorageProfile profile;
    FileRowsWriter& fileRows;
    // Moved into the exact-group stage, which leaves it empty afterwards.
    std::vector<std::vector<std::size_t>> sharedHashLists;  // the byte check's lists, for the groups
    std::int64_t hashMs = 0;
    std::vector<SimilarImageGroup> groups;
    std::vector<FolderDuplicateGroupInfo> folderGroups;
    std::int64_t folderMs = 0;
};

// Hands over the file groups of a run stopped while hashing, with their summary.
std::int32_t StopHashing(DuplicateRun& run, std::vector<SimilarImageGroup> groups) {
    // Stops the flow with the groups marked Complete, then sends the summary of the groups that
    // StopFlow placed in the output.
    const std::int32_t status = StopFlow(run.ctx, *run.bridge, run.output, std::move(groups),
                                         kStoppingHashText, StoppedGroups::Complete);
    SendHashSummary(*run.bridge, run.output.groups, kHashSummaryText);
    return status;
}

std::int32_t HashDuplicateCandidates(DuplicateRun& run) {
    RunTaskContext& ctx = run.ctx;
    run.bridge->BeginPhase(RunPhase::Hash, "Stage start: duplicate hashing");
    const auto start = std::chrono::steady_clock::now();
    {
        FileHashState state;
        const std::vector<std::size_t> candidates = SelectHashCandidates(ctx.files, run.bridge);
        // Called by the hasher with its lists, so the rows are written while those files are
        // compared byte for byte.
        const auto writeRowsAhead = [&run](const std::vector<std::vector<std::size_t>>& lists) {
            run.fileRows.Start(run.ctx.files, lists);
        };
        // If the hash threads cannot be started, the run ends with ThreadsFailed and its text.
        if (!HashCandidateFiles(state, ctx.performance.hash_threads, run.profile, run.bridge, ctx.files,
                                candidates, writeRowsAhead, &run.sharedHashLists, &ctx.unreadableFiles)) {
            SetRunResultStatus(ctx.result, RunStatus::ThreadsFailed, kHashThreadsFailedText);
            return RunStatus::ThreadsFailed;
        }
    }
    // The hash time is recorded even for a cancelled run.
    run.hashMs = RecordStageTime(ctx, RunPhase::Hash, start);
    if (FlowCancelled(*run.bridge))
        return StopHashing(
            run, BuildPartialExactGroups(ctx.files, ConfirmPartialGroupsOnDisk(ctx.files, run.profile)));
    return RunStatus::Ok;
}

std::int32_t GroupExactDuplicates(DuplicateRun& run) {
    const auto start = std::chrono::steady_clock::now();
    run.groups =
        BuildExactDuplicateGroups(run.ctx.files, std::move(run.sharedHashLists), ProbeImageSizeWithDecoder);
    // Joins the writer only after grouping, so writing and grouping overlap. The open transaction
    // moves into the output.
    run.output.fileRowsAhead = run.fileRows.Finish();
    RecordStageTime(run.ctx, RunPhase::Group, start);
    // If cancelled after grouping, the full exact groups are handed over as a stopped result.
    if (FlowCancelled(*run.bridge))
        return StopHashing(run, std::move(run.groups));
    SendHashSummary(*run.bridge, run.groups, kHashSummaryText);
    return RunStatus::Ok;
}

std::int32_t GroupFoldersOfDuplicateRun(DuplicateRun& run) {
    FolderHashOutcome folders;
    const std::int32_t status =
        GroupRunFolders(run.ctx, *run.bridge, run.output, run.groups, folders, FolderTiming::Untimed);
    run.folderGroups = std::move(folders.groups);
    run.folderMs = folders.ms;
    return status;
}

void FinishDuplicateOutput(DuplicateRun& run) {
    const RunTaskContext& ctx = run.ctx;
    RunFlowOutput* output = &run.output;
    // Counted before the groups are moved into the output below.
    const std::uint64_t groupedFiles = CountGroupedFiles(run.groups);
    const std::uint64_t fileGroupCount = run.groups.size();
    const std::uint64_t folderGroupCount = run.folderGroups.size();
    SendResultSummary(*run.bridge, "Duplicate grouping complete", run.groups, folderGroupCount);

    output->groups = std::move(run.groups);
    output->completeForPartial = true;
    output->folderGroups = std::move(run.folderGroups);
    output->report.scannedFiles = ctx.scannedFileCount;
    output->report.scanMs = ctx.scanMs;
    // Hash time plus folder time; the exact-group stage's time is only recorded by
    // RecordStageTime.
    output->report.groupingMs = run.hashMs + run.folderMs;
    output->report.totalMs = ElapsedMilliseconds(ctx.startTime);
    output->report.processedFiles = groupedFiles;
    output->report.failedFiles = 0;
    // For example, 12 file groups and 3 folder groups give 15.
    output->resultGroupCount = fileGroupCount + folderGroupCount;
}

}  // namespace

std::int32_t RunDuplicateFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output) {
    if (!context || !bridge || !output)
        return RunStatus::InvalidCall;
    using Stage = std::int32_t (*)(DuplicateRun&);
    // The order matters: grouping consumes the hash stage's lists, and folder grouping reads the
    // exact groups.
    constexpr Stage kStages[] = {
        &HashDuplicateCandidates,     // same-size files hashed and compared
        &GroupExactDuplicates,        // exact groups of the hashed files
        &GroupFoldersOfDuplicateRun,  // duplicate folders when asked for
    };
    // Declared before run, which holds a reference to it. Its destructor joins any writer still
    // running on every return path.
    FileRowsWriter fileRows(*context, *bridge);
    DuplicateRun run{*context, bridge, *output,
                     static_cast<CommonUnit::StorageProfile>(context->performance.storage_profile), fileRows};
    // Rows written ahead go with a finished run only.
    const auto stop = [output](std::int32_t status) {
        output->fileRowsAhead.reset();
        return status;
    };
    // Any status other than Ok from the stages is returned after the rows written ahead are
    // dropped.
    if (const std::int32_t status = RunFlowStages(run, kStages); status != RunStatus::Ok)
        return stop(status);
    FinishDuplicateOutput(run);
    // A cancel after the output is filled still returns CancelFlow's status, with the groups left
    // in the output.
    if (FlowCancelled(*bridge))
        return stop(CancelFlow(*context));
    return RunStatus::Ok;
}

std::int32_t RunFolderOnlyFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output) {
    if (!context || !bridge || !output)
        return RunStatus::InvalidCall;
    RunTaskContext& ctx = *context;
    FolderHashOutcome folders = HashRunFolders(ctx, *bridge, "Stage start: folder-only duplicate grouping");
    const std::int64_t folderMs = folders.ms;
    RecordStageMs(ctx, RunPhase::FolderHash, folderMs);

    // A cancelled folder-only run hands over no groups at all.
    if (FlowCancelled(*bridge)) {
        output->groups.clear();
        output->folderGroups.clear();
        output->resultGroupCount = 0;
        return CancelFlow(ctx);
    }
    output->groups.clear();
    output->folderGroups = std::move(folders.groups);
    const std::uint64_t folderGroupCount = output->folderGroups.size();
    output->resultGroupCount = folderGroupCount;
    output->completeForPartial = true;
    // There are no file groups, so the report's group list is cleared too.
    output->report.groups.clear();
    output->report.scannedFiles = ctx.scannedFileCount;
    output->report.scanMs = ctx.scanMs;
    output->report.processedFiles = 0;
    output->report.failedFiles = 0;
    output->report.groupingMs = folderMs;
    output->report.totalMs = ElapsedMilliseconds(ctx.startTime);
    SendFolderSummary(*bridge, folderGroupCount);
    SendResultSummary(*bridge, "Folder-only grouping complete", {}, folderGroupCount);
    return RunStatus::Ok;
}

}  // namespace DP
