#include "similar/image_probe.h"

// The quick signature probe of the scan, which logs its rejects; the header readers stay free of the log.

#include "core/common_unit.h"
#include "core/dp_log_manager.h"
#include "core/file_category_service.h"
#include "similar/image_file_io.h"

namespace DP {
namespace {

constexpr std::size_t kProbeHeaderBytes = 64;

std::string LowerExtensionWithDot(const std::filesystem::path& path) {
    return CommonUnit::ToLowerAscii(path.extension().string());
}

}  // namespace

QuickProbeResult QuickProbeImageFile(const std::filesystem::path& path, std::uint64_t recordedSize) {
    const std::string ext = LowerExtensionWithDot(path);
    if (!FileCategoryService::IsCommonRaster(ext))
        return {};
    std::vector<std::uint8_t> header;
    // Only a file that cannot be opened or read is an I/O reject; an empty or short one is read without
    // error and the header test finds it too small.
    if (!ReadFileHead(path, kProbeHeaderBytes, header)) {
        DPLogManager::logQuickProbeReject(path, recordedSize, ext, "io_error", "failed to read header");
        return QuickProbeResult{kQuickProbeIoError, "quick probe: failed to read header"};
    }
    QuickProbeResult result = ValidateImageHeader(path, ext, header.data(), header.size(), recordedSize);
    if (result.code != kQuickProbeAccepted) {
        DPLogManager::logQuickProbeReject(path, recordedSize, ext, QuickProbeReasonWord(result.code),
                                          result.message);
    }
    return result;
}

}  // namespace DP
