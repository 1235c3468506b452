/*
 * Tests the duplicate-finding run flow on real temporary trees. Each tree is scanned with the
 * local scanner, then RunDuplicateFlow or RunFolderOnlyFlow runs through a progress bridge, and
 * the resulting groups are checked against byte comparisons of the files. The checks also cover
 * the summary notifications recorded by SummaryLog, the return statuses (0 on success, 9 for null
 * arguments or hash threads that cannot start, 11 after a cancel) and the file rows written ahead
 * into an open database transaction. The partial-result helpers BuildPartialExactGroups,
 * ConfirmPartialGroupsOnDisk and CapGroupsForPartialResult are also tested on hashed records that
 * need not exist on disk. A test that replaces the observer must rebuild the bridge, because the
 * bridge is created from the observer.
 */
#include "run/duplicate_flow.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "run/progress_bridge.h"
#include "run/run_configuration.h"
#include "scan/local_file_scanner.h"
#include "scan/result_group_assembly.h"
#include "scan/worker_threads.h"
#include "tests/support/result_db_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/xxh3_collision.h"

namespace {

namespace fs = std::filesystem;

// The meaning of each of the seven counters depends on the phase. In these tests hash_summary has
// groups in c[0], bytes in c[1] and c[3], and files in c[2]; result_summary has folder groups in
// c[6].
struct Summary {
    std::string message;
    std::uint64_t c[7] = {};
};

// Collects the summary notifications that reach the caller's observer.
struct SummaryLog {
    std::mutex mutex;
    std::map<std::string, std::vector<Summary>> byPhase;

    // Only phases whose name contains "_summary" are kept. A null phase or message becomes an
    // empty string, and byPhase is only changed under the mutex.
    static void Callback(const DP::DeruravadProgressInfo* info, void* user) {
        auto* log = static_cast<SummaryLog*>(user);
        const std::string phase = info->phase ? info->phase : "";
        if (phase.find("_summary") == std::string::npos)
            return;
        Summary summary;
        summary.message = info->message ? info->message : "";
        std::copy(std::begin(info->summary), std::end(info->summary), std::begin(summary.c));
        std::lock_guard lock(log->mutex);
        log->byPhase[phase].push_back(summary);
    }
};

// A run context and bridge as the run task prepares them.
class FlowRun {
public:
    // The bridge is created last because it takes the options, the cancel context, the observer
    // and the address of scannedFileCount. Changing the observer later has no effect until the
    // bridge is rebuilt.
    FlowRun() {
        ctx.context = &cancel;
        ctx.result = &result;
        ctx.observer.callback = &SummaryLog::Callback;
        ctx.observer.user = &summaries;
        ctx.options.mode = "duplicate";
        ctx.options.console_output = false;
        ctx.performance.hash_threads = 2;
        ctx.performance.storage_profile = static_cast<std::int32_t>(DP::CommonUnit::StorageProfile::Ssd);
        ctx.startTime = std::chrono::steady_clock::now();
        bridge.reset(DP::CreateProgressBridge(ctx.options, &cancel, ctx.observer, &ctx.scannedFileCount));
    }

    // Walks the root as the run does, with the run's file filter when one is given.
    void ScanRoot(const std::string& root, const DP::FileFilterOptions* filter = nullptr) {
        // The scan fills ctx.files and folderNotes as the run would. scannedFileCount is taken
        // from the result, and scanMs is fixed at 5 so the report can be compared exactly.
        ctx.options.root = root;
        ctx.roots = DP::ParseScanRoots(root);
        if (filter)
            ctx.performance.fileFilter = *filter;
        ASSERT_TRUE(DP::RunLocalFileScan(ctx.roots, 1, DP::CommonUnit::StorageProfile::Ssd, 2, nullptr,
                                         ctx.files, {}, filter, nullptr, &ctx.folderNotes));
        ctx.scannedFileCount = ctx.files.size();
        ctx.scanMs = 5;
    }

    std::int32_t RunDuplicate() { return DP::RunDuplicateFlow(&ctx, bridge.get(), &output); }

