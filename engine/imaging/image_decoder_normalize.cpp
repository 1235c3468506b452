/*
 * Takes an image from any decode route and turns it into the caller's record in a fixed order.
 * RecordSourceSize first notes the original dimensions in the per-thread state.
 * NormalizeToSrgbUchar then flattens alpha against white, converts to sRGB and casts to 8-bit.
 * FitToTarget scales the image so it covers the target and trims it to the exact size, and
 * WriteToMemory copies the pixels out. Each step replaces the image held by one ImageRef, which
 * drops its reference to the previous image, and the first failure returns false with lastError
 * set through SetErrorWithVipsDetail.
 */
#include <algorithm>
#include <cstdint>
#include <memory>

#include "imaging/image_decoder_detail.h"

// Turning a loaded image into the caller's record: source size, sRGB 8-bit, exact target size, pixel copy.

namespace DP::decoder_detail {

namespace {

// The source size is filled only while it is still unset: a size already stored in the state wins,
// the preflight header size comes next, and the loaded image's own size is the last resort.
void RecordSourceSize(VipsImage* image) {
    if ((State().sourceWidth < 1 || State().sourceHeight < 1) && State().headerWidth > 0 &&
        State().headerHeight > 0) {
        State().sourceWidth = State().headerWidth;
        State().sourceHeight = State().headerHeight;
    }
    // This fallback can record a thumbnail's size rather than the original's: with no header size
    // and a 400x300 image loaded, the source size becomes 400x300.
    if (image != nullptr && (State().sourceWidth < 1 || State().sourceHeight < 1)) {
        const int w = vips_image_get_width(image);
        const int h = vips_image_get_height(image);
        if (w >= 1 && h >= 1) {
            State().sourceWidth = w;
            State().sourceHeight = h;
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

// Alpha is flattened first, while the image keeps its own interpretation, so the white level
// matches its range; the cast comes last and runs only when the format is still not 8-bit
// unsigned.
bool NormalizeToSrgbUchar(ImageRef& image) {
    if (vips_image_hasalpha(image.get())) {
        // White in the image's own range: 255 for 8-bit, 65535 for 16-bit images.
        const double white = WhiteLevel(vips_image_get_interpretation(image.get()));
        // One value for every colour band, so that sources with extra bands flatten too.
        VipsArrayDouble* background = vips_array_double_newv(1, white);
        VipsImage* result = nullptr;
        const int rc = vips_flatten(image.get(), &result, "background", background, nullptr);
        // The background array is released right after the call, whether flatten succeeded or not.
        vips_area_unref(VIPS_AREA(background));
        if (rc != 0) {
            SetErrorWithVipsDetail("flatten alpha failed");
            return false;
        }
        image.reset(result);
        State().flags.alphaFlattened = true;
    }
    // Three bands alone are not enough: a 16-bit RGB image also goes through colourspace, and so
    // does any greyscale or extra-band source.
    if (vips_image_get_bands(image.get()) != 3 ||
        vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB) {
        VipsImage* result = nullptr;
        if (vips_colourspace(image.get(), &result, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            SetErrorWithVipsDetail("colourspace failed");
            return false;
        }
        image.reset(result);
        State().flags.colorspaceConverted = true;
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
    // A target side below 1 means no fixed size, so the image keeps the size the loader gave it.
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
    // Read before the resize; the flag recording the quality geometry is set only in decode mode
    // 0.
    const bool quality = GetDecodeModeValue() == 0;
    // The larger ratio makes the image cover the target on both sides, so the excess is cropped
    // rather than padded. For example, 400x300 to 100x100 gives max(0.25, 0.333) = 0.333, about
    // 133x100.
    const double scale = std::max(static_cast<double>(width) / w, static_cast<double>(height) / h);
    // The negated comparison also rejects NaN, for which every comparison is false.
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
        State().flags.qualityResizeGeometry = true;
    int w2 = vips_image_get_width(image.get());
    int h2 = vips_image_get_height(image.get());
    if (w2 < width || h2 < height) {
        // Rounding left a side one pixel short: repeat the edge pixels so the size is exact.
        VipsImage* padded = nullptr;
        // Centre gravity with copy extension grows only a short side; std::max keeps a side that
        // is already long enough.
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
        // Integer halving puts the odd pixel at the right or bottom: a width of 133 cropped to 100
        // starts at x = 16 and drops 17 columns on the right.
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
    // This call evaluates the whole pipeline, so errors that libvips defers until pixels are
    // computed show up here as a null result.
    void* memory = vips_image_write_to_memory(image, &size);
    // The byte count is computed in 64 bits so that large images cannot overflow int. Any other
    // size, such as a format wider than one byte per band, counts as a mismatch.
    const std::uint64_t expected = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(width) *
                                   static_cast<std::uint64_t>(height);
    if (memory != nullptr && size == expected) {
        out.width = width;
        out.height = height;
        out.channels = channels;
        // The shared_ptr takes over the libvips buffer and frees it with g_free when its last copy
        // ends.
        out.pixels = std::shared_ptr<unsigned char>(static_cast<unsigned char*>(memory),
                                                    [](unsigned char* p) { g_free(p); });
        return true;
    }
    if (memory != nullptr)
        g_free(memory);
    SetErrorWithVipsDetail("memory mismatch");
    return false;
}

}  // namespace

// Takes the ImageRef by value, so the caller's image is released when this function returns,
// whichever step fails.
bool FinishDecodedImage(ImageRef image, int width, int height, DPImageData& out) {
    // Runs before the null check, so a failed load still records the header size.
    RecordSourceSize(image.get());
    // A null image fails without touching lastError, so the text the loader left stays in place.
    if (!image)
        return false;
    if (!NormalizeToSrgbUchar(image))
        return false;
    if (!FitToTarget(image, width, height))
        return false;
    return WriteToMemory(image.get(), out);
}

}  // namespace DP::decoder_detail
