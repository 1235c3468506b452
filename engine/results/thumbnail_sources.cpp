/*
 * Produces the PNG files behind the thumbnail service: pixels decoded by the image decoder, a
 * file's freedesktop thumbnail and its theme icon, both queried through GIO, and a text tile.
 * Every writer goes through SavePngThroughTemporary, which writes to a uniquely named temporary
 * file beside the target and renames it into place. IsCompletePng checks a file's first and last
 * bytes. The service uses it to tell a reusable cache file from an empty or truncated one.
 */
#include "results/thumbnail_sources.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "similar/image_decoder.h"
#include "similar/imaging_entries.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

// These are compared byte for byte against a file's first 8 and last 12 bytes.
constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 12> kPngEnd = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

constexpr double kTileBorderGrey = 225;
constexpr double kTileTextGrey = 70;
constexpr int kTileBorderWidth = 2;

// The deleter skips null, because GIO calls such as g_file_query_info can return null on failure.
struct GObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// A unique file next to the target for the write-then-rename.
fs::path TemporaryPathFor(const fs::path& target) {
    // The process id separates processes and the atomic counter separates threads, so two writers
    // of the same target never share a temporary file.
    static std::atomic<uint64_t> counter{0};
    return target.parent_path() / (target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                   std::to_string(++counter) + ".tmp");
}

// Writes a PNG through a temporary file (write gets its path and sets the text of a failed save); true
// when the target is complete.
template <typename Write>
bool SavePngThroughTemporary(const fs::path& target, Write write) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    const fs::path temporary = TemporaryPathFor(target);
    std::string error;
    if (!write(temporary, &error)) {
        if (!error.empty())
            LogWarn("[Phase6][thumbnail] png save failed path={} error={}", LogSafe(target.string()),
                    LogSafe(error));
        // The partial temporary file is removed, so failed saves leave nothing behind.
        fs::remove(temporary, ec);
        return false;
    }
    // std::filesystem::rename replaces an existing target, so a reader sees either the old file or
    // the complete new one.
    fs::rename(temporary, target, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Decodes a picture file to side x side and saves it as the target PNG.
bool DecodeToPng(const fs::path& source, int side, const fs::path& target) {
    DPImageData image;
    if (!DPVipsImageDecoder::Instance().DecodeThumbnail(source, side, side, image))
        return false;
    return SavePixelsAsPng(image, target);
}

std::string QueryAttribute(const fs::path& file, const char* attribute, bool byteString) {
    // Failures pass a null error and yield an empty string, which the callers treat as no
    // thumbnail or no content type.
    GObjectPtr<GFile> handle(g_file_new_for_path(file.c_str()));
    GObjectPtr<GFileInfo> info(
        g_file_query_info(handle.get(), attribute, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info)
        return {};
    // The thumbnail path attribute is read as a byte string and the content type as a string,
    // selected by byteString.
    const char* value = byteString ? g_file_info_get_attribute_byte_string(info.get(), attribute)
                                   : g_file_info_get_attribute_string(info.get(), attribute);
    return value ? value : "";
}

// Icon names GIO gives for the file's content type, most specific first.
std::vector<std::string> IconNamesFor(const fs::path& file) {
    std::vector<std::string> names;
    const std::string type = QueryAttribute(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, false);
    if (type.empty())
        return names;
    GObjectPtr<GIcon> icon(g_content_type_get_icon(type.c_str()));
    // The themed icon's names come first and the generic icon name comes last. The generic name is
    // freed after it is copied.
    if (icon && G_IS_THEMED_ICON(icon.get())) {
        for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(icon.get())); name && *name;
             ++name)
            names.emplace_back(*name);
    }
    if (gchar* generic = g_content_type_get_generic_icon_name(type.c_str())) {
        names.emplace_back(generic);
        g_free(generic);
    }
    return names;
}

// The pixel size of an icon theme size folder ("48x48", "256x256@2"); 0 for "scalable" and the rest.
int SizeOfFolder(const std::string& name) {
    int size = 0;
    size_t i = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
        size = size * 10 + (name[i++] - '0');
    // For example, "48x48" gives 48 and "256x256@2" gives 256. "scalable" and a bare "48" give 0,
    // because a digit run must be followed by 'x'.
    return i > 0 && i < name.size() && name[i] == 'x' ? size : 0;
}

