#pragma once

// Per-user folders of the desktop session (XDG base directories, GLib's special folders).
#include <filesystem>

namespace platform {

// The user's home folder: $HOME, else the password database entry; empty when neither is known.
std::filesystem::path HomeFolder();

// $XDG_DATA_HOME when set and absolute, else ~/.local/share; empty when no home folder is known.
std::filesystem::path UserDataHome();

// The desktop folder from GLib's special-folder lookup, else ~/Desktop.
std::filesystem::path DesktopFolder();

// Folder of the running executable (readlink /proc/self/exe); empty on failure.
std::filesystem::path ExecutableFolder();

}  // namespace platform
