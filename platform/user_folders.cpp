/*
 * Resolves per-user folders from the environment first and system sources second. HomeFolder falls
 * back from $HOME to the password entry of the real user id, and UserDataHome and DesktopFolder
 * build on it when their own source is empty or unusable.
 */
#include "platform/user_folders.h"

#include <cstdlib>
#include <system_error>

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return {};
}

std::filesystem::path UserDataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        std::filesystem::path p(xdg);
        // A relative XDG_DATA_HOME is ignored and falls through to ~/.local/share.
        if (p.is_absolute())
            return p;
    }
    const auto home = HomeFolder();
    if (home.empty())
        return {};
    return home / ".local" / "share";
}

std::filesystem::path DesktopFolder() {
    if (const gchar* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP); desktop && *desktop)
        return desktop;
    const auto home = HomeFolder();
    return home.empty() ? std::filesystem::path{} : home / "Desktop";
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    // The link target is the executable's resolved path, so its parent is the folder.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

}  // namespace platform