    // Expects exactly one notification for the phase. When there is none, a static empty Summary
    // is returned so the caller can still read its fields after the failed expectation.
    const Summary& Only(const std::string& phase) {
        EXPECT_EQ(summaries.byPhase[phase].size(), 1u) << phase;
        static const Summary none;
        return summaries.byPhase[phase].empty() ? none : summaries.byPhase[phase].front();
    }

    DP::DeruravadContext cancel;
    DP::DeruravadRunResult result{};
    SummaryLog summaries;
    DP::RunTaskContext ctx;
    DP::RunFlowOutput output;
    // The deleter is DestroyProgressBridge. As the last member, the bridge is destroyed first,
    // before the cancel context and ctx whose addresses it was given.
    std::unique_ptr<DP::ProgressBridge, void (*)(DP::ProgressBridge*)> bridge{nullptr,
                                                                              &DP::DestroyProgressBridge};
};

// Group order and member order are kept, so comparisons with this output also check ordering.
std::vector<std::vector<std::string>> GroupPaths(const std::vector<SimilarImageGroup>& groups) {
    std::vector<std::vector<std::string>> out;
    for (const SimilarImageGroup& group : groups) {
        std::vector<std::string> paths;
        for (const DPFileRecord& file : group.files)
            paths.push_back(file.path);
        out.push_back(paths);
    }
    return out;
}

// Writes a tree with copies, same-size strangers and large files that agree at
// the sampled offsets.
void WriteTree(const fs::path& root) {
    // The fixed seed makes the copy counts and folder placement repeatable. Content k has size
    // sizes[k % 7] (content 8 gets 17 bytes), between 1 and 3 copies, and a data seed of 1000+k.
    std::mt19937 rng(42);
    const std::size_t sizes[] = {1, 17, 4096, 5000, 131072, 131073, 300000};
    int n = 0;
    for (int content = 0; content < 60; ++content) {
        const std::size_t size = sizes[content % std::size(sizes)];
        const std::string bytes = dptest::RandomBytes(size, 1000 + content);
        const int copies = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < copies; ++c) {
            // One extension per content: other extensions are never hash candidates of each other.
            const char* ext = (content % 2) ? ".dat" : ".bin";
            // The counter n gives every file a distinct name, so two copies placed in the same d/s
            // folder never overwrite each other.
            dptest::WriteFile(root / ("d" + std::to_string(rng() % 5)) / ("s" + std::to_string(rng() % 3)) /
                                  ("f" + std::to_string(n++) + ext),
                              bytes);
        }
    }
    // Large twins that differ only away from the start, middle and end samples.
    std::string big = dptest::RandomBytes(1 << 20, 7);
    dptest::WriteFile(root / "big" / "one.bin", big);
    // XOR with a nonzero value is sure to change that byte, so the two 1 MiB files are the same
    // size but are not copies; only a full comparison can separate them.
    big[200000] ^= 0x55;
    dptest::WriteFile(root / "big" / "two.bin", big);
}

// Builds the expected result by reading every scanned file whole and grouping by exact contents.
// Groups follow the first appearance of each content in scan order, members stay in scan order,
// and single files are dropped.
std::vector<std::vector<std::string>> ReferenceGroups(const std::vector<DP::ScannedFile>& files) {
    std::map<std::string, std::vector<std::string>> byContent;
    std::vector<std::string> order;
    for (const DP::ScannedFile& file : files) {
        const std::string bytes = dptest::ReadFile(file.path);
        auto [it, inserted] = byContent.try_emplace(bytes);
        if (inserted)
            order.push_back(bytes);
        it->second.push_back(file.path);
    }
    std::vector<std::vector<std::string>> groups;
    for (const std::string& bytes : order)
        if (byContent[bytes].size() >= 2)
            groups.push_back(byContent[bytes]);
    return groups;
}

