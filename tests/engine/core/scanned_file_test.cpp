/*
 * Tests DP::ScannedFile: SetPath joins a folder and a name into path with a single separator while
 * folder() and file_name() still return the parts, those parts stay correct after the records move
 * through a vector and a sort, and the fixed-capacity hash text keeps its bytes on copy and
 * rejects overlong text without changing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/scanned_file.h"

namespace {

TEST(ScannedFile, PathIsFolderAndNameJoinedOnce) {
    struct Case {
        std::string folder;
        std::string name;
        std::string path;
    };
    // For "/" and "/data/" no second separator is added, yet folder() still returns the folder as
    // it was passed.
    const std::vector<Case> cases = {
        {"/data/dir", "a.txt", "/data/dir/a.txt"},
        {"/", "a.txt", "/a.txt"},
        {"/data/", "a.txt", "/data/a.txt"},
        {"/data", "x.y.z", "/data/x.y.z"},
    };
    for (const Case& c : cases) {
        DP::ScannedFile file;
        file.SetPath(c.folder, c.name);
        EXPECT_EQ(file.path, c.path);
        EXPECT_EQ(file.folder(), c.folder) << c.path;
        EXPECT_EQ(file.file_name(), c.name) << c.path;
        EXPECT_STREQ(file.file_name_c_str(), c.name.c_str());
    }
    // The one-argument SetPath stores the whole path and leaves both parts empty.
    DP::ScannedFile whole;
    whole.SetPath("/data/dir/a.txt");
    EXPECT_TRUE(whole.folder().empty());
    EXPECT_TRUE(whole.file_name().empty());
}

// Folder and name read from the record that holds them, also after the records moved (short paths live
// inside the string object).
TEST(ScannedFile, PartsFollowTheRecordThroughMovesAndSorts) {
    std::vector<DP::ScannedFile> files;
    for (const char* name : {"c", "a", "b"}) {
        DP::ScannedFile file;
        file.SetPath("/d", name);
        files.push_back(std::move(file));
    }
    // Reserving more room reallocates the vector, so every record moves a second time before the
    // sort.
    files.reserve(100);
    std::sort(files.begin(), files.end(),
              [](const DP::ScannedFile& x, const DP::ScannedFile& y) { return x.path < y.path; });
    const char* names[] = {"a", "b", "c"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].folder(), "/d");
        EXPECT_EQ(files[i].file_name(), names[i]);
    }
}

TEST(ScannedFile, HashTextKeepsItsBytesAndRefusesLongerText) {
    DP::ScannedFile file;
    file.hash = std::string("0123456789abcdef");
    DP::ScannedFile copy = file;
    EXPECT_EQ(copy.hash, "0123456789abcdef");
    EXPECT_EQ(copy.hash.size(), 16u);
    // Text of exactly kCapacity characters fits; one more throws std::length_error and leaves the
    // old text in place.
    const std::string longest(DP::HashText::kCapacity, 'f');
    file.hash = longest;
    EXPECT_EQ(file.hash, longest);
    EXPECT_THROW(file.hash = longest + "0", std::length_error);
    EXPECT_EQ(file.hash, longest);  // unchanged by the refused text
    file.hash.clear();
    EXPECT_TRUE(file.hash.empty());
}

}  // namespace
