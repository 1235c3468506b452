#include "similar/image_decoder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include <spdlog/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "core/file_category_service.h"
#include "similar/image_decoder_detail.h"
#include "similar/image_file_io.h"
#include "similar/image_probe.h"

namespace DP {

using namespace decoder_detail;

namespace {

constexpr const char* kVipsProgramName = "Deruravad";
constexpr std::uint64_t kMemoryDecodeMaxBytes = 512ull * 1024 * 1024;
constexpr std::uint64_t kVipsMemoryFloor = 512ull * 1024 * 1024;
constexpr std::uint64_t kVipsMemoryCeiling = 2048ull * 1024 * 1024;
constexpr const char* kAliasFolderName = "dpimage_alias";
constexpr const char* kAliasFilePrefix = "dpimage_raw_";
constexpr const char* kNotRegularFileText = "not a regular file";
constexpr std::int64_t kMaxVipsSide = 10000000;  // libvips' largest image side

thread_local DecoderThreadState t_state;

std::mutex g_settingsMutex;
DecoderSettings g_settings;

std::once_flag g_vipsOnce;
std::atomic<bool> g_vipsReady{false};
VipsInitFunction g_vipsInit = vips_init;

void DropVipsWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

std::uint64_t VipsMemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kVipsMemoryFloor;
    const std::uint64_t quarter =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
    if (quarter > kVipsMemoryCeiling)
        return kVipsMemoryCeiling;
    if (quarter < kVipsMemoryFloor)
        return kVipsMemoryFloor;
    return quarter;
}

void StartVips() {
    if (g_vipsInit(kVipsProgramName) != 0) {
        // No libvips call after this: a failed start may not even have made libvips' own locks.
        if (auto* log = DPLogManager::logger())
            log->error("vips init failed");
        return;
    }
    // Loaders libvips marks as unsafe for outside files (ImageMagick, PDF, SVG, ...) stay off.
    vips_block_untrusted_set(TRUE);
    vips_cache_set_trace(FALSE);
    int concurrency = 1;
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        concurrency = g_settings.vipsConcurrency;
    }
    vips_concurrency_set(concurrency);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(static_cast<size_t>(VipsMemoryLimit()));
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, DropVipsWarning, nullptr);
    g_vipsReady.store(true, std::memory_order_release);
}

void ResetForDecode(DecoderThreadState& s) {
    s.lastError.clear();
    s.flags = DecodePathFlags{};
    s.sourceWidth = 0;
    s.sourceHeight = 0;
    s.headerWidth = 0;
    s.headerHeight = 0;
}

// A FIFO or device opened by a loader would block or never end; such paths are refused up front.
bool IsSpecialFile(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

bool IsRawPath(const std::filesystem::path& path) {
    return FileCategoryService::GetImageKind(CommonUnit::LowerExtensionWithoutDot(path)) == ImageKind::Raw;
}

bool IsHeifPath(const std::filesystem::path& path) {
    return FileCategoryService::GetImageKind(CommonUnit::LowerExtensionWithoutDot(path)) == ImageKind::Heif;
}

// libvips reads "name[options]" from a file name whose last token is "]": such a path cannot be handed
// over as it is.
bool NeedsVipsAlias(const std::string& utf8) {
    std::size_t end = utf8.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(utf8[end - 1])))
        --end;
    return end > 0 && utf8[end - 1] == ']';
}

std::uint64_t ThreadIdHash() {
    const auto tid = static_cast<std::uint32_t>(::gettid());
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (tid >> (8 * i)) & 0xFF;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string MakeAliasFileName(const std::filesystem::path& path) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::string name = kAliasFilePrefix;
    name += std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    name += "_";
    name += std::to_string(ThreadIdHash());
    // Only letters and digits of the extension, so that the alias itself never ends in "]".
    for (char c : CommonUnit::LowerExtensionWithoutDot(path)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    }
    return name;
}

// The private folder that holds aliases: created 0700, and used only when it is a real folder of ours.
bool EnsurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