// Groups must equal the byte-level reference exactly, including order, and each group must have
// score 1.0.
TEST(RunDuplicateFlow, GroupsMatchAByteComparisonOfTheTree) {
    dptest::TempDir dir;
    WriteTree(dir.path());
    FlowRun run;
    run.ScanRoot(dir.path().string());
    // Each of the 60 contents has at least one file, and the two big files come on top, so more
    // than 60 files are scanned.
    ASSERT_GT(run.ctx.files.size(), 60u);

    EXPECT_EQ(run.RunDuplicate(), 0);
    const auto expected = ReferenceGroups(run.ctx.files);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(GroupPaths(run.output.groups), expected);

    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const SimilarImageGroup& group : run.output.groups) {
        EXPECT_FLOAT_EQ(group.score, 1.0f);
        files += group.files.size();
        for (const DPFileRecord& file : group.files)
            bytes += file.size;
    }
    const Summary& hash = run.Only("hash_summary");
    EXPECT_EQ(hash.message, "Exact duplicate groups found");
    // hash_summary counts the groups, the bytes of all grouped files in c[1] and again in c[3],
    // and the number of grouped files.
    EXPECT_EQ(hash.c[0], expected.size());
    EXPECT_EQ(hash.c[1], bytes);
    EXPECT_EQ(hash.c[2], files);
    EXPECT_EQ(hash.c[3], bytes);
    const Summary& result = run.Only("result_summary");
    EXPECT_EQ(result.message, "Duplicate grouping complete");
    const std::uint64_t resultCounters[7] = {expected.size(), bytes, 0, 0, files, bytes, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(result.c[i], resultCounters[i]) << i;
    // No folder grouping was asked for, so no folder summary is sent.
    EXPECT_TRUE(run.summaries.byPhase["folder_summary"].empty());

    EXPECT_TRUE(run.output.completeForPartial);
    EXPECT_EQ(run.output.resultGroupCount, expected.size());
    EXPECT_EQ(run.output.report.processedFiles, files);
    EXPECT_EQ(run.output.report.scannedFiles, run.ctx.files.size());
    EXPECT_EQ(run.output.report.scanMs, 5);
    EXPECT_TRUE(run.output.report.groups.empty());  // no second copy: the page reads the flow's groups
    EXPECT_TRUE(run.output.folderGroups.empty());
    EXPECT_EQ(run.result.status, 0);
}

// With a database and a session, the rows of the grouped files are written while the files are compared
// and handed to the save in an open transaction; a stopped run keeps none of them.
TEST(RunDuplicateFlow, FileRowsOfTheGroupsAreWrittenAheadOfTheSave) {
    dptest::TempDir dir;
    WriteTree(dir.path());
    dptest::ResultDb rdb;
    // prepare runs inside a lambda so that its ASSERT_GT can return early from the lambda.
    // createResultSession must return a positive id for the session to be used.
    const auto prepare = [&](FlowRun& run) {
        run.ScanRoot(dir.path().string());
        run.ctx.database = &rdb.manager();
        run.ctx.sessionId = rdb.manager().createResultSession(1, "duplicate", dir.path().string(), "");
        ASSERT_GT(run.ctx.sessionId, 0);
    };
    {
        FlowRun run;
        prepare(run);
        EXPECT_EQ(run.RunDuplicate(), 0);
        // After a successful run, fileRowsAhead is an open transaction: autocommit is 0 and the
        // files table already holds exactly the grouped paths.
        ASSERT_NE(run.output.fileRowsAhead, nullptr);
        EXPECT_TRUE(run.output.fileRowsAhead->IsOpen());
        std::vector<std::vector<std::string>> grouped;
        // Each path becomes a one-column row and the rows are sorted, matching the shape and ORDER
        // BY of rdb.Rows.
        for (const auto& group : GroupPaths(run.output.groups))
            for (const std::string& path : group)
                grouped.push_back({path});
        std::sort(grouped.begin(), grouped.end());
        ASSERT_FALSE(grouped.empty());
        EXPECT_EQ(rdb.Rows("SELECT path FROM files ORDER BY path;"), grouped);
        EXPECT_EQ(sqlite3_get_autocommit(rdb.db()), 0);
        // Dropping the handle without a save ends the transaction and leaves the table empty.
        run.output.fileRowsAhead.reset();
        EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
        EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    }
    {
        // Stopped once every file has its first hash, before or during the byte comparison.
        FlowRun run;
        prepare(run);
        struct Canceller {
            DP::DeruravadContext* context;
        } canceller{&run.cancel};
        run.ctx.observer.user = &canceller;
        // Cancels when hash progress reports done equal to total, that is, once every file has its
        // first hash. This callback records no summaries.
        run.ctx.observer.callback = [](const DP::DeruravadProgressInfo* info, void* user) {
            if (info->phase && std::string(info->phase) == "hash" && info->total > 0 &&
                info->done == info->total)
                static_cast<Canceller*>(user)->context->cancel.store(1);
        };
        run.bridge.reset(DP::CreateProgressBridge(run.ctx.options, &run.cancel, run.ctx.observer,
                                                  &run.ctx.scannedFileCount));
        // A stopped run returns 11, hands over no rows, and leaves no transaction open.
        EXPECT_EQ(run.RunDuplicate(), 11);
        EXPECT_EQ(run.output.fileRowsAhead, nullptr);
        EXPECT_NE(sqlite3_get_autocommit(rdb.db()), 0);
        EXPECT_EQ(rdb.Int("SELECT COUNT(*) FROM files;"), 0);
    }
}

