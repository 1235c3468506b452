#pragma once

// The engine's run options: one field per row of the option table, with its default. Both entry points
// (C options, command line) start from these defaults; the run task, the stages and the flows read them.

#include "core/run_option_table.h"

namespace DP {

struct CliOptions {
#define DP_CLI_OPTION_FIELD(kind, name, value, flag, usage) RunOptionTable::kind name = value;
    DP_RUN_OPTIONS(DP_CLI_OPTION_FIELD)
#undef DP_CLI_OPTION_FIELD
    bool decode_mode_set = false;  // a decode mode was given (else the quality geometry)
    bool help = false;
};

}  // namespace DP
