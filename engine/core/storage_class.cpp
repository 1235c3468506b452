/*
 * Maps the stored StorageClass numbers to their log word, report name and the probe's
 * StorageProfile through one table, kStorageClasses, which every lookup scans in row order.
 * Lookups by class fall back to row 0 when nothing matches, so an unlisted number behaves as
 * Unknown. Lookup by word gives nullopt for unmatched text, and lookup by profile gives Unknown.
 */
#include "core/storage_class.h"

namespace DP {
namespace {

// One table row: a class, the probe profile it matches, its log and tuning-key word, and its
// report name.
struct StorageClassNames {
    StorageClass storageClass;
    CommonUnit::StorageProfile profile;
    const char* word;
    const char* display;
};

// Row 0 must stay the Unknown row, because NamesOf returns it for any class it cannot find.
constexpr StorageClassNames kStorageClasses[] = {
    {StorageClass::Unknown, CommonUnit::StorageProfile::Undetermined, "unknown", "Unknown"},
    {StorageClass::Hdd, CommonUnit::StorageProfile::Hdd, "hdd", "HDD"},
    {StorageClass::Ssd, CommonUnit::StorageProfile::Ssd, "ssd", "SSD"},
    {StorageClass::Removable, CommonUnit::StorageProfile::Removable, "removable", "Removable"},
    {StorageClass::Network, CommonUnit::StorageProfile::Network, "network", "Network Storage"},
};

const StorageClassNames& NamesOf(StorageClass storageClass) {
    for (const StorageClassNames& names : kStorageClasses) {
        if (names.storageClass == storageClass)
            return names;
    }
    // Reached only for an enum value outside the table, such as one cast from a stored number.
    return kStorageClasses[0];
}

}  // namespace

StorageClass StorageClassFromNumber(std::int32_t number) {
    // A cast to the int32-based enum keeps any number: 2 finds the Ssd row, while 7 finds no row
    // and comes back as Unknown.
    return NamesOf(static_cast<StorageClass>(number)).storageClass;
}

const char* StorageClassWord(StorageClass storageClass) {
    return NamesOf(storageClass).word;
}

const char* StorageClassDisplayName(StorageClass storageClass) {
    return NamesOf(storageClass).display;
}

std::optional<StorageClass> StorageClassFromWord(std::string_view word) {
    for (const StorageClassNames& names : kStorageClasses) {
        // The comparison is exact and case-sensitive: "ssd" gives Ssd, but "SSD" gives nullopt.
        if (word == names.word)
            return names.storageClass;
    }
    return std::nullopt;
}

StorageClass StorageClassOfProfile(CommonUnit::StorageProfile profile) {
    for (const StorageClassNames& names : kStorageClasses) {
        // Undetermined matches the Unknown row; a profile with no row also gives Unknown.
        if (names.profile == profile)
            return names.storageClass;
    }
    return StorageClass::Unknown;
}

CommonUnit::StorageProfile StorageProfileOfClass(StorageClass storageClass) {
    return NamesOf(storageClass).profile;
}

}  // namespace DP
