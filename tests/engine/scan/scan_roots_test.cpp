/*
 * Tests the parsing of a semicolon-separated list of scan roots. SplitRootList drops empty pieces
 * but keeps surrounding spaces. ParseScanRoots canonicalises and sorts the roots, records
 * unreachable entries as problems with their errno, and moves roots that lie inside another root
 * into covered.
 */
#include "scan/scan_roots.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(SplitRootList, PiecesBetweenSemicolons) {
    EXPECT_EQ(DP::SplitRootList(""), std::vector<std::string>{});
    EXPECT_EQ(DP::SplitRootList(";;"), std::vector<std::string>{});
    // Only empty pieces vanish; " /b" keeps its leading space.
    EXPECT_EQ(DP::SplitRootList("/a; /b;;/c;"), (std::vector<std::string>{"/a", " /b", "/c"}));
}

TEST(ScanRoots, OneParseForEveryReader) {
    dptest::TempDir dir;
    const fs::path tmp = fs::canonical(dir.path());
    fs::create_directories(tmp / "b" / "inner");
    fs::create_directories(tmp / "a");
    fs::create_directory_symlink(tmp / "b", tmp / "link");
    const std::string b = (tmp / "b").string(), a = (tmp / "a").string();
    // The list mixes a trailing slash, a folder nested in b, an empty piece, a missing path, a
    // "/./" form and a symlink to b.
    const std::string list = b + "/;" + (tmp / "b" / "inner").string() + ";;" + (tmp / "missing").string() +
                             ";" + a + "/./;" + (tmp / "link").string();

    const DP::ScanRoots roots = DP::ParseScanRoots(list);
    EXPECT_EQ(roots.given, list);
    // "b/" and "a/./" canonicalise to a and b, which come out sorted.
    EXPECT_EQ(roots.Paths(), (std::vector<std::string>{a, b}));
    // Sorted canonical paths: the session's root text and the tuning keys' text.
    EXPECT_EQ(roots.Joined(), a + ";" + b);
    ASSERT_EQ(roots.problems.size(), 1u);
    EXPECT_EQ(roots.problems[0].given, (tmp / "missing").string());
    EXPECT_EQ(roots.problems[0].error, ENOENT);
    EXPECT_EQ(roots.UnreadableCount(), 0u);
    EXPECT_EQ(roots.covered.size(), 2u);  // the inner folder and the link to b

    // Nothing usable: the given text stands.
    const DP::ScanRoots none = DP::ParseScanRoots(";;");
    EXPECT_TRUE(none.roots.empty());
    // With no usable root, Joined gives back the text as it was given.
    EXPECT_EQ(none.Joined(), ";;");
}

}  // namespace