// A symlink to the image under a plain name, removed when the object ends.
class PathAlias {
public:
    PathAlias() = default;
    explicit PathAlias(const std::filesystem::path& target) {
        const std::filesystem::path appData = ResolveAppDataDir();
        if (appData.empty())
            return;
        const std::filesystem::path folder = appData / "cache" / kAliasFolderName;
        if (!EnsurePrivateFolder(folder))
            return;
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(target, ec);
        if (ec)
            return;
        path_ = folder / MakeAliasFileName(target);
        std::filesystem::remove(path_, ec);
        created_ = ::symlink(absolute.c_str(), path_.c_str()) == 0;
    }
    ~PathAlias() {
        if (created_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    PathAlias(const PathAlias&) = delete;
    PathAlias& operator=(const PathAlias&) = delete;

    bool created() const { return created_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool created_ = false;
};

// The UTF-8 text libvips gets for a path: the path itself, or its alias when it needs one.
std::string VipsPathText(const std::filesystem::path& path, std::unique_ptr<PathAlias>& alias) {
    std::string utf8 = CommonUnit::PathToUtf8(path);
    if (!NeedsVipsAlias(utf8))
        return utf8;
    alias = std::make_unique<PathAlias>(path);
    if (alias->created())
        return CommonUnit::PathToUtf8(alias->path());
    return utf8;
}

// The pending text when there is one (lastError keeps it), else text with the libvips detail if asked.
std::string PendingOr(const char* text, bool withDetail) {
    if (!t_state.lastError.empty())
        return t_state.lastError;
    std::string message = text;
    if (withDetail)
        AppendVipsErrorDetail(message, TakeVipsErrorDetail());
    return message;
}

// Geometry of a thumbnail call: fast mode makes the target directly with a centre crop; quality mode
// fits a square of twice the larger side, shrinking only.
struct ThumbnailGeometry {
    int vipsWidth = 0;
    int height = 0;
    bool crop = false;
};

// A side libvips cannot make is an invalid target (0), never an overflow.
ThumbnailGeometry GeometryFor(int width, int height) {
    const std::int64_t side = IsFastMode() ? width : 2 * static_cast<std::int64_t>(std::max(width, height));
    const int vipsWidth = side > kMaxVipsSide ? 0 : static_cast<int>(side);
    if (IsFastMode())
        return ThumbnailGeometry{vipsWidth, height, true};
    return ThumbnailGeometry{vipsWidth, 0, false};
}

// The checks, geometry, flag and fault text shared by the thumbnail calls; load(out, geometry) makes the
// libvips call. missingText is set when the input is missing.
template <typename Load>
bool RunThumbnail(bool inputMissing, const char* missingText, const char* faultText, int width, int height,
                  VipsImage** out, Load load) {
    if (out == nullptr) {
        t_state.lastError = "thumbnail output pointer is null";
        return false;
    }
    *out = nullptr;
    if (inputMissing) {
        t_state.lastError = missingText;
        return false;
    }
    const ThumbnailGeometry g = GeometryFor(width, height);
    if (g.vipsWidth <= 0) {
        t_state.lastError = "thumbnail target dimension is invalid";
        return false;
    }
    if (load(out, g) == 0) {
        if (IsFastMode())
            t_state.flags.fastThumbnailGeometry = true;
        return true;
    }
    if (t_state.faultFlag) {
        t_state.lastError = faultText;
        vips_error_clear();
    }
    return false;
}

bool ThumbnailFromPath(const char* utf8Path, int width, int height, VipsImage** out) {
    return RunThumbnail(utf8Path == nullptr || *utf8Path == '\0', "thumbnail path is empty",
                        "thumbnail_path failed: invalid parameter", width, height, out,
                        [utf8Path](VipsImage** image, const ThumbnailGeometry& g) {
                            return GuardedVipsThumbnail(utf8Path, image, g.vipsWidth, g.height, g.crop);
                        });
}

bool ThumbnailFromSource(VipsSource* source, int width, int height, VipsImage** out) {
    return RunThumbnail(source == nullptr, "thumbnail source is null",
                        "thumbnail_source failed: invalid parameter", width, height, out,
                        [source](VipsImage** image, const ThumbnailGeometry& g) {
                            return GuardedVipsThumbnailSource(source, image, g.vipsWidth, g.height, g.crop);
                        });
}

// The thumbnail of BMP bytes, with the same geometry as the other thumbnail calls.
bool ThumbnailFromBmp(const std::vector<std::uint8_t>& bytes, int width, int height, VipsImage** out) {
    return RunThumbnail(
        false, "", "", width, height, out, [&bytes](VipsImage** image, const ThumbnailGeometry& g) {
            ImageRef decoded(LoadBmpImage(bytes.data(), bytes.size()));
            if (!decoded)
                return -1;
            if (g.crop && g.height >= 1) {
                return vips_thumbnail_image(decoded.get(), image, g.vipsWidth, "height", g.height, "size",
                                            VIPS_SIZE_BOTH, "crop", VIPS_INTERESTING_CENTRE, nullptr);
            }
            return vips_thumbnail_image(decoded.get(), image, g.vipsWidth, "size", VIPS_SIZE_DOWN, nullptr);
        });
}

// Memory thumbnail of raster bytes: BMP through the own reader, everything else through a libvips source.
bool ThumbnailFromRasterBytes(const std::vector<std::uint8_t>& bytes, VipsSource* source, int width,
                              int height, VipsImage** out) {
    if (LooksLikeBmp(bytes.data(), bytes.size()))
        return ThumbnailFromBmp(bytes, width, height, out);
    return ThumbnailFromSource(source, width, height, out);
}

bool ReadFileForMemoryDecode(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
    if (bytes == nullptr)
        return false;
    const std::string utf8 = CommonUnit::PathToUtf8(path);
    const bool ssd = CommonUnit::ProbeStorageProfile(utf8) == CommonUnit::StorageProfile::Ssd;
    std::unique_lock<std::mutex> lock;
    if (!ssd)
        lock = std::unique_lock<std::mutex>(CommonUnit::StorageReadMutex());
    const WholeFileReadStatus status = ReadWholeFile(path, kMemoryDecodeMaxBytes, !ssd, *bytes);
    if (status == WholeFileReadStatus::TooLarge)
        t_state.lastError = "file too large for memory decode";
    return status == WholeFileReadStatus::Ok;
}

bool ApplyHeaderPreflight(const ImageHeaderSize& header) {
    if (header.status == ImageHeaderSizeStatus::Invalid) {
        t_state.lastError = "raster header preflight failed";
        return false;
    }
    if (header.status == ImageHeaderSizeStatus::Ok && header.width >= 1 && header.height >= 1) {
        t_state.headerWidth = static_cast<int>(header.width);
        t_state.headerHeight = static_cast<int>(header.height);
    }
    return true;
}

bool SizeAlreadyKnown() {
    return (t_state.sourceWidth > 0 && t_state.sourceHeight > 0) ||
           (t_state.headerWidth > 0 && t_state.headerHeight > 0);
}

bool PreflightHeaderFromFile(const std::filesystem::path& path) {
    if (SizeAlreadyKnown())
        return true;
    return ApplyHeaderPreflight(ReadImageHeaderSizeFromFile(path));
}

bool PreflightHeaderFromBuffer(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path) {
    if (SizeAlreadyKnown())
        return true;
    return ApplyHeaderPreflight(ReadImageHeaderSize(path, bytes));
}

void RecordSourceSize(VipsImage* image) {
    if ((t_state.sourceWidth < 1 || t_state.sourceHeight < 1) && t_state.headerWidth > 0 &&
        t_state.headerHeight > 0) {
        t_state.sourceWidth = t_state.headerWidth;
        t_state.sourceHeight = t_state.headerHeight;
    }
    if (image != nullptr && (t_state.sourceWidth < 1 || t_state.sourceHeight < 1)) {
        const int w = vips_image_get_width(image);
        const int h = vips_image_get_height(image);
        if (w >= 1 && h >= 1) {
            t_state.sourceWidth = w;
            t_state.sourceHeight = h;
        }
    }
}

// The full-scale value of an interpretation, as libvips' flatten scales alpha.
double WhiteLevel(VipsInterpretation interpretation) {
    switch (interpretation) {
        case VIPS_INTERPRETATION_GREY16:
        case VIPS_INTERPRETATION_RGB16:
            return 65535.0;
        case VIPS_INTERPRETATION_scRGB:
            return 1.0;
        default:
            return 255.0;
    }
}

bool NormalizeToSrgbUchar(ImageRef& image) {
    if (vips_image_hasalpha(image.get())) {
        // White in the image's own range: 255 for 8-bit, 65535 for 16-bit images.
        const double white = WhiteLevel(vips_image_get_interpretation(image.get()));
        // One value for every colour band, so that sources with extra bands flatten too.
        VipsArrayDouble* background = vips_array_double_newv(1, white);
        VipsImage* result = nullptr;
        const int rc = vips_flatten(image.get(), &result, "background", background, nullptr);
        vips_area_unref(VIPS_AREA(background));
        if (rc != 0) {
            SetErrorWithVipsDetail("flatten alpha failed");
            return false;
        }
        image.reset(result);
        t_state.flags.alphaFlattened = true;
    }
    if (vips_image_get_bands(image.get()) != 3 ||
        vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB) {
        VipsImage* result = nullptr;
        if (vips_colourspace(image.get(), &result, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            SetErrorWithVipsDetail("colourspace failed");
            return false;
        }
        image.reset(result);
        t_state.flags.colorspaceConverted = true;
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        VipsImage* result = nullptr;
        if (vips_cast(image.get(), &result, VIPS_FORMAT_UCHAR, nullptr) != 0) {
            SetErrorWithVipsDetail("cast uchar failed");
            return false;
        }
        image.reset(result);
    }
    return true;
}

bool FitToTarget(ImageRef& image, int width, int height) {
    if (width < 1 || height < 1)
        return true;
    const int w = vips_image_get_width(image.get());
    const int h = vips_image_get_height(image.get());
    if (w == width && h == height)
        return true;
    if (w < 1 || h < 1) {
        SetErrorWithVipsDetail("invalid geometry");
        return false;
    }
    const bool quality = GetDecodeModeValue() == 0;
    const double scale = std::max(static_cast<double>(width) / w, static_cast<double>(height) / h);
    if (!(scale > 0.0)) {
        SetErrorWithVipsDetail("invalid resize scale");
        return false;
    }
    VipsImage* resized = nullptr;
    if (vips_resize(image.get(), &resized, scale, "kernel", VIPS_KERNEL_LINEAR, nullptr) != 0) {
        SetErrorWithVipsDetail("resize failed");
        return false;
    }
    image.reset(resized);
    if (quality)
        t_state.flags.qualityResizeGeometry = true;
    int w2 = vips_image_get_width(image.get());
    int h2 = vips_image_get_height(image.get());
    if (w2 < width || h2 < height) {
        // Rounding left a side one pixel short: repeat the edge pixels so the size is exact.
        VipsImage* padded = nullptr;
        if (vips_gravity(image.get(), &padded, VIPS_COMPASS_DIRECTION_CENTRE, std::max(w2, width),
                         std::max(h2, height), "extend", VIPS_EXTEND_COPY, nullptr) != 0) {
            SetErrorWithVipsDetail("resize failed");
            return false;
        }
        image.reset(padded);
        w2 = vips_image_get_width(image.get());
        h2 = vips_image_get_height(image.get());
    }
    if (w2 > width || h2 > height) {
        VipsImage* cropped = nullptr;
        if (vips_crop(image.get(), &cropped, (w2 - width) / 2, (h2 - height) / 2, width, height, nullptr) !=
            0) {
            SetErrorWithVipsDetail("crop failed");
            return false;
        }
        image.reset(cropped);
    }
    return true;
}

// Fills out only when the copy succeeds, so that a failed decode leaves the caller's record as it was.
bool WriteToMemory(VipsImage* image, DPImageData& out) {
    const int width = vips_image_get_width(image);
    const int height = vips_image_get_height(image);
    const int channels = vips_image_get_bands(image);
    size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    const std::uint64_t expected = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(width) *
                                   static_cast<std::uint64_t>(height);
    if (memory != nullptr && size == expected) {
        out.width = width;
        out.height = height;
        out.channels = channels;
        out.pixels = std::shared_ptr<unsigned char>(static_cast<unsigned char*>(memory),
                                                    [](unsigned char* p) { g_free(p); });
        return true;
    }
    if (memory != nullptr)
        g_free(memory);
    SetErrorWithVipsDetail("memory mismatch");
    return false;
}

// Source size, normalisation, fit and copy; the image is released on every path.
bool FinishDecodedImage(ImageRef image, int width, int height, DPImageData& out) {
    RecordSourceSize(image.get());
    if (!image)
        return false;
    if (!NormalizeToSrgbUchar(image))
        return false;
    if (!FitToTarget(image, width, height))
        return false;
    return WriteToMemory(image.get(), out);
}

std::string JoinErrors(const std::string& first, const std::string& second) {
    if (!first.empty() && !second.empty())
        return first + " | " + second;
    return first.empty() ? second : first;
}

bool DecodeRasterFromPath(const std::filesystem::path& path, const std::string& vipsPath, int width,
                          int height, DPImageData& out) {
    if (!PreflightHeaderFromFile(path))
        return false;
    const std::string profilePath = CommonUnit::PathToUtf8(path);
    std::string errPath;
    {
        CommonUnit::StorageReadGuard guard = CommonUnit::AcquireStorageReadGuard(profilePath);
        t_state.flags.pathDecodeAttempted = true;
        ImageRef image;
        if (!vipsPath.empty() && ThumbnailFromPath(vipsPath.c_str(), width, height, image.out())) {
            t_state.flags.pathDecodeOk = true;
            return FinishDecodedImage(std::move(image), width, height, out);
        }
        errPath = PendingOr("thumbnail_path failed", true);
        vips_error_clear();
    }
    t_state.flags.memoryFallbackAttempted = true;
    t_state.lastError.clear();
    std::vector<std::uint8_t> bytes;
    std::string errMem;
    SourceRef source;
    ImageRef image;
    if (!ReadFileForMemoryDecode(path, &bytes) || bytes.empty()) {
        errMem = PendingOr("ReadFile failed", false);
    } else {
        const bool bmp = LooksLikeBmp(bytes.data(), bytes.size());
        if (!bmp)
            source.reset(vips_source_new_from_memory(bytes.data(), bytes.size()));
        if (!bmp && !source) {
            errMem = "source_new_from_memory failed";
            vips_error_clear();
        } else {
            PreflightHeaderFromBuffer(bytes, path);
            t_state.lastError.clear();
            if (ThumbnailFromRasterBytes(bytes, source.get(), width, height, image.out())) {
                t_state.flags.memoryFallbackOk = true;
            } else {
                errMem = PendingOr("thumbnail_source failed", true);
                vips_error_clear();
            }
        }
    }
    if (!image) {
        t_state.lastError = JoinErrors(errPath, errMem);
        if (t_state.lastError.empty())
            SetErrorWithVipsDetail("img null");
        return false;
    }
    t_state.lastError.clear();
    const bool ok = FinishDecodedImage(std::move(image), width, height, out);
    source.reset();
    return ok;
}

bool DecodeHeifFromPath(const std::filesystem::path& path, const std::string& vipsPath, int width, int height,
                        DPImageData& out) {
    const std::string profilePath = CommonUnit::PathToUtf8(path);
    CommonUnit::StorageReadGuard guard = CommonUnit::AcquireStorageReadGuard(profilePath);
    t_state.flags.pathDecodeAttempted = true;
    ImageRef image;
    if (GetDecodeModeValue() == 0) {
        if (!HeifLoadFromPath(vipsPath.c_str(), image.out()))
            return false;
        t_state.flags.pathDecodeOk = true;
        return FinishDecodedImage(std::move(image), width, height, out);
    }
    std::string errPath;
    if (ThumbnailFromPath(vipsPath.c_str(), width, height, image.out())) {
        if (FinishDecodedImage(std::move(image), width, height, out)) {
            t_state.flags.pathDecodeOk = true;
            return true;
        }
        errPath = PendingOr("thumbnail_path lazy evaluation failed", false);
        vips_error_clear();
        t_state.lastError.clear();
        if (HeifLoadFromPath(vipsPath.c_str(), image.out())) {
            t_state.flags.pathDecodeOk = true;
            return FinishDecodedImage(std::move(image), width, height, out);
        }
        t_state.lastError = JoinErrors(errPath, t_state.lastError);
        return false;
    }
    if (!t_state.lastError.empty()) {
        errPath = t_state.lastError;
    } else {
        errPath = ClassifyHeifThumbnailError(TakeVipsErrorDetail());
    }
    vips_error_clear();
    t_state.lastError.clear();
    if (HeifLoadFromPath(vipsPath.c_str(), image.out())) {
        t_state.flags.pathDecodeOk = true;
        return FinishDecodedImage(std::move(image), width, height, out);
    }
    if (t_state.lastError.empty())
        t_state.lastError = errPath;
    return false;
}

// Embedded preview first, then the half-size full decode.
ImageRef LoadRaw(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path, int width,
                 int height) {
    t_state.flags.rawThumbnailAttempted = true;
    ImageRef image(RawEmbeddedThumbnail(bytes.data(), bytes.size(), width, height, path));
    if (image) {
        t_state.flags.rawThumbnailSucceeded = true;
        return image;
    }
    t_state.flags.rawFullDecodeUsed = true;
    t_state.lastError.clear();
    image.reset(RawFullDecode(bytes.data(), bytes.size(), path));
    return image;
}

bool DecodeRawFromPath(const std::filesystem::path& path, int width, int height, DPImageData& out) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFileForMemoryDecode(path, &bytes) || bytes.empty()) {
        t_state.lastError = "raw decode: ReadFile failed";
        return false;
    }
    ImageRef image = LoadRaw(bytes, path, width, height);
    if (!image) {
        t_state.lastError = PendingOr("raw decode failed", false);
        vips_error_clear();
        return false;
    }
    t_state.lastError.clear();
    return FinishDecodedImage(std::move(image), width, height, out);
}

}  // namespace

namespace decoder_detail {

DecoderThreadState& State() {
    return t_state;
}

void SetVipsInitFunction(VipsInitFunction function) {
    g_vipsInit = function;
}

bool IsFastMode() {
    return GetDecodeModeValue() == static_cast<int>(DecodeMode::Fast);
}

int GetDecodeModeValue() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings.decodeMode;
}

}  // namespace decoder_detail

