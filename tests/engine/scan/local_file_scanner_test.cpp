/*
 * Runs DP::RunLocalFileScan over real temporary trees and checks what comes back. This covers the
 * file list in byte order of full path, the per-file fields, and the summary counters. It also
 * covers the progress messages and stages, root resolution, removal of hard-link and symlink
 * duplicates, invalid UTF-8 names, system folders, cancellation, and a failed worker start.
 * ScanTree wraps the call with fixed arguments, so each test varies only the roots, options,
 * ignore list, progress sink and worker count.
 */
#include "scan/local_file_scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>

#include "core/dp_log_manager.h"
#include "progress_recorder.h"
#include "scan/worker_threads.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// summary starts all zero and is indexed by the DP::kScan* counter constants.
struct ScanOutcome {
    bool ok = false;
    std::vector<DP::ScannedFile> files;
    std::uint64_t summary[DP::kScanSummaryCounterCount] = {};
};

// roots is a ';'-separated list. The literal 7 and the SSD profile are held fixed for every call
// made through this wrapper.
ScanOutcome ScanTree(const std::string& roots, const DP::FileFilterOptions* options = nullptr,
                 const std::vector<std::string>& ignore = {}, ScansProgress* progress = nullptr,
                 int workers = 4) {
    ScanOutcome out;
    out.ok = DP::RunLocalFileScan(roots, 7, DP::CommonUnit::StorageProfile::Ssd, workers, progress, out.files,
                                  ignore, options, out.summary);
    return out;
}

std::vector<std::string> Paths(const std::vector<DP::ScannedFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.path);
    return out;
}

std::string S(const fs::path& p) {
    return p.string();
}

TEST(LocalFileScanner, CountsSkipsAndFiltersBelowARoot) {
    dptest::TempDir tmp;
    const fs::path root = tmp / "root";
    dptest::WriteFile(root / "a.jpg", "jpeg bytes");
    dptest::WriteFile(root / "b.pdf", "pdf");
    dptest::WriteFile(root / "noext", "x");
    dptest::WriteFile(root / "sub" / "d.mp4", "video");
    dptest::WriteFile(root / ".hid" / "e.jpg", "in hidden folder");
    dptest::WriteFile(root / "sub" / ".f.jpg", "hidden file");
    dptest::WriteFile(root / "Thumbs.db", "junk");
    dptest::WriteFile(root / "Photos" / "g.jpg", "ignored folder");
    dptest::WriteFile(root / "Photos2" / "h.jpg", "not ignored");
    dptest::WriteFile(root / "keep" / "secret.txt", "ignored file");
    dptest::WriteFile(root / "lost+found" / "x.jpg", "system");
    dptest::WriteFile(root / ".Trash-1000" / "y.jpg", "trash");
    dptest::WriteFile(root / "$RECYCLE.BIN" / "z.jpg", "windows trash");
    dptest::WriteFile(root / "System Volume Information" / "w.jpg", "windows system");

    // Pins a.jpg's mtime to a known second and nanosecond value, so the later check can test the
    // conversion to milliseconds.
    const struct timespec times[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, S(root / "a.jpg").c_str(), times, 0), 0);

    DP::FileFilterOptions options;
    options.ignore_hidden = true;
    dptest::ProgressRecorder rec;
    const ScanOutcome out =
        ScanTree(S(root), &options, {S(root / "Photos"), S(root / "keep/secret.txt")}, &rec.progress);
    ASSERT_TRUE(out.ok);

    // "Photos2/h.jpg" comes first because 'P' (0x50) sorts before 'a' (0x61) in byte order. The
    // hidden folder, the ignored folder and the system folders contribute nothing.
    const std::vector<std::string> expected = {S(root / "Photos2/h.jpg"), S(root / "a.jpg"),
                                               S(root / "b.pdf"), S(root / "noext"), S(root / "sub/d.mp4")};
    EXPECT_EQ(Paths(out.files), expected);  // sorted by path
    // enumerated: a, b, noext, d, .f, Thumbs, h, secret; .f and Thumbs skipped by selection
    EXPECT_EQ(out.summary[DP::kScanEnumerated], 8u);
    EXPECT_EQ(out.summary[DP::kScanSelected], 5u);
    EXPECT_EQ(out.summary[DP::kScanSkippedBySelection], 2u);
    EXPECT_EQ(out.summary[DP::kScanSkippedByIgnoreRules], 1u);

    // Index 4 is sub/d.mp4 in the sorted list above.
    const auto& d = out.files[4];
    EXPECT_EQ(d.file_name(), "d.mp4");
    EXPECT_EQ(d.folder(), S(root / "sub"));
    EXPECT_EQ(d.file_ext, "mp4");
    EXPECT_EQ(d.flagtype, DP::kFlagTypeVideo);
    EXPECT_EQ(d.size, 5u);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(d.hash.empty());
    EXPECT_EQ(out.files[3].flagtype, DP::kFlagTypeOther);
    EXPECT_EQ(out.files[1].flagtype, DP::kFlagTypeImage);
    // 1600000000 s and 123456789 ns give 1600000000 * 1000 + 123 = 1600000000123 ms. The
    // sub-millisecond part is truncated.
    EXPECT_EQ(out.files[1].mtime, 1600000000123);

    ASSERT_GE(rec.messages.size(), 2u);
    EXPECT_EQ(rec.messages.front(), "Scan started");
    EXPECT_EQ(rec.messages.back(), "Scan finished");
    // The first number in the last stage tuple equals the enumerated count of 8.
    EXPECT_EQ(rec.stages.front(), std::make_tuple(std::string("scan"), 0ull, 0ull));
    EXPECT_EQ(rec.stages.back(), std::make_tuple(std::string("scan"), 8ull, 0ull));

    // With the hidden switch off, hidden folders and files are walked and go to the filter.
    const ScanOutcome all = ScanTree(S(root));
    EXPECT_EQ(all.summary[DP::kScanSelected], 10u);  // 14 files, 4 in system folders
    EXPECT_EQ(all.summary[DP::kScanEnumerated], all.summary[DP::kScanSelected] +
                                                    all.summary[DP::kScanSkippedBySelection] +
                                                    all.summary[DP::kScanSkippedByIgnoreRules]);
}

