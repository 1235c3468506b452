/*
 * Forwards decodes and decoder settings to an image module whose entry table Imaging() returns,
 * and answers size probes of the common raster kinds by reading file headers itself. When the
 * table is null, decodes fail with the module's load error, settings reads give defaults and
 * setting changes are dropped. Everything beyond the return value lives in a thread_local
 * DecoderThreadState. The Take functions each read and reset one part of it, so they belong on the
 * decoding thread, after its decode and before the next one.
 */
#include "similar/image_decoder.h"

// The decoder's engine side: the calls go to the image module, loaded on first use; header probes of
// the common raster kinds are answered here without it.

#include <system_error>
#include <utility>

#include "core/common_unit.h"
#include "core/file_category_service.h"
#include "similar/image_probe.h"
#include "similar/imaging_entries.h"

namespace DP {
namespace {

constexpr const char* kNotRegularFileText = "not a regular file";

// A FIFO or device opened by a reader would block or never end; such paths are refused up front.
bool IsSpecialFile(const std::filesystem::path& path) {
    // A status error such as a missing file does not count as special; the header probe then
    // reports its own failure.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

// The kind comes from the lowercased extension alone; the contents are not read.
ImageKind KindOf(const std::filesystem::path& path) {
    return FileCategoryService::GetImageKind(CommonUnit::LowerExtensionWithoutDot(path));
}

// A decode without the module: the thread's state as after a failed decode, with the load error.
bool FailWithoutModule() {
    // Flags and sizes of an earlier decode are reset, so Take calls after this failure find
    // nothing stale.
    DecoderThreadState& state = DPVipsImageDecoder::ThreadState();
    state.lastError = ImagingLoadError();
    state.flags = DecodePathFlags{};
    // readFailed stays false, so a missing module is not reported as an unreadable file.
    state.readFailed = false;
    state.sourceWidth = 0;
    state.sourceHeight = 0;
    state.headerWidth = 0;
    state.headerHeight = 0;
    return false;
}

}  // namespace

DPVipsImageDecoder& DPVipsImageDecoder::Instance() {
    static DPVipsImageDecoder instance;
    return instance;
}

bool DPVipsImageDecoder::DecodeThumbnail(const std::filesystem::path& path, int width, int height,
                                         DPImageData& out) const {
    const ImagingEntries* imaging = Imaging();
    return imaging != nullptr ? imaging->decodeThumbnail(path, width, height, out) : FailWithoutModule();
}

bool DPVipsImageDecoder::DecodeThumbnailFromBuffer(const std::filesystem::path& path,
                                                   const std::vector<std::uint8_t>& bytes, int width,
                                                   int height, DPImageData& out) const {
    const ImagingEntries* imaging = Imaging();
    if (imaging == nullptr) {
        // Only this buffer path clears pathFallbackFlag when the module is missing.
        ThreadState().pathFallbackFlag = false;
        return FailWithoutModule();
    }
    return imaging->decodeThumbnailFromBuffer(path, bytes, width, height, out);
}

bool DPVipsImageDecoder::ProbeImageSize(const std::filesystem::path& path, int& width, int& height) const {
    DecoderThreadState& state = ThreadState();
    // Cleared first, so a true return never leaves an older error text behind.
    state.lastError.clear();
    width = 0;
    height = 0;
    // Only RAW and HEIF need the image module: a header probe (an exact run sizing its image groups)
    // does not load it.
    const ImageKind kind = KindOf(path);
    if (kind == ImageKind::Raw || kind == ImageKind::Heif) {
        const ImagingEntries* imaging = Imaging();
        if (imaging == nullptr) {
            state.lastError = ImagingLoadError();
            return false;
        }
        return imaging->probeRawOrHeifSize(path, width, height);
    }
    // Checked before any header read, so a FIFO or device is never opened here.
    if (IsSpecialFile(path)) {
        state.lastError = kNotRegularFileText;
        return false;
    }
    if (!ReadImageSizeFromFileHeader(path, width, height)) {
        state.lastError = "image dimension header probe failed";
        return false;
    }
    // A header that yields a zero width or height returns false without error text.
    return width >= 1 && height >= 1;
}

bool DPVipsImageDecoder::EnsureVipsInitialized() {
    const ImagingEntries* imaging = Imaging();
    return imaging != nullptr && imaging->ensureVipsInitialized();
}

int DPVipsImageDecoder::GetDecodeMode() {
    // Without the module this is 0, which is DecodeMode::Quality.
    return GetSettings().decodeMode;
}

DecoderSettings DPVipsImageDecoder::GetSettings() {
    const ImagingEntries* imaging = Imaging();
    // Without the module: mode 0 and concurrency 1.
    return imaging != nullptr ? imaging->getSettings() : DecoderSettings{};
}

void DPVipsImageDecoder::ApplyPipelineSettings(int decodeMode, int vipsConcurrency) {
    if (const ImagingEntries* imaging = Imaging())
        imaging->applyPipelineSettings(decodeMode, vipsConcurrency);
}

DecoderThreadState& DPVipsImageDecoder::ThreadState() {
    // Each thread gets its own state, created the first time that thread asks for it.
    thread_local DecoderThreadState state;
    return state;
}

std::string DPVipsImageDecoder::TakeLastError() {
    // A moved-from string is valid but unspecified, so clear makes the slot empty for certain.
    std::string text = std::move(ThreadState().lastError);
    ThreadState().lastError.clear();
    return text;
}

bool DPVipsImageDecoder::TakeReadFailure() {
    // Returns the old value and leaves false behind.
    return std::exchange(ThreadState().readFailed, false);
}

bool DPVipsImageDecoder::TakePathFallbackFlag() {
    const bool flag = ThreadState().pathFallbackFlag;
    ThreadState().pathFallbackFlag = false;
    return flag;
}

DecodePathFlags DPVipsImageDecoder::TakeDecodePathFlags() {
    const DecodePathFlags flags = ThreadState().flags;
    ThreadState().flags = DecodePathFlags{};
    return flags;
}

// The header size is dropped as well, so the next decode starts with no size at all.
void DPVipsImageDecoder::TakeSourceSize(int& width, int& height) {
    DecoderThreadState& state = ThreadState();
    width = state.sourceWidth;
    height = state.sourceHeight;
    state.sourceWidth = 0;
    state.sourceHeight = 0;
    state.headerWidth = 0;
    state.headerHeight = 0;
}

}  // namespace DP