DPVipsImageDecoder& DPVipsImageDecoder::Instance() {
    static DPVipsImageDecoder instance;
    return instance;
}

bool DPVipsImageDecoder::EnsureVipsInitialized() {
    std::call_once(g_vipsOnce, StartVips);
    return g_vipsReady.load(std::memory_order_acquire);
}

int DPVipsImageDecoder::GetDecodeMode() {
    return GetDecodeModeValue();
}

DecoderSettings DPVipsImageDecoder::GetSettings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

void DPVipsImageDecoder::ApplyPipelineSettings(int decodeMode, int vipsConcurrency) {
    const bool ready = EnsureVipsInitialized();
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (ready && vipsConcurrency != g_settings.vipsConcurrency)
        vips_concurrency_set(vipsConcurrency);
    g_settings.vipsConcurrency = vipsConcurrency;
    g_settings.decodeMode = decodeMode;
}

DecoderThreadState& DPVipsImageDecoder::ThreadState() {
    return t_state;
}

std::string DPVipsImageDecoder::TakeLastError() {
    std::string text = std::move(t_state.lastError);
    t_state.lastError.clear();
    return text;
}

bool DPVipsImageDecoder::TakePathFallbackFlag() {
    const bool flag = t_state.pathFallbackFlag;
    t_state.pathFallbackFlag = false;
    return flag;
}

