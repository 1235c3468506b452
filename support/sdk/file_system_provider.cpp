/*
 * Implements the file-system service over std::filesystem and binary fstreams: each call works on
 * a whole file or path and reports failure as a kFileSystemError that names the path. Failures
 * come from error_code overloads and stream state, not from filesystem exceptions.
 */
#include "file_system_provider.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace helmkit {

namespace fs = std::filesystem;

bool DefaultFileSystemProvider::Exists(const std::string& path) {
    std::error_code ec;
    // A filesystem error, such as a denied lookup, counts as not existing, just as a missing path
    // does.
    return fs::exists(fs::path(path), ec) && !ec;
}

Result<std::string> DefaultFileSystemProvider::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail<std::string>(kFileSystemError, "Failed to open file for read: " + path);
    std::ostringstream content;
    content << in.rdbuf();
    // Only badbit is tested. Inserting the buffer of an empty file sets failbit on content, so
    // testing fail() would reject an empty file, which instead reads as an empty string.
    if (content.bad() || in.bad())
        return Fail<std::string>(kFileSystemError, "Failed to read file: " + path);
    return {content.str(), {}};
}

// Reports success only once the data reached the file and the file closed cleanly.
Error DefaultFileSystemProvider::WriteFile(const std::string& path, const std::string& data) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec)
            return MakeError(kFileSystemError, "Failed to create parent directories: " + path);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return MakeError(kFileSystemError, "Failed to open file for write: " + path);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Flushing and closing before the state test means a write error that only appears when
    // buffered bytes reach the file is still reported.
    out.flush();
    out.close();
    if (out.fail())
        return MakeError(kFileSystemError, "Failed to write file: " + path);
    return {};
}

Error DefaultFileSystemProvider::CreateDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(fs::path(path), ec);
    if (ec)
        return MakeError(kFileSystemError, "Failed to create directories: " + path);
    return {};
}

}  // namespace helmkit
