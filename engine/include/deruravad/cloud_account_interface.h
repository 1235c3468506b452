#pragma once

// Plain-structure functions over the stored cloud accounts: list them, forget one, read one's status and
// list one folder of an account's drive. Texts are UTF-8, NUL-terminated and cut at a character
// boundary to fit their field. Codes: 0 success, 2 missing argument, 3 storage or sign-in failure,
// 4 unsupported provider, 5 the provider's listing failed. Nothing throws.

#include <cstddef>
#include <cstdint>

#include "deruravad/export.h"

namespace DP {

inline constexpr std::int32_t kCloudCallOk = 0;
inline constexpr std::int32_t kCloudCallMissingArgument = 2;
inline constexpr std::int32_t kCloudCallFailed = 3;
inline constexpr std::int32_t kCloudCallUnsupportedProvider = 4;
inline constexpr std::int32_t kCloudCallListingFailed = 5;

struct DpCloudAccountItem {
    char provider[32];
    char account_id[128];
    char display_name[256];
    char email[256];
    char status[64];
};

// items is allocated by the engine (null when empty); release with DeruravadCloudFreeAccountList.
struct DpCloudAccountList {
    DpCloudAccountItem* items;
    std::uint64_t count;
};

struct DpCloudFolderEntry {
    char id[128];
    char name[256];
    char path[512];
    std::int32_t is_dir;
    std::int32_t has_children;  // set with is_dir; the folder itself is not inspected
};

// items is allocated by the engine (null when empty); release with DeruravadCloudFreeFolderList.
struct DpCloudFolderList {
    DpCloudFolderEntry* items;
    std::uint64_t count;
    char cursor[256];
    std::int32_t has_more;
};

struct DpCloudAccountStatus {
    char provider[32];
    char account_id[128];
    char status[64];  // "connected" or "need_reconnect"
    char message[256];
};

struct DpCloudDisconnectOptions {
    const char* provider;
    const char* account_id;
};

// A null list still reads the store (the result tells whether it could).
DP_API std::int32_t DeruravadCloudListAccounts(DpCloudAccountList* list, char* errorBuffer,
                                               std::size_t errorBufferSize);
// Release the items of a list; a null list or a list already released is left alone.
DP_API void DeruravadCloudFreeAccountList(DpCloudAccountList* list);
DP_API void DeruravadCloudFreeFolderList(DpCloudFolderList* list);
// Forgets the stored account and its token; forgetting an account that is not stored succeeds.
DP_API std::int32_t DeruravadCloudDisconnect(const DpCloudDisconnectOptions* options, char* errorBuffer,
                                             std::size_t errorBufferSize);
DP_API std::int32_t DeruravadCloudGetAccountStatus(const char* provider, const char* accountId,
                                                   DpCloudAccountStatus* status);
// The first page of a folder. Dropbox lists folderPath ("" for the top); OneDrive and Google Drive list
// folderId ("root" when empty). Entry paths are composed under folderPath.
DP_API std::int32_t DeruravadCloudListFolder(const char* provider, const char* accountId, const char* folderPath,
                                             const char* folderId, DpCloudFolderList* list, char* errorBuffer,
                                             std::size_t errorBufferSize);

}  // namespace DP
