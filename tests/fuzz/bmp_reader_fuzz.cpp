// The decoder's own BMP reader on any bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vips/vips.h>

#include "similar/image_decoder.h"
#include "imaging/image_decoder_detail.h"

// Each input is copied into a vector of exactly its size, so a read past the end of the data lands
// outside the allocation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static is set on the first call only, so libvips starts once per process; if that start
    // fails, every input returns at once.
    static const bool ready = DP::DPVipsImageDecoder::EnsureVipsInitialized();
    if (!ready)
        return 0;
    const std::vector<std::uint8_t> bytes(data, data + size);
    // An empty input passes a null pointer with size zero.
    VipsImage* image = DP::decoder_detail::LoadBmpImage(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    if (image != nullptr)
        g_object_unref(image);
    // Clearing the stored error keeps one input's failure from carrying into the next.
    DP::DPVipsImageDecoder::TakeLastError();
    return 0;
}
