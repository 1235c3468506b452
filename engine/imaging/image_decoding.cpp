// Decode dispatch: picks the path, memory, HEIF or RAW route for a file or buffer and reports its errors.

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/common_unit.h"
#include "core/file_category_service.h"
#include "imaging/image_decoder_detail.h"
#include "imaging/imaging_functions.h"
#include "similar/image_file_io.h"
#include "similar/image_probe.h"

namespace DP {

using namespace decoder_detail;

namespace {

// Files above 512 MiB are not read into memory; ReadWholeFile reports TooLarge for them instead.
constexpr std::uint64_t kMemoryDecodeMaxBytes = 512ull * 1024 * 1024;
constexpr const char* kNotRegularFileText = "not a regular file";
constexpr std::int64_t kMaxVipsSide = 10000000;  // libvips' largest image side

// Clears the per-thread results that a decode reports, so flags, sizes and errors from the
// previous decode on this thread never carry into the next. pathFallbackFlag is cleared
// separately, by the buffer entry point.
void ResetForDecode(DecoderThreadState& s) {
    s.lastError.clear();
    s.flags = DecodePathFlags{};
    s.readFailed = false;
    s.sourceWidth = 0;
    s.sourceHeight = 0;
    s.headerWidth = 0;
    s.headerHeight = 0;
}

// A FIFO or device opened by a loader would block or never end; such paths are refused up front.
bool IsSpecialFile(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // A failed status query or a missing path does not count as special; the loaders then fail on
    // such a path with their own error.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

bool IsRawPath(const std::filesystem::path& path) {
    return FileCategoryService::GetImageKind(CommonUnit::LowerExtensionWithoutDot(path)) == ImageKind::Raw;
}

bool IsHeifPath(const std::filesystem::path& path) {
    return FileCategoryService::GetImageKind(CommonUnit::LowerExtensionWithoutDot(path)) == ImageKind::Heif;
}

// The pending text when there is one (lastError keeps it), else text with the libvips detail if asked.
std::string PendingOr(const char* text, bool withDetail) {
    // Returns lastError without clearing it. The libvips buffer is taken, and so cleared, only
    // when detail is asked for.
    if (!State().lastError.empty())
        return State().lastError;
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
    // Computed in 64 bits so that doubling a side cannot overflow. In quality mode, a 300x200
    // target gives a width bound of 600 with height 0; any side above kMaxVipsSide becomes 0.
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
    // A null out is refused before anything is written; otherwise *out is cleared, so a failed
    // call never leaves a stale pointer behind.
    if (out == nullptr) {
        State().lastError = "thumbnail output pointer is null";
        return false;
    }
    *out = nullptr;
    if (inputMissing) {
        State().lastError = missingText;
        return false;
    }
    const ThumbnailGeometry g = GeometryFor(width, height);
    // Also catches caller targets below 1: in fast mode a width below 1, in quality mode both
    // sides below 1.
    if (g.vipsWidth <= 0) {
        State().lastError = "thumbnail target dimension is invalid";
        return false;
    }
    // Only a zero return counts as success, and the fast-geometry flag is set only then.
    if (load(out, g) == 0) {
        if (IsFastMode())
            State().flags.fastThumbnailGeometry = true;
        return true;
    }
    // faultFlag is read here but not cleared. When it is set, the fixed fault text replaces the
    // libvips detail and the libvips buffer is cleared.
    if (State().faultFlag) {
        State().lastError = faultText;
        vips_error_clear();
    }
    return false;
}

bool ThumbnailFromPath(const char* utf8Path, int width, int height, VipsImage** out) {
    // A null path and an empty string both count as missing input.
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
    // BMP bytes are always present, so the missing-input texts are never used; a failed load keeps
    // the lastError that LoadBmpImage set.
    return RunThumbnail(
        false, "", "", width, height, out, [&bytes](VipsImage** image, const ThumbnailGeometry& g) {
            ImageRef decoded(LoadBmpImage(bytes.data(), bytes.size()));
            if (!decoded)
                return -1;
            // Mirrors the two geometries: with a height, an exact size with a centred crop;
            // without one, a shrink-only fit to the width bound.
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
    // The BMP check comes first because callers create no libvips source for BMP bytes, so source
    // can be null here.
    if (LooksLikeBmp(bytes.data(), bytes.size()))
        return ThumbnailFromBmp(bytes, width, height, out);
    return ThumbnailFromSource(source, width, height, out);
}

bool ReadFileForMemoryDecode(const std::filesystem::path& path, std::vector<std::uint8_t>* bytes) {
    if (bytes == nullptr)
        return false;
    const std::string utf8 = CommonUnit::PathToUtf8(path);
    // On storage that is not solid-state, the read is serialised through the host's storage mutex,
    // which is held for the whole read; solid-state reads take no lock.
    const bool ssd = imaging::Host().isSolidState(utf8);
    std::unique_lock<std::mutex> lock;
    if (!ssd)
        lock = std::unique_lock<std::mutex>(imaging::Host().storageReadMutex());
    const WholeFileReadStatus status = ReadWholeFile(path, kMemoryDecodeMaxBytes, !ssd, *bytes);
    // TooLarge sets only the text. Open and read failures instead set readFailed, so callers can
    // tell an unreadable file from bad bytes.
    if (status == WholeFileReadStatus::TooLarge)
        State().lastError = "file too large for memory decode";
    if (status == WholeFileReadStatus::OpenFailed || status == WholeFileReadStatus::ReadFailed)
        State().readFailed = true;
    return status == WholeFileReadStatus::Ok;
}

bool ApplyHeaderPreflight(const ImageHeaderSize& header) {
    // Only Invalid stops the decode. Any other status lets the loaders try, and only a positive Ok
    // size is stored.
    if (header.status == ImageHeaderSizeStatus::Invalid) {
        State().lastError = "raster header preflight failed";
        return false;
    }
    if (header.status == ImageHeaderSizeStatus::Ok && header.width >= 1 && header.height >= 1) {
        State().headerWidth = static_cast<int>(header.width);
        State().headerHeight = static_cast<int>(header.height);
    }
    return true;
}

// A size found by an earlier step skips a second header read.
bool SizeAlreadyKnown() {
    return (State().sourceWidth > 0 && State().sourceHeight > 0) ||
           (State().headerWidth > 0 && State().headerHeight > 0);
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

// For example, "a" and "b" give "a | b"; when one side is empty, the other is returned unchanged.
std::string JoinErrors(const std::string& first, const std::string& second) {
    if (!first.empty() && !second.empty())
        return first + " | " + second;
    return first.empty() ? second : first;
}

bool DecodeRasterFromPath(const std::filesystem::path& path, const std::string& vipsPath, int width,
                          int height, DPImageData& out) {
    // An invalid header ends the decode before the storage guard is taken or libvips is called.
    if (!PreflightHeaderFromFile(path))
        return false;
    const std::string profilePath = CommonUnit::PathToUtf8(path);
    std::string errPath;
    {
        // The guard covers only the path attempt and is released at the end of this block, so the
        // memory read below does not run under it.
        std::unique_lock<std::mutex> guard = imaging::Host().acquireStorageReadGuard(profilePath);
        State().flags.pathDecodeAttempted = true;
        ImageRef image;
        if (!vipsPath.empty() && ThumbnailFromPath(vipsPath.c_str(), width, height, image.out())) {
            State().flags.pathDecodeOk = true;
            // FinishDecodedImage still runs under the guard, because locals are destroyed only
            // after the return value is computed.
            return FinishDecodedImage(std::move(image), width, height, out);
        }
        // The path error is saved before lastError is cleared for the fallback, so both texts can
        // be joined at the end.
        errPath = PendingOr("thumbnail_path failed", true);
        vips_error_clear();
    }
    State().flags.memoryFallbackAttempted = true;
    State().lastError.clear();
    std::vector<std::uint8_t> bytes;
    std::string errMem;
    SourceRef source;
    ImageRef image;
    if (!ReadFileForMemoryDecode(path, &bytes) || bytes.empty()) {
        errMem = PendingOr("ReadFile failed", false);
    } else {
        const bool bmp = LooksLikeBmp(bytes.data(), bytes.size());
        // BMP bytes get no libvips source; only a non-BMP buffer with a null source is an error
        // here.
        if (!bmp)
            source.reset(vips_source_new_from_memory(bytes.data(), bytes.size()));
        if (!bmp && !source) {
            errMem = "source_new_from_memory failed";
            vips_error_clear();
        } else {
            // The result is ignored and lastError is cleared after the call, because this
            // preflight may only fill the header size and never stops the fallback.
            PreflightHeaderFromBuffer(bytes, path);
            State().lastError.clear();
            if (ThumbnailFromRasterBytes(bytes, source.get(), width, height, image.out())) {
                State().flags.memoryFallbackOk = true;
            } else {
                errMem = PendingOr("thumbnail_source failed", true);
                vips_error_clear();
            }
        }
    }
    // When both routes failed, their texts are joined, for example a thumbnail_path failure and
    // "ReadFile failed"; if both are empty, the libvips buffer is the last source of detail.
    if (!image) {
        State().lastError = JoinErrors(errPath, errMem);
        if (State().lastError.empty())
            SetErrorWithVipsDetail("img null");
        return false;
    }
    State().lastError.clear();
    // bytes and source must stay alive through FinishDecodedImage: the memory source reads from
    // bytes, and the pixels are produced only during the copy, so source is released only
    // afterwards.
    const bool ok = FinishDecodedImage(std::move(image), width, height, out);
    source.reset();
    return ok;
}

bool DecodeHeifFromPath(const std::filesystem::path& path, const std::string& vipsPath, int width, int height,
                        DPImageData& out) {
    const std::string profilePath = CommonUnit::PathToUtf8(path);
    std::unique_lock<std::mutex> guard = imaging::Host().acquireStorageReadGuard(profilePath);
    State().flags.pathDecodeAttempted = true;
    ImageRef image;
    // Decode mode 0 goes straight to the full HEIF load, and a failure there keeps the loader's
    // own lastError.
    if (GetDecodeModeValue() == 0) {
        if (!HeifLoadFromPath(vipsPath.c_str(), image.out()))
            return false;
        State().flags.pathDecodeOk = true;
        return FinishDecodedImage(std::move(image), width, height, out);
    }
    std::string errPath;
    // In the other modes the thumbnail comes first. A thumbnail that opens but fails inside
    // FinishDecodedImage still falls back to the full load.
    if (ThumbnailFromPath(vipsPath.c_str(), width, height, image.out())) {
        if (FinishDecodedImage(std::move(image), width, height, out)) {
            State().flags.pathDecodeOk = true;
            return true;
        }
        errPath = PendingOr("thumbnail_path lazy evaluation failed", false);
        vips_error_clear();
        State().lastError.clear();
        // image was moved from, so out() hands an empty slot to the loader.
        if (HeifLoadFromPath(vipsPath.c_str(), image.out())) {
            State().flags.pathDecodeOk = true;
            return FinishDecodedImage(std::move(image), width, height, out);
        }
        State().lastError = JoinErrors(errPath, State().lastError);
        return false;
    }
    if (!State().lastError.empty()) {
        errPath = State().lastError;
    } else {
        // With no pending text, the thumbnail failure is classified from the libvips detail, and
        // taking that detail clears the buffer.
        errPath = ClassifyHeifThumbnailError(TakeVipsErrorDetail());
    }
    vips_error_clear();
    State().lastError.clear();
    if (HeifLoadFromPath(vipsPath.c_str(), image.out())) {
        State().flags.pathDecodeOk = true;
        return FinishDecodedImage(std::move(image), width, height, out);
    }
    // The loader's own text wins; the thumbnail's text is used only when the loader left none.
    if (State().lastError.empty())
        State().lastError = errPath;
    return false;
}

// Embedded preview first, then the half-size full decode.
ImageRef LoadRaw(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& path, int width,
                 int height) {
    State().flags.rawThumbnailAttempted = true;
    ImageRef image(RawEmbeddedThumbnail(bytes.data(), bytes.size(), width, height, path));
    if (image) {
        State().flags.rawThumbnailSucceeded = true;
        return image;
    }
    State().flags.rawFullDecodeUsed = true;
    // The preview's error is dropped, so callers see only the full decode's text, if there is one.
    State().lastError.clear();
    image.reset(RawFullDecode(bytes.data(), bytes.size(), path));
    return image;
}

bool DecodeRawFromPath(const std::filesystem::path& path, int width, int height, DPImageData& out) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFileForMemoryDecode(path, &bytes) || bytes.empty()) {
        // Every read failure, including TooLarge, gets this one text, while readFailed is still
        // set by the read itself.
        State().lastError = "raw decode: ReadFile failed";
        return false;
    }
    ImageRef image = LoadRaw(bytes, path, width, height);
    if (!image) {
        State().lastError = PendingOr("raw decode failed", false);
        vips_error_clear();
        return false;
    }
    State().lastError.clear();
    return FinishDecodedImage(std::move(image), width, height, out);
}

bool DecodeFromPath(const std::filesystem::path& path, int width, int height, DPImageData& out) {
    // RAW is checked first and reads the file itself, so it needs no alias. The alias object lives
    // until this function returns, which covers both other routes.
    if (IsRawPath(path))
        return DecodeRawFromPath(path, width, height, out);
    std::unique_ptr<PathAlias> alias;
    const std::string vipsPath = VipsPathText(path, alias);
    if (IsHeifPath(path))
        return DecodeHeifFromPath(path, vipsPath, width, height, out);
    return DecodeRasterFromPath(path, vipsPath, width, height, out);
}

}  // namespace

namespace decoder_detail {

DecoderThreadState& State() {
    return imaging::Host().threadState();
}

}  // namespace decoder_detail

namespace imaging {

bool DecodeThumbnail(const std::filesystem::path& path, int width, int height, DPImageData& out) {
    // Each of the two decode entry points resets the thread state first, so flags and errors
    // describe only this call.
    ResetForDecode(State());
    if (!EnsureVipsInitialized()) {
        State().lastError = "vips init failed";
        return false;
    }
    if (IsSpecialFile(path)) {
        State().lastError = kNotRegularFileText;
        return false;
    }
    if (DecodeFromPath(path, width, height, out))
        return true;
    // libvips and the header preflight open the file themselves: a file that cannot be opened or read now
    // failed for that, not for its bytes.
    std::vector<std::uint8_t> head;
    // A one-byte head read tells the two cases apart; it runs only when no earlier read has
    // already set readFailed.
    if (!State().readFailed && !ReadFileHead(path, 1, head))
        State().readFailed = true;
    return false;
}

bool DecodeThumbnailFromBuffer(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, int width,
                               int height, DPImageData& out) {
    ResetForDecode(State());
    State().pathFallbackFlag = false;
    if (!EnsureVipsInitialized()) {
        State().lastError = "vips init failed";
        return false;
    }
    if (bytes.empty()) {
        State().lastError = "decode buffer is empty";
        return false;
    }
    // RAW buffers skip the header preflight and the libvips source; a failed load returns with
    // whatever text the RAW loaders left.
    if (IsRawPath(path)) {
        ImageRef image = LoadRaw(bytes, path, width, height);
        if (!image)
            return false;
        State().lastError.clear();
        return FinishDecodedImage(std::move(image), width, height, out);
    }
    const bool heif = IsHeifPath(path);
    // HEIF skips the raster header preflight; its bytes always get a libvips source.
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
            // Ownership goes to HeifLoadFromSource through the pointer, and whatever pointer it
            // leaves is taken back, so the ref never holds a value the loader changed.
            VipsSource* held = source.release();
            // The return value is not checked; success is judged by whether image was set, and
            // message receives the loader's text.
            HeifLoadFromSource(bytes, &held, image.out(), &message);
            source.reset(held);
        } else if (!ThumbnailFromSource(source.get(), width, height, image.out())) {
            // The thumbnail's text is saved in message before lastError is cleared, and the full
            // load below can still change message through its pointer.
            message = PendingOr("thumbnail_source failed", true);
            vips_error_clear();
            State().lastError.clear();
            VipsSource* held = source.release();
            HeifLoadFromSource(bytes, &held, image.out(), &message);
            source.reset(held);
        }
    } else if (!ThumbnailFromRasterBytes(bytes, source.get(), width, height, image.out())) {
        message = PendingOr("thumbnail_source failed", true);
        vips_error_clear();
    }
    if (!image) {
        State().lastError = message;
        return false;
    }
    State().lastError.clear();
    // As on the path route, bytes and source must outlive the pixel copy in FinishDecodedImage.
    const bool ok = FinishDecodedImage(std::move(image), width, height, out);
    source.reset();
    return ok;
}

// The caller (the engine's header probe) sends only RAW and HEIF files here.
bool ProbeRawOrHeifSize(const std::filesystem::path& path, int& width, int& height) {
    // Only lastError and the outputs are cleared here; the flags and sizes that ResetForDecode
    // clears are left untouched.
    State().lastError.clear();
    width = 0;
    height = 0;
    if (!EnsureVipsInitialized()) {
        State().lastError = "vips init failed";
        return false;
    }
    if (IsSpecialFile(path)) {
        State().lastError = kNotRegularFileText;
        return false;
    }
    if (IsRawPath(path))
        return RawProbeSize(path, width, height);
    std::unique_ptr<PathAlias> alias;
    const std::string vipsPath = VipsPathText(path, alias);
    ImageRef image;
    if (!HeifLoadFromPath(vipsPath.c_str(), image.out()))
        return false;
    width = vips_image_get_width(image.get());
    height = vips_image_get_height(image.get());
    // A side below 1 reports false and leaves lastError as it is.
    return width >= 1 && height >= 1;
}

}  // namespace imaging

}  // namespace DP
