#pragma once

// Shared by the embedder and feature store tests: engine log capture and the test models.

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/dp_log_manager.h"
#include "test_support.h"

namespace embedtest {

// Engine logging into "<folder>/run.log" for the scope; Text() flushes by ending the logging session.
class LogCapture {
public:
    explicit LogCapture(const std::filesystem::path& folder) : path_(folder / "run.log") {
        DP::DPLogManager::init(path_.string());
    }
    ~LogCapture() { DP::DPLogManager::shutdown(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() {
        DP::DPLogManager::shutdown();
        return dptest::ReadFile(path_);
    }
    bool Contains(const std::string& needle) { return Text().find(needle) != std::string::npos; }

private:
    std::filesystem::path path_;
};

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
