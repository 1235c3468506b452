#include "imaging/imaging_functions.h"

// The module's one exported symbol: the engine calls it once with its services and keeps the table.

namespace DP::imaging {
namespace {

// Written only by SetHost; the pointer is kept, not copied, so the engine's host must outlive the
// module's use of it.
const ImagingHost* g_host = nullptr;

void NoLog(spdlog::level::level_enum, const std::string&) {}

DecoderThreadState& OwnThreadState() {
    // thread_local gives each calling thread its own decoder state.
    thread_local DecoderThreadState state;
    return state;
}

const ImagingHost& StandIn() {
    static const ImagingHost host = [] {
        ImagingHost h;
        h.log = NoLog;
        // An empty unique_lock owns no mutex, so this guard locks nothing.
        h.acquireStorageReadGuard = [](const std::string&) { return std::unique_lock<std::mutex>(); };
        h.isSolidState = [](const std::string&) { return true; };
        h.storageReadMutex = []() -> std::mutex& {
            static std::mutex mutex;
            return mutex;
        };
        h.appDataDir = [] { return std::filesystem::temp_directory_path(); };
        h.threadState = OwnThreadState;
        return h;
    }();
    return host;
}

ImagingEntries MakeEntries() {
    ImagingEntries e;
    e.ensureVipsInitialized = EnsureVipsInitialized;
    e.getSettings = GetSettings;
    e.applyPipelineSettings = ApplyPipelineSettings;
    e.decodeThumbnail = DecodeThumbnail;
    e.decodeThumbnailFromBuffer = DecodeThumbnailFromBuffer;
    e.probeRawOrHeifSize = ProbeRawOrHeifSize;
    e.savePng = SavePng;
    e.saveRgbJpeg = SaveRgbJpeg;
    e.saveTextTile = SaveTextTile;
    e.netRuntimeVersion = NetRuntimeVersion;
    e.netRuntimeModulePath = NetRuntimeModulePath;
    e.netSetThreads = NetSetThreads;
    e.netCreate = NetCreate;
    e.netDestroy = NetDestroy;
    e.netForward = NetForward;
    e.indexCreate = IndexCreate;
    e.indexDestroy = IndexDestroy;
    e.indexAdd = IndexAdd;
    e.indexSearch = IndexSearch;
    e.indexRangeSearch = IndexRangeSearch;
    return e;
}

}  // namespace

const ImagingHost& Host() {
    return g_host != nullptr ? *g_host : StandIn();
}

void SetHost(const ImagingHost* host) {
    g_host = host;
}

void Log(spdlog::level::level_enum level, const std::string& text) {
    Host().log(level, text);
}

}  // namespace DP::imaging

extern "C" __attribute__((visibility("default"))) const DP::ImagingEntries* DeruravadImagingEntries(
    const DP::ImagingHost* host) {
    // Built once on the first call, even when that call's host is then rejected.
    static const DP::ImagingEntries entries = DP::imaging::MakeEntries();
    // A rejected call returns null and leaves any earlier host in place.
    if (host == nullptr || host->version != DP::kImagingTableVersion)
        return nullptr;
    DP::imaging::SetHost(host);
    return &entries;
}
