#pragma once

// The engine's one abstraction of a cloud drive, the factory that creates a provider by key, the
// helpers of the cloud thumbnail cache (hash, keys, flat cache path, candidates), and the account
// services (sign-in, access token) that the providers forward to.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cloud_store_records.h"
#include "deruravad/cloud_records.h"

namespace DP {

struct CliOptions;

// One page of a listing.
struct DpCloudListResult {
    std::vector<std::string> entries;  // raw JSON object text of each item, in answer order
    std::string cursor;                // continuation of the next page
    bool has_more = false;
    std::uint64_t item_count = 0;  // entries of a final first page (OneDrive); others leave it
};

class DpCloudProvider {
public:
    virtual ~DpCloudProvider() = default;

    virtual const char* ProviderId() const = 0;
    virtual bool ConnectAccount(bool printToConsole, CloudAccountRecord* account, std::string* error);
    virtual bool AcquireAccessToken(const std::string& accountId, CloudAccessTokenRecord* record,
                                    std::string* error);
    virtual bool ListFolder(const std::string& token, const std::string& folder, DpCloudListResult* result,
                            std::string* error) = 0;
    virtual bool ListFolderContinue(const std::string& token, const std::string& cursor,
                                    DpCloudListResult* result, std::string* error) = 0;
    virtual bool ListThumbnailUrls(const std::string& token, const std::string& folder,
                                   DpCloudListResult* result, std::string* error);
    virtual bool ListThumbnailUrlsContinue(const std::string& token, const std::string& cursor,
                                           DpCloudListResult* result, std::string* error);
    virtual bool FetchItemThumbnailUrl(const std::string& token, const std::string& itemId, std::string* url,
                                       std::string* error);
    virtual bool ListDelta(const std::string& token, const std::string& cursor, DpCloudListResult* result,
                           std::string* error);
    virtual bool GetDeltaCursor(const std::string& token, const std::string& path, std::string* cursor,
                                std::string* error);
    virtual void SetSearchQuery(const std::string& query);
    virtual bool SearchAllFiles(const std::string& token, DpCloudListResult* result, std::string* error);
    virtual bool SearchAllFilesContinue(const std::string& token, const std::string& cursor,
                                        DpCloudListResult* result, std::string* error);
    virtual bool DownloadThumbnail(const std::string& token, const CloudFileSnapshot& item,
                                   const std::filesystem::path& target, std::string* error) = 0;
    // Returns how many thumbnails were stored; itemErrors[i] holds the reason of item i.
    virtual std::uint64_t DownloadThumbnailsBatch(const std::string& token,
                                                  const std::vector<const CloudFileSnapshot*>& items,
                                                  const std::vector<std::filesystem::path>& targets,
                                                  std::vector<std::string>* itemErrors, std::string* error);
    virtual bool DeleteItem(const std::string& token, const CloudDeleteItem& item, std::string* error);
    virtual std::uint64_t DeleteItemsBatch(const std::string& token,
                                           const std::vector<CloudDeleteItem>& items,
                                           std::vector<CloudDeleteItemResult>* results, std::string* error);
    // One listing entry as a file record. scanSessionId and reserved are read by no provider.
    virtual CloudFileSnapshot ParseEntry(const std::string& provider, const std::string& accountId,
                                         const std::string& rootId, std::int64_t scanSessionId,
                                         std::int64_t reserved, const std::string& parentPath,
                                         const std::string& parentId, const std::string& entry) const = 0;
    virtual bool IsFolderEntry(const std::string& entry) const = 0;
    virtual bool IsFileEntry(const std::string& entry) const = 0;
    virtual std::string EntryPath(const std::string& entry, const std::string& parentPath) const = 0;
};

// "dropbox", "onedrive" or "googledrive", compared exactly; null and "Unsupported cloud provider: <key>".
std::unique_ptr<DpCloudProvider> CreateCloudProvider(const std::string& key, bool unused, std::string* error);

// 64-bit FNV-1a (offset basis 0x14650fb0739d0383) as 16 lower-case hex digits.
std::string FormatCloudCacheHash(const std::string& text);
std::string MakeCloudAccountCacheKey(const std::string& provider, const std::string& accountId);
std::string MakeCloudThumbnailKey(const CloudFileSnapshot& snapshot);
// <cache dir>/cloud/<account key>_<thumbnail key>.jpg, absolute when possible.
std::filesystem::path ResolveCloudThumbnailCachePath(const CliOptions& options, const CloudFileSnapshot& snapshot);
bool IsCloudThumbnailCandidate(const CloudFileSnapshot& snapshot);
std::uint64_t CountCloudThumbnailCandidates(const std::vector<CloudFileSnapshot>& snapshots);

// The account services the providers forward to: the browser sign-in and a fresh access token of a
// stored account. By default these are ConnectCloudAccount (without a cancel token) and
// GetCloudAccessToken; tests may install their own (an empty struct restores the defaults).
struct CloudAccountServices {
    bool (*connect)(const std::string& provider, bool printToConsole, CloudAccountRecord* account,
                    std::string* error) = nullptr;
    bool (*accessToken)(const std::string& provider, const std::string& accountKey, CloudAccessTokenRecord* record,
                        std::string* error) = nullptr;
};
void SetCloudAccountServices(const CloudAccountServices& services);
bool ConnectCloudAccountThroughServices(const std::string& provider, bool printToConsole, CloudAccountRecord* account,
                                        std::string* error);
bool RefreshCloudAccessToken(const std::string& provider, const std::string& accountKey,
                             CloudAccessTokenRecord* record, std::string* error);

// Provider-specific operations outside the interface.
// Width and height of a Dropbox entry's first "dimensions" object, (0, 0) when none.
std::pair<std::int32_t, std::int32_t> ParseDropboxImageDimensions(const std::string& entry);
// The OneDrive delete check: every item needs a file id; failures fill results as "invalid_target".
bool ValidateOneDriveDeleteItemsForTest(const std::vector<CloudDeleteItem>& items,
                                               std::vector<CloudDeleteItemResult>* results,
                                               std::string* error);
// Drive files under several folders ("root" among them: the whole drive), with an extra query clause.
bool GoogleDriveSearchFolders(const std::string& token, const std::vector<std::string>& folderIds,
                                     const std::string& extraQuery, const std::string& cursor,
                                     DpCloudListResult* result, std::string* error);
// One request of a folder look-up, sent with the access token it is given; false with its failure.
using CloudTokenRequest = std::function<bool(const std::string& token, std::string* error)>;
// Sends each request of a folder look-up: once with a token, or again after the caller's waits and token
// refresh (the listing's rules during a scan).
using CloudRequestSender = std::function<bool(const CloudTokenRequest& request, std::string* error)>;
// Sends each request once with the token.
CloudRequestSender SendEachRequestOnce(std::string token);
// One request of a folder look-up through send, with the bearer header and extraHeaders: true with the answer
// of a 2xx status that is a JSON object; else false with the listing's failure text (fallback when the
// answer names no error) or "malformed_response: <step> answer is not a JSON object". *status (when given)
// is the HTTP status of the last answer, 0 when none came; *answer then holds that answer's body.
bool SendFolderLookUpRequest(const CloudRequestSender& send, const std::string& method,
                             const std::string& url, const std::string& body,
                             const std::vector<std::string>& extraHeaders, const std::string& fallback,
                             const char* step, std::string* answer, std::string* error,
                             unsigned long* status = nullptr);
// The path of a Drive folder below the drive's root ("/A/B"), followed through its parents; empty when
// they do not lead there: a parent or the drive's root the account cannot reach (a folder shared with the
// account, one on a shared drive). False when the id names no folder the account can read, and when a read
// of a parent or of the drive's root fails otherwise (after the sender's retries), with that failure.
bool GoogleDriveFolderPathOfId(const CloudRequestSender& send, const std::string& folderId, std::string* path,
                               std::string* error);
// The path of a OneDrive folder in the drive ("/A/B", "/" for the drive's root), from its parent
// reference; empty when that names no place below the drive's root. False when the id names no folder.
bool OneDriveFolderPathOfId(const CloudRequestSender& send, const std::string& folderId, std::string* path,
                            std::string* error);
// "parent/name", or "/name" under an empty or "/" parent (OneDrive and Google Drive entry paths).
std::string JoinCloudEntryPath(const std::string& parentPath, const std::string& name);
// "/id:<folder id>": the path under which the items of a folder whose place in the drive is unknown are
// listed, which no file of the drive has (OneDrive and Google Drive).
std::string CloudFolderIdPath(const std::string& folderId);
// True for a CloudFolderIdPath or a path below one.
bool IsUnderCloudFolderIdPath(const std::string& path);

// Header line "Authorization: Bearer <token>".
std::string BearerHeader(const std::string& token);
// Sets *error when given; returns false.
bool FailWith(std::string* error, std::string text);

}  // namespace DP