// A and B hold identical x (100 bytes) and y (200 bytes) files. The one folder group therefore
// counts 2×(100+200)=600 bytes.
TEST(RunDuplicateFlow, FolderGroupsWhenAskedAndFolderOnly) {
    dptest::TempDir dir;
    for (const char* folder : {"A", "B"}) {
        dptest::WriteFile(dir / folder / "x.bin", dptest::RandomBytes(100, 1));
        dptest::WriteFile(dir / folder / "y.bin", dptest::RandomBytes(200, 2));
    }
    for (bool folderOnly : {false, true}) {
        FlowRun run;
        run.ScanRoot(dir.path().string());
        run.ctx.performance.fileFilter.folder_duplicate = true;
        run.ctx.performance.fileFilter.folder_only = folderOnly;
        EXPECT_EQ(run.RunDuplicate(), 0);
        ASSERT_EQ(run.output.folderGroups.size(), 1u);
        EXPECT_EQ(run.output.folderGroups[0].totalBytes, 600u);
        EXPECT_EQ(run.Only("folder_summary").c[6], 1u);
        EXPECT_EQ(run.Only("folder_summary").message, "Duplicate folder grouping complete");
        // With folder_only the two file pairs are not reported. resultGroupCount is the folder
        // group plus the file groups: 1+2=3, or 1 alone.
        EXPECT_EQ(run.output.groups.size(), folderOnly ? 0u : 2u);
        EXPECT_EQ(run.output.resultGroupCount, folderOnly ? 1u : 3u);
        EXPECT_EQ(run.Only("result_summary").c[6], 1u);
    }

    FlowRun only;
    only.ScanRoot(dir.path().string());
    // RunFolderOnlyFlow finds the folder group without the fileFilter flags being set. It hashes
    // no single files, so processedFiles is 0, and its only stage timing is folder_hash.
    EXPECT_EQ(DP::RunFolderOnlyFlow(&only.ctx, only.bridge.get(), &only.output), 0);
    EXPECT_TRUE(only.output.groups.empty());
    EXPECT_EQ(only.output.folderGroups.size(), 1u);
    EXPECT_EQ(only.output.resultGroupCount, 1u);
    EXPECT_EQ(only.output.report.processedFiles, 0u);
    ASSERT_EQ(only.ctx.stageTimings.size(), 1u);
    EXPECT_EQ(only.ctx.stageTimings[0].stage, "folder_hash");
    const Summary& result = only.Only("result_summary");
    EXPECT_EQ(result.message, "Folder-only grouping complete");
    EXPECT_EQ(result.c[0], 1u);
    EXPECT_EQ(result.c[6], 1u);
}

// Without ScanRoot the file list is empty: the run succeeds, and every hash and result counter is
// 0.
TEST(RunDuplicateFlow, NoFilesAndNullPointers) {
    FlowRun run;
    EXPECT_EQ(run.RunDuplicate(), 0);
    EXPECT_TRUE(run.output.groups.empty());
    for (const char* phase : {"hash_summary", "result_summary"})
        for (std::uint64_t counter : run.Only(phase).c)
            EXPECT_EQ(counter, 0u) << phase;
    // A null context, bridge or output returns 9.
    EXPECT_EQ(DP::RunDuplicateFlow(nullptr, run.bridge.get(), &run.output), 9);
    EXPECT_EQ(DP::RunDuplicateFlow(&run.ctx, nullptr, &run.output), 9);
    EXPECT_EQ(DP::RunFolderOnlyFlow(&run.ctx, run.bridge.get(), nullptr), 9);
}

