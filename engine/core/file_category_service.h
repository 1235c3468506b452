#pragma once

// File categories and image decoding paths, decided from a file's extension alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


namespace DP {

enum class FileCategory : std::int32_t {
    Other = 0,
    Image = 1,
    Document = 2,
    Music = 3,
    Video = 4,
};

// Decoding path of an image extension; a decodable image has a kind below Vector.
enum class ImageKind : std::int32_t {
    Raster = 0,
    Raw = 1,
    Heif = 2,
    Vector = 3,
    None = 4,
};

// Extensions are passed with or without the dot, in any case; a trailing " <digits>" copy counter is
// ignored ("JPG 2" is jpg, while "mp3" and "jpg2000" keep their digits).
class FileCategoryService {
public:
    struct ExtensionInfo {
        FileCategory category = FileCategory::Other;
        ImageKind kind = ImageKind::None;
    };

    static FileCategory GetCategory(std::string_view extension);
    static ImageKind GetImageKind(std::string_view extension);
    // "other", "image", "document", "music", "video".
    static const char* GetCategoryString(std::string_view extension);
    // 0 other, 1 image, 2 document, 3 music, 5 video (no category has 4).
    static int GetLegacyTypeCode(std::string_view extension);
    static FileCategory FromLegacyTypeCode(int code);
    // Bit number: image 1, document 2, video 3, music 4, other 0.
    static int GetTypeBit(std::string_view extension);
    // 1 << bit: image 2, document 4, video 8, music 16, other 0.
    static std::uint32_t GetTypeMask(std::string_view extension);
    // Keys of every table row whose category's mask bit is set; order not defined.
    static std::vector<std::string> GetExtensionsForMask(std::uint32_t mask);
    // Same list as GetExtensionsForMask.
    static std::vector<std::string> ExtensionsForTypeMask(std::uint32_t mask);

    static bool IsRaw(std::string_view extension);
    static bool IsHeif(std::string_view extension);
    static bool IsRaster(std::string_view extension);
    // Raster, raw or HEIF.
    static bool IsDecodable(std::string_view extension);
    // In the unsupported set, or an image whose kind is Vector or None.
    static bool IsUnsupportedImage(std::string_view extension);
    // jpg, jpeg, png, bmp, webp, gif, tif, tiff.
    static bool IsCommonRaster(std::string_view extension);

    // "Other", "Image", ... ; "Unknown" for a value outside the enumeration.
    static const char* GetDisplayName(FileCategory category);
    // "#RRGGBB"; "#CCCCCC" for a value outside the enumeration.
    static const char* GetDisplayColor(FileCategory category);

private:
    static const std::unordered_map<std::string, ExtensionInfo>& GetExtensionMap();
};

}  // namespace DP
