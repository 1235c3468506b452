// Exact copies in a similar run: same-size files are hashed, identical contents fold into one canonical
// image, and the exact groups of all files are kept for a run that stops before similarity grouping.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/run_status.h"
#include "run/duplicate_flow.h"
#include "run/progress_bridge.h"
#include "run/run_logs.h"
#include "run/similar_flow_stages.h"
#include "scan/file_hasher.h"
#include "similar/image_decoder.h"
#include "similar/similar_groups.h"

namespace DP {
namespace {

using Clock = std::chrono::steady_clock;

// Sends the exact groups to the bridge under one fixed message, both when a stage stops and when
// the split succeeds.
void NotifyHashSummary(const SimilarRun& run, const std::vector<SimilarImageGroup>& groups) {
    SendHashSummary(*run.bridge, groups, "Exact duplicates found after hash");
}

// The performance config holds the profile as an integer, and it is cast to the enum the hasher
// takes.
CommonUnit::StorageProfile StorageProfileOf(const RunTaskContext& ctx) {
    return static_cast<CommonUnit::StorageProfile>(ctx.performance.storage_profile);
}

}  // namespace

bool IsDecodableEntry(const FileEntry& entry) {
    return IsDecodableImagePath(entry.path);
}

// Keeps the input order. SelectNonDecodableEntries uses the same test negated, so each entry lands
// in exactly one of the two lists.
std::vector<FileEntry> SelectDecodableEntries(const std::vector<FileEntry>& entries) {
    std::vector<FileEntry> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out), IsDecodableEntry);
    return out;
}

std::vector<FileEntry> SelectNonDecodableEntries(const std::vector<FileEntry>& entries) {
    std::vector<FileEntry> out;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(out),
                 [](const FileEntry& e) { return !IsDecodableEntry(e); });
    return out;
}

bool IsHeifEntry(const FileEntry& entry) {
    // The extension is compared lowercased, so IMG.HEIC counts as well as img.heic.
    const std::string ext = CommonUnit::LowerExtensionWithoutDot(entry.path);
    return ext == "heic" || ext == "heif";
}

std::uint64_t CountHeifEntries(const std::vector<FileEntry>& entries) {
    return static_cast<std::uint64_t>(std::count_if(entries.begin(), entries.end(), IsHeifEntry));
}

// Keeps the files of one folder together. /a/c.jpg sorts before /a/b/x.jpg because folder /a is
// less than /a/b, although comparing the whole paths alone would order them the other way.
bool FolderThenPathLess(const FileEntry& a, const FileEntry& b) {
    const std::filesystem::path folderA = a.path.parent_path();
    const std::filesystem::path folderB = b.path.parent_path();
    if (folderA.native() != folderB.native())
        return folderA.native() < folderB.native();
    return a.path.native() < b.path.native();
}

// Hashes only the files SelectHashCandidates returns, writing the hashes into ctx.files and the
// files it cannot read into ctx.unreadableFiles. A false return from the hasher fails the run with
// the thread-start text.
std::int32_t HashImagesExactly(SimilarRun& run) {
    RunTaskContext& ctx = run.ctx;
    run.bridge->BeginPhase(RunPhase::Hash, "Stage start: exact hashing for similar mode");
    ReportProgressMessage(run.bridge, "Preparing hash data...");
    const auto start = Clock::now();
    {
        FileHashState state;
        const std::vector<std::size_t> candidates = SelectHashCandidates(ctx.files, run.bridge);
        if (!HashCandidateFiles(state, ctx.performance.hash_threads, StorageProfileOf(ctx), run.bridge,
                                ctx.files, candidates, {}, nullptr, &ctx.unreadableFiles)) {
            SetRunResultStatus(ctx.result, RunStatus::Failed, kHashThreadsFailedText);
            return RunStatus::Failed;
        }
        // hashedImages counts candidates by their image flag type, not by the decodable-path test
        // that SplitExactCopies uses.
        for (std::size_t index : candidates)
            if (ctx.files[index].flagtype == kFlagTypeImage)
                ++run.hashedImages;
    }
    // The hash time is recorded before the cancel check, so a stopped run keeps it too.
    run.hashMs = RecordStageTime(ctx, RunPhase::Hash, start);
    if (FlowCancelled(*run.bridge)) {
        // On a stop only the hashes done so far exist. The partial groups, confirmed against the
        // disk, become the run's output.
        std::vector<SimilarImageGroup> partial =
            BuildPartialExactGroups(ctx.files, ConfirmPartialGroupsOnDisk(ctx.files, StorageProfileOf(ctx)));
        NotifyHashSummary(run, partial);
        return StopSimilarRun(run, std::move(partial), "Stopping exact hash...");
    }
    return RunStatus::Ok;
}

