#pragma once

// Thumbnails from the local copies of the OneDrive and Dropbox sync clients: finding the sync folders,
// mapping a cloud file into one, refusing cloud-only placeholders and paths that leave the folder, and
// making the thumbnail from the local file.

#include <filesystem>
#include <string>
#include <vector>

#include "core/cloud_store_records.h"

namespace DP {

// The existing "UserFolder" of every account under HKCU "Software\Microsoft\OneDrive\Accounts" in the
// registry file, in sub-key order.
std::vector<std::filesystem::path> GetOneDriveLocalRoots(const std::filesystem::path& registryFile);
// root/P, root/"图片"/P, root/"Pictures"/P for the relative cloud path P.
std::vector<std::filesystem::path> BuildOneDriveLocalCandidatePaths(const std::filesystem::path& root,
                                                                    const std::filesystem::path& relative);
// The first existing candidate inside its root, else root/P of the first root; empty without a relative
// path or roots.
std::filesystem::path ResolveOneDriveLocalPath(const std::vector<std::filesystem::path>& roots,
                                               const CloudFileSnapshot& file);
bool TryCreateOneDriveThumbnailFromReadableLocalFile(const std::vector<std::filesystem::path>& roots,
                                                     const CloudFileSnapshot& file,
                                                     const std::filesystem::path& target,
                                                     std::filesystem::path* localPath, std::string* error);
// "Dropbox" in the home folder when it exists, else empty.
std::filesystem::path GetDropboxLocalRoot();
bool TryCreateDropboxThumbnailFromReadableLocalFile(const CloudFileSnapshot& file, const std::filesystem::path& target,
                                                    std::filesystem::path* localPath, std::string* error);
// A regular file with a size above 0 and no allocated blocks: a sync client's cloud-only placeholder.
bool IsCloudOnlyPlaceholder(const std::filesystem::path& path);

}  // namespace DP
