#include <gtest/gtest.h>
#include <QDir>

#include "app_test_support.h"
#include "ui_text.h"

namespace {

std::vector<int> RuleIds(int category) {
    std::vector<int> ids;
    for (const auto& option : UiText::smartSelectionRuleOptions(category))
        ids.push_back(option.rule);
    return ids;
}

TEST(UiTextTest, RuleOptionsPerCategory) {
    EXPECT_EQ(RuleIds(2), (std::vector<int>{10, 0, 1, 2, 3, 4, 5, 6, 8, 7, 9}));
    EXPECT_EQ(RuleIds(0), RuleIds(2));
    EXPECT_EQ(RuleIds(1), (std::vector<int>{10, 0, 1, 2, 3}));
    EXPECT_TRUE(RuleIds(5).empty());
    EXPECT_TRUE(RuleIds(7).empty());
    const auto options = UiText::smartSelectionRuleOptions(2);
    EXPECT_EQ(options[0].label, "Smart Selection");
    EXPECT_EQ(options[8].label, "Select lower-quality");
    EXPECT_EQ(options[10].label, "Select lower-resolution");
}

TEST(UiTextTest, DeleteErrorText) {
    struct Case {
        const char* code;
        const char* detail;
        const char* expected;
    };
    const Case cases[] = {
        {"  Permission_Denied  ", "",
         "Permission denied. Check access permissions for this file or cloud account."},
        {"rate_limited", "HTTP 429", "Too many requests. Please try again later. (HTTP 429)"},
        {"FILE_IN_USE", "   ", "File is in use. Close the application that is using it and try again."},
        {"not_found", "not_found", "File was not found. It may have been moved or deleted already."},
        {"disk_full", "disk_full", "disk_full"},
        {" disk_full", "disk_full", " disk_full (disk_full)"},
        {"", "Access is denied.", "Delete failed. (Access is denied.)"},
        {"   ", "", "Delete failed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiText::deleteErrorText(c.code, c.detail), c.expected) << '"' << c.code << '"';
}

TEST(UiTextTest, FormatSize) {
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 KB"},
        {512, "0.5 KB"},
        {1023, "1.0 KB"},
        {1ull << 20, "1.0 MB"},
        {1ull << 30, "1.00 GB"},
        {1ull << 40, "1024.00 GB"},
        {1536ull << 20, "1.50 GB"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(UiText::formatSize(bytes), expected) << bytes;
    EXPECT_EQ(UiText::totalSpaceCleanedText(0), "Total Space Cleaned: 0");
    EXPECT_EQ(UiText::totalSpaceCleanedText(1ull << 20), "Total Space Cleaned: 1.0 MB");
}

TEST(UiTextTest, PhaseDisplayNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"scan", "Scanning"},
        {"hash", "Hashing"},
        {"folder_hash", "Hashing"},
        {"fetch_thumbnail_url", "Fetching URLs"},
        {"thumbnail", "Loading"},
        {"thumbnail_pipeline", "Loading"},
        {"thumbnail_phase5", "Loading"},
        {"thumbnail_phase7", "Loading"},
        {"cache", "Caching"},
        {"infer", "Analyzing"},
        {"group", "Grouping"},
        {"save_files", "Saving Files"},
        {"save_groups", "Saving Groups"},
        {"save_items", "Saving Items"},
        {"hash_summary", "Summarizing"},
        {"folder_summary", "Summarizing"},
        {"result_summary", "Summarizing"},
        {"completed", "Completed"},
        {"Scan", "Scan"},
        {"", ""},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(UiText::phaseDisplayName(key), expected) << key;
}

TEST(UiTextTest, ListsAndFixedTexts) {
    EXPECT_EQ(UiText::fileTypeFilterNames(),
              QStringList({"All Files", "Images", "Documents", "Videos", "Music", "Folders"}));
    EXPECT_EQ(UiText::cloudFileTypeFilterNames(), UiText::fileTypeFilterNames().mid(0, 5));
    EXPECT_EQ(UiText::resultCategoryNames(),
              QStringList({"Overview", "All", "Document", "Image", "Music", "Video", "Folder", "Other"}));
    EXPECT_EQ(UiText::cloudThreadCountOptions(), QStringList({"2", "4", "8", "16"}));
    EXPECT_EQ(UiText::versionText(), "V5.0.2");
    EXPECT_EQ(UiText::deleteSummaryText(5, 2, "1.0 MB"), "Deleted: 5  |  Failed: 2  |  Freed: 1.0 MB");
}

TEST(UiTextTest, ModelFilesWithoutAModelsFolder) {
    apptest::EnsureApp();
    ASSERT_FALSE(QDir(QCoreApplication::applicationDirPath() + "/models").exists());
    EXPECT_EQ(UiText::availableModelFiles(), QStringList({"model1.onnx"}));
}

}  // namespace
