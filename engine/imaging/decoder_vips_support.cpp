// libvips error texts and the loader calls that open an image.

#include <string>
#include <vector>

#include "imaging/image_decoder_detail.h"

namespace DP::decoder_detail {

// Splits on CR and LF, trims each piece, skips blank pieces and drops a piece equal to the one
// before it, then joins the rest with " ; ". For example, "a\n a \nb" becomes "a ; b".
std::string NormalizeVipsErrorText(const char* text) {
    if (text == nullptr || *text == '\0')
        return {};
    const std::string all(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = all.size();
        std::string piece = all.substr(start, end - start);
        const std::size_t first = piece.find_first_not_of(" \t\r\n");
        if (first != std::string::npos) {
            const std::size_t last = piece.find_last_not_of(" \t\r\n");
            piece = piece.substr(first, last - first + 1);
            if (pieces.empty() || pieces.back() != piece)
                pieces.push_back(std::move(piece));
        }
        start = end + 1;
    }
    std::string joined;
    for (const std::string& piece : pieces) {
        if (!joined.empty())
            joined += " ; ";
        joined += piece;
    }
    return joined;
}

std::string TakeVipsErrorDetail() {
    // The copy is taken and the buffer cleared under libvips' own lock.
    char* copy = vips_error_buffer_copy();
    std::string text = NormalizeVipsErrorText(copy);
    // The copy belongs to the caller and is released with g_free.
    g_free(copy);
    return text;
}

void AppendVipsErrorDetail(std::string& message, const std::string& normalizedDetail) {
    if (normalizedDetail.empty())
        return;
    message += ": ";
    message += normalizedDetail;
}

// The message keeps the caller's text, followed by any libvips detail after ": ".
void SetErrorWithVipsDetail(const std::string& text) {
    std::string message = text;
    AppendVipsErrorDetail(message, TakeVipsErrorDetail());
    State().lastError = std::move(message);
    vips_error_clear();
}

// An error the thread already recorded wins over the libvips buffer. Either way, both are cleared
// so the next step starts empty.
std::string TakeHeifStepError(const char* stepText) {
    DecoderThreadState& state = State();
    std::string message;
    if (!state.lastError.empty()) {
        message = state.lastError;
    } else {
        message = stepText;
        AppendVipsErrorDetail(message, TakeVipsErrorDetail());
    }
    state.lastError.clear();
    vips_error_clear();
    return message;
}

int GuardedVipsThumbnail(const char* utf8Path, VipsImage** out, int vipsWidth, int height, bool crop) {
    State().faultFlag = false;
    // With crop and a height, the image fills the whole box and is cropped around the centre.
    // Otherwise only the width bounds it, and VIPS_SIZE_DOWN never enlarges it.
    if (crop && height >= 1) {
        return vips_thumbnail(utf8Path, out, vipsWidth, "height", height, "size", VIPS_SIZE_BOTH, "crop",
                              VIPS_INTERESTING_CENTRE, nullptr);
    }
    return vips_thumbnail(utf8Path, out, vipsWidth, "size", VIPS_SIZE_DOWN, nullptr);
}

int GuardedVipsThumbnailSource(VipsSource* source, VipsImage** out, int vipsWidth, int height, bool crop,
                               bool noRotate) {
    State().faultFlag = false;
    // noRotate is passed to libvips as its no_rotate option, which turns off automatic rotation.
    const gboolean noAutoRotate = noRotate ? TRUE : FALSE;
    if (crop && height >= 1) {
        return vips_thumbnail_source(source, out, vipsWidth, "height", height, "size", VIPS_SIZE_BOTH, "crop",
                                     VIPS_INTERESTING_CENTRE, "no_rotate", noAutoRotate, nullptr);
    }
    return vips_thumbnail_source(source, out, vipsWidth, "size", VIPS_SIZE_DOWN, "no_rotate", noAutoRotate,
                                 nullptr);
}

// libheif's own size and security limits stay in force for every HEIF load.
int GuardedVipsHeifload(const char* utf8Path, VipsImage** out, bool thumbnail) {
    State().faultFlag = false;
    // The thumbnail option asks libheif for the embedded thumbnail instead of the full image.
    if (thumbnail)
        return vips_heifload(utf8Path, out, "thumbnail", TRUE, nullptr);
    return vips_heifload(utf8Path, out, nullptr);
}

int GuardedVipsHeifloadSource(VipsSource* source, VipsImage** out, bool thumbnail) {
    State().faultFlag = false;
    if (thumbnail)
        return vips_heifload_source(source, out, "thumbnail", TRUE, nullptr);
    return vips_heifload_source(source, out, nullptr);
}

}  // namespace DP::decoder_detail