// small.jpg (1023 bytes) fails min_kb 1 and doc.pdf fails type mask 2. Both count as skipped by
// selection.
TEST(LocalFileScanner, TypeAndSizeFiltersThroughTheWalk) {
    dptest::TempDir tmp;
    dptest::WriteFile(tmp / "small.jpg", std::string(1023, 'a'));
    dptest::WriteFile(tmp / "big.jpg", std::string(1024, 'a'));
    dptest::WriteFile(tmp / "doc.pdf", std::string(2048, 'a'));
    DP::FileFilterOptions options;
    options.type_mask = 2;
    options.min_kb = 1;
    const ScanOutcome out = ScanTree(S(tmp.path()), &options);
    EXPECT_EQ(Paths(out.files), std::vector<std::string>{S(tmp / "big.jpg")});
    EXPECT_EQ(out.summary[DP::kScanEnumerated], 3u);
    EXPECT_EQ(out.summary[DP::kScanSkippedBySelection], 2u);
}

// The listed extension is the name's std::filesystem extension, lower case, without its dot.
TEST(LocalFileScanner, ExtensionsOfOddNames) {
    dptest::TempDir tmp;
    // The names cover a trailing dot, double extensions, and names made only of dots. With
    // ignore_hidden off, all seven must be listed.
    const std::vector<std::string> names = {"a.TXT", "noext", "f.", "a.b.Gz", "..x", ".hidden", "..."};
    for (const auto& name : names)
        dptest::WriteFile(tmp / name, "x");
    DP::FileFilterOptions options;
    options.ignore_hidden = false;
    const ScanOutcome out = ScanTree(S(tmp.path()), &options);
    ASSERT_EQ(out.files.size(), names.size());
    for (const auto& file : out.files)
        EXPECT_EQ(file.file_ext, DP::CommonUnit::LowerExtensionWithoutDot(fs::path(file.file_name())))
            << file.path;
}

// The root itself lies under ".config", but only ".b.txt" below the root is treated as hidden.
TEST(LocalFileScanner, HiddenTestOnlyBelowTheRoot) {
    dptest::TempDir tmp;
    const fs::path root = tmp / ".config" / "data";
    dptest::WriteFile(root / "a.txt", "a");
    dptest::WriteFile(root / ".b.txt", "b");
    DP::FileFilterOptions options;
    options.ignore_hidden = true;
    EXPECT_EQ(Paths(ScanTree(S(root), &options).files), std::vector<std::string>{S(root / "a.txt")});
}

