/*
 * Finds and loads the image module once per process and hands out its entry table. Load prefers an
 * entry linked into the program; otherwise it tries the module file beside this code and then
 * beside the executable, checks the table version, and gathers a reason for each folder that
 * failed. Loaded caches the outcome, success or failure, for every later call and logs a failure
 * once.
 */
#include "similar/imaging_entries.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "deruravad/app_data.h"
#include "platform/user_folders.h"

// A program that links the image stack in (tests, tools, benchmarks) defines the entry itself; the engine
// library leaves it undefined and loads the module.
extern "C" const DP::ImagingEntries* DeruravadImagingEntries(const DP::ImagingHost* host) __attribute__((weak));

namespace DP {
namespace {

namespace fs = std::filesystem;

void HostLog(spdlog::level::level_enum level, const std::string& text) {
    LogLine(level, "{}", text);
}

bool HostIsSolidState(const std::string& pathUtf8) {
    return CommonUnit::ProbeStorageProfile(pathUtf8) == CommonUnit::StorageProfile::Ssd;
}

fs::path HostAppDataDir() {
    return ResolveAppDataDir();
}

// Built once on first use and kept for the life of the process, so the pointer passed to the entry
// stays valid.
const ImagingHost& Host() {
    static const ImagingHost host = [] {
        ImagingHost h;
        h.log = HostLog;
        h.acquireStorageReadGuard = CommonUnit::AcquireStorageReadGuard;
        h.isSolidState = HostIsSolidState;
        h.storageReadMutex = CommonUnit::StorageReadMutex;
        h.appDataDir = HostAppDataDir;
        h.threadState = DPVipsImageDecoder::ThreadState;
        return h;
    }();
    return host;
}

// The folder of the file (library or executable) that holds this code.
fs::path OwnFolder() {
    Dl_info info{};
    // dladdr on the address of Imaging names the loaded object that holds it; canonical resolves
    // links, and any failure gives an empty path that Load skips.
    if (dladdr(reinterpret_cast<const void*>(&Imaging), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const fs::path file = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path() : file.parent_path();
}

struct LoadedImaging {
    const ImagingEntries* entries = nullptr;
    std::string error;
};

LoadedImaging Accept(const ImagingEntries* entries, const std::string& where) {
    // A null table is reported as another version too.
    if (entries == nullptr || entries->version != kImagingTableVersion)
        return {nullptr, std::string("image module ") + where + " is of another version"};
    return {entries, {}};
}

LoadedImaging Load() {
    // An undefined weak symbol has a null address, so this branch runs only when the program
    // linked the image stack in.
    if (DeruravadImagingEntries != nullptr)
        return Accept(DeruravadImagingEntries(&Host()), "linked in");
    std::vector<fs::path> folders;
    // Duplicates are dropped, so an engine built into the executable looks in one folder, not the
    // same one twice.
    for (const fs::path& folder : {OwnFolder(), platform::ExecutableFolder()}) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    std::string reasons;
    for (const fs::path& folder : folders) {
        const fs::path file = folder / kImagingModuleFileName;
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            // Reasons are joined with a semicolon, one per folder tried, in search order.
            reasons += (reasons.empty() ? "" : "; ") + file.string() + ": not found";
            continue;
        }
        // RTLD_NOW resolves every symbol at load, so a module with missing dependencies fails
        // here; RTLD_LOCAL keeps its symbols out of the global namespace. The handle is never
        // closed.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* text = dlerror();
            reasons += (reasons.empty() ? "" : "; ") + std::string(text ? text : file.string() + ": not loaded");
            continue;
        }
        auto entry = reinterpret_cast<ImagingEntryFunction>(dlsym(handle, kImagingEntryName));
        // A module that loads but lacks the entry ends the search; the next folder is not tried.
        if (entry == nullptr)
            return {nullptr, "image module " + file.string() + " has no entry " + kImagingEntryName};
        return Accept(entry(&Host()), file.string());
    }
    if (folders.empty())
        reasons = "no folder to look in";
    return {nullptr, std::string("cannot load the image module ") + kImagingModuleFileName + " (" + reasons + ")"};
}

const LoadedImaging& Loaded() {
    // A function-local static, so Load runs once even with concurrent first callers, and a failure
    // stays final for the process.
    static const LoadedImaging loaded = [] {
        LoadedImaging result = Load();
        if (result.entries == nullptr)
            LogLine(spdlog::level::err, "[imaging] {}", LogSafe(result.error));
        return result;
    }();
    return loaded;
}

}  // namespace

const ImagingEntries* Imaging() {
    return Loaded().entries;
}

std::string ImagingLoadError() {
    return Loaded().error;
}

}  // namespace DP
