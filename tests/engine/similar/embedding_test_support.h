#pragma once

// Shared by the embedder and feature store tests: engine log capture and the test models.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../core/db_test_support.h"
#include "test_support.h"

namespace embedtest {

// Engine logging into a temporary file for the scope (the database tests' capture).
using LogCapture = dbtest::LogCapture;

// Everything logged so far, as one text; ends the logging session.
inline std::string LogText(LogCapture& log) {
    std::string text;
    for (const std::string& line : log.Lines())
        text += line + "\n";
    return text;
}

inline bool LogContains(LogCapture& log, const std::string& needle) {
    return LogText(log).find(needle) != std::string::npos;
}

inline std::filesystem::path SourceDir() {
    const char* dir = std::getenv("DP_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

inline std::filesystem::path Model1() {
    return SourceDir() / "models" / "model1.onnx";
}

// Runs the test model generator into `folder`; true when it succeeded.
inline bool MakeTestModels(const std::filesystem::path& folder) {
    const std::string command = "/usr/bin/python3 '" +
                                (SourceDir() / "tests/engine/similar/make_test_models.py").string() + "' '" +
                                folder.string() + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace embedtest
