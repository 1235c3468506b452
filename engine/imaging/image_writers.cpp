/*
 * Writes pixel buffers to PNG or JPEG files with libvips, and draws a square tile with a border
 * and centred text, saved as PNG. Each writer first makes sure libvips has started. The owned
 * VipsImage handles go through a unique_ptr whose deleter drops the reference on every return. The
 * PNG writers pass libvips' error text back through the optional error string only when the final
 * save fails. Earlier failures just clear libvips' error buffer and return false.
 */
#include <memory>

#include <vips/vips.h>

#include "imaging/imaging_functions.h"

// Pictures written as PNG or JPEG files, and the text tile drawn for files without a picture. The error
// text is set only when the file could not be written.

namespace DP::imaging {
namespace {

// Deleter for the unique_ptr below: drops one libvips reference and skips null, so a failed
// creation can be held too.
struct VipsUnref {
    void operator()(VipsImage* image) const noexcept {
        if (image)
            g_object_unref(image);
    }
};
using VipsImagePtr = std::unique_ptr<VipsImage, VipsUnref>;

// Copies libvips' accumulated error text when a target is given, then clears the buffer so later
// calls don't inherit it. It returns false so it can end an `||` chain.
bool Fail(std::string* error) {
    if (error != nullptr)
        *error = vips_error_buffer();
    vips_error_clear();
    return false;
}

}  // namespace

bool SavePng(const DPImageData& image, const std::filesystem::path& file, std::string* error) {
    if (!EnsureVipsInitialized())
        return false;
    // Widened to size_t before multiplying so large images don't overflow int, e.g. 4000×3000×4 =
    // 48,000,000 bytes.
    const size_t bytes = static_cast<size_t>(image.width) * image.height * image.channels;
    // The image refers to the caller's pixels rather than copying them, so image.pixels must stay
    // alive until the save below returns.
    VipsImagePtr vipsImage(vips_image_new_from_memory(image.pixels.get(), bytes, image.width, image.height,
                                                      image.channels, VIPS_FORMAT_UCHAR));
    if (!vipsImage) {
        vips_error_clear();
        return false;
    }
    // Tags the bands as sRGB colour before saving.
    vipsImage->Type = VIPS_INTERPRETATION_sRGB;
    return vips_pngsave(vipsImage.get(), file.c_str(), nullptr) == 0 || Fail(error);
}

bool SaveRgbJpeg(const unsigned char* rgb, int width, int height, const std::filesystem::path& file) {
    if (!EnsureVipsInitialized())
        return false;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    VipsImagePtr vipsImage(vips_image_new_from_memory(rgb, bytes, width, height, 3, VIPS_FORMAT_UCHAR));
    if (!vipsImage)
        return false;
    // Fail(nullptr) only clears libvips' error buffer, so a JPEG save failure yields false with no
    // text.
    return vips_jpegsave(vipsImage.get(), file.c_str(), nullptr) == 0 || Fail(nullptr);
}

bool SaveTextTile(const std::string& text, int side, const std::string& font, double borderGrey, int borderWidth,
                  double textGrey, const std::filesystem::path& file, std::string* error) {
    if (!EnsureVipsInitialized())
        return false;
    VipsImage* raw = nullptr;
    VipsImage* mask = nullptr;
    // A side×side canvas with four bands, all zero, so it is fully transparent.
    bool ok = vips_black(&raw, side, side, "bands", 4, nullptr) == 0;
    VipsImagePtr base(raw);
    // The draw operations change pixels in place and need an image held in memory, so the canvas
    // is copied into memory.
    VipsImagePtr tile(ok ? vips_image_copy_memory(base.get()) : nullptr);
    // Renders the text as a one-band mask at 72 dpi; this is skipped when an earlier step failed.
    ok = ok && tile && vips_text(&mask, text.c_str(), "font", font.c_str(), "dpi", 72, nullptr) == 0;
    VipsImagePtr textMask(mask);
    if (ok) {
        double border[] = {borderGrey, borderGrey, borderGrey, 255};
        // The border is drawn as nested rectangle outlines, one per inset. For example,
        // borderWidth 3 on side 256 draws 256, 254 and 252 pixel squares at insets 0, 1 and 2.
        // Alpha 255 makes it opaque.
        for (int inset = 0; inset < borderWidth && ok; ++inset)
            ok = vips_draw_rect(tile.get(), border, 4, inset, inset, side - 2 * inset, side - 2 * inset,
                                nullptr) == 0;
        double ink[] = {textGrey, textGrey, textGrey, 255};
        // Centres the mask: side 256 with a 100-pixel-wide mask gives x = 78.
        const int x = (side - textMask->Xsize) / 2;
        const int y = (side - textMask->Ysize) / 2;
        ok = ok && vips_draw_mask(tile.get(), ink, 4, textMask.get(), x, y, nullptr) == 0;
    }
    // Failures before the save leave error untouched.
    if (!ok) {
        vips_error_clear();
        return false;
    }
    tile->Type = VIPS_INTERPRETATION_sRGB;
    return vips_pngsave(tile.get(), file.c_str(), nullptr) == 0 || Fail(error);
}

}  // namespace DP::imaging