// Builds a record without touching disk. Adding 100000 gives six-digit names, so lexical and index
// order agree. Status is 1 when there is a hash text and 0 when it is empty.
DP::ScannedFile Hashed(std::size_t i, const std::string& hash, std::uint64_t size = 10) {
    DP::ScannedFile file;
    file.SetPath("/virtual", std::to_string(100000 + i));
    file.size = size;
    file.hash = hash;
    file.status = hash.empty() ? 0 : 1;
    return file;
}

// A hashed record of a file written with `bytes` (groups handed over on a stop are compared on disk).
DP::ScannedFile OnDisk(const fs::path& dir, std::size_t i, const std::string& hash,
                       const std::string& bytes) {
    // The record's size comes from bytes, so it matches the file that is written.
    DP::ScannedFile file = Hashed(i, hash, bytes.size());
    file.SetPath(dir.string(), std::to_string(100000 + i));
    dptest::WriteFile(file.path, bytes);
    return file;
}

// Each of the 60000 records has hash "same" and size 10, and cancel is set before the run. The
// handed-over group holds exactly the first 10000 files, the last being 100000+9999 = 109999.
// hash_summary counts those 10000 files, and no result_summary is sent after a cancel.
TEST(RunDuplicateFlow, CancelDuringHashingHandsOverBoundedGroups) {
    dptest::TempDir dir;
    {
        FlowRun run;
        // Only the first 10,000 files are read: the rest need not exist.
        for (std::size_t i = 0; i < 60000; ++i)
            run.ctx.files.push_back(i < 10000 ? OnDisk(dir.path(), i, "same", "ten bytes!")
                                              : Hashed(i, "same"));
        run.cancel.cancel = 1;
        EXPECT_EQ(run.RunDuplicate(), 11);
        ASSERT_EQ(run.output.groups.size(), 1u);
        EXPECT_EQ(run.output.groups[0].files.size(), 10000u);
        EXPECT_EQ(run.output.groups[0].files.back().path, (dir / "109999").string());
        EXPECT_TRUE(run.output.completeForPartial);
        EXPECT_EQ(run.result.status, 11);
        EXPECT_STREQ(run.result.message, "canceled");
        EXPECT_EQ(run.Only("hash_summary").c[2], 10000u);
        EXPECT_TRUE(run.summaries.byPhase["result_summary"].empty());
    }
    {
        FlowRun run;
        // 1500 pairs with distinct hashes are handed over as 1000 two-file groups, matching the
        // group limit in CapGroupsForPartialResult.
        for (std::size_t i = 0; i < 1500; ++i) {
            const std::string bytes = "pair " + std::to_string(i);
            run.ctx.files.push_back(OnDisk(dir.path(), 20000 + 2 * i, "h" + std::to_string(i), bytes));
            run.ctx.files.push_back(OnDisk(dir.path(), 20000 + 2 * i + 1, "h" + std::to_string(i), bytes));
        }
        run.cancel.cancel = 1;
        EXPECT_EQ(run.RunDuplicate(), 11);
        ASSERT_EQ(run.output.groups.size(), 1000u);
        for (const SimilarImageGroup& group : run.output.groups)
            EXPECT_EQ(group.files.size(), 2u);
    }
}