TEST(LocalFileScanner, NestedRepeatedRootsAndLinksListEveryFileOnce) {
    dptest::TempDir tmp;
    const fs::path a = tmp / "A";
    dptest::WriteFile(a / "one.txt", "1");
    dptest::WriteFile(a / "sub" / "two.txt", "2");
    dptest::WriteFile(a / "sub" / "deep" / "three.txt", "3");
    fs::create_directory_symlink(a, a / "sub" / "loop");        // a directory symlink loop
    fs::create_symlink(a / "one.txt", a / "sub" / "link.txt");  // a file symlink
    fs::create_directory_symlink(a / "sub", tmp / "B");         // a root reached through a link
    dptest::WriteFile(tmp / "A-other" / "four.txt", "4");       // sorts between A and A/sub

    const fs::path cwd = fs::current_path();
    const std::string relative = S(fs::relative(a / "sub", cwd));
    // The list mixes the same folder spelled several ways (plain, with a trailing slash, through
    // "..", relative, through a symlink) with nested roots and an empty entry. ResolveScanRoots
    // reduces it to A and A-other, so nothing is walked twice.
    const std::string roots = S(a / "sub") + ";" + S(a) + ";" + S(a) + "/;;" + S(a / "sub/../sub") + ";" +
                              relative + ";" + S(tmp / "B") + ";" + S(tmp / "A-other") + ";" +
                              S(a / "sub/deep");

    EXPECT_EQ(DP::ResolveScanRoots(roots), (std::vector<std::string>{S(a), S(tmp / "A-other")}));
    // The directory symlink loop and the file symlink add nothing, so only the four real files are
    // enumerated.
    const ScanOutcome out = ScanTree(roots);
    ASSERT_TRUE(out.ok);
    // Sorted byte by byte: '-' comes before '/'.
    EXPECT_EQ(Paths(out.files),
              (std::vector<std::string>{S(tmp / "A-other/four.txt"), S(a / "one.txt"),
                                        S(a / "sub/deep/three.txt"), S(a / "sub/two.txt")}));
    EXPECT_EQ(out.summary[DP::kScanEnumerated], 4u);
}

// b.jpg shares a.jpg's inode. Only the record from the path that sorts first is kept, and the
// other counts as skipped by selection. The separate copy c.jpg is kept.
TEST(LocalFileScanner, HardLinksYieldOneRecord) {
    dptest::TempDir tmp;
    dptest::WriteFile(tmp / "d1" / "a.jpg", "same data");
    dptest::WriteFile(tmp / "d2" / "c.jpg", "same data");  // a real copy
    fs::create_hard_link(tmp / "d1" / "a.jpg", tmp / "d2" / "b.jpg");
    const ScanOutcome out = ScanTree(S(tmp.path()));
    EXPECT_EQ(Paths(out.files), (std::vector<std::string>{S(tmp / "d1/a.jpg"), S(tmp / "d2/c.jpg")}));
    EXPECT_EQ(out.summary[DP::kScanEnumerated], 3u);
    EXPECT_EQ(out.summary[DP::kScanSelected], 2u);
    EXPECT_EQ(out.summary[DP::kScanSkippedBySelection], 1u);
}

TEST(LocalFileScanner, InvalidUtf8NamesAreCountedAsErrorsAndSkipped) {
    dptest::TempDir tmp;
    dptest::WriteFile(tmp / "root" / "good.txt", "g");
    dptest::WriteFile(tmp / "root" / std::string("bad\xff\xfe.txt"), "b");
    // The bad file and the bad folder each count as one error, which gives "Errors: 2". inside.txt
    // is never reached, so it is not enumerated.
    dptest::WriteFile(tmp / "root" / std::string("dir\xc0\xaf") / "inside.txt", "i");
    const fs::path log = tmp / "run.log";
    // The log is opened before the scan and shut down before it is read, so the closing summary
    // line is in the file when the check runs.
    DP::DPLogManager::init(S(log));
    const ScanOutcome out = ScanTree(S(tmp / "root"));
    DP::DPLogManager::shutdown();
    EXPECT_EQ(Paths(out.files), std::vector<std::string>{S(tmp / "root/good.txt")});
    EXPECT_EQ(out.summary[DP::kScanEnumerated], 1u);
    EXPECT_NE(dptest::ReadFile(log).find("Scan finished. Total: 1 files, Selected: 1, Errors: 2"),
              std::string::npos)
        << dptest::ReadFile(log);
}

