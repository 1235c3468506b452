#pragma once

// Parsing of the command-line runner's options.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "deruravad/run_interface.h"
#include "scan/run_records.h"

namespace DP {

enum class CliParseOutcome { Run, Help, Refused };

// Fills `options` (which holds the defaults) from argv[1..]; stops at --help / -h.
CliParseOutcome ParseRunCommandLine(int argc, const char* const* argv, CliOptions& options);

// Reads a base-10 32-bit integer the way the runner does: leading white space and a sign accepted,
// reading stops at the first character that is not part of the number; false without digits or on overflow.
bool ParseCliInt(std::string_view text, std::int32_t& value);
bool ParseCliFloat(std::string_view text, float& value);

void PrintRunUsage(std::FILE* out, const char* program);

// Points the run options' texts at `options`' strings and copies every number and flag.
void FillRunOptionsFromCli(const CliOptions& options, DeruravadRunOptions& run);

}  // namespace DP
