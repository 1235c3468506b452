/*
 * Lists the stored cloud accounts, deletes one, reports one account's status, and lists a provider
 * folder, all for callers that pass raw pointers and fixed-size char fields. Each exported
 * function runs its worker inside Guarded, so an escaping exception becomes a failure code, with
 * its text in the caller's error buffer. Lists are calloc'd arrays held by a unique_ptr and handed
 * over by release only after every field is filled. On any non-OK code the wrappers reset the
 * list, and the caller frees a successful list with the matching Free function. Texts longer than
 * their field are cut at a character boundary.
 */
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_accounts.h"
#include "cloud/cloud_provider.h"
#include "cloud/json_fields.h"
#include "core/cloud_database_manager.h"
#include "core/engine_log.h"
#include "core/utf8_text.h"
#include "deruravad/cloud_account_interface.h"

namespace DP {
namespace {

// Shared by Disconnect, GetAccountStatus and ListFolder when either identifier is null or empty.
constexpr const char* kMissingIds = "provider and account_id are required";

// Copies text into a field of `size` bytes, cut at a character boundary and NUL-terminated.
void CopyField(char* field, std::size_t size, const std::string& text) {
    // A zero size leaves no room even for the NUL, and `size - 1` below would wrap to a huge
    // limit.
    if (field == nullptr || size == 0)
        return;
    // The limit keeps one byte for the terminator: with a 4-byte field, "abcd" keeps "abc".
    const std::size_t length = Utf8PrefixLength(text, size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// N is deduced from the array itself, so the size passed on always matches the field.
template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    CopyField(field, N, text);
}

// Writes the text and hands back the code, so each failure path is a single return statement.
std::int32_t Fail(char* buffer, std::size_t size, std::int32_t code, const std::string& text) {
    CopyField(buffer, size, text);
    return code;
}

bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

// free pairs with the calloc in AllocateItems, and with FreeItems once the array has been released
// to the caller.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename Item>
using ItemArray = std::unique_ptr<Item[], FreeDeleter>;

// Zeroed items from the engine's allocator (released by FreeItems); null when out of memory.
template <typename Item>
ItemArray<Item> AllocateItems(std::size_t count) {
    return ItemArray<Item>(static_cast<Item*>(std::calloc(count, sizeof(Item))));
}

template <typename List>
void FreeItems(List* list) {
    // A null list is a no-op. Resetting items and count makes a second call free only a null
    // pointer.
    if (list == nullptr)
        return;
    std::free(list->items);
    list->items = nullptr;
    list->count = 0;
}

std::int32_t ListAccounts(DpCloudAccountList* list, char* errorBuffer, std::size_t errorBufferSize) {
    LogInfo("[DeruravadCloudListAccounts] begin");
    // The list is emptied before any work, so every failure leaves no stale pointer for the
    // wrapper's FreeItems.
    if (list != nullptr) {
        list->items = nullptr;
        list->count = 0;
    }
    std::vector<CloudAccountRecord> accounts;
    std::string error;
    if (!ListStoredCloudAccounts(&accounts, &error)) {
        LogInfo("[DeruravadCloudListAccounts] CloudListAccounts failed error={}", error);
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, error);
    }
    LogInfo("[DeruravadCloudListAccounts] CloudListAccounts ok count={}", accounts.size());
    // A null list asks only whether listing works. No accounts leaves items null and count 0 with
    // success.
    if (list == nullptr || accounts.empty())
        return kCloudCallOk;
    auto items = AllocateItems<DpCloudAccountItem>(accounts.size());
    if (items == nullptr)
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, "Out of memory");
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        CopyField(items[i].provider, accounts[i].provider);
        CopyField(items[i].account_id, accounts[i].account_id);
        CopyField(items[i].display_name, accounts[i].display_name);
        CopyField(items[i].email, accounts[i].email);
        CopyField(items[i].status, accounts[i].status);
    }
    // Until this release, an early return or exception frees the array through the unique_ptr.
    list->items = items.release();
    list->count = accounts.size();
    return kCloudCallOk;
}

std::int32_t Disconnect(const DpCloudDisconnectOptions* options, char* errorBuffer, std::size_t errorBufferSize) {
    if (options == nullptr || IsEmpty(options->provider) || IsEmpty(options->account_id))
        return Fail(errorBuffer, errorBufferSize, kCloudCallMissingArgument, kMissingIds);
    // The guard is declared before db, so it outlives the manager that uses its handle.
    CloudDbGuard guard;
    std::string error;
    if (!OpenCloudAccountDatabase(&guard, &error))
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, error);
    DpCloudDatabaseManager db(guard.get());
    if (!db.DeleteAccount(options->provider, options->account_id))
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, "Failed to delete cloud account");
    return kCloudCallOk;
}

std::int32_t GetAccountStatus(const char* provider, const char* accountId, DpCloudAccountStatus* status) {
    // Zeroing makes every field an empty string on the failure paths that fill only the message.
    if (status != nullptr)
        std::memset(status, 0, sizeof(*status));
    // Every message goes through here, so a null status is never written.
    auto message = [status](const std::string& text) {
        if (status != nullptr)
            CopyField(status->message, text);
    };
    if (IsEmpty(provider) || IsEmpty(accountId)) {
        message(kMissingIds);
        return kCloudCallMissingArgument;
    }
    CloudAccountRecord account;
    std::string text;
    if (!GetStoredCloudAccountStatus(provider, accountId, &account, &text)) {
        message(text);
        return kCloudCallFailed;
    }
    if (status != nullptr) {
        CopyField(status->provider, account.provider);
        CopyField(status->account_id, account.account_id);
        CopyField(status->status, account.status);
    }
    // The text from the status look-up is copied on success too, not only on failure.
    message(text);
    return kCloudCallOk;
}