// Builds three things: the image buckets, whose canonical list holds one entry per content; the
// exact groups of all files, kept for any later stop; and the exact groups of non-images, which
// MergeExactCopies starts from.
std::int32_t SplitExactCopies(SimilarRun& run) {
    const RunTaskContext& ctx = run.ctx;
    const std::int32_t tick = ctx.scanTick;
    const std::vector<FileEntry> allEntries = BuildFileEntries(ctx.files);
    const std::vector<FileEntry> imageEntries = SelectDecodableEntries(allEntries);
    const std::vector<FileEntry> otherEntries = SelectNonDecodableEntries(allEntries);
    const ExactHashBuckets allBuckets = BuildExactHashBuckets(allEntries);
    const ExactHashBuckets otherBuckets = BuildExactHashBuckets(otherEntries);
    run.imageBuckets = BuildExactHashBuckets(imageEntries);
    run.exactGroupsOfAll = BuildExactDuplicateGroups(allBuckets, ProbeImageSizeWithDecoder);
    if (FlowCancelled(*run.bridge)) {
        NotifyHashSummary(run, run.exactGroupsOfAll);
        return StopSimilarRun(run, std::move(run.exactGroupsOfAll), "Stopping exact hash...");
    }

    const std::vector<FileEntry>& canonicalImages = run.imageBuckets.canonical;
    const std::uint64_t imageCount = imageEntries.size();
    const std::uint64_t canonicalCount = canonicalImages.size();
    run.imageCount = imageCount;
    run.canonicalCount = canonicalCount;
    LogLine(spdlog::level::info, "[Perf][similar_hash] scan_tick={} ms={} hash_threads={} storage={}", tick,
            run.hashMs, ctx.performance.hash_threads, StorageProfileDisplayName(ctx.grouping.storageKind));
    LogLine(spdlog::level::info,
            "[Perf][exact_hash_dedupe] scan_tick={} total={} canonical={} duplicate_members={}", tick,
            imageCount, canonicalCount, run.imageBuckets.duplicate_count);
    LogLine(spdlog::level::info,
            "[Perf][similar_hash_strategy] scan_tick={} strategy=same_size_buckets_only images={} "
            "hashed_images={} "
            "skipped_unique_size_images={}",
            tick, imageCount, run.hashedImages,
            run.hashedImages > imageCount ? 0 : imageCount - run.hashedImages);
    LogLine(spdlog::level::info,
            "[Perf][candidate_split] scan_tick={} all={} images={} non_images={} exact_dup_all={} "
            "exact_dup_images={} exact_dup_non_images={}",
            tick, allEntries.size(), imageCount, otherEntries.size(), allBuckets.duplicate_count,
            run.imageBuckets.duplicate_count, otherBuckets.duplicate_count);
    LogLine(spdlog::level::info,
            "[HEIF][candidates] scan_tick={} total={} heif_total={} canonical={} heif_canonical={}", tick,
            imageCount, CountHeifEntries(imageEntries), canonicalCount, CountHeifEntries(canonicalImages));
    SimilarCheckpoint(run, "after_heif_candidates", 0, 0);

    // The summary of all exact groups is sent once, after the cancel check has passed.
    NotifyHashSummary(run, run.exactGroupsOfAll);
    // Image exact groups are not built here. MergeExactCopies builds only those whose content
    // falls in no similar group.
    run.otherExactGroups = BuildExactDuplicateGroups(otherBuckets, ProbeImageSizeWithDecoder);
    return RunStatus::Ok;
}

}  // namespace DP
