/*
 * Turns the platform probe's medium into a CommonUnit storage profile and decides whether a read
 * of a path must be serialized. ProbeStorageProfile asks the platform each time it is called.
 * AcquireStorageReadGuard uses that answer to lock one process-wide mutex for every medium except
 * SSD.
 */
#include "core/common_unit.h"
#include "core/storage_class.h"
#include "platform/storage_probe.h"

namespace DP {
namespace CommonUnit {

const char* StorageProfileLogWord(StorageProfile profile) {
    // Goes through StorageClass, so the log word comes from the same table: Undetermined logs as
    // "unknown".
    return StorageClassWord(StorageClassOfProfile(profile));
}

StorageProfile ProbeStorageProfile(const std::string& pathUtf8) {
    // An exception from building the path or from probing becomes Undetermined instead of reaching
    // the caller.
    try {
        switch (platform::ProbeStorageMedium(std::filesystem::path(pathUtf8))) {
            case platform::StorageMedium::SolidState:
                return StorageProfile::Ssd;
            case platform::StorageMedium::Rotational:
                return StorageProfile::Hdd;
            case platform::StorageMedium::Removable:
                return StorageProfile::Removable;
            case platform::StorageMedium::Network:
                return StorageProfile::Network;
            case platform::StorageMedium::Unknown:
                break;
        }
    } catch (...) {
    }
    return StorageProfile::Undetermined;
}

std::mutex& StorageReadMutex() {
    // A function-local static, so it is built on first use and shared by every caller in the
    // process.
    static std::mutex mutex;
    return mutex;
}

StorageReadGuard AcquireStorageReadGuard(const std::string& pathUtf8) {
    // The path is probed again on every call. Undetermined, HDD, removable and network paths all
    // take the lock, so only SSD reads run in parallel.
    if (ProbeStorageProfile(pathUtf8) == StorageProfile::Ssd)
        return StorageReadGuard();
    return StorageReadGuard(StorageReadMutex());
}

}  // namespace CommonUnit

const char* StorageProfileDisplayName(std::int32_t storageKind) {
    // A number outside the table shows as "Unknown".
    return StorageClassDisplayName(StorageClassFromNumber(storageKind));
}

}  // namespace DP
