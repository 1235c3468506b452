#pragma once

#include <cstdint>

#include "deruravad/export.h"

namespace DP {

// The engine's console entry: pass main's argc/argv unchanged; returns the process exit code
// (0 success or help, 2 usage error, otherwise the run's status or a cloud command's code).
DP_API std::int32_t RunImageCli(std::int32_t argc, char* argv[]);

}  // namespace DP
