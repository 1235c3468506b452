#pragma once

// The per-user application data folder and the process's shared logging thread pool, as the desktop
// program reaches them.
#include <filesystem>

#include "deruravad/export.h"

// Creates the process's spdlog thread pool (8192 messages, 1 worker) on the first call; later calls do
// nothing. The desktop program calls it before creating its own asynchronous loggers.
DP_API void EnsureSpdlogThreadPool();

namespace DP {

// The per-user application data folder: the override when set, else "$LOCALAPPDATA/<product>", else
// "$XDG_DATA_HOME/<product>" or "~/.local/share/<product>", else the fallback. Nothing is created.
DP_API std::filesystem::path ResolveAppDataDir(const std::filesystem::path& fallback = {});
DP_API void SetAppDataDirOverride(const std::filesystem::path& path);
DP_API void ClearAppDataDirOverride();

// The product's folder name under the per-user data folders.
inline constexpr const char* kAppDataFolderName = "Zazired Uvadevive Ruzere";

}  // namespace DP