TEST(LocalFileScanner, SystemFoldersSkippedBelowARootWalkedAsTheRoot) {
    dptest::TempDir tmp;
    dptest::WriteFile(tmp / "lost+found" / "x.txt", "x");
    dptest::WriteFile(tmp / ".Trash" / "y.txt", "y");
    dptest::WriteFile(tmp / "$Recycle.Bin" / "z.txt", "z");
    // System folders below the root are skipped, but the same folder given as the root is walked.
    EXPECT_TRUE(ScanTree(S(tmp.path())).files.empty());
    EXPECT_EQ(Paths(ScanTree(S(tmp / "lost+found")).files),
              std::vector<std::string>{S(tmp / "lost+found/x.txt")});

    struct Case {
        std::string path;
        bool excluded;
    };
    // Matching is by whole name. "/var/lib" is excluded but "/var" and "/procx" are not.
    // ".Trash-1000" is excluded but ".Trash-x" and "Trash" are not.
    const std::vector<Case> cases = {
        {"/proc", true},          {"/usr", true},         {"/var/lib", true},
        {"/var", false},          {"/procx", false},      {"/data/lost+found", true},
        {"/m/.Trash-1000", true}, {"/m/.Trash-x", false}, {"/m/Trash", false}};
    for (const Case& c : cases)
        EXPECT_EQ(DP::IsSystemFolderExcluded(c.path), c.excluded) << c.path;
}

TEST(LocalFileScanner, MissingRootsOnlyReportThatNoPathExists) {
    dptest::TempDir tmp;
    dptest::WriteFile(tmp / "data" / "a.txt", "a");
    dptest::ProgressRecorder rec;
    ScanOutcome out;
    // Filling summary with 9 shows that a scan with no existing root leaves the counters
    // unchanged. Even so, it returns true and reports only two messages. The second root names a
    // path under a regular file.
    std::fill(std::begin(out.summary), std::end(out.summary), 9);
    EXPECT_TRUE(DP::RunLocalFileScan(S(tmp / "missing") + ";;" + S(tmp / "data/a.txt/x"), 1,
                                     DP::CommonUnit::StorageProfile::Hdd, 2, &rec.progress, out.files, {},
                                     nullptr, out.summary));
    EXPECT_EQ(rec.messages, (std::vector<std::string>{"Scan started", "Scan path does not exist"}));
    EXPECT_EQ(out.summary[0], 9u);

    // A missing root beside an existing one: the existing one is walked.
    const ScanOutcome mixed = ScanTree(S(tmp / "data") + ";" + S(tmp / "missing"));
    EXPECT_EQ(mixed.files.size(), 1u);
}

// The list is in byte order of the whole path, also where names differ only far in, are prefixes of one
// another, or hold bytes below and above '/' (so that a folder and its sibling interleave).
TEST(LocalFileScanner, ListIsInByteOrderOfWholePaths) {
    dptest::TempDir tmp;
    // ' ', '-' and '.' sort below '/', while '0', '_' and letters sort above it. So "a-b/..."
    // lands between "a/a.bin"-style entries from different folders. The two-byte name tests bytes
    // above 0x7F, and "…_10" versus "…_2" tests plain byte order rather than numeric order.
    const std::vector<std::string> names = {"a",
                                            "a-b",
                                            "a.b",
                                            "a b",
                                            "a0",
                                            "ab",
                                            "\xc3\xa4",
                                            "a_very_long_name_1",
                                            "a_very_long_name_10",
                                            "a_very_long_name_2",
                                            "b"};
    std::vector<std::string> expected;
    for (const std::string& folder : names)
        for (const std::string& name : names) {
            const fs::path path = tmp / folder / (name + ".bin");
            dptest::WriteFile(path, "x");
            expected.push_back(S(path));
        }
    // std::sort on std::string compares bytes as unsigned char, which matches the order the scan
    // should produce.
    std::sort(expected.begin(), expected.end());
    const ScanOutcome out = ScanTree(S(tmp.path()), nullptr, {}, nullptr, 4);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(Paths(out.files), expected);
}

// More records than one chunk holds, from several workers: every record keeps its own fields through the sort,
// the list is in path order, and of each hard-linked pair only the first path stays.
TEST(LocalFileScanner, ManyChunksSortWithTheirRecordsAndDropExtraLinks) {
    dptest::TempDir tmp;
    constexpr int kFolders = 3;
    constexpr int kPerFolder = 1500;
    std::vector<std::string> expected;
    for (int f = 0; f < kFolders; ++f)
        for (int i = 0; i < kPerFolder; ++i) {
            // Each file's size is i % 97 + f, so a record that lost its fields in the sort would
            // fail the size check below.
            const fs::path path = tmp / ("d" + std::to_string(f)) / ("f" + std::to_string(i) + ".bin");
            dptest::WriteFile(path, std::string(static_cast<std::size_t>(i % 97 + f), 'x'));
            expected.push_back(S(path));
        }
    // Links in the last folder to files of the first: the first folder's names come first.
    for (int i = 0; i < kPerFolder; i += 250)
        fs::create_hard_link(tmp / "d0" / ("f" + std::to_string(i) + ".bin"),
                             tmp / ("d" + std::to_string(kFolders - 1)) / ("link" + std::to_string(i) + ".bin"));
    std::sort(expected.begin(), expected.end());
    const ScanOutcome out = ScanTree(S(tmp.path()), nullptr, {}, nullptr, 4);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(Paths(out.files), expected);
    for (const DP::ScannedFile& file : out.files) {
        const std::string name = fs::path(file.path).stem().string();
        // The folder digit sits two characters past the root: "/d" then the digit. Under root
        // "/t", "/t/d1/f5.bin" has '1' at index 4, and its expected size is 5 % 97 + 1 = 6.
        const int folder = file.path[S(tmp.path()).size() + 2] - '0';
        ASSERT_EQ(file.size, static_cast<std::uint64_t>(std::stoi(name.substr(1)) % 97 + folder)) << file.path;
        struct stat st {};
        ASSERT_EQ(::stat(file.path.c_str(), &st), 0) << file.path;
        ASSERT_EQ(file.inode, static_cast<std::uint64_t>(st.st_ino)) << file.path;
    }
    EXPECT_EQ(out.summary[DP::kScanSkippedBySelection], static_cast<std::uint64_t>(kPerFolder / 250));
}

