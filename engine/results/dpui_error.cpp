/*
 * Converts between numbers and their text for error codes, result categories and group states, and
 * fills a DpuiError record. Each table's index is the number it names. Parsing text to a number
 * falls back to kCategoryAll or kGroupStateNormal when nothing matches. Numbers outside a table
 * give "unknown" or "all".
 */
#include "deruravad/dpui_error.h"

#include <array>
#include <string_view>

namespace DP {
namespace {

constexpr std::array<const char*, 10> kCodeWords = {
    "ok",   "invalid_argument", "not_found",       "db_error",    "io_error", "permission_denied",
    "busy", "canceled",         "partial_failure", "unsupported",
};

// Index = category number; 0 has no text.
constexpr std::array<std::string_view, 7> kCategoryTexts = {
    "", "document", "image", "music", "video", "folder", "other",
};

constexpr std::array<std::string_view, 5> kGroupStateTexts = {
    "", "ignored", "collapsed_singleton", "resolved", "invalid",
};

}  // namespace

void SetDpuiError(DpuiError* error, DpuiErrorCode code, const std::string& message,
                  const std::string& detail) {
    if (!error)
        return;
    error->code = code;
    // When the caller passes the record's own message, it is left as it is rather than assigned to
    // itself.
    if (&message != &error->message)
        error->message = message;
    if (&detail != &error->detail)
        error->detail = detail;
}

const char* DpuiErrorCodeWord(int32_t code) {
    // Example: 3 gives "db_error"; -1 or 10 gives "unknown".
    if (code < 0 || code >= static_cast<int32_t>(kCodeWords.size()))
        return "unknown";
    return kCodeWords[static_cast<size_t>(code)];
}

int32_t ParseResultCategory(const std::string& text) {
    // Starting at 1 keeps empty text from matching index 0.
    for (size_t i = 1; i < kCategoryTexts.size(); ++i)
        if (text == kCategoryTexts[i])
            return static_cast<int32_t>(i);
    return kCategoryAll;
}

std::string ResultCategoryText(int32_t category) {
    // 0 gives "all", like any out-of-range number; 2 gives "image".
    if (category < 1 || category >= static_cast<int32_t>(kCategoryTexts.size()))
        return "all";
    return std::string(kCategoryTexts[static_cast<size_t>(category)]);
}

int32_t ParseGroupState(const std::string& text) {
    for (size_t i = 1; i < kGroupStateTexts.size(); ++i)
        if (text == kGroupStateTexts[i])
            return static_cast<int32_t>(i);
    return kGroupStateNormal;
}

}  // namespace DP