TEST(RunDuplicateFlow, CancelWhileHashingKeepsOnlyTrueCopies) {
    dptest::TempDir dir;
    // Seeds 5000 + i%700 give 700 contents. Seeds 5000–5099 occur three times and 5100–5699 twice,
    // so every content has copies spread over 7 folders.
    for (int i = 0; i < 1500; ++i) {
        const std::string bytes = dptest::RandomBytes(64, 5000 + i % 700);
        dptest::WriteFile(dir / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin"), bytes);
    }
    FlowRun run;
    run.ScanRoot(dir.path().string());
    // The caller cancels once hashing has made progress.
    struct Canceller {
        DP::DeruravadContext* context;
        SummaryLog* log;
    } canceller{&run.cancel, &run.summaries};
    run.ctx.observer.user = &canceller;
    // Cancels on the first hash progress and still forwards every notification to the summary log.
    run.ctx.observer.callback = [](const DP::DeruravadProgressInfo* info, void* user) {
        auto* c = static_cast<Canceller*>(user);
        if (info->phase && std::string(info->phase) == "hash" && info->done > 0)
            c->context->cancel.store(1);
        SummaryLog::Callback(info, c->log);
    };
    run.bridge.reset(
        DP::CreateProgressBridge(run.ctx.options, &run.cancel, run.ctx.observer, &run.ctx.scannedFileCount));

    EXPECT_EQ(run.RunDuplicate(), 11);
    EXPECT_EQ(run.result.status, 11);
    EXPECT_STREQ(run.result.message, "canceled");
    EXPECT_TRUE(run.output.completeForPartial);
    // However far hashing got, the handed-over groups are counted in hash_summary, and every
    // member is byte-equal to its group's first file.
    EXPECT_EQ(run.Only("hash_summary").c[0], run.output.groups.size());
    for (const SimilarImageGroup& group : run.output.groups) {
        ASSERT_GE(group.files.size(), 2u);
        const std::string first = dptest::ReadFile(group.files[0].path);
        for (const DPFileRecord& file : group.files)
            EXPECT_EQ(dptest::ReadFile(file.path), first) << file.path;
    }
}

// Two folders are duplicates only when everything below them took part in the scan and matches.
TEST(RunDuplicateFlow, FoldersWithContentTheRunLeftOutAreNeverDuplicates) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& b)> change;  // applied to the second folder only
        bool duplicates;
    };
    const Case cases[] = {
        {"plain copies", [](const fs::path&) {}, true},
        {"hidden file", [](const fs::path& b) { dptest::WriteFile(b / ".hidden", "h"); }, false},
        {"filtered extension", [](const fs::path& b) { dptest::WriteFile(b / "notes.txt", "t"); }, false},
        {"file under the minimum size", [](const fs::path& b) { dptest::WriteFile(b / "tiny.bin", "t"); },
         false},
        {"name that is not UTF-8", [](const fs::path& b) { dptest::WriteFile(b / "\xff\xfe.bin", "n"); },
         false},
        {"empty folder two levels down",
         [](const fs::path& b) { fs::create_directories(b / "sub" / "deeper"); }, false},
        {"symbolic link", [](const fs::path& b) { fs::create_symlink("x.bin", b / "link.bin"); }, false},
    };
    // Only "plain copies" keeps A and B duplicate folders. In every other case B holds something A
    // lacks, and the x and y pairs still form two file groups.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dptest::TempDir dir;
        for (const char* folder : {"A", "B"}) {
            dptest::WriteFile(dir / folder / "x.bin", dptest::RandomBytes(3000, 1));
            dptest::WriteFile(dir / folder / "y.bin", dptest::RandomBytes(4000, 2));
        }
        c.change(dir / "B");
        DP::CliOptions options;
        options.file_type_filter = 33;  // all files and folders
        // x and y are 3000 and 4000 bytes, above the 1 KB minimum; tiny.bin is below it.
        options.min_file_size_kb = 1;
        options.file_format_mode = 1;  // the listed extensions are left out
        options.file_format_text = "txt";
        const DP::FileFilterOptions filter = DP::BuildFileFilterOptions(options);
        FlowRun run;
        run.ScanRoot(dir.path().string(), &filter);
        EXPECT_EQ(run.RunDuplicate(), 0);
        EXPECT_EQ(run.output.folderGroups.size(), c.duplicates ? 1u : 0u);
        EXPECT_EQ(run.output.groups.size(), 2u);  // the file copies are found either way
    }
}

TEST(RunDuplicateFlow, HashThreadsThatCannotStartFailTheFlow) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "a.bin", "same");
    dptest::WriteFile(dir / "b.bin", "same");
    FlowRun run;
    run.ScanRoot(dir.path().string());
    // Worker starts fail after the first one. The hook is reset to -1 before any check, so later
    // tests start threads normally.
    DP::testing::FailWorkerStartsAfter(1);
    const std::int32_t status = run.RunDuplicate();
    DP::testing::FailWorkerStartsAfter(-1);
    EXPECT_EQ(status, 9);
    EXPECT_STREQ(run.result.message, "The hash threads could not be started");
    EXPECT_TRUE(run.output.groups.empty());
}