TEST(LocalFileScanner, CancelDuringTheWalkKeepsAPartialList) {
    dptest::TempDir tmp;
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 100; ++f)
            dptest::WriteFile(tmp / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".txt"), "x");
    dptest::ProgressRecorder rec;
    // Cancelling when the "Scanning files: 1000" message arrives stops the walk partway through
    // the 4000 files. What was already collected is still returned sorted, and the selected
    // counter matches it.
    rec.onMessage = [&](const std::string& m) {
        if (m == "Scanning files: 1000")
            rec.progress.cancelled.store(true);
    };
    const ScanOutcome out = ScanTree(S(tmp.path()), nullptr, {}, &rec.progress, 4);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(rec.Count("Scan canceling"), 1);
    EXPECT_EQ(rec.messages.back(), "Scan canceled");
    EXPECT_EQ(rec.Count("Scan finished"), 0);
    EXPECT_GE(out.files.size(), 1000u);
    EXPECT_LT(out.files.size(), 4000u);
    EXPECT_EQ(out.summary[DP::kScanSelected], out.files.size());
    EXPECT_TRUE(std::is_sorted(out.files.begin(), out.files.end(),
                               [](const auto& x, const auto& y) { return x.path < y.path; }));

    // The is-cancelled callback alone stops the walk as well.
    dptest::ProgressRecorder byCallback;
    // The callback returns true from the start, so nothing is listed. The cancel messages still
    // appear once each.
    byCallback.progress.isCancelled = [] { return true; };
    const ScanOutcome none = ScanTree(S(tmp.path()), nullptr, {}, &byCallback.progress, 3);
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(byCallback.Count("Scan canceling"), 1);
    EXPECT_EQ(byCallback.messages.back(), "Scan canceled");
}

TEST(LocalFileScanner, ManyWorkersOnATinyTreeAllFinish) {
    dptest::TempDir tmp;
    dptest::WriteFile(tmp / "a" / "b" / "c" / "d.txt", "d");
    // Fifty runs with 16 workers on a tree holding a single file. Most workers never get work, and
    // each run is still expected to return the one file.
    for (int i = 0; i < 50; ++i) {
        const ScanOutcome out = ScanTree(S(tmp.path()), nullptr, {}, nullptr, 16);
        ASSERT_EQ(out.files.size(), 1u);
    }
}

TEST(LocalFileScanner, FailedThreadStartStopsJoinsAndReports) {
    dptest::TempDir tmp;
    for (int d = 0; d < 20; ++d)
        dptest::WriteFile(tmp / ("d" + std::to_string(d)) / "f.txt", "x");
    std::vector<DP::ScannedFile> files(1);
    files[0].path = "/earlier/record";
    // Pre-filled values show that a failed run leaves the caller's existing list and counters
    // untouched.
    std::uint64_t summary[DP::kScanSummaryCounterCount] = {5, 5, 5, 5, 5};
    // Arms the hook that makes worker starts fail. It is reset with -1 right after the call so
    // that later tests start workers normally.
    DP::testing::FailWorkerStartsAfter(2);
    const bool ok = DP::RunLocalFileScan(S(tmp.path()), 1, DP::CommonUnit::StorageProfile::Ssd, 4, nullptr,
                                         files, {}, nullptr, summary);
    DP::testing::FailWorkerStartsAfter(-1);
    EXPECT_FALSE(ok);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "/earlier/record");
    EXPECT_EQ(summary[0], 5u);
}

}  // namespace
