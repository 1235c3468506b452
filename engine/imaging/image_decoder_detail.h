#pragma once

// Internals shared by the decoder's source files: the thread state, the libvips error texts, the guarded
// loader calls, owning wrappers, the path alias, the normalisation and the HEIF, RAW and BMP loaders.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "similar/image_decoder.h"

namespace DP::decoder_detail {

// Owns one GObject reference (VipsImage, VipsSource).
template <typename T>
class GObjectRef {
public:
    GObjectRef() = default;
    explicit GObjectRef(T* object) : object_(object) {}
    ~GObjectRef() { reset(); }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef(GObjectRef&& other) noexcept : object_(other.release()) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    T* get() const { return object_; }
    T** out() {
        reset();
        return &object_;
    }
    T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset(T* object = nullptr) {
        if (object_)
            g_object_unref(object_);
        object_ = object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

using ImageRef = GObjectRef<VipsImage>;
using SourceRef = GObjectRef<VipsSource>;

DecoderThreadState& State();

// The libvips start function; tests replace it before the first decode to simulate a failed start.
using VipsInitFunction = int (*)(const char* programName);
void SetVipsInitFunction(VipsInitFunction function);
// The process-wide decode mode, read under the settings mutex.
int GetDecodeModeValue();
bool IsFastMode();

// libvips error texts.
std::string NormalizeVipsErrorText(const char* text);
// The process-wide libvips error text, normalised; the buffer is cleared.
std::string TakeVipsErrorDetail();
void AppendVipsErrorDetail(std::string& message, const std::string& normalizedDetail);
// lastError = text plus the libvips detail; the libvips error buffer is cleared.
void SetErrorWithVipsDetail(const std::string& text);
// The pending text, else stepText with the libvips detail; lastError and the libvips buffer end empty.
std::string TakeHeifStepError(const char* stepText);

// The loader calls that open an image. This platform has no structured exceptions, so each is the plain
// libvips call: 0 on success, -1 on failure.
int GuardedVipsThumbnail(const char* utf8Path, VipsImage** out, int vipsWidth, int height, bool crop);
int GuardedVipsThumbnailSource(VipsSource* source, VipsImage** out, int vipsWidth, int height, bool crop,
                               bool noRotate = false);
int GuardedVipsHeifload(const char* utf8Path, VipsImage** out, bool thumbnail);
int GuardedVipsHeifloadSource(VipsSource* source, VipsImage** out, bool thumbnail);

// HEIF.
bool HeifLoadFromPath(const char* utf8Path, VipsImage** out);
bool HeifLoadFromSource(const std::vector<std::uint8_t>& bytes, VipsSource** source, VipsImage** out,
                        std::string* error);
std::string ClassifyHeifThumbnailError(const std::string& vipsText);

// Camera RAW through LibRaw.
VipsImage* RawEmbeddedThumbnail(const void* data, std::size_t size, int width, int height,
                                const std::filesystem::path& path);
VipsImage* RawFullDecode(const void* data, std::size_t size, const std::filesystem::path& path);
int RawMinThumbnailSide(int width, int height, int decodeMode);
bool RawProbeSize(const std::filesystem::path& path, int& width, int& height);

// A symlink to the image under a plain name, removed when the object ends.
class PathAlias {
public:
    PathAlias() = default;
    explicit PathAlias(const std::filesystem::path& target);
    ~PathAlias();
    PathAlias(const PathAlias&) = delete;
    PathAlias& operator=(const PathAlias&) = delete;

    bool created() const { return created_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool created_ = false;
};

// The UTF-8 text libvips gets for a path: the path itself, or its alias when it needs one.
std::string VipsPathText(const std::filesystem::path& path, std::unique_ptr<PathAlias>& alias);

// Source size, normalisation, fit and copy; the image is released on every path.
bool FinishDecodedImage(ImageRef image, int width, int height, DPImageData& out);

// BMP (libvips reads BMP only through its blocked ImageMagick loader).
bool LooksLikeBmp(const std::uint8_t* data, std::size_t size);
// A 3-band 8-bit image with its own copy of the pixels; null with lastError set on failure.
VipsImage* LoadBmpImage(const std::uint8_t* data, std::size_t size);

}  // namespace DP::decoder_detail
