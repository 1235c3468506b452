// Local sync copies as thumbnail sources.
#include "cloudscan/cloud_local_sync.h"

#include <sys/stat.h>

#include "cloud/cloud_thumbnail_files.h"
#include "platform/registry.h"
#include "platform/user_folders.h"

namespace DP {
namespace fs = std::filesystem;
namespace {

// Each sub-key under this registry key is one account, and GetOneDriveLocalRoots reads that
// account's "UserFolder" value.
constexpr const char* kOneDriveAccountsKey = "Software\\Microsoft\\OneDrive\\Accounts";

// Lets callers report and fail in one statement with return Fail(error, ...); when error is null
// the text is dropped and only false is returned.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// The relative cloud path: the cloud path, else the display path.
std::string RelativeCloudPath(const CloudFileSnapshot& file) {
    // When both paths are empty the result is empty, which the OneDrive and Dropbox paths both
    // treat as having no usable path.
    return file.cloud_path_utf8.empty() ? file.display_path_utf8 : file.cloud_path_utf8;
}

// True when the normalised path stays inside the normalised root.
bool Inside(const fs::path& root, const fs::path& path) {
    // The check is purely lexical: both sides are normalised, so "a/./b" matches "a/b" and ".."
    // steps are folded, but symbolic links are not resolved.
    const fs::path base = root.lexically_normal();
    const fs::path normal = path.lexically_normal();
    auto b = base.begin();
    auto p = normal.begin();
    for (; b != base.end(); ++b, ++p) {
        // A root written with a trailing separator ends in an empty element, so "/sync/" compares
        // like "/sync".
        if (b->empty() && std::next(b) == base.end())
            break;  // trailing separator of the root
        if (p == normal.end() || *p != *b)
            return false;
    }
    // At least one component must follow the root, so the root itself is not inside. Example: root
    // /home/u/Drive and /home/u/Drive/../etc/x normalise to differ at "Drive" against "etc", so
    // the result is false.
    return p != normal.end();
}

// Writes the out-parameter only when one was passed and it is not the very object being copied.
void SetLocalPath(fs::path* localPath, const fs::path& local) {
    if (localPath && localPath != &local)
        *localPath = local;
}

}  // namespace

// A failed stat, for example on a missing path, gives false, so a path that does not exist is
// never called a placeholder.
bool IsCloudOnlyPlaceholder(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Example: a file reporting 5 MB with st_blocks 0 is a placeholder, while an empty file of
    // size 0 is not, because nothing of it is missing locally.
    return S_ISREG(st.st_mode) && st.st_size > 0 && st.st_blocks == 0;
}

std::vector<fs::path> GetOneDriveLocalRoots(const fs::path& registryFile) {
    std::vector<fs::path> roots;
    const platform::RegistryFile registry(registryFile);
    // Accounts with a missing or empty "UserFolder" are skipped, and the roots keep the sub-key
    // order.
    for (const std::string& account : registry.SubKeys(kOneDriveAccountsKey)) {
        const auto folder = registry.ReadString(std::string(kOneDriveAccountsKey) + "\\" + account, "UserFolder");
        if (!folder || folder->empty())
            continue;
        // The value is cut at the first NUL in case the stored string carries a terminator; with
        // no NUL, find gives npos and substr keeps the whole text.
        const fs::path path(folder->substr(0, folder->find('\0')));
        std::error_code ec;
        // The error_code overload makes an unreadable folder count as missing instead of throwing.
        if (fs::exists(path, ec))
            roots.push_back(path);
    }
    return roots;
}

std::vector<fs::path> BuildOneDriveLocalCandidatePaths(const fs::path& root, const fs::path& relative) {
    // The order matters because ResolveOneDriveLocalPath takes the first candidate that exists:
    // the plain path under the root first, then the same path under the two named sub-folders.
    return {root / relative, root / fs::path(u8"\u56FE\u7247") / relative, root / "Pictures" / relative};
}

fs::path ResolveOneDriveLocalPath(const std::vector<fs::path>& roots, const CloudFileSnapshot& file) {
    std::string relative = RelativeCloudPath(file);
    // Leading '/' and '\' are stripped because operator/ with an absolute right side would replace
    // the root. Example: "/Photos/a.jpg" becomes "Photos/a.jpg", and "//" becomes empty.
    const auto first = relative.find_first_not_of("/\\");
    relative = first == std::string::npos ? std::string() : relative.substr(first);
    if (relative.empty() || roots.empty())
        return {};
    const fs::path rel(relative);
    // Every candidate of one root is tried before the next root is looked at.
    for (const fs::path& root : roots) {
        for (const fs::path& candidate : BuildOneDriveLocalCandidatePaths(root, rel)) {
            std::error_code ec;
            // The Inside test drops any candidate whose ".." parts climb out of its root.
            if (Inside(root, candidate) && fs::exists(candidate, ec))
                return candidate.lexically_normal();
        }
    }
    // When nothing exists, the unchecked path under the first root is returned, so callers must
    // still test it for existence and containment.
    return (roots.front() / rel).lexically_normal();
}

bool TryCreateOneDriveThumbnailFromReadableLocalFile(const std::vector<fs::path>& roots, const CloudFileSnapshot& file,
                                                     const fs::path& target, fs::path* localPath,
                                                     std::string* error) {
    if (roots.empty())
        return Fail(error, "no OneDrive local roots found");
    const fs::path local = ResolveOneDriveLocalPath(roots, file);
    if (local.empty())
        return Fail(error, "failed to resolve OneDrive local readable path");
    // The path is checked against every root, because the fallback from ResolveOneDriveLocalPath
    // was never tested against one.
    bool inside = false;
    for (const fs::path& root : roots)
        inside = inside || Inside(root, local);
    std::error_code ec;
    // A path that leaves every sync folder is never looked at.
    if (!inside || !fs::exists(local, ec))
        return Fail(error, "resolved OneDrive local path not found: " + local.string());
    // A placeholder has no local data to read, so it is refused before any thumbnail work starts.
    if (IsCloudOnlyPlaceholder(local))
        return Fail(error, "resolved OneDrive local path is not fully readable");
    // On failure the function returns at once and leaves untouched whatever error the thumbnail
    // call reported.
    if (!CreateFallbackThumbnailFromLocalFile(local, target, error))
        return false;
    // The out-path is written only after the thumbnail has been made.
    SetLocalPath(localPath, local);
    return true;
}

fs::path GetDropboxLocalRoot() {
    const fs::path home = platform::HomeFolder();
    // An empty home folder gives an empty root instead of a relative "Dropbox" path.
    if (home.empty())
        return {};
    const fs::path candidate = home / "Dropbox";
    std::error_code ec;
    return fs::exists(candidate, ec) ? candidate : fs::path();
}

bool TryCreateDropboxThumbnailFromReadableLocalFile(const CloudFileSnapshot& file, const fs::path& target,
                                                    fs::path* localPath, std::string* error) {
    // Only the exact lowercase provider id "dropbox" is accepted.
    if (file.provider != "dropbox")
        return Fail(error, "not a Dropbox file");
    const fs::path root = GetDropboxLocalRoot();
    if (root.empty())
        return Fail(error, "Dropbox local root not found");
    std::string relative = RelativeCloudPath(file);
    if (relative.empty())
        return Fail(error, "no cloud path for Dropbox file");
    // One leading '/' is removed so that root / relative appends to the root instead of replacing
    // it; "/Photos/a.jpg" becomes "Photos/a.jpg".
    if (relative.front() == '/')
        relative.erase(0, 1);
    // The path is normalised before the Inside test so that ".." segments leaving the Dropbox
    // folder are caught.
    const fs::path local = (root / relative).lexically_normal();
    std::error_code ec;
    if (!Inside(root, local) || !fs::exists(local, ec))
        return Fail(error, "Dropbox local file not found: " + local.string());
    if (IsCloudOnlyPlaceholder(local))
        return Fail(error, "Dropbox local file is cloud-only placeholder");
    if (!CreateFallbackThumbnailFromLocalFile(local, target, error))
        return false;
    SetLocalPath(localPath, local);
    return true;
}

}  // namespace DP