DecodePathFlags DPVipsImageDecoder::TakeDecodePathFlags() {
    const DecodePathFlags flags = t_state.flags;
    t_state.flags = DecodePathFlags{};
    return flags;
}

void DPVipsImageDecoder::TakeSourceSize(int& width, int& height) {
    width = t_state.sourceWidth;
    height = t_state.sourceHeight;
    t_state.sourceWidth = 0;
    t_state.sourceHeight = 0;
    t_state.headerWidth = 0;
    t_state.headerHeight = 0;
}

bool DPVipsImageDecoder::DecodeThumbnail(const std::filesystem::path& path, int width, int height,
                                         DPImageData& out) const {
    ResetForDecode(t_state);
    if (!EnsureVipsInitialized()) {
        t_state.lastError = "vips init failed";
        return false;
    }
    if (IsSpecialFile(path)) {
        t_state.lastError = kNotRegularFileText;
        return false;
    }
    const bool heif = IsHeifPath(path);
    const bool raw = IsRawPath(path);
    if (raw)
        return DecodeRawFromPath(path, width, height, out);
    std::unique_ptr<PathAlias> alias;
    const std::string vipsPath = VipsPathText(path, alias);
    if (heif)
        return DecodeHeifFromPath(path, vipsPath, width, height, out);
    return DecodeRasterFromPath(path, vipsPath, width, height, out);
}

