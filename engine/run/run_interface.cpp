/*
 * Forms the C entry points of the engine: options structs are filled with defaults, contexts are
 * made and carry a cancel flag, and runs are handed to RunEngineTask on a copy of the caller's
 * options. ConvertRunOptions turns the C struct into CliOptions field by field through the
 * DP_RUN_OPTIONS list and settles the selection rules. Result text is written into the fixed-size
 * fields of DeruravadRunResult.
 */
#include <cstring>
#include <new>

#include "core/run_status.h"
#include "core/utf8_text.h"
#include "deruravad/run_interface.h"
#include "run/run_option_conversion.h"
#include "run/run_task.h"

namespace DP {

// The public numbers are the run's own.
static_assert(kRunStatusOk == RunStatus::Ok && kRunStatusInvalidOptions == RunStatus::InvalidOptions &&
              kRunStatusDbOpenFailed == RunStatus::DbOpenFailed && kRunStatusModelNotFound == RunStatus::ModelNotFound &&
              kRunStatusInvalidMode == RunStatus::InvalidMode && kRunStatusReportFailed == RunStatus::ReportFailed &&
              kRunStatusException == RunStatus::Exception && kRunStatusUnknownException == RunStatus::UnknownException &&
              kRunStatusCanceled == RunStatus::Canceled && kRunStatusSaveFailed == RunStatus::SaveFailed);

namespace {

// Per-mode rules outside -1..10 are ignored and the general selection rule is used in their place.
constexpr std::int32_t kRuleMin = -1;
constexpr std::int32_t kRuleMax = 10;

bool IsRuleInRange(std::int32_t rule) {
    return rule >= kRuleMin && rule <= kRuleMax;
}

// A null text keeps the default.
void FromC(const char* text, std::string& out) {
    if (text)
        out = text;
}
void FromC(std::int32_t value, std::int32_t& out) {
    out = value;
}
void FromC(std::int32_t value, bool& out) {
    out = value != 0;
}
void FromC(float value, float& out) {
    out = value;
}

}  // namespace

void DeruravadInitRunOptions(DeruravadRunOptions* options) {
    if (!options)
        return;
    // Zeroing first leaves every byte outside the listed options at zero, padding included.
    std::memset(options, 0, sizeof(*options));
#define DP_C_OPTION_DEFAULT(kind, name, value, flag, usage) options->name = value;
    DP_RUN_OPTIONS(DP_C_OPTION_DEFAULT)
#undef DP_C_OPTION_DEFAULT
}

DeruravadContext* DeruravadCreateContext() {
    // The nothrow form returns null when allocation fails, so callers must check the result.
    return new (std::nothrow) DeruravadContext();
}

void DeruravadDestroyContext(DeruravadContext* context) {
    delete context;
}

void DeruravadRequestCancel(DeruravadContext* context) {
    // Once set the flag stays at 1 for the life of the context; repeated requests change nothing.
    if (context)
        context->cancel.exchange(1);
}

std::int32_t DeruravadIsCancelRequested(const DeruravadContext* context) {
    return context && context->cancel.load() != 0 ? 1 : 0;
}

std::int32_t DeruravadRunWithContext(DeruravadContext* context, const DeruravadRunOptions* options,
                                     DeruravadRunResult* result, DeruravadProgressCallback callback,
                                     void* user) {
    DeruravadRunOptions copy;
    DeruravadInitRunOptions(&copy);
    // Null options run with all defaults; otherwise the caller's struct replaces the defaults in
    // full, and the task reads only this local copy.
    if (options)
        copy = *options;
    return RunEngineTask(context, &copy, result, callback, user);
}

std::int32_t DeruravadRun(const DeruravadRunOptions* options, DeruravadRunResult* result,
                          DeruravadProgressCallback callback, void* user) {
    return DeruravadRunWithContext(nullptr, options, result, callback, user);
}

CliOptions ConvertRunOptions(const DeruravadRunOptions& in) {
    CliOptions out;
#define DP_OPTION_FROM_C(kind, name, value, flag, usage) FromC(in.name, out.name);
    DP_RUN_OPTIONS(DP_OPTION_FROM_C)
#undef DP_OPTION_FROM_C
    out.decode_mode_set = in.decode_mode && in.decode_mode[0] != '\0';
    // Example: duplicate 20, similar 2, general 5 gives duplicate 5 and similar 2, because 20 is
    // outside -1..10.
    out.duplicate_selection_rule =
        IsRuleInRange(in.duplicate_selection_rule) ? in.duplicate_selection_rule : in.selection_rule;
    out.similar_selection_rule =
        IsRuleInRange(in.similar_selection_rule) ? in.similar_selection_rule : in.selection_rule;
    // When both per-mode rules are -1 and the general rule is in 0..10, both take the general
    // rule; with duplicate -1, similar -1 and general 3, both become 3.
    if (out.duplicate_selection_rule == -1 && out.similar_selection_rule == -1 && in.selection_rule >= 0 &&
        in.selection_rule <= kRuleMax) {
        out.duplicate_selection_rule = in.selection_rule;
        out.similar_selection_rule = in.selection_rule;
    }
    return out;
}

void CopyRunResultText(std::string_view text, char* field) {
    if (!field)
        return;
    // `field` must hold kRunResultTextSize bytes; the text is cut to the length Utf8PrefixLength
    // gives for one byte less, leaving room for the terminator.
    const std::size_t length = Utf8PrefixLength(text, kRunResultTextSize - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void SetRunResultStatus(DeruravadRunResult* result, std::int32_t status, std::string_view message) {
    if (!result)
        return;
    result->status = status;
    CopyRunResultText(message, result->message);
}

}  // namespace DP