std::int32_t ListFolder(const char* provider, const char* accountId, const char* folderPath, const char* folderId,
                        DpCloudFolderList* list, char* errorBuffer, std::size_t errorBufferSize) {
    // The list is cleared before validation, so even the missing-argument path leaves it empty.
    if (list != nullptr)
        std::memset(list, 0, sizeof(*list));
    if (IsEmpty(provider) || IsEmpty(accountId))
        return Fail(errorBuffer, errorBufferSize, kCloudCallMissingArgument, kMissingIds);
    const std::string providerKey = provider;
    // Null path or id become empty strings. For example, a Google Drive call with a null folderId
    // lists "root", and a Dropbox call with a null path lists "".
    const std::string path = folderPath ? folderPath : "";
    const std::string id = folderId ? folderId : "";
    std::string error;
    // The provider is checked first: an unknown key needs no token.
    const std::unique_ptr<DpCloudProvider> cloud = CreateCloudProvider(providerKey, false, &error);
    if (!cloud)
        return Fail(errorBuffer, errorBufferSize, kCloudCallUnsupportedProvider, error);
    CloudAccessTokenRecord token;
    if (!GetCloudAccessToken(providerKey, accountId, &token, &error))
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, error);
    // Dropbox lists by path; OneDrive and Google Drive list by folder id.
    const std::string reference = providerKey == "dropbox" ? path : (id.empty() ? std::string("root") : id);
    DpCloudListResult page;
    if (!cloud->ListFolder(token.access_token, reference, &page, &error))
        return Fail(errorBuffer, errorBufferSize, kCloudCallListingFailed, error);
    // As in ListAccounts, a null list or no entries succeeds without allocating.
    if (list == nullptr || page.entries.empty())
        return kCloudCallOk;
    auto items = AllocateItems<DpCloudFolderEntry>(page.entries.size());
    if (items == nullptr)
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, "Out of memory");
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const std::string& entry = page.entries[i];
        CopyField(items[i].id, ExtractJsonStringField(entry, "id"));
        CopyField(items[i].name, ExtractJsonStringField(entry, "name"));
        // The entry's path is built by the provider from the entry and the requested path, so it
        // holds for by-id providers as well.
        CopyField(items[i].path, cloud->EntryPath(entry, path));
        const std::int32_t folder = cloud->IsFolderEntry(entry) ? 1 : 0;
        items[i].is_dir = folder;
        // has_children simply mirrors is_dir; no child count is fetched.
        items[i].has_children = folder;
    }
    list->items = items.release();
    list->count = page.entries.size();
    // The cursor and has_more are copied from the page; this function itself never takes a cursor.
    CopyField(list->cursor, page.cursor);
    list->has_more = page.has_more ? 1 : 0;
    return kCloudCallOk;
}

// Runs body; an escaping exception becomes code 3 with its text.
template <typename Body>
std::int32_t Guarded(char* errorBuffer, std::size_t errorBufferSize, Body body) {
    try {
        return body();
    } catch (const std::exception& e) {
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, e.what());
    } catch (...) {
        return Fail(errorBuffer, errorBufferSize, kCloudCallFailed, "Unknown error");
    }
}

}  // namespace

std::int32_t DeruravadCloudListAccounts(DpCloudAccountList* list, char* errorBuffer, std::size_t errorBufferSize) {
    return Guarded(errorBuffer, errorBufferSize, [&] {
        const std::int32_t code = ListAccounts(list, errorBuffer, errorBufferSize);
        // On failure ListAccounts has attached nothing, so this leaves the list null and zero.
        if (code != kCloudCallOk)
            FreeItems(list);
        return code;
    });
}

void DeruravadCloudFreeAccountList(DpCloudAccountList* list) {
    FreeItems(list);
}

void DeruravadCloudFreeFolderList(DpCloudFolderList* list) {
    FreeItems(list);
}

std::int32_t DeruravadCloudDisconnect(const DpCloudDisconnectOptions* options, char* errorBuffer,
                                      std::size_t errorBufferSize) {
    return Guarded(errorBuffer, errorBufferSize, [&] { return Disconnect(options, errorBuffer, errorBufferSize); });
}

std::int32_t DeruravadCloudGetAccountStatus(const char* provider, const char* accountId,
                                            DpCloudAccountStatus* status) {
    // The status's own message field serves as the error buffer, so an exception's text lands
    // there. A null status gives size 0, and CopyField then writes nothing.
    char* message = status ? status->message : nullptr;
    return Guarded(message, status ? sizeof(status->message) : 0,
                   [&] { return GetAccountStatus(provider, accountId, status); });
}

std::int32_t DeruravadCloudListFolder(const char* provider, const char* accountId, const char* folderPath,
                                      const char* folderId, DpCloudFolderList* list, char* errorBuffer,
                                      std::size_t errorBufferSize) {
    return Guarded(errorBuffer, errorBufferSize, [&] {
        const std::int32_t code =
            ListFolder(provider, accountId, folderPath, folderId, list, errorBuffer, errorBufferSize);
        if (code != kCloudCallOk)
            FreeItems(list);
        return code;
    });
}

}  // namespace DP
