#pragma once

// Opens a web address in the user's default browser through xdg-open (spawned without a shell).
#include <string>

namespace platform {

// Runs "xdg-open <url>" found on PATH and waits for it. 0 when it reported success; otherwise the spawn
// error (errno, e.g. 2 when xdg-open is missing), its non-zero exit status, or 128 + the signal that ended
// it. Only http and https addresses are opened (EINVAL for anything else).
int OpenUrlInDefaultBrowser(const std::string& url);
// The same; on failure reason says why in words ("xdg-open exited with status 3", "xdg-open could not be
// started: No such file or directory", ...).
int OpenUrlInDefaultBrowser(const std::string& url, std::string* reason);

}  // namespace platform
