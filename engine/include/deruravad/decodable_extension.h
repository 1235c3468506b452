#pragma once

// Whether the engine's image decoder reads files of an extension (raster, camera raw, HEIF).
#include "deruravad/export.h"

extern "C" {
// UTF-8 extension with or without the leading dot, any case; false for null, empty or unknown ones.
DP_API bool DP_IsDecodableExtension(const char* utf8Extension);
}
