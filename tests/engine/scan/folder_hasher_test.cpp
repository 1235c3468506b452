/*
 * Tests duplicate-folder detection. Each test scans a temporary tree with the real local scanner,
 * then DFFolderHasher::computeFolderHashes groups folders whose whole subtrees match. Groups
 * flattens each group into its folder paths and checks that the entries' bytes add up to the
 * group's total. The tests cover nesting, empty subfolders, contents versus totals, letter case,
 * protected folders, unhashable files, progress reporting and cancellation.
 */
#include "scan/folder_hasher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "scan/local_file_scanner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

using Ssd = std::integral_constant<DP::CommonUnit::StorageProfile, DP::CommonUnit::StorageProfile::Ssd>;

// Scans a ';'-separated list of roots with the SSD profile. A failed scan fails the test but still
// returns what was collected.
std::vector<DP::ScannedFile> Scan(const std::string& rootList) {
    std::vector<DP::ScannedFile> files;
    EXPECT_TRUE(DP::RunLocalFileScan(rootList, 1, Ssd::value, 2, nullptr, files, {}, nullptr, nullptr));
    return files;
}

// Keeps the hasher's own order of groups and of folders within each group, so tests can compare
// against expected lists directly.
std::vector<std::vector<std::string>> Groups(const DP::DFFolderHasher& hasher) {
    std::vector<std::vector<std::string>> out;
    for (const FolderDuplicateGroupInfo& group : hasher.groups) {
        std::vector<std::string> paths;
        std::uint64_t total = 0;
        for (const FolderDuplicateEntry& entry : group.folders) {
            paths.push_back(entry.path);
            total += entry.bytes;
        }
        EXPECT_EQ(total, group.totalBytes);
        out.push_back(paths);
    }
    return out;
}

// The roots given here are the folders that must never be reported themselves.
std::vector<std::vector<std::string>> FolderGroups(std::vector<DP::ScannedFile>& files,
                                                   const std::vector<std::string>& roots,
                                                   ScansProgress* progress = nullptr) {
    DP::DFFolderHasher hasher;
    hasher.computeFolderHashes(2, Ssd::value, files, progress, roots);
    return Groups(hasher);
}

class FolderHasherTest : public ::testing::Test {
protected:
    // Writes `bytes` random bytes of content number `content` at `relative`.
    void Put(const std::string& relative, std::size_t bytes, std::uint64_t content) {
        dptest::WriteFile(dir_ / relative, dptest::RandomBytes(bytes, content));
    }
    std::string P(const std::string& relative) const { return (dir_ / relative).string(); }
    std::string Root() const { return dir_.path().string(); }

    dptest::TempDir dir_;
    // HOME points to a path that does not exist, so the home and Desktop protection touches none
    // of the temporary folders unless a test sets HOME itself.
    dptest::ScopedEnv home_{"HOME", "/nonexistent-home-for-tests"};
};

// A and B match even though one file name differs, so names do not decide a match and contents do.
// C lacks the subfolder, so it stays out. The parent group is listed before its subfolders' group.
TEST_F(FolderHasherTest, EqualNestedFoldersGiveOneGroupPerLevel) {
    Put("B/x2.bin", 100, 1);
    Put("A/x.bin", 100, 1);
    Put("A/y.bin", 3000, 2);
    Put("B/y2.bin", 3000, 2);
    Put("A/sub/z.bin", 50, 3);
    Put("B/sub/zz.bin", 50, 3);
    Put("C/x.bin", 100, 1);  // direct files equal, but no subfolder
    Put("C/y.bin", 3000, 2);
    auto files = Scan(Root());
    const auto groups = FolderGroups(files, {Root()});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0], (std::vector<std::string>{P("A"), P("B")}));
    EXPECT_EQ(groups[1], (std::vector<std::string>{P("A/sub"), P("B/sub")}));
}

