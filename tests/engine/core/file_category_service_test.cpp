/*
 * Tests FileCategoryService's static extension table. The tests cover how an extension string
 * becomes a lookup key, how keys map to categories and image kinds, and how categories map to
 * legacy codes, bit numbers, masks, display names and colours. Several checks walk the whole table
 * through GetExtensionsForMask(30) to confirm counts and invariants key by key, so adding or
 * moving an extension changes the expected numbers here.
 */
#include "core/file_category_service.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using DP::FileCategory;
using DP::FileCategoryService;
using DP::ImageKind;

// Key rules the cases pin down: one leading dot is dropped, case is folded, and a trailing run of
// blanks or tabs followed by digits is a copy counter and is removed. ".jpg  17" therefore maps to
// jpg, while "jpg2" keeps its digit and matches nothing. " 2" is left empty and "..jpg" keeps a
// dot, so both are Other.
TEST(FileCategoryService, ExtensionKeyIgnoresDotCaseAndCopyCounter) {
    struct Case {
        std::string extension;
        FileCategory category;
        ImageKind kind;
    };
    const Case cases[] = {
        {"jpg", FileCategory::Image, ImageKind::Raster},
        {".JPEG", FileCategory::Image, ImageKind::Raster},
        {"JPG 2", FileCategory::Image, ImageKind::Raster},
        {".jpg  17", FileCategory::Image, ImageKind::Raster},
        {"png\t3", FileCategory::Image, ImageKind::Raster},
        {"NEF", FileCategory::Image, ImageKind::Raw},
        {"3FR", FileCategory::Image, ImageKind::Raw},  // leading digits stay
        {"jpg2000", FileCategory::Image, ImageKind::Raster},
        {"heic", FileCategory::Image, ImageKind::Heif},
        {"svg", FileCategory::Image, ImageKind::Vector},
        {"psd", FileCategory::Image, ImageKind::None},
        {"MP3", FileCategory::Music, ImageKind::None},  // digits without a blank before them stay
        {"mp3 1", FileCategory::Music, ImageKind::None},
        {"m4a", FileCategory::Music, ImageKind::None},
        {"pdf", FileCategory::Document, ImageKind::None},
        {"MKV", FileCategory::Video, ImageKind::None},
        {"", FileCategory::Other, ImageKind::None},
        {".", FileCategory::Other, ImageKind::None},
        {"xyz", FileCategory::Other, ImageKind::None},
        {" 2", FileCategory::Other, ImageKind::None},
        {"..jpg", FileCategory::Other, ImageKind::None},  // only one dot is removed
        {"jpg2", FileCategory::Other, ImageKind::None},
        {"jp g", FileCategory::Other, ImageKind::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileCategoryService::GetCategory(c.extension), c.category) << "'" << c.extension << "'";
        EXPECT_EQ(FileCategoryService::GetImageKind(c.extension), c.kind) << "'" << c.extension << "'";
    }
}

