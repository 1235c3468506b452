/*
 * Tests LocalFileFilter and its free helpers, each checked on its own against hand-built records.
 * FilterRecord makes a DP::ScannedFile from a path and a size, much as a scan would: folder and
 * name come from the last slash, plus a lower-case extension without its dot. The tests build
 * FileFilterOptions per case and pass them by pointer, along with a list of ignore rules. Accepts
 * gives a yes/no answer, Judge gives a FilterVerdict, and the optional second argument to Accepts
 * is the scan root.
 */
#include "scan/local_file_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The extension is taken after the last dot, but only when that dot is not the first character. So
// ".x" has no extension, while ".hidden.jpg" gets "jpg".
DP::ScannedFile FilterRecord(const std::string& path, std::uint64_t size = 100) {
    DP::ScannedFile r;
    r.size = size;
    const auto slash = path.rfind('/');
    r.SetPath(path.substr(0, slash), path.substr(slash + 1));
    const auto dot = r.file_name().rfind('.');
    if (dot != std::string::npos && dot > 0) {
        for (char c : r.file_name().substr(dot + 1))
            r.file_ext.push_back(static_cast<char>(std::tolower(c)));
    }
    return r;
}

// Masks combine bits. 6 is 2|4 and accepts both the jpg and the docx but not the mp3. 3 accepts a
// name with no extension through bit 1, and 16 alone does not.
TEST(LocalFileFilter, TypeMaskSelectsCategories) {
    struct Case {
        std::uint32_t mask;
        std::string path;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {2, "/d/a.jpg", true}, {2, "/d/a.pdf", false},  {2, "/d/a.bin", false},  {1, "/d/a.bin", true},
        {1, "/d/a.mp4", true}, {6, "/d/a.jpg", true},   {6, "/d/a.docx", true},  {6, "/d/a.mp3", false},
        {8, "/d/a.mkv", true}, {16, "/d/a.flac", true}, {16, "/d/noext", false}, {3, "/d/noext", true},
    };
    for (const Case& c : cases) {
        DP::FileFilterOptions options;
        options.type_mask = c.mask;
        const DP::LocalFileFilter filter(&options, {});
        EXPECT_EQ(filter.Accepts(FilterRecord(c.path)), c.accepted) << c.mask << " " << c.path;
    }
}

// min_kb is in units of 1024 bytes, and max_mb in units of 1048576 bytes. Both limits are
// inclusive, so 1024 passes with min 1 and 1048576 passes with max 1. A value of 0 turns a bound
// off, which is why 5 << 40 bytes passes with both at 0. A rejection is reported as SizeLimit.
TEST(LocalFileFilter, SizeBoundsAtTheirExactLimits) {
    struct Case {
        std::int32_t minKb;
        std::int32_t maxMb;
        std::uint64_t size;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {1, 0, 0, false},       {1, 0, 1023, false},      {1, 0, 1024, true},
        {0, 0, 0, true},        {0, 0, 5ull << 40, true}, {0, 1, 1048576, true},
        {0, 1, 1048577, false}, {2, 1, 2047, false},      {2, 1, 2048, true},
    };
    for (const Case& c : cases) {
        DP::FileFilterOptions options;
        options.min_kb = c.minKb;
        options.max_mb = c.maxMb;
        const DP::LocalFileFilter filter(&options, {});
        EXPECT_EQ(filter.Judge(FilterRecord("/d/a.bin", c.size)),
                  c.accepted ? DP::FilterVerdict::Accepted : DP::FilterVerdict::SizeLimit)
            << c.minKb << " " << c.maxMb << " " << c.size;
    }
}

// Mode 0 keeps only listed extensions, so a file with no extension fails. Mode 1 drops listed
// extensions, so a file with no extension passes. Matching ignores case. An empty list, or mode 2,
// lets everything through.
TEST(LocalFileFilter, ExtensionListInBothModes) {
    struct Case {
        std::int32_t mode;
        std::string text;
        std::string path;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {0, "jpg, PNG", "/d/a.JPG", true},  {0, "jpg, PNG", "/d/a.png", true},
        {0, "jpg, PNG", "/d/a.gif", false}, {0, "jpg, PNG", "/d/noext", false},
        {1, "jpg, PNG", "/d/a.jpg", false}, {1, "jpg, PNG", "/d/a.Png", false},
        {1, "jpg, PNG", "/d/a.gif", true},  {1, "jpg, PNG", "/d/noext", true},
        {0, "", "/d/a.gif", true},          {2, "jpg", "/d/a.gif", true},
    };
    for (const Case& c : cases) {
        DP::FileFilterOptions options;
        options.format_mode = c.mode;
        options.format_text = c.text;
        const DP::LocalFileFilter filter(&options, {});
        EXPECT_EQ(filter.Accepts(FilterRecord(c.path)), c.accepted) << c.mode << " '" << c.text << "' " << c.path;
    }
    // Separators may be ';', ',', spaces or tabs. Each entry is lowered and given a leading dot,
    // so ".PNG" and "PNG" both become ".png".
    const auto set = DP::ParseExtensionList("jpg; .PNG ,gif\ttif");
    EXPECT_EQ(set, (std::unordered_set<std::string>{".jpg", ".png", ".gif", ".tif"}));
    EXPECT_EQ(DP::NormalizeExtension("JPG"), ".jpg");
    EXPECT_EQ(DP::NormalizeExtension(""), "");
}

