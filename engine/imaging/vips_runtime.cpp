/*
 * Starts libvips at most once per process and holds the decoder settings the rest of the decoder
 * reads. EnsureVipsInitialized runs the start through call_once and then reports whether it
 * succeeded. The start blocks untrusted loaders, applies the stored concurrency, and silences
 * libvips warnings. It also limits the operation cache to no entries by count and caps cache
 * memory at a quarter of physical RAM, kept between 512 MiB and 2 GiB. One mutex guards the
 * settings, which ApplyPipelineSettings writes and GetSettings and GetDecodeModeValue read.
 */
#include <atomic>
#include <cstdint>
#include <mutex>

#include <unistd.h>

#include "imaging/image_decoder_detail.h"
#include "imaging/imaging_functions.h"

// The libvips runtime: its start, memory and concurrency settings, and the process-wide decode mode.

namespace DP {

using namespace decoder_detail;

namespace {

constexpr const char* kVipsProgramName = "Deruravad";
constexpr std::uint64_t kVipsMemoryFloor = 512ull * 1024 * 1024;
constexpr std::uint64_t kVipsMemoryCeiling = 2048ull * 1024 * 1024;

std::mutex g_settingsMutex;
DecoderSettings g_settings;

std::once_flag g_vipsOnce;
std::atomic<bool> g_vipsReady{false};
// Called once by StartVips; SetVipsInitFunction replaces it, which matters only before the first
// start.
VipsInitFunction g_vipsInit = vips_init;

void DropVipsWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

std::uint64_t VipsMemoryLimit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // When sysconf cannot report the memory size, the floor is used.
    if (pages <= 0 || pageSize <= 0)
        return kVipsMemoryFloor;
    // 16 GiB gives 4 GiB, capped to 2 GiB; 1 GiB gives 256 MiB, raised to 512 MiB; 6 GiB keeps 1.5
    // GiB.
    const std::uint64_t quarter =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4;
    if (quarter > kVipsMemoryCeiling)
        return kVipsMemoryCeiling;
    if (quarter < kVipsMemoryFloor)
        return kVipsMemoryFloor;
    return quarter;
}

void StartVips() {
    if (g_vipsInit(kVipsProgramName) != 0) {
        // No libvips call after this: a failed start may not even have made libvips' own locks.
        imaging::Log(spdlog::level::err, "vips init failed");
        return;
    }
    // Loaders libvips marks as unsafe for outside files (ImageMagick, PDF, SVG, ...) stay off.
    vips_block_untrusted_set(TRUE);
    vips_cache_set_trace(FALSE);
    int concurrency = 1;
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        // Read under the mutex, so a concurrency stored before the first start is the one applied.
        concurrency = g_settings.vipsConcurrency;
    }
    vips_concurrency_set(concurrency);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(static_cast<size_t>(VipsMemoryLimit()));
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, DropVipsWarning, nullptr);
    // The release store pairs with the acquire load in EnsureVipsInitialized, so a thread that
    // sees true also sees the setup above.
    g_vipsReady.store(true, std::memory_order_release);
}

}  // namespace

namespace decoder_detail {

void SetVipsInitFunction(VipsInitFunction function) {
    g_vipsInit = function;
}

bool IsFastMode() {
    return GetDecodeModeValue() == static_cast<int>(DecodeMode::Fast);
}

int GetDecodeModeValue() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings.decodeMode;
}

}  // namespace decoder_detail

namespace imaging {

bool EnsureVipsInitialized() {
    // Concurrent callers wait for the single start; a failed start is not retried, so later calls
    // keep returning false.
    std::call_once(g_vipsOnce, StartVips);
    return g_vipsReady.load(std::memory_order_acquire);
}

DecoderSettings GetSettings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

void ApplyPipelineSettings(int decodeMode, int vipsConcurrency) {
    // Started before taking the lock, because StartVips locks the same non-recursive mutex and
    // would deadlock if called under it.
    const bool ready = EnsureVipsInitialized();
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (ready && vipsConcurrency != g_settings.vipsConcurrency)
        vips_concurrency_set(vipsConcurrency);
    g_settings.vipsConcurrency = vipsConcurrency;
    g_settings.decodeMode = decodeMode;
}

}  // namespace imaging

}  // namespace DP
