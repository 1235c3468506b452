/*
 * Holds one process-wide set of image pipeline hooks behind a mutex. Setting replaces the whole
 * set, and reading returns a copy. Decodability rests on the lowercase extension alone.
 */
#include "scan/image_services.h"

#include <mutex>

#include "core/common_unit.h"
#include "core/file_category_service.h"

namespace DP {
namespace {

std::mutex& HooksMutex() {
    static std::mutex mutex;
    return mutex;
}

ImagePipelineHooks& Hooks() {
    static ImagePipelineHooks hooks;
    return hooks;
}

}  // namespace

void SetImagePipelineHooks(ImagePipelineHooks hooks) {
    std::lock_guard lock(HooksMutex());
    Hooks() = std::move(hooks);
}

ImagePipelineHooks GetImagePipelineHooks() {
    std::lock_guard lock(HooksMutex());
    return Hooks();
}

bool ProbeImageSize(const std::filesystem::path& path, std::int32_t& width, std::int32_t& height) {
    // The probe is copied under the lock and called outside it. A slow probe then never holds the
    // mutex, and a concurrent replacement cannot destroy the function during the call.
    std::function<bool(const std::filesystem::path&, std::int32_t&, std::int32_t&)> probe;
    {
        std::lock_guard lock(HooksMutex());
        probe = Hooks().probeImageSize;
    }
    if (!probe)
        return false;
    return probe(path, width, height);
}

bool IsDecodableImagePath(const std::filesystem::path& path) {
    const std::string ext = CommonUnit::LowerExtensionWithoutDot(path);
    return !ext.empty() && FileCategoryService::IsDecodable(ext);
}

}  // namespace DP