TEST(ExactGroups, OnlyByteIdenticalFilesGroup) {
    // Two different files share one XXH3 value; with a copy of each, one hash covers two groups.
    for (const bool pairCopies : {false, true}) {
        SCOPED_TRACE(pairCopies);
        dptest::TempDir dir;
        ASSERT_TRUE(dptest::WriteXxh3CollisionPair(dir / "pair_a.bin", dir / "pair_b.bin"));
        if (pairCopies) {
            dptest::WriteFile(dir / "pair_a2.bin", dptest::ReadFile(dir / "pair_a.bin"));
            dptest::WriteFile(dir / "pair_b2.bin", dptest::ReadFile(dir / "pair_b.bin"));
        }
        const std::string bytes = dptest::RandomBytes(300000, 77);
        dptest::WriteFile(dir / "copy1.bin", bytes);
        dptest::WriteFile(dir / "copy2.bin", bytes);
        FlowRun run;
        run.ScanRoot(dir.path().string());
        EXPECT_EQ(run.RunDuplicate(), 0);
        std::vector<std::vector<std::string>> expected{
            {(dir / "copy1.bin").string(), (dir / "copy2.bin").string()}};
        if (pairCopies) {
            expected.push_back({(dir / "pair_a.bin").string(), (dir / "pair_a2.bin").string()});
            expected.push_back({(dir / "pair_b.bin").string(), (dir / "pair_b2.bin").string()});
        }
        EXPECT_EQ(GroupPaths(run.output.groups), expected);
        // The groups of the byte check's lists are those of the whole list.
        EXPECT_EQ(GroupPaths(DP::BuildExactDuplicateGroups(run.ctx.files)), expected);
        // The pair kept its (shared) XXH3 text: only the comparison told them apart.
        std::map<std::string, std::string> hashes;
        for (const DP::ScannedFile& file : run.ctx.files)
            hashes[fs::path(file.path).filename().string()] = file.hash;
        EXPECT_FALSE(hashes["pair_a.bin"].empty());
        EXPECT_EQ(hashes["pair_a.bin"], hashes["pair_b.bin"]);

        // A stop before the comparison hands over no group built on the hash alone: only the members
        // that match a hash list's first file.
        std::vector<DP::ScannedFile> files = run.ctx.files;
        const auto partial = DP::BuildPartialExactGroups(
            files, DP::ConfirmPartialGroupsOnDisk(files, DP::CommonUnit::StorageProfile::Ssd));
        // Confirmation keeps only members equal to the first file of a hash list. With copies, the
        // four-file list yields only the pair_a group, so at most two groups remain; without
        // copies, pair_a and pair_b differ, so only the copy group remains.
        expected.resize(std::min<std::size_t>(expected.size(), 2));
        EXPECT_EQ(GroupPaths(partial), expected);
    }
}

// .jpeg groups with .jpg, but the .png holding the same bytes does not. Same-size strangers of
// both kinds do not change that.
TEST(ExactGroups, CopiesOfOtherKindOrExtensionNeverGroupWhateverElseIsThere) {
    // p.jpg and p.png hold the same bytes; q.jpg and r.png, of the same size, make both hash candidates.
    for (const bool withStrangers : {false, true}) {
        SCOPED_TRACE(withStrangers);
        dptest::TempDir dir;
        const std::string bytes = dptest::RandomBytes(2000, 3);
        dptest::WriteFile(dir / "p.jpg", bytes);
        dptest::WriteFile(dir / "p.png", bytes);
        dptest::WriteFile(dir / "p.jpeg", bytes);  // the same spelling of the kind as .jpg
        if (withStrangers) {
            dptest::WriteFile(dir / "q.jpg", dptest::RandomBytes(2000, 4));
            dptest::WriteFile(dir / "r.png", dptest::RandomBytes(2000, 5));
        }
        FlowRun run;
        run.ScanRoot(dir.path().string());
        EXPECT_EQ(run.RunDuplicate(), 0);
        EXPECT_EQ(
            GroupPaths(run.output.groups),
            (std::vector<std::vector<std::string>>{{(dir / "p.jpeg").string(), (dir / "p.jpg").string()}}));
    }
}

