/*
 * Turns paths into folder keys by lexical normalization and trailing-slash removal, never touching
 * the filesystem; the parent is taken after trimming, so "a/b/" has parent "a" and "file" has
 * parent "".
 */
#include "results/folder_keys.h"

#include <filesystem>

namespace DP {
namespace {

std::string TrimTrailingSlashes(std::string key) {
    // Requiring size above 1 keeps "/" intact.
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

}  // namespace

std::string FolderKey(std::string_view path) {
    if (path.empty())
        return {};
    return TrimTrailingSlashes(std::filesystem::path(path).lexically_normal().string());
}

std::string ParentFolderKey(std::string_view path) {
    if (path.empty())
        return {};
    const std::filesystem::path normal = std::filesystem::path(path).lexically_normal();
    const std::filesystem::path trimmed = TrimTrailingSlashes(normal.string());
    return FolderKey(trimmed.parent_path().string());
}

}  // namespace DP