bool DPVipsImageDecoder::DecodeThumbnailFromBuffer(const std::filesystem::path& path,
                                                   const std::vector<std::uint8_t>& bytes, int width,
                                                   int height, DPImageData& out) const {
    ResetForDecode(t_state);
    t_state.pathFallbackFlag = false;
    if (!EnsureVipsInitialized()) {
        t_state.lastError = "vips init failed";
        return false;
    }
    if (bytes.empty()) {
        t_state.lastError = "decode buffer is empty";
        return false;
    }
    if (IsRawPath(path)) {
        ImageRef image = LoadRaw(bytes, path, width, height);
        if (!image)
            return false;
        t_state.lastError.clear();
        return FinishDecodedImage(std::move(image), width, height, out);
    }
    const bool heif = IsHeifPath(path);
    if (!heif && !PreflightHeaderFromBuffer(bytes, path))
        return false;
    const bool bmp = !heif && LooksLikeBmp(bytes.data(), bytes.size());
    SourceRef source;
    if (!bmp) {
        source.reset(vips_source_new_from_memory(bytes.data(), bytes.size()));
        if (!source) {
            SetErrorWithVipsDetail("source_new_from_memory failed");
            return false;
        }
    }
    ImageRef image;
    std::string message;
    if (heif) {
        if (GetDecodeModeValue() == 0) {
            VipsSource* held = source.release();
            HeifLoadFromSource(bytes, &held, image.out(), &message);
            source.reset(held);
        } else if (!ThumbnailFromSource(source.get(), width, height, image.out())) {
            message = PendingOr("thumbnail_source failed", true);
            vips_error_clear();
            t_state.lastError.clear();
            VipsSource* held = source.release();
            HeifLoadFromSource(bytes, &held, image.out(), &message);
            source.reset(held);
        }
    } else if (!ThumbnailFromRasterBytes(bytes, source.get(), width, height, image.out())) {
        message = PendingOr("thumbnail_source failed", true);
        vips_error_clear();
    }
    if (!image) {
        t_state.lastError = message;
        return false;
    }
    t_state.lastError.clear();
    const bool ok = FinishDecodedImage(std::move(image), width, height, out);
    source.reset();
    return ok;
}

bool DPVipsImageDecoder::ProbeImageSize(const std::filesystem::path& path, int& width, int& height) const {
    t_state.lastError.clear();
    width = 0;
    height = 0;
    if (!EnsureVipsInitialized()) {
        t_state.lastError = "vips init failed";
        return false;
    }
    if (IsSpecialFile(path)) {
        t_state.lastError = kNotRegularFileText;
        return false;
    }
    if (IsRawPath(path))
        return RawProbeSize(path, width, height);
    if (IsHeifPath(path)) {
        std::unique_ptr<PathAlias> alias;
        const std::string vipsPath = VipsPathText(path, alias);
        ImageRef image;
        if (!HeifLoadFromPath(vipsPath.c_str(), image.out()))
            return false;
        width = vips_image_get_width(image.get());
        height = vips_image_get_height(image.get());
        return width >= 1 && height >= 1;
    }
    if (!ReadImageSizeFromFileHeader(path, width, height)) {
        t_state.lastError = "image dimension header probe failed";
        return false;
    }
    return width >= 1 && height >= 1;
}

}  // namespace DP
