#pragma once

// The Dropbox REST requests of the provider and the thumbnail pipeline: a listing page, one thumbnail
// (with one token refresh), a full file, and batch deletes with the delete-job polling.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "cloud/cloud_provider.h"
#include "core/progress_channel.h"

namespace DP {

// Error of every item of a thumbnail batch that did not complete.
constexpr const char* kDropboxBatchNotCompleted = "dropbox_batch_not_completed";

bool DropboxListFolderPage(const std::string& token, const std::string& folderPath, const std::string& cursor,
                           DpCloudListResult* result, std::string* error);
// The path of the folder a Dropbox folder id ("id:..." or the bare id) names, from the metadata endpoint;
// false when the id names no folder.
bool DropboxFolderPathOfId(const CloudRequestSender& send, const std::string& folderId, std::string* path,
                           std::string* error);
bool DownloadDropboxThumbnail(const std::string& token, const CloudFileSnapshot& snapshot,
                              const std::filesystem::path& target, bool allowProxy, std::string* error);
// The shared token is read and replaced only under tokenMutex (when given).
bool DownloadDropboxThumbnailWithRefresh(const std::string& provider, const std::string& accountId,
                                         ProgressChannel* run, std::string* token, const CloudFileSnapshot& snapshot,
                                         const std::filesystem::path& target, bool allowProxy, std::mutex* tokenMutex,
                                         std::string* error);
bool DownloadDropboxFullFile(const std::string& token, const CloudFileSnapshot& snapshot,
                             const std::filesystem::path& destination, std::string* error);
std::uint64_t DropboxDeleteItemsBatch(const std::string& token, const std::vector<std::string>& paths,
                                             std::vector<CloudDeleteItemResult>* results, std::string* error);

// Full-file size limit: 512 MiB for an unknown (0) size, else the size plus 1 MiB (no limit on overflow).
std::uint64_t CloudFullFileLimit(std::int64_t sizeBytes);
// A full file straight into destination (CloudFullFileLimit, direct connection, 60 s); a non-2xx answer
// removes the file and fails with its preview, else failurePrefix and the status.
bool DownloadCloudFullFile(const std::string& method, const std::string& url,
                           const std::vector<std::string>& headers, const std::filesystem::path& destination,
                           std::int64_t sizeBytes, const char* failurePrefix, std::string* error);
// Standard base64 (CR, LF and blanks skipped); false when the text is not base64.
bool DecodeBase64Standard(const std::string& text, std::string* out);
// The caller's shared token, copied under its mutex.
std::string CopySharedToken(const std::string& token, std::mutex* tokenMutex);
// Fresh token of the account into *token, under tokenMutex for the whole refresh; reports the retry.
bool RefreshSharedToken(const std::string& provider, const std::string& accountId, ProgressChannel* run,
                        const char* phaseDetail, std::string* token, std::mutex* tokenMutex, std::string* error);

}  // namespace DP
