#pragma once

// The storage classes the run tunes for, numbered as the pipeline, the configuration rows and the report
// carry them, with the one table of their names. The storage probe's own numbering
// (CommonUnit::StorageProfile) converts through StorageClassOfProfile / StorageProfileOfClass.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/common_unit.h"

namespace DP {

enum class StorageClass : std::int32_t {
    Unknown = 0,
    Hdd = 1,
    Ssd = 2,
    Removable = 3,
    Network = 4,
};

// The class of a stored number; Unknown for any number outside the table.
StorageClass StorageClassFromNumber(std::int32_t number);
// Log and tuning-key word: "unknown", "hdd", "ssd", "removable", "network".
const char* StorageClassWord(StorageClass storageClass);
// Report word: "Unknown", "HDD", "SSD", "Removable", "Network Storage".
const char* StorageClassDisplayName(StorageClass storageClass);
// The class of a word of StorageClassWord; nullopt for any other text.
std::optional<StorageClass> StorageClassFromWord(std::string_view word);

StorageClass StorageClassOfProfile(CommonUnit::StorageProfile profile);
CommonUnit::StorageProfile StorageProfileOfClass(StorageClass storageClass);

}  // namespace DP
