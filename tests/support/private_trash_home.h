#pragma once

// A trash of the test process's own: HOME and XDG_DATA_HOME in a private temporary folder, removed when the
// process ends. GLib reads both once per process and keeps what it read: a folder set for each test would
// serve the first test only, and the trash moves of later tests would bring that removed folder back.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/trash.h"
#include "test_support.h"

namespace dptest {

// The one instance must exist before GLib's first use: construct it during static initialisation of the test
// program, or before a test's first trash move.
class PrivateTrashHome {
public:
    static PrivateTrashHome& Instance() {
        static PrivateTrashHome home;
        return home;
    }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path trashFolder() const { return home_ / ".local/share/Trash"; }
    // True when GLib's trash is this private one and test files in a temporary folder go there.
    bool InUse() const { return platform::HomeTrashFolder() == trashFolder(); }

private:
    // A helper child process is handed its parent's private home in DP_TEST_TRASH_HOME.
    PrivateTrashHome() {
        const char* given = std::getenv("DP_TEST_TRASH_HOME");
        if (given && *given) {
            home_ = given;
        } else {
            folder_.emplace();
            home_ = folder_->path();
        }
        const std::string data = (home_ / ".local/share").string();
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    std::optional<TempDir> folder_;  // none in a helper child, which is killed
    std::filesystem::path home_;
};

}  // namespace dptest
