#pragma once

// Parsing of the command-line runner's options.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "deruravad/run_interface.h"
#include "run/run_records.h"

namespace DP {

enum class CliParseOutcome { Run, Help, Refused };

// Fills `options` (which holds the defaults) from argv[1..]; stops at --help / -h.
// `refusal` (may be null) receives why the line was refused.
CliParseOutcome ParseRunCommandLine(int argc, const char* const* argv, CliOptions& options,
                                    std::string* refusal = nullptr);

// Reads a base-10 32-bit integer (float: a finite decimal number) that is the whole text, with
// an optional sign; false for anything else ("12abc", "1.5", "0x10", " 7", "0,85") or on overflow.
bool ParseCliInt(std::string_view text, std::int32_t& value);
bool ParseCliFloat(std::string_view text, float& value);

void PrintRunUsage(std::FILE* out, const char* program);

// Points the run options' texts at `options`' strings and copies every number and flag.
void FillRunOptionsFromCli(const CliOptions& options, DeruravadRunOptions& run);

}  // namespace DP
