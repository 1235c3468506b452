#include "run/duplicate_flow.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_map>

#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "scan/file_hasher.h"
#include "scan/folder_hasher.h"
#include "scan/result_group_assembly.h"
#include "similar/similar_groups.h"

namespace DP {
namespace {

constexpr const char* kCanceledText = "canceled";
constexpr std::int32_t kSummaryPercent = 100;
constexpr double kSummaryExactPercent = 100.0;

bool IsRunCancelRequested(const RunTaskContext& context, const ProgressBridge& bridge) {
    if (context.context && context.context->cancel.load(std::memory_order_relaxed) != 0)
        return true;
    return bridge.cancelled.load(std::memory_order_relaxed);
}

void SendSummary(const RunTaskContext& context, const char* phase, const std::string& message,
                 std::uint64_t c0, std::uint64_t c1, std::uint64_t c2, std::uint64_t c3, std::uint64_t c4,
                 std::uint64_t c5, std::uint64_t c6) {
    NotifyRunObserver(&context.observer, phase, 0, 0, kSummaryPercent, message, c0, c1, c2, c3, c4, c5, c6,
                      kSummaryExactPercent);
}

void SendHashSummary(const RunTaskContext& context, const std::vector<SimilarImageGroup>& groups) {
    const std::uint64_t files = CountGroupedFiles(groups);
    const std::uint64_t bytes = SumGroupedFileBytes(groups);
    SendSummary(context, "hash_summary", "Exact duplicate groups found", groups.size(), bytes, files, bytes,
                0, 0, 0);
}

// Hands over the file groups of a stopped run.
std::int32_t StopWithGroups(RunTaskContext& context, ProgressBridge& bridge, RunFlowOutput& output,
                            std::vector<SimilarImageGroup> groups, const char* stoppingText) {
    ProgressBridgeReportMessage(&bridge, stoppingText);
    SetRunResultStatus(context.result, kFlowStatusCanceled, kCanceledText);
    SendHashSummary(context, groups);
    output.groups = std::move(groups);
    output.completeForPartial = true;
    return kFlowStatusCanceled;
}

}  // namespace

DPFileRecord MakeFileRecord(const ScannedFile& file) {
    DPFileRecord record;
    record.path = std::filesystem::path(file.path);
    record.size = file.size;
    record.mtime = file.mtime;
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
        entry.contentKey = ExactContentKeyText(file);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::uint64_t CountGroupedFiles(const std::vector<SimilarImageGroup>& groups) {
    std::uint64_t count = 0;
    for (const SimilarImageGroup& group : groups)
        count += group.files.size();
    return count;
}

std::uint64_t SumGroupedFileBytes(const std::vector<SimilarImageGroup>& groups) {
    std::uint64_t bytes = 0;
    for (const SimilarImageGroup& group : groups)
        for (const DPFileRecord& file : group.files)
            bytes += file.size;
    return bytes;
}

PartialGroupCheck ConfirmPartialGroupsOnDisk(const std::vector<ScannedFile>& files,
                                             CommonUnit::StorageProfile profile) {
    auto budget = std::make_shared<std::uint64_t>(kPartialConfirmBytes);
    return [&files, profile, budget](const std::vector<std::size_t>& members) {
        return MembersMatchingFirst(files, members, profile, *budget);
    };
}

std::vector<SimilarImageGroup> BuildPartialExactGroups(const std::vector<ScannedFile>& files,
                                                       const PartialGroupCheck& check) {
    // Would-be groups by size, hash text, kind and extension (a stop may have come before the
    // byte comparison of the hashing), as lists of file indices.
    struct Pending {
        std::size_t firstIndex = 0;
        std::int64_t group = -1;  // position in groups, -1 while only one file was met
    };
    std::vector<std::vector<std::size_t>> groups;
    groups.reserve(kPartialMaxGroups);
    std::unordered_map<ExactContentKey, Pending, ExactContentKeyHash> byContent;
    std::vector<std::string> keys(std::min<std::size_t>(files.size(), kPartialMaxVisitedFiles));
    std::uint64_t visited = 0;
    std::uint64_t grouped = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ++visited;
        if (visited > kPartialMaxVisitedFiles || grouped >= kPartialMaxFiles)
            break;
        const ScannedFile& file = files[i];
        if (file.hash.empty())
            continue;
        keys[i] = HashCandidateKey(file);
        auto [it, inserted] =
            byContent.try_emplace(ExactContentKey{file.size, file.hash, keys[i]}, Pending{i, -1});
        if (inserted)
            continue;
        Pending& pending = it->second;
        if (pending.group >= 0) {
            groups[static_cast<std::size_t>(pending.group)].push_back(i);
            ++grouped;
            continue;
        }
        if (groups.size() >= kPartialMaxGroups || grouped + 2 > kPartialMaxFiles)
            break;
        pending.group = static_cast<std::int64_t>(groups.size());
        groups.push_back({pending.firstIndex, i});
        grouped += 2;
    }
    // Groups in the order of their first file in the list.
    std::sort(
        groups.begin(), groups.end(),
        [](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) { return a[0] < b[0]; });
    std::vector<SimilarImageGroup> confirmed;
    confirmed.reserve(groups.size());
    for (const std::vector<std::size_t>& members : groups) {
        const std::vector<std::size_t> same = check ? check(members) : std::vector<std::size_t>{};
        if (same.size() < 2)
            continue;
        SimilarImageGroup group;
        group.score = 1.0f;
        for (std::size_t index : same)
            group.files.push_back(MakeFileRecord(files[index]));
        confirmed.push_back(std::move(group));
    }
    return confirmed;
}

void CapGroupsForPartialResult(std::vector<SimilarImageGroup>* groups) {
    if (!groups || groups->empty())
        return;
    std::vector<SimilarImageGroup> kept;
    std::uint64_t files = 0;
    for (SimilarImageGroup& group : *groups) {
        if (kept.size() >= kPartialMaxGroups || files >= kPartialMaxFiles)
            break;
        if (group.files.size() < 2)
            continue;
        const std::uint64_t left = kPartialMaxFiles - files;
        if (group.files.size() > left) {
            if (left < 2)
                break;
            group.files.resize(static_cast<std::size_t>(left));
        }
        files += group.files.size();
        kept.push_back(std::move(group));
    }
    *groups = std::move(kept);
}

std::int32_t RunDuplicateFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output) {
    if (!context || !bridge || !output)
        return kFlowStatusInvalidCall;
    RunTaskContext& ctx = *context;
    ProgressBridgeBeginStage(bridge, RunPhase::Hash, "Stage start: duplicate hashing");
    auto start = std::chrono::steady_clock::now();

    const auto profile = static_cast<CommonUnit::StorageProfile>(ctx.performance.storage_profile);
    {
        FileHashState state;
        const std::vector<std::size_t> candidates = SelectHashCandidates(ctx.files, bridge);
        if (!HashCandidateFiles(state, ctx.performance.hash_threads, profile, bridge, ctx.files,
                                candidates)) {
            SetRunResultStatus(ctx.result, kFlowStatusThreadsFailed, kHashThreadsFailedText);
            return kFlowStatusThreadsFailed;
        }
    }
    const std::int64_t hashMs = ElapsedMilliseconds(start);
    ctx.stageTimings.push_back({"hash", hashMs});

    if (IsRunCancelRequested(ctx, *bridge))
        return StopWithGroups(
            ctx, *bridge, *output,
            BuildPartialExactGroups(ctx.files, ConfirmPartialGroupsOnDisk(ctx.files, profile)),
            "Stopping duplicate hash...");

    start = std::chrono::steady_clock::now();
    std::vector<SimilarImageGroup> groups = BuildExactDuplicateGroups(ctx.files, ProbeImageSizeWithDecoder);
    ctx.stageTimings.push_back({"group", ElapsedMilliseconds(start)});
    if (IsRunCancelRequested(ctx, *bridge))
        return StopWithGroups(ctx, *bridge, *output, std::move(groups), "Stopping duplicate hash...");
    SendHashSummary(ctx, groups);

    std::vector<FolderDuplicateGroupInfo> folderGroups;
    std::int64_t folderMs = 0;
    if (ctx.performance.fileFilter.folder_duplicate) {
        ProgressBridgeBeginStage(bridge, RunPhase::FolderHash, "Stage start: duplicate folder grouping");
        start = std::chrono::steady_clock::now();
        DFFolderHasher hasher;
        hasher.computeFolderHashes(ctx.performance.hash_threads, profile, ctx.files, bridge,
                                   ctx.roots.Paths(), &ctx.folderNotes);
        folderMs = ElapsedMilliseconds(start);
        if (IsRunCancelRequested(ctx, *bridge)) {
            ProgressBridgeReportMessage(bridge, "Stopping folder grouping...");
            SetRunResultStatus(ctx.result, kFlowStatusCanceled, kCanceledText);
            output->groups = std::move(groups);
            output->completeForPartial = true;
            return kFlowStatusCanceled;
        }
        folderGroups = std::move(hasher.groups);
        SendSummary(ctx, "folder_summary", "Duplicate folder grouping complete", 0, 0, 0, 0, 0, 0,
                    folderGroups.size());
    }
    if (ctx.performance.fileFilter.folder_only)
        groups.clear();

    const std::uint64_t groupedFiles = CountGroupedFiles(groups);
    const std::uint64_t groupedBytes = SumGroupedFileBytes(groups);
    const std::uint64_t fileGroupCount = groups.size();
    const std::uint64_t folderGroupCount = folderGroups.size();

    output->groups = std::move(groups);
    output->completeForPartial = true;
    output->folderGroups = std::move(folderGroups);
    output->report.groups = output->groups;
    output->report.scannedFiles = ctx.scannedFileCount;
    output->report.scanMs = ctx.scanMs;
    output->report.groupingMs = hashMs + folderMs;
    output->report.totalMs = ElapsedMilliseconds(ctx.startTime);
    output->report.processedFiles = groupedFiles;
    output->report.failedFiles = 0;
    output->resultGroupCount = fileGroupCount + folderGroupCount;

    SendSummary(ctx, "result_summary", "Duplicate grouping complete", fileGroupCount + folderGroupCount,
                groupedBytes, 0, 0, groupedFiles, groupedBytes, folderGroupCount);

    if (IsRunCancelRequested(ctx, *bridge)) {
        SetRunResultStatus(ctx.result, kFlowStatusCanceled, kCanceledText);
        return kFlowStatusCanceled;
    }
    return kFlowStatusDone;
}

