#pragma once

// Existence tests, whole-file reads and writes and folder creation.
#include "helmkit/services.h"

namespace helmkit {

class DefaultFileSystemProvider : public IFileSystemProvider {
public:
    bool Exists(const std::string& path) override;
    Result<std::string> ReadFile(const std::string& path) override;
    Error WriteFile(const std::string& path, const std::string& data) override;
    Error CreateDirectories(const std::string& path) override;
};

}  // namespace helmkit
