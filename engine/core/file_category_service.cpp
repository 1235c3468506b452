/*
 * Classifies file extensions by normalizing each to a lookup key and reading its category and
 * image kind from one static map built on first use. Per-category traits live in an array indexed
 * by FileCategory; out-of-range values fall back to the "other" row, or to "Unknown" for display
 * names and colours. Type masks, conversion from legacy codes and the extension lists for a mask
 * are all derived from these traits. Two further fixed sets answer the unsupported-image and
 * common-raster questions on their own terms.
 */
#include "core/file_category_service.h"

#include <initializer_list>
#include <unordered_set>

#include "core/common_unit.h"

namespace DP {
namespace {

// Legacy codes and type bits follow different orders: music is legacy 3 with bit 4, and video is
// legacy 5 with bit 3.
struct CategoryTraits {
    const char* word;
    const char* displayName;
    const char* displayColor;
    int legacyCode;
    int typeBit;  // 0: no bit
};

// Indexed by FileCategory.
constexpr CategoryTraits kCategoryTraits[] = {
    {"other", "Other", "#9B9B9B", 0, 0},       {"image", "Image", "#5B8FE6", 1, 1},
    {"document", "Document", "#F1A155", 2, 2}, {"music", "Music", "#EC564C", 3, 4},
    {"video", "Video", "#71DBCE", 5, 3},
};

constexpr const char* kUnknownDisplayName = "Unknown";
constexpr const char* kUnknownDisplayColor = "#CCCCCC";

// A category outside the array's range reads the "other" row.
const CategoryTraits& TraitsOf(FileCategory category) {
    const auto index = static_cast<std::int32_t>(category);
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kCategoryTraits)))
        return kCategoryTraits[0];
    return kCategoryTraits[index];
}

std::uint32_t MaskOf(FileCategory category) {
    const int bit = TraitsOf(category).typeBit;
    // Image (bit 1) gives 0x2 and video (bit 3) gives 0x8; "other" gives 0, so it never matches
    // any mask.
    return bit == 0 ? 0U : (1U << bit);
}

bool IsBlank(char c) {
    // These are the six ASCII whitespace characters.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Lower case, no leading dot, no trailing " <digits>" copy counter.
std::string ExtensionKey(std::string_view extension) {
    // Only one leading dot is removed, so "..png" becomes ".png" and finds no row.
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    std::string key = CommonUnit::ToLowerAscii(std::string(extension));
    // Trailing digits are stripped only when whitespace precedes them: "jpg 2" becomes "jpg",
    // while "mp4", "jpg2000" and a bare "2" stay unchanged.
    std::size_t digitsStart = key.size();
    while (digitsStart > 0 && key[digitsStart - 1] >= '0' && key[digitsStart - 1] <= '9')
        --digitsStart;
    if (digitsStart < key.size() && digitsStart > 0 && IsBlank(key[digitsStart - 1])) {
        std::size_t cut = digitsStart;
        while (cut > 0 && IsBlank(key[cut - 1]))
            --cut;
        key.erase(cut);
    }
    return key;
}

const std::unordered_set<std::string>& UnsupportedImageSet() {
    static const std::unordered_set<std::string> set = {
        "svg", "svgz", "ai",   "eps", "ps",  "cdr", "wmf", "emf", "odg", "apng", "mng", "psd",
        "psb", "tga",  "tpic", "vda", "icb", "vst", "ico", "cur", "bmp", "dib",  "rle"};
    return set;
}

const std::unordered_set<std::string>& CommonRasterSet() {
    static const std::unordered_set<std::string> set = {"jpg",  "jpeg", "png", "bmp",
                                                        "webp", "gif",  "tif", "tiff"};
    return set;
}

}  // namespace

const std::unordered_map<std::string, FileCategoryService::ExtensionInfo>&
FileCategoryService::GetExtensionMap() {
    // Built once, on first call; emplace keeps the first row added if a key were listed twice.
    static const std::unordered_map<std::string, ExtensionInfo> map = [] {
        std::unordered_map<std::string, ExtensionInfo> rows;
        const auto add = [&rows](FileCategory category, ImageKind kind,
                                 std::initializer_list<const char*> keys) {
            for (const char* key : keys)
                rows.emplace(key, ExtensionInfo{category, kind});
        };
        add(FileCategory::Image, ImageKind::Raster,
            {"png", "jpg", "jpeg", "jpe", "jfif", "bmp", "dib", "rle",  "webp",    "gif", "tif", "tiff",
             "ico", "cur", "jp2",  "j2k", "jpf",  "jpx", "jpm", "mj2",  "jpg2000", "hdr", "exr", "ppm",
             "pgm", "pbm", "pnm",  "pfm", "pam",  "dds", "ktx", "ktx2", "astc",    "avif"});
        add(FileCategory::Image, ImageKind::Heif, {"heic", "heif"});
        add(FileCategory::Image, ImageKind::Raw,
            {"raw", "dng", "nef", "nrw", "cr2", "cr3", "crw", "arw",  "srf", "sr2",
             "orf", "rw2", "raf", "srw", "pef", "erf", "3fr", "fff",  "iiq", "kdc",
             "mef", "mos", "mrw", "x3f", "rwl", "bay", "cap", "cine", "dc2", "dcr"});
        add(FileCategory::Image, ImageKind::Vector,
            {"svg", "svgz", "ai", "eps", "ps", "cdr", "wmf", "emf", "odg"});
        // Image extensions that are given no decodable kind.
        add(FileCategory::Image, ImageKind::None,
            {"tga", "tpic", "vda", "icb", "vst", "psd", "psb", "apng", "mng"});
        add(FileCategory::Document, ImageKind::None,
            {"pdf", "docx", "doc", "txt", "xls", "xlsx", "ppt", "pptx", "rtf", "csv"});
        add(FileCategory::Music, ImageKind::None,
            {"mp3", "ape", "aiff", "aif", "aifc", "mp2", "ac3", "mka", "caf", "wav", "flac", "aac", "ogg",
             "m4a", "wma"});
        add(FileCategory::Video, ImageKind::None,
            {"mp4", "avi", "mkv", "mov", "wmv", "flv", "webm", "m4v", "mpg", "mpeg"});
        return rows;
    }();
    return map;
}

