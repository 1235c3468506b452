#pragma once

// The boundary of every facade entry point: nothing thrown inside leaves the engine. An exception
// becomes DbError "unexpected exception" with its text, and the entry point answers an empty value.

#include <exception>
#include <string>
#include <utility>

#include "core/engine_log.h"
#include "core/log_text.h"
#include "deruravad/dpui_error.h"

namespace DP {

inline constexpr const char* kUnexpectedExceptionMessage = "unexpected exception";

template <typename Fn>
auto GuardedFacadeCall(const char* operation, DpuiError* error, Fn&& body) -> decltype(body()) {
    using Result = decltype(body());
    std::string text;
    try {
        return std::forward<Fn>(body)();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unknown exception";
    }
    try {
        LogError("[DpuiFacade] {} failed with an exception: {}", operation, LogSafe(text));
        SetDpuiError(error, DpuiErrorCode::DbError, kUnexpectedExceptionMessage, text);
    } catch (...) {
    }
    return Result{};
}

}  // namespace DP