// The hidden switch also drops junk names. These include a dot folder anywhere in the path, "~$"
// Office lock names (the .docx one but not the .txt one), Thumbs.db, and desktop.ini in any letter
// case. With the switch off, all of them pass.
TEST(LocalFileFilter, HiddenAndJunkOnlyWhenAsked) {
    struct Case {
        std::string path;
        bool rejectedWhenHidden;
    };
    const std::vector<Case> cases = {
        {"/d/.git/config.txt", true}, {"/d/~$report.docx", true}, {"/d/Thumbs.db", true},
        {"/d/desktop.INI", true},     {"/d/~$notes.txt", false},  {"/d/.hidden.jpg", true},
        {"/d/plain.jpg", false},
    };
    for (const Case& c : cases) {
        DP::FileFilterOptions on;
        on.ignore_hidden = true;
        DP::FileFilterOptions off;
        EXPECT_EQ(DP::LocalFileFilter(&on, {}).Accepts(FilterRecord(c.path)), !c.rejectedWhenHidden) << c.path;
        EXPECT_TRUE(DP::LocalFileFilter(&off, {}).Accepts(FilterRecord(c.path))) << c.path;
    }
}

// The dotted ".config" above the root is not tested, with or without a trailing slash on the root.
// ".cache" below the root still rejects the file.
TEST(LocalFileFilter, HiddenTestLooksOnlyBelowTheRoot) {
    DP::FileFilterOptions options;
    options.ignore_hidden = true;
    const DP::LocalFileFilter filter(&options, {});
    const auto record = FilterRecord("/home/u/.config/app/photo.jpg");
    EXPECT_FALSE(filter.Accepts(record));
    EXPECT_TRUE(filter.Accepts(record, "/home/u/.config"));
    EXPECT_TRUE(filter.Accepts(record, "/home/u/.config/"));
    EXPECT_FALSE(filter.Accepts(FilterRecord("/home/u/.config/.cache/photo.jpg"), "/home/u/.config"));
    // A root that is not a prefix of the path leaves every element tested.
    EXPECT_FALSE(filter.Accepts(record, "/elsewhere"));
    // A lone "." segment counts as a dot component. When the path equals the root, nothing is left
    // below it to test.
    EXPECT_TRUE(DP::HasDotComponent("/a/./b"));
    EXPECT_FALSE(DP::HasDotComponent("/a/b/.x", "/a/b/.x"));
}

// PrepareIgnoreRules drops the empty rule and the trailing slash. A rule then matches the path
// itself or anything under it on a '/' boundary, with letter case significant. A backslash is not
// treated as a separator.
TEST(LocalFileFilter, IgnoreRulesMatchWholeSegmentsWithCase) {
    const std::vector<std::string> rules = DP::PrepareIgnoreRules({"/data/Photos", "", "/srv/cache/"});
    struct Case {
        std::string path;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"/data/Photos", true},         {"/data/Photos/a.jpg", true},  {"/data/Photos/Sub", true},
        {"/data/Photos2/a.jpg", false}, {"/data/photos/a.jpg", false}, {"/data/Photo", false},
        {"/srv/cache/x", true},         {"/srv/cachex", false},        {"/data/Photos\\a.jpg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DP::MatchesIgnoreRule(c.path, rules), c.matches) << c.path;

    // Without options only the ignore rules apply.
    const DP::LocalFileFilter filter(nullptr, {"/data/Photos"});
    EXPECT_FALSE(filter.Accepts(FilterRecord("/data/Photos/a.jpg")));
    EXPECT_TRUE(filter.Accepts(FilterRecord("/data/Photos2/.x.jpg", 0)));
}

}  // namespace
