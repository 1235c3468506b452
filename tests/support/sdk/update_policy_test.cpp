/*
 * Checks DefaultUpdatePolicy's version comparison and ParseVersionParts. Versions are
 * dot-separated decimal parts compared numerically, and missing trailing parts count as zero. Any
 * malformed or out-of-range text in either position makes IsNewerVersion return false.
 */
#include "update_policy.h"

#include <gtest/gtest.h>

TEST(UpdatePolicy, ComparesDottedVersions) {
    struct Case {
        const char* current;
        const char* candidate;
        bool newer;
    };
    // For example, "1.02" and "1.2" parse to the same parts. 2147483647 is the largest part
    // accepted; one more, or a 20-digit part, makes the whole version invalid.
    const Case cases[] = {
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.9", "1.10", true},
        {"1.10", "1.9", false},
        {"1.02", "1.2", false},
        {"1.2", "1.02", false},
        {"1.2", "1.2.1", true},
        {"1.2.1", "1.2", false},
        {"1.99.99", "2", true},
        {"1.2", "1.2.0.1", true},
        {"1.2", "1.2", false},
        {"", "1.0", false},
        {"x", "", false},
        {"1.0", "", false},
        {"1.0", "2147483647", true},
        {"1.0", "2147483648", false},
        {"2147483648", "1.0", false},
        {"1.0", "99999999999999999999", false},
    };
    helmkit::DefaultUpdatePolicy policy;
    for (const auto& c : cases)
        EXPECT_EQ(policy.IsNewerVersion(c.current, c.candidate), c.newer)
            << c.current << " vs " << c.candidate;
}

TEST(UpdatePolicy, InvalidFormsInEitherPosition) {
    const char* invalid[] = {".1", "1.",  "1..2",     " 1.2", "1.2 ", "+1",
                             "-1", "1.a", "1.3-beta", "v1",   "1,2",  "1. 2"};
    helmkit::DefaultUpdatePolicy policy;
    for (const char* text : invalid) {
        EXPECT_TRUE(helmkit::ParseVersionParts(text).empty()) << text;
        EXPECT_FALSE(policy.IsNewerVersion(text, "99")) << text;
        EXPECT_FALSE(policy.IsNewerVersion("0.1", text)) << text;
    }
    // Leading zeros are accepted and dropped, so "01" becomes 1.
    EXPECT_EQ(helmkit::ParseVersionParts("01.2.2147483647"), (std::vector<std::int32_t>{1, 2, 2147483647}));
}