TEST(FileCategoryService, TableHoldsEachCategorysKeysOnce) {
    // Mask bits are 2 image, 4 document, 8 video and 16 music, so 30 selects every category: 84 +
    // 10 + 10 + 15 = 119 keys.
    const auto all = FileCategoryService::GetExtensionsForMask(30);
    const std::set<std::string> unique(all.begin(), all.end());
    EXPECT_EQ(all.size(), 119u);
    // Equal sizes of list and set prove no key is listed twice, even across categories.
    EXPECT_EQ(unique.size(), 119u);

    struct Case {
        std::uint32_t mask;
        std::size_t count;
    };
    // Bit 1 (Other) owns no keys, 6 = image|document gives 84 + 10 = 94, and an all-ones mask
    // still gives 119 because no other bits are used.
    const Case cases[] = {{2, 84}, {4, 10}, {8, 10}, {16, 15}, {1, 0}, {0, 0}, {6, 94}, {0xFFFFFFFF, 119}};
    for (const auto& c : cases) {
        const auto keys = FileCategoryService::GetExtensionsForMask(c.mask);
        EXPECT_EQ(keys.size(), c.count) << c.mask;
        for (const auto& key : keys)
            EXPECT_NE(FileCategoryService::GetTypeMask(key) & c.mask, 0u) << key;
        // ExtensionsForTypeMask must agree in size with GetExtensionsForMask for every mask.
        EXPECT_EQ(FileCategoryService::ExtensionsForTypeMask(c.mask).size(), c.count);
    }
    // Keys are stored lower case without dot or blanks, and image keys split into the five kinds.
    std::map<ImageKind, int> kinds;
    // Every table key must map back to a real category; an Other result would mean the key is not
    // in the form lookups produce.
    for (const auto& key : all) {
        EXPECT_EQ(key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ. \t"), std::string::npos) << key;
        EXPECT_NE(FileCategoryService::GetCategory(key), FileCategory::Other) << key;
        if (FileCategoryService::GetCategory(key) == FileCategory::Image)
            ++kinds[FileCategoryService::GetImageKind(key)];
    }
    const std::map<ImageKind, int> expectedKinds = {{ImageKind::Raster, 34},
                                                    {ImageKind::Heif, 2},
                                                    {ImageKind::Raw, 30},
                                                    {ImageKind::Vector, 9},
                                                    {ImageKind::None, 9}};
    // The kind counts sum to 34 + 2 + 30 + 9 + 9 = 84, the image total, so every image key has
    // exactly one kind.
    EXPECT_EQ(kinds, expectedKinds);
}

TEST(FileCategoryService, LegacyCodesBitsAndMasks) {
    struct Case {
        const char* extension;
        const char* word;
        int legacyCode;
        int bit;
        std::uint32_t mask;
    };
    // The bit and mask agree as mask = 1 << bit (video: bit 3, mask 8). Other has bit 0 but mask
    // 0, and legacy codes follow their own numbering.
    const Case cases[] = {
        {"jpg", "image", 1, 1, 2}, {"pdf", "document", 2, 2, 4}, {"avi", "video", 5, 3, 8},
        {"mov", "video", 5, 3, 8}, {"flac", "music", 3, 4, 16},  {"xyz", "other", 0, 0, 0},
        {"", "other", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(FileCategoryService::GetCategoryString(c.extension), c.word) << c.extension;
        EXPECT_EQ(FileCategoryService::GetLegacyTypeCode(c.extension), c.legacyCode) << c.extension;
        EXPECT_EQ(FileCategoryService::GetTypeBit(c.extension), c.bit) << c.extension;
        EXPECT_EQ(FileCategoryService::GetTypeMask(c.extension), c.mask) << c.extension;
    }
    // Video is 5, and no category owns 4.
    const std::pair<int, FileCategory> codes[] = {
        {0, FileCategory::Other}, {1, FileCategory::Image},  {2, FileCategory::Document},
        {3, FileCategory::Music}, {4, FileCategory::Other},  {5, FileCategory::Video},
        {6, FileCategory::Other}, {-1, FileCategory::Other},
    };
    // FromLegacyTypeCode sends 4, 6 and negative codes to Other instead of failing.
    for (const auto& [code, category] : codes)
        EXPECT_EQ(FileCategoryService::FromLegacyTypeCode(code), category) << code;
}

TEST(FileCategoryService, DecodabilityTests) {
    struct Case {
        const char* extension;
        bool raw, heif, raster, decodable, unsupported, commonRaster;
    };
    // The columns are independent flags: bmp and ico are decodable yet still reported unsupported,
    // and jpe is raster but not common raster. Non-image keys such as mp4 are false everywhere,
    // and "TIFF 3" goes through the same key cleanup as in the first test.
    const Case cases[] = {
        {"jpg", false, false, true, true, false, true},    {"jpe", false, false, true, true, false, false},
        {"bmp", false, false, true, true, true, true},     {"ico", false, false, true, true, true, false},
        {"nef", true, false, false, true, false, false},   {"HEIC", false, true, false, true, false, false},
        {"svg", false, false, false, false, true, false},  {"psd", false, false, false, false, true, false},
        {"mng", false, false, false, false, true, false},  {"mp4", false, false, false, false, false, false},
        {"xyz", false, false, false, false, false, false}, {"", false, false, false, false, false, false},
        {".", false, false, false, false, false, false},   {"TIFF 3", false, false, true, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileCategoryService::IsRaw(c.extension), c.raw) << c.extension;
        EXPECT_EQ(FileCategoryService::IsHeif(c.extension), c.heif) << c.extension;
        EXPECT_EQ(FileCategoryService::IsRaster(c.extension), c.raster) << c.extension;
        EXPECT_EQ(FileCategoryService::IsDecodable(c.extension), c.decodable) << c.extension;
        EXPECT_EQ(FileCategoryService::IsUnsupportedImage(c.extension), c.unsupported) << c.extension;
        EXPECT_EQ(FileCategoryService::IsCommonRaster(c.extension), c.commonRaster) << c.extension;
    }
    // Every image of kind Vector or None is unsupported; no other category ever is.
    for (const auto& key : FileCategoryService::GetExtensionsForMask(30)) {
        // Only one direction is checked for images: an undecodable image must be unsupported,
        // while a decodable one may be either, as bmp shows.
        const bool image = FileCategoryService::GetCategory(key) == FileCategory::Image;
        const bool undecodable = !FileCategoryService::IsDecodable(key);
        if (!image) {
            EXPECT_FALSE(FileCategoryService::IsUnsupportedImage(key)) << key;
        } else if (undecodable) {
            EXPECT_TRUE(FileCategoryService::IsUnsupportedImage(key)) << key;
        }
    }
}

TEST(FileCategoryService, DisplayNamesAndColours) {
    struct Case {
        int value;
        const char* name;
        const char* color;
    };
    // Display lookups take the enum's numeric value (Video is 4 here, unlike legacy code 5); any
    // value outside 0 to 4 gives "Unknown" and its grey.
    const Case cases[] = {
        {0, "Other", "#9B9B9B"},    {1, "Image", "#5B8FE6"}, {2, "Document", "#F1A155"},
        {3, "Music", "#EC564C"},    {4, "Video", "#71DBCE"}, {7, "Unknown", "#CCCCCC"},
        {-1, "Unknown", "#CCCCCC"},
    };
    for (const auto& c : cases) {
        const auto category = static_cast<FileCategory>(c.value);
        EXPECT_STREQ(FileCategoryService::GetDisplayName(category), c.name) << c.value;
        EXPECT_STREQ(FileCategoryService::GetDisplayColor(category), c.color) << c.value;
    }
}
