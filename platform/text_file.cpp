/*
 * Reads a whole file into a string, and writes a byte buffer to a descriptor in full, retrying
 * after interruptions and partial writes.
 */
#include "platform/text_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace platform {

std::optional<std::string> ReadSmallTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

bool WriteAllBytes(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write sets errno to EIO so callers reporting errno get a reason.
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace platform