std::int32_t RunFolderOnlyFlow(RunTaskContext* context, ProgressBridge* bridge, RunFlowOutput* output) {
    if (!context || !bridge || !output)
        return kFlowStatusInvalidCall;
    RunTaskContext& ctx = *context;
    ProgressBridgeBeginStage(bridge, RunPhase::FolderHash, "Stage start: folder-only duplicate grouping");
    const auto start = std::chrono::steady_clock::now();
    DFFolderHasher hasher;
    hasher.computeFolderHashes(ctx.performance.hash_threads,
                               static_cast<CommonUnit::StorageProfile>(ctx.performance.storage_profile),
                               ctx.files, bridge, ctx.roots.Paths(), &ctx.folderNotes);
    const std::int64_t folderMs = ElapsedMilliseconds(start);
    ctx.stageTimings.push_back({"folder_hash", folderMs});

    if (IsRunCancelRequested(ctx, *bridge)) {
        output->groups.clear();
        output->folderGroups.clear();
        output->resultGroupCount = 0;
        SetRunResultStatus(ctx.result, kFlowStatusCanceled, kCanceledText);
        return kFlowStatusCanceled;
    }
    output->groups.clear();
    output->folderGroups = std::move(hasher.groups);
    const std::uint64_t folderGroupCount = output->folderGroups.size();
    output->resultGroupCount = folderGroupCount;
    output->completeForPartial = true;
    output->report.groups.clear();
    output->report.scannedFiles = ctx.scannedFileCount;
    output->report.scanMs = ctx.scanMs;
    output->report.processedFiles = 0;
    output->report.failedFiles = 0;
    output->report.groupingMs = folderMs;
    output->report.totalMs = ElapsedMilliseconds(ctx.startTime);
    SendSummary(ctx, "folder_summary", "Duplicate folder grouping complete", 0, 0, 0, 0, 0, 0,
                folderGroupCount);
    SendSummary(ctx, "result_summary", "Folder-only grouping complete", folderGroupCount, 0, 0, 0, 0, 0,
                folderGroupCount);
    return kFlowStatusDone;
}

}  // namespace DP