FileCategory FileCategoryService::GetCategory(std::string_view extension) {
    const std::string key = ExtensionKey(extension);
    // An empty or dot-only extension is classed as Other without a lookup.
    if (key.empty())
        return FileCategory::Other;
    const auto& map = GetExtensionMap();
    const auto it = map.find(key);
    return it == map.end() ? FileCategory::Other : it->second.category;
}

ImageKind FileCategoryService::GetImageKind(std::string_view extension) {
    const std::string key = ExtensionKey(extension);
    if (key.empty())
        return ImageKind::None;
    const auto& map = GetExtensionMap();
    const auto it = map.find(key);
    return it == map.end() ? ImageKind::None : it->second.kind;
}

const char* FileCategoryService::GetCategoryString(std::string_view extension) {
    return TraitsOf(GetCategory(extension)).word;
}

int FileCategoryService::GetLegacyTypeCode(std::string_view extension) {
    return TraitsOf(GetCategory(extension)).legacyCode;
}

FileCategory FileCategoryService::FromLegacyTypeCode(int code) {
    // The scan starts at 1, so code 0 and any unknown code both fall back to Other; code 4 also
    // maps to Other.
    for (std::size_t i = 1; i < std::size(kCategoryTraits); ++i) {
        if (kCategoryTraits[i].legacyCode == code)
            return static_cast<FileCategory>(i);
    }
    return FileCategory::Other;
}

int FileCategoryService::GetTypeBit(std::string_view extension) {
    return TraitsOf(GetCategory(extension)).typeBit;
}

std::uint32_t FileCategoryService::GetTypeMask(std::string_view extension) {
    return MaskOf(GetCategory(extension));
}

std::vector<std::string> FileCategoryService::GetExtensionsForMask(std::uint32_t mask) {
    std::vector<std::string> keys;
    // The map is unordered, so the returned order is unspecified; a mask of 0 returns an empty
    // list.
    for (const auto& [key, info] : GetExtensionMap()) {
        if ((MaskOf(info.category) & mask) != 0)
            keys.push_back(key);
    }
    return keys;
}

std::vector<std::string> FileCategoryService::ExtensionsForTypeMask(std::uint32_t mask) {
    return GetExtensionsForMask(mask);
}

bool FileCategoryService::IsRaw(std::string_view extension) {
    return GetImageKind(extension) == ImageKind::Raw;
}

bool FileCategoryService::IsHeif(std::string_view extension) {
    return GetImageKind(extension) == ImageKind::Heif;
}

bool FileCategoryService::IsRaster(std::string_view extension) {
    return GetImageKind(extension) == ImageKind::Raster;
}

bool FileCategoryService::IsDecodable(std::string_view extension) {
    // Compares the enum's underlying values: each kind whose value is below Vector counts as
    // decodable.
    return static_cast<std::int32_t>(GetImageKind(extension)) < static_cast<std::int32_t>(ImageKind::Vector);
}

bool FileCategoryService::IsUnsupportedImage(std::string_view extension) {
    const std::string key = ExtensionKey(extension);
    if (key.empty())
        return false;
    // The set is checked first, so its raster entries, such as bmp, count as unsupported here.
    if (UnsupportedImageSet().count(key) != 0)
        return true;
    if (GetCategory(key) != FileCategory::Image)
        return false;
    const ImageKind kind = GetImageKind(key);
    // Any other image extension is unsupported when its kind is Vector or None.
    return kind == ImageKind::Vector || kind == ImageKind::None;
}

bool FileCategoryService::IsCommonRaster(std::string_view extension) {
    // The match is on the normalized key, so ".JPG 3" matches "jpg".
    return CommonRasterSet().count(ExtensionKey(extension)) != 0;
}

const char* FileCategoryService::GetDisplayName(FileCategory category) {
    const auto index = static_cast<std::int32_t>(category);
    // Unlike TraitsOf, an out-of-range category is shown as "Unknown" rather than as "Other".
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kCategoryTraits)))
        return kUnknownDisplayName;
    return kCategoryTraits[index].displayName;
}

const char* FileCategoryService::GetDisplayColor(FileCategory category) {
    const auto index = static_cast<std::int32_t>(category);
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kCategoryTraits)))
        return kUnknownDisplayColor;
    return kCategoryTraits[index].displayColor;
}

}  // namespace DP