// One extra empty folder, at any depth, keeps P from Q, S from T, and S/s from T/s.
TEST_F(FolderHasherTest, AnExtraEmptySubfolderAnywhereBelowSeparatesFolders) {
    Put("P/f.bin", 100, 1);
    Put("Q/f.bin", 100, 1);
    fs::create_directories(dir_ / "P" / "empty");
    Put("S/s/g.bin", 70, 4);
    Put("S/h.bin", 10, 5);
    Put("T/s/g.bin", 70, 4);
    Put("T/h.bin", 10, 5);
    fs::create_directories(dir_ / "S" / "s" / "deeper-empty");
    auto files = Scan(Root());
    EXPECT_TRUE(FolderGroups(files, {Root()}).empty());
}

// P/s and Q/s hold files of equal size but different bytes, so equal sizes and counts alone never
// make a group.
TEST_F(FolderHasherTest, EqualTotalsWithDifferentContentsAreNotDuplicates) {
    // Same direct files, same subfolder count and subtree total, different subfolder content.
    Put("P/a.bin", 100, 1);
    Put("P/s/b.bin", 50, 2);
    Put("Q/a.bin", 100, 1);
    Put("Q/s/b.bin", 50, 3);
    // Same sizes, different bytes.
    Put("R/c.bin", 64, 6);
    Put("U/c.bin", 64, 7);
    auto files = Scan(Root());
    EXPECT_TRUE(FolderGroups(files, {Root()}).empty());
}

TEST_F(FolderHasherTest, FolderKeysKeepTheirCase) {
    Put("Data/a.bin", 100, 1);
    Put("data/a.bin", 100, 1);
    auto files = Scan(Root());
    // The photos root does not exist and has no effect. Data and data are distinct folders and are
    // grouped.
    const auto groups = FolderGroups(files, {Root(), P("photos")});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::vector<std::string>{P("Data"), P("data")}));
    // A root in another case protects nothing.
    auto again = Scan(Root());
    EXPECT_EQ(FolderGroups(again, {Root(), P("DATA")}).size(), 1u);
}

TEST_F(FolderHasherTest, RootsHomeDesktopAndLinkedFoldersAreNeverReported) {
    Put("R1/a.bin", 100, 1);
    Put("R2/a.bin", 100, 1);
    auto roots = Scan(P("R1") + ";" + P("R2"));
    // The roots are written with a trailing separator and with "./", and both still match the
    // scanned root folders.
    EXPECT_TRUE(FolderGroups(roots, {P("R1") + "/", P("./R2")}).empty());

    Put("home/f.bin", 40, 2);
    Put("home/Desktop/d.bin", 30, 3);
    Put("h2/f.bin", 40, 2);
    Put("h2/Desktop/d.bin", 30, 3);
    {
        // With HOME set, home and home/Desktop are protected, which leaves h2 and h2/Desktop
        // without partners.
        dptest::ScopedEnv home("HOME", P("home").c_str());
        auto files = Scan(P("home") + ";" + P("h2"));
        // h2 would pair only with the protected home folders.
        EXPECT_TRUE(FolderGroups(files, {Root()}).empty());
    }
    {
        auto files = Scan(P("home") + ";" + P("h2"));
        // Without that HOME, the two trees give two groups: home with h2, and the two Desktops.
        EXPECT_EQ(FolderGroups(files, {Root()}).size(), 2u);
    }

    Put("real/f.bin", 100, 9);
    Put("other/f.bin", 100, 9);
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    std::vector<DP::ScannedFile> linked = Scan(P("other"));
    ASSERT_EQ(linked.size(), 1u);
    DP::ScannedFile viaLink = linked[0];
    // The copied record points into a directory symlink, so its folder is not paired with other.
    viaLink.SetPath(P("link"), "f.bin");
    linked.push_back(viaLink);
    EXPECT_TRUE(FolderGroups(linked, {Root()}).empty());
}

TEST_F(FolderHasherTest, AFolderWithAnUnhashableFileDropsOutOfItsGroup) {
    for (const char* folder : {"A", "B", "C"})
        Put(std::string(folder) + "/f.bin", 100, 1);
    auto files = Scan(Root());
    // The file is removed after the scan, so C cannot be hashed and A and B form the group alone.
    fs::remove(dir_ / "C" / "f.bin");
    const auto groups = FolderGroups(files, {Root()});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (std::vector<std::string>{P("A"), P("B")}));
}

