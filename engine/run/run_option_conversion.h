#pragma once

// Conversion of the C run options into the engine's run configuration, and
// the result-text writer of the run interface.

#include <cstddef>
#include <string_view>

#include "deruravad/run_interface.h"
#include "run/run_records.h"

namespace DP {

// Starts from the CliOptions defaults; a null text keeps the default of the
// path-like options and gives the empty text for the others.
CliOptions ConvertRunOptions(const DeruravadRunOptions& options);

// Copies text into a result field, NUL-terminated, cut at a character boundary.
void CopyRunResultText(std::string_view text, char* field);
// Stores status and message (null result: nothing).
void SetRunResultStatus(DeruravadRunResult* result, std::int32_t status, std::string_view message);

}  // namespace DP