// The largest PNG of that icon name in any theme under the XDG data folders.
fs::path FindThemeIconPng(const std::string& name) {
    // The user data folder is searched before the system ones.
    std::vector<std::string> dataDirs = {g_get_user_data_dir()};
    for (const gchar* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir)
        dataDirs.emplace_back(*dir);
    fs::path best;
    int bestSize = 0;
    std::error_code ec;
    for (const std::string& dataDir : dataDirs) {
        const fs::path icons = fs::path(dataDir) / "icons";
        if (!fs::is_directory(icons, ec))
            continue;
        for (const auto& theme : fs::directory_iterator(icons, ec)) {
            if (!theme.is_directory(ec))
                continue;
            for (const auto& sizeFolder : fs::directory_iterator(theme.path(), ec)) {
                const int size = SizeOfFolder(sizeFolder.path().filename().string());
                // Only a strictly larger size can replace the current best, so on a tie the first
                // folder found wins. Size 0 folders are never used.
                if (size <= bestSize || !sizeFolder.is_directory(ec))
                    continue;
                for (const auto& context : fs::directory_iterator(sizeFolder.path(), ec)) {
                    const fs::path candidate = context.path() / (name + ".png");
                    // The first context folder holding the PNG ends the search in this size
                    // folder.
                    if (fs::is_regular_file(candidate, ec)) {
                        best = candidate;
                        bestSize = size;
                        break;
                    }
                }
            }
        }
    }
    return best;
}

}  // namespace

bool IsCompletePng(const fs::path& path) {
    // The stream is opened at its end, so tellg gives the file size. The 20-byte minimum covers
    // the head and the tail together.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < static_cast<std::streamoff>(kPngSignature.size() + kPngEnd.size()))
        return false;
    std::array<unsigned char, 8> head{};
    std::array<unsigned char, 12> tail{};
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    in.seekg(size - static_cast<std::streamoff>(tail.size()));
    in.read(reinterpret_cast<char*>(tail.data()), tail.size());
    // Checking the stream after both reads turns a short read into false.
    return in && head == kPngSignature && tail == kPngEnd;
}

bool SavePixelsAsPng(const DPImageData& image, const fs::path& target) {
    // Only non-empty 3- or 4-channel images are saved. Anything else fails without creating a
    // file.
    if (!image.pixels || image.width < 1 || image.height < 1 || (image.channels != 3 && image.channels != 4))
        return false;
    // If no imaging entries are loaded, the PNG cannot be written, so the call fails.
    const ImagingEntries* imaging = Imaging();
    if (imaging == nullptr)
        return false;
    return SavePngThroughTemporary(target, [&](const fs::path& file, std::string* error) {
        return imaging->savePng(image, file, error);
    });
}

bool FetchFreedesktopThumbnail(const fs::path& file, int side, const fs::path& target) {
    const std::string thumbnail = QueryAttribute(file, G_FILE_ATTRIBUTE_THUMBNAIL_PATH, true);
    if (thumbnail.empty())
        return false;
    // The shell thumbnail is decoded again rather than copied, so the cache file has the requested
    // side.
    if (!DecodeToPng(thumbnail, side, target)) {
        LogWarn("[Phase6][thumbnail] shell thumbnail decode failed path={}", LogSafe(thumbnail));
        return false;
    }
    return true;
}

bool FetchThemeIcon(const fs::path& file, int side, const fs::path& target) {
    // Names are tried most specific first. A name without a theme PNG is skipped, and a failed
    // decode is logged before the next name is tried.
    for (const std::string& name : IconNamesFor(file)) {
        const fs::path icon = FindThemeIconPng(name);
        if (icon.empty())
            continue;
        if (DecodeToPng(icon, side, target))
            return true;
        LogWarn("[Phase6][thumbnail] shell icon decode failed path={}", LogSafe(icon.string()));
    }
    return false;
}

std::string FallbackTileText(const fs::path& file) {
    std::error_code ec;
    // A failed directory check counts as not a directory.
    if (fs::is_directory(file, ec))
        return "DIR";
    std::string extension = file.extension().string();
    // An empty extension or a bare "." gives "FILE".
    if (extension.size() < 2)
        return "FILE";
    extension.erase(0, 1);
    if (!std::all_of(extension.begin(), extension.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return "FILE";
    // For example, ".jpeg" gives "JPEG", ".markdown" gives "MARK" and ".c" gives "C".
    extension.resize(std::min<size_t>(extension.size(), 4));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return extension;
}

bool DrawFallbackTile(const fs::path& file, int side, const fs::path& target) {
    const ImagingEntries* imaging = Imaging();
    if (imaging == nullptr)
        return false;
    // The font grows with the tile: side 320 gives "Sans Bold 32", below 320 gives 24 and 512 or
    // more gives 42.
    const int fontPixels = side < 320 ? 24 : side < 512 ? 32 : 42;
    const std::string font = "Sans Bold " + std::to_string(fontPixels);
    const std::string text = FallbackTileText(file);
    const bool ok = SavePngThroughTemporary(target, [&](const fs::path& tile, std::string* error) {
        return imaging->saveTextTile(text, side, font, kTileBorderGrey, kTileBorderWidth, kTileTextGrey, tile,
                                     error);
    });
    if (!ok) {
        LogWarn("[Phase6][thumbnail] fallback tile save failed path={} source={}", LogSafe(target.string()),
                "fallback_tile");
    }
    return ok;
}

}  // namespace DP