// Keeps every member: the files of these cases are not on disk.
std::vector<std::size_t> KeepAll(const std::vector<std::size_t>& members) {
    // Used as the confirm step, so grouping rests on hash text and size alone.
    return members;
}

TEST(BuildPartialExactGroups, LimitsSizesAndOrder) {
    std::vector<DP::ScannedFile> files;
    files.push_back(Hashed(0, "a"));
    files.push_back(Hashed(1, "b"));
    files.push_back(Hashed(2, "a", 11));  // same text, other size: not a copy
    files.push_back(Hashed(3, ""));
    files.push_back(Hashed(4, "b"));
    files.push_back(Hashed(5, "a"));
    files.push_back(Hashed(6, "a", 11));
    // Groups need equal hash and equal size: "a" at size 10 gives files 0 and 5, "b" gives 1 and
    // 4, and "a" at size 11 gives 2 and 6. File 3, with an empty hash, is left out, and groups
    // follow the position of their first member.
    const auto groups = DP::BuildPartialExactGroups(files, KeepAll);
    EXPECT_EQ(GroupPaths(groups),
              (std::vector<std::vector<std::string>>{{"/virtual/100000", "/virtual/100005"},
                                                     {"/virtual/100001", "/virtual/100004"},
                                                     {"/virtual/100002", "/virtual/100006"}}));

    // Only the first 50,000 files are looked at.
    std::vector<DP::ScannedFile> late;
    for (std::size_t i = 0; i < 50000; ++i)
        late.push_back(Hashed(i, "u" + std::to_string(i)));
    // The only match, for file 1, is the 50001st file, which lies outside the window, so no group
    // forms.
    late.push_back(Hashed(50000, "u1"));
    EXPECT_TRUE(DP::BuildPartialExactGroups(late, KeepAll).empty());
}

std::vector<SimilarImageGroup> GroupsOfSizes(const std::vector<std::size_t>& sizes) {
    std::vector<SimilarImageGroup> groups;
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        SimilarImageGroup group;
        // Each score is 0.5 plus the group's position, so after capping a score still shows which
        // input group it came from.
        group.score = 0.5f + static_cast<float>(g);
        group.files.resize(sizes[g]);
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<std::size_t> Sizes(const std::vector<SimilarImageGroup>& groups) {
    std::vector<std::size_t> sizes;
    for (const SimilarImageGroup& group : groups)
        sizes.push_back(group.files.size());
    return sizes;
}

TEST(CapGroupsForPartialResult, Cases) {
    struct Case {
        std::vector<std::size_t> in;
        std::vector<std::size_t> out;
    };
    // From these cases: groups with fewer than two files are dropped, and at most 1000 groups and
    // 10000 files are kept. The last group that fits is trimmed (2000 becomes 1000), but a group
    // is dropped when the remaining room is below two files (after 9999, both 5 and 2 go).
    const std::vector<Case> cases = {
        {std::vector<std::size_t>(1500, 2), std::vector<std::size_t>(1000, 2)},
        {{6000, 3000, 2000}, {6000, 3000, 1000}},
        {{6000, 1, 3000, 2000}, {6000, 3000, 1000}},
        {{9999, 5, 2}, {9999}},
        {{3, 0, 2}, {3, 2}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        auto groups = GroupsOfSizes(c.in);
        DP::CapGroupsForPartialResult(&groups);
        EXPECT_EQ(Sizes(groups), c.out);
    }
    auto scored = GroupsOfSizes({2, 1, 4});
    DP::CapGroupsForPartialResult(&scored);
    ASSERT_EQ(scored.size(), 2u);
    // The surviving groups keep their own scores: the third input's 2.5 moves to index 1 once the
    // one-file group is removed.
    EXPECT_FLOAT_EQ(scored[1].score, 2.5f);
    // A null list is accepted and nothing happens.
    DP::CapGroupsForPartialResult(nullptr);
}

}  // namespace
