// HEIF loading through libvips' HEIF loader and camera RAW decoding through LibRaw.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libraw/libraw.h>

#include "core/common_unit.h"
#include "imaging/image_decoder_detail.h"

namespace DP::decoder_detail {
namespace {

constexpr const char* kLibRawSeparator = " \xE2\x80\x94 ";  // space, em dash, space

// Turns a LibRaw return code into LibRaw's message.
std::string LibRawText(int code) {
    return libraw_strerror(code);
}

std::string PathText(const std::filesystem::path& path) {
    return CommonUnit::PathToUtf8(path);
}

// A LibRaw processor that is recycled and destroyed on every exit.
class RawProcessor {
public:
    RawProcessor() : processor_(std::make_unique<LibRaw>(0)) {}
    // recycle frees what open and unpack allocated, then the unique_ptr deletes the processor.
    // This happens on every early return in the decoders below.
    ~RawProcessor() { processor_->recycle(); }
    RawProcessor(const RawProcessor&) = delete;
    RawProcessor& operator=(const RawProcessor&) = delete;
    LibRaw* operator->() const { return processor_.get(); }
    LibRaw& get() const { return *processor_; }

private:
    std::unique_ptr<LibRaw> processor_;
};

struct ProcessedImageDeleter {
    // Results of dcraw_make_mem_image and dcraw_make_mem_thumb must be freed with dcraw_clear_mem,
    // which this deleter calls.
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using ProcessedImage = std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter>;

bool SwapsAxes(int flip) {
    // Bit 4 is the transpose, the only flip that exchanges width and height.
    return (flip & 4) != 0;
}

// The RAW source size as the upright picture shows it; false when LibRaw reported none.
bool RawSourceSize(const LibRaw& processor, int& width, int& height) {
    // Takes the larger of the processed and output sizes and falls back to the raw sensor size
    // when either is zero. Under a transpose the axes are swapped: width 6000, height 4000 with
    // flip 6 gives 4000×6000.
    const libraw_image_sizes_t& s = processor.imgdata.sizes;
    int w = std::max<int>(s.iwidth, s.width);
    int h = std::max<int>(s.iheight, s.height);
    if (w == 0 || h == 0) {
        if (s.raw_width == 0 || s.raw_height == 0)
            return false;
        w = s.raw_width;
        h = s.raw_height;
    }
    if (SwapsAxes(s.flip))
        std::swap(w, h);
    width = w;
    height = h;
    return true;
}

void RecordRawSourceSize(const LibRaw& processor) {
    int w = 0;
    int h = 0;
    // The thread state keeps its earlier values when no size is known.
    if (RawSourceSize(processor, w, h)) {
        State().sourceWidth = w;
        State().sourceHeight = h;
    }
}

// Turns a preview stored in sensor orientation upright, the way the full decode comes out: LibRaw's flip
// bits are 1 mirror columns, 2 mirror rows, 4 transpose (applied last).
VipsImage* ApplyRawFlip(VipsImage* image, int flip) {
    // Owns the input from here on, so every failure path drops it and returns null. The steps run
    // rows, then columns, then transpose. For example, flip 3 mirrors both axes, a half turn.
    ImageRef current(image);
    // Only the low three bits count; with none set the input is returned unchanged.
    if ((flip & 7) == 0)
        return current.release();
    if (flip & 2) {
        VipsImage* next = nullptr;
        if (vips_flip(current.get(), &next, VIPS_DIRECTION_VERTICAL, nullptr) != 0)
            return nullptr;
        current.reset(next);
    }
    if (flip & 1) {
        VipsImage* next = nullptr;
        if (vips_flip(current.get(), &next, VIPS_DIRECTION_HORIZONTAL, nullptr) != 0)
            return nullptr;
        current.reset(next);
    }
    if (flip & 4) {
        // Transpose = quarter turn clockwise, then mirror columns.
        VipsImage* turned = nullptr;
        if (vips_rot(current.get(), &turned, VIPS_ANGLE_D90, nullptr) != 0)
            return nullptr;
        current.reset(turned);
        VipsImage* mirrored = nullptr;
        if (vips_flip(current.get(), &mirrored, VIPS_DIRECTION_HORIZONTAL, nullptr) != 0)
            return nullptr;
        current.reset(mirrored);
    }
    return current.release();
}

}  // namespace

bool HeifLoadFromPath(const char* utf8Path, VipsImage** out) {
    // Makes up to three load attempts, keeping each failure message next to its step. Mode 0 tries
    // full quality, then thumbnail, then full again. Other modes try thumbnail, then full.
    DecoderThreadState& state = State();
    if (utf8Path == nullptr || *utf8Path == '\0') {
        state.lastError = "heifload path is empty";
        return false;
    }
    const int mode = GetDecodeModeValue();
    if (mode == 0 && GuardedVipsHeifload(utf8Path, out, false) == 0)
        return true;
    // Outside mode 0 there is no full-quality message, so the joined error has two parts instead
    // of three.
    const std::string msgFull = mode == 0 ? TakeHeifStepError("heifload full quality failed") : std::string();
    if (GuardedVipsHeifload(utf8Path, out, true) == 0) {
        // Only in mode 1 does a thumbnail-load success mark fast thumbnail geometry; mode 0
        // reaching this step does not.
        if (mode == 1)
            state.flags.fastThumbnailGeometry = true;
        return true;
    }
    const std::string msgThumb = TakeHeifStepError("heifload thumbnail failed");
    if (GuardedVipsHeifload(utf8Path, out, false) == 0)
        return true;
    const std::string msgLast = TakeHeifStepError("heifload failed");
    // Parts are joined with " | " in attempt order.
    state.lastError =
        msgFull.empty() ? msgThumb + " | " + msgLast : msgFull + " | " + msgThumb + " | " + msgLast;
    return false;
}

bool HeifLoadFromSource(const std::vector<std::uint8_t>& bytes, VipsSource** source, VipsImage** out,
                        std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    // Drops any source left from an earlier call, so the slot holds either null or a source made
    // by this call.
    if (source != nullptr && *source != nullptr) {
        g_object_unref(*source);
        *source = nullptr;
    }
    // An empty buffer or a missing source slot fails before any source is made.
    if (bytes.empty() || source == nullptr)
        return fail("heifload_source buffer is empty");
    *source = vips_source_new_from_memory(bytes.data(), bytes.size());
    if (*source == nullptr)
        return fail("source_new_from_memory failed");

    const int mode = GetDecodeModeValue();
    const bool fullFirst = mode == 0;
    // The first attempt is full quality in mode 0 and thumbnail otherwise; the second attempt is
    // the other one. Only a mode 1 first-attempt success sets the geometry flag.
    if (GuardedVipsHeifloadSource(*source, out, !fullFirst) == 0) {
        if (mode == 1)
            State().flags.fastThumbnailGeometry = true;
        return true;
    }
    const std::string m1 = TakeHeifStepError(fullFirst ? "heifload_source full quality failed"
                                                       : "heifload_source thumbnail failed");
    // The second attempt gets a fresh source over the same bytes rather than the one the failed
    // load read from.
    g_object_unref(*source);
    *source = vips_source_new_from_memory(bytes.data(), bytes.size());
    if (*source == nullptr)
        return fail(m1 + " | source_new_from_memory failed");
    if (GuardedVipsHeifloadSource(*source, out, fullFirst) == 0)
        return true;
    const std::string m2 =
        TakeHeifStepError(fullFirst ? "heifload_source thumbnail failed" : "heifload_source failed");
    // After any load attempt, *source holds the last source made, whether the load succeeded or
    // not, and the caller releases it.
    return fail(m1 + " | " + m2);
}

// Checks in a fixed order with case-insensitive substring matches, so text holding both "bad seek"
// and "unsupported" reports bad seek. Empty or unmatched text gives the generic message.
std::string ClassifyHeifThumbnailError(const std::string& vipsText) {
    const std::string t = NormalizeVipsErrorText(vipsText.c_str());
    if (t.empty())
        return "thumbnail_path failed: heif decode failed";
    if (CommonUnit::ContainsIgnoreCase(t, "bad seek"))
        return "thumbnail_path failed: heif decode failed (bad seek)";
    if (CommonUnit::ContainsIgnoreCase(t, "decoder plugin generated an error")) {
        return "thumbnail_path failed: heif decoder plugin error";
    }
    if (CommonUnit::ContainsIgnoreCase(t, "unsupported"))
        return "thumbnail_path failed: heif unsupported format";
    return "thumbnail_path failed: heif decode failed";
}

// Smallest preview side accepted for a requested box, or 0 for a nonpositive size, which the
// caller rejects. Modes other than 0 need the longer requested side. Mode 0 needs about 8/7 of it,
// rounded up: 256 gives (2048 + 6) / 7 = 293.
int RawMinThumbnailSide(int width, int height, int decodeMode) {
    if (width < 1 || height < 1)
        return 0;
    const int m = std::max(width, height);
    if (decodeMode != 0)
        return m;
    return std::max(m, (8 * m + 6) / 7);
}

namespace {

// Converts LibRaw bitmap output to an 8-bit, three-band sRGB libvips image with its own pixels.
// Only 1 or 3 colours at 8 or 16 bits are accepted, and a single colour is copied into all three
// bands.
VipsImage* LibRawImageToVips(const libraw_processed_image_t* image) {
    if (image == nullptr)
        return nullptr;
    const std::size_t n = static_cast<std::size_t>(image->width) * image->height;
    const unsigned colors = image->colors;
    const unsigned bits = image->bits;
    const bool supported = (colors == 3 || colors == 1) && (bits == 8 || bits == 16);
    if (!supported) {
        State().lastError = "raw pixel conversion: unsupported format (bits=" + std::to_string(bits) +
                            " colors=" + std::to_string(colors) + ")";
        return nullptr;
    }
    // The buffer must hold n × colors × bytes per sample: 100×100 at 3 colours and 16 bits needs
    // 60,000 bytes.
    if (n == 0 || static_cast<std::uint64_t>(image->data_size) < n * colors * (bits / 8)) {
        State().lastError = "raw pixel conversion: image data is short";
        return nullptr;
    }
    std::vector<std::uint8_t> rgb(3 * n, 0);
    const unsigned char* src = image->data;
    for (std::size_t i = 0; i < n; ++i) {
        for (unsigned band = 0; band < 3; ++band) {
            const std::size_t sample = i * colors + (colors == 3 ? band : 0);
            std::uint8_t value = 0;
            if (bits == 8) {
                value = src[sample];
            } else {
                std::uint16_t wide = 0;
                // memcpy avoids an unaligned 16-bit read. The high byte is kept, so 40000 becomes
                // 156.
                std::memcpy(&wide, src + 2 * sample, sizeof(wide));
                value = static_cast<std::uint8_t>(wide / 256);
            }
            rgb[3 * i + band] = value;
        }
    }
    // The _copy variant copies the pixels, so the local vector can go when this returns.
    VipsImage* out = vips_image_new_from_memory_copy(rgb.data(), rgb.size(), image->width, image->height, 3,
                                                     VIPS_FORMAT_UCHAR);
    if (out == nullptr) {
        SetErrorWithVipsDetail("raw pixel conversion failed");
        return nullptr;
    }
    out->Type = VIPS_INTERPRETATION_sRGB;
    return out;
}

}  // namespace

VipsImage* RawEmbeddedThumbnail(const void* data, std::size_t size, int width, int height,
                                const std::filesystem::path& path) {
    // Returns the RAW's embedded preview turned upright and owned by the caller, or null with
    // lastError set. A bitmap preview is converted directly. A JPEG preview is decoded through a
    // thumbnail load into a box derived from the requested size.
    DecoderThreadState& state = State();
    if (data == nullptr || size == 0) {
        state.lastError = "raw thumbnail decode: buffer is empty";
        return nullptr;
    }
    const std::string p = PathText(path);
    RawProcessor processor;
    // LibRaw reads the caller's buffer; the cast only satisfies its non-const parameter.
    int rc = processor->open_buffer(const_cast<void*>(data), size);
    if (rc != LIBRAW_SUCCESS) {
        state.lastError = "raw thumbnail open_buffer: " + p + kLibRawSeparator + LibRawText(rc);
        return nullptr;
    }
    // Recorded as soon as the file opens, so the source size survives a later failure.
    RecordRawSourceSize(processor.get());
    // Read before the preview is unpacked and applied at the very end.
    const int flip = processor->imgdata.sizes.flip;
    rc = processor->unpack_thumb();
    if (rc != LIBRAW_SUCCESS) {
        state.lastError = "raw unpack_thumb: " + p + kLibRawSeparator + LibRawText(rc);
        return nullptr;
    }
    int err = 0;
    ProcessedImage preview(processor->dcraw_make_mem_thumb(&err));
    if (!preview) {
        state.lastError = "raw dcraw_make_mem_thumb: " + p + kLibRawSeparator + LibRawText(err);
        return nullptr;
    }
    const int mode = GetDecodeModeValue();
    const int need = RawMinThumbnailSide(width, height, mode);
    // LibRaw leaves the size of a JPEG preview at 0 in the processed record; the thumbnail record has it.
    const int previewWidth = preview->width != 0 ? preview->width : processor->imgdata.thumbnail.twidth;
    const int previewHeight = preview->height != 0 ? preview->height : processor->imgdata.thumbnail.theight;
    // Both preview sides must reach need: asking for 256×256 in mode 0 needs 293, so a 160×120
    // preview is rejected.
    if (need < 1 || previewWidth < need || previewHeight < need) {
        state.lastError = "raw thumbnail too small";
        return nullptr;
    }
    ImageRef image;
    if (preview->type == LIBRAW_IMAGE_BITMAP) {
        image.reset(LibRawImageToVips(preview.get()));
    } else if (preview->type == LIBRAW_IMAGE_JPEG) {
        SourceRef src(vips_source_new_from_memory(preview->data, preview->data_size));
        if (!src) {
            vips_error_clear();
            state.lastError = "raw thumbnail jpeg source_new_from_memory failed";
            return nullptr;
        }
        // The preview's own orientation tag is ignored: the RAW's flip below turns it upright.
        int boxWidth = need;
        // In mode 1 the box is need wide by the requested height, swapped under a transpose so it
        // lies the requested way after the flip. For example, 200×150 with flip 6 becomes 150×200.
        // Other modes pass only the width and 0 for the height.
        int boxHeight = mode == 1 ? height : 0;
        if (mode == 1 && SwapsAxes(flip))
            std::swap(boxWidth, boxHeight);
        VipsImage* loaded = nullptr;
        if (boxWidth >= 1 &&
            GuardedVipsThumbnailSource(src.get(), &loaded, boxWidth, boxHeight, mode == 1, true) == 0) {
            // Make the pixels resident: the preview bytes are released when this call returns.
            ImageRef lazy(loaded);
            image.reset(vips_image_copy_memory(lazy.get()));
        }
        if (!image) {
            // A more specific message already set by the guarded load is kept.
            if (state.lastError.empty())
                SetErrorWithVipsDetail("raw thumbnail jpeg decode failed");
            vips_error_clear();
            return nullptr;
        }
    } else {
        state.lastError = "raw thumbnail unsupported type";
        return nullptr;
    }
    // A failed bitmap conversion has already set lastError.
    if (!image)
        return nullptr;
    // ApplyRawFlip takes ownership of the image, including on failure.
    VipsImage* upright = ApplyRawFlip(image.release(), flip);
    if (upright == nullptr)
        SetErrorWithVipsDetail("raw thumbnail rotate failed");
    return upright;
}

VipsImage* RawFullDecode(const void* data, std::size_t size, const std::filesystem::path& path) {
    DecoderThreadState& state = State();
    const std::string p = PathText(path);
    if (data == nullptr || size == 0) {
        state.lastError = "raw decode: buffer is empty [" + p + "]";
        return nullptr;
    }
    RawProcessor processor;
    // Decodes at half size with the camera's white balance and 8 bits per sample, so the
    // conversion below takes its 8-bit branch.
    processor->imgdata.params.half_size = 1;
    processor->imgdata.params.use_camera_wb = 1;
    processor->imgdata.params.output_bps = 8;
    int rc = processor->open_buffer(const_cast<void*>(data), size);
    if (rc != LIBRAW_SUCCESS) {
        state.lastError = "raw open_buffer: " + p + kLibRawSeparator + LibRawText(rc);
        return nullptr;
    }
    // Recorded before unpacking, so the source size survives a later failure.
    RecordRawSourceSize(processor.get());
    rc = processor->unpack();
    if (rc != LIBRAW_SUCCESS) {
        state.lastError = "raw unpack: " + p + kLibRawSeparator + LibRawText(rc);
        return nullptr;
    }
    rc = processor->dcraw_process();
    if (rc != LIBRAW_SUCCESS) {
        state.lastError = "raw dcraw_process: " + p + kLibRawSeparator + LibRawText(rc);
        return nullptr;
    }
    int err = 0;
    ProcessedImage processed(processor->dcraw_make_mem_image(&err));
    if (!processed) {
        state.lastError = "raw dcraw_make_mem_image: " + p + kLibRawSeparator + LibRawText(err);
        return nullptr;
    }
    // The conversion copies the pixels, so the result outlives the processed buffer freed on
    // return.
    return LibRawImageToVips(processed.get());
}

bool RawProbeSize(const std::filesystem::path& path, int& width, int& height) {
    RawProcessor processor;
    // Only opens the file and reads its metadata; nothing is unpacked or decoded.
    const int rc = processor->open_file(path.c_str());
    if (rc != LIBRAW_SUCCESS) {
        State().lastError = "raw probe open_file: " + LibRawText(rc);
        return false;
    }
    int w = 0;
    int h = 0;
    // An unknown size fails without setting lastError.
    if (!RawSourceSize(processor.get(), w, h))
        return false;
    width = w;
    height = h;
    return width >= 1 && height >= 1;
}

}  // namespace DP::decoder_detail