struct ProgressLog {
    // The callback may run on worker threads, so the log is guarded by a mutex.
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> values;
    bool otherStage = false;
};

TEST_F(FolderHasherTest, ProgressStaysInItsBandsAndEndsAt100) {
    for (int i = 0; i < 30; ++i) {
        Put("A/f" + std::to_string(i), 200 + i, 100 + i);
        Put("B/g" + std::to_string(i), 200 + i, 100 + i);
    }
    auto files = Scan(Root());
    ProgressLog log;
    ScansProgress progress;
    progress.onStageProgress = [&](const std::string& stage, std::uint64_t done, std::uint64_t total) {
        std::lock_guard lock(log.mutex);
        log.otherStage |= stage != "folder_hash";
        log.values.emplace_back(done, total);
    };
    ASSERT_EQ(FolderGroups(files, {Root()}, &progress).size(), 1u);
    ASSERT_GE(log.values.size(), 3u);
    EXPECT_FALSE(log.otherStage);
    // Progress uses a 0..100 scale: it starts at 10, stays between 10 and 90 while working, and
    // only the last report reaches 100.
    EXPECT_EQ(log.values.front(), (std::pair<std::uint64_t, std::uint64_t>{10, 100}));
    EXPECT_EQ(log.values.back(), (std::pair<std::uint64_t, std::uint64_t>{100, 100}));
    for (std::size_t i = 0; i + 1 < log.values.size(); ++i) {
        EXPECT_GE(log.values[i].first, 10u);
        EXPECT_LE(log.values[i].first, 90u);
        EXPECT_EQ(log.values[i].second, 100u);
    }
}

TEST_F(FolderHasherTest, CancelLeavesNoGroupsAndNoFinalReport) {
    for (int i = 0; i < 20; ++i) {
        Put("A/f" + std::to_string(i), 300, 100 + i);
        Put("B/f" + std::to_string(i), 300, 100 + i);
    }
    auto files = Scan(Root());
    {
        ScansProgress progress;
        // Cancelled before starting, the run sends no report at all.
        progress.cancelled = true;
        int reports = 0;
        progress.onStageProgress = [&](const std::string&, std::uint64_t, std::uint64_t) { ++reports; };
        EXPECT_TRUE(FolderGroups(files, {Root()}, &progress).empty());
        EXPECT_EQ(reports, 0);
    }
    {
        // Cancelled once hashing has begun.
        ScansProgress progress;
        std::atomic<bool> hashing{false};
        std::atomic<bool> sawHundred{false};
        progress.onStageProgress = [&](const std::string&, std::uint64_t done, std::uint64_t) {
            hashing = true;
            sawHundred = sawHundred || done == 100;
        };
        progress.isCancelled = [&] { return hashing.load(); };
        DP::DFFolderHasher hasher;
        // A leftover group shows that a cancelled run clears earlier results instead of keeping
        // them.
        hasher.groups.push_back({});
        hasher.computeFolderHashes(2, Ssd::value, files, &progress, {Root()});
        EXPECT_TRUE(hasher.groups.empty());
        EXPECT_FALSE(sawHundred.load());
    }
    std::vector<DP::ScannedFile> none;
    // An empty file list gives no groups.
    EXPECT_TRUE(FolderGroups(none, {Root()}).empty());
}

TEST(NormalizeFolderKey, LexicalFormWithoutTrailingSeparators) {
    // Normalising is purely lexical: "." and ".." are resolved, doubled and trailing separators
    // dropped, the root "/" kept, and a backslash stays an ordinary character.
    EXPECT_EQ(DP::NormalizeFolderKey(""), "");
    EXPECT_EQ(DP::NormalizeFolderKey("/"), "/");
    EXPECT_EQ(DP::NormalizeFolderKey("/a/B/"), "/a/B");
    EXPECT_EQ(DP::NormalizeFolderKey("/a/./c/../B//"), "/a/B");
    EXPECT_EQ(DP::NormalizeFolderKey("/a\\b"), "/a\\b");
}

}  // namespace
