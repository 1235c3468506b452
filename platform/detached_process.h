#pragma once

// Starting a program that outlives the call, without a shell and without leaving a zombie.
#include <string>
#include <vector>

namespace platform {

// Starts argv[0] with the argument vector argv (no shell, no quoting) through posix_spawn from a
// short-lived intermediate process, which is reaped before returning; the program itself is
// re-parented to init (or the nearest subreaper), so nothing is left to wait for. Returns false
// with an errno-style code when the program could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, int* error = nullptr);

}  // namespace platform
