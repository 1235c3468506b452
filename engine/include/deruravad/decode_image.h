#pragma once

// Decodes any image the engine can read (raster, HEIF, camera RAW) into an RGBA buffer of exactly the
// requested size. Call DP_DecodeImage; when it returns true use rgba, then release it with
// DP_FreeDecodedImage (never with your own free).

#include "deruravad/export.h"

struct DP_DecodedImage {
    int width;
    int height;
    int channels;         // 4 after a successful decode
    unsigned char* rgba;  // width * height * 4 bytes, R G B A, alpha 255; null when empty
};

extern "C" {
// False for a null path or record, a size below 1 or any decode failure; out is then untouched. A
// successful decode overwrites all four fields without freeing a buffer the record may hold.
DP_API bool DP_DecodeImage(const char* utf8Path, int width, int height, DP_DecodedImage* out);
// Frees the buffer and sets rgba to null; a null record or an already freed buffer is ignored.
DP_API void DP_FreeDecodedImage(DP_DecodedImage* image);
}
