#include "platform/text_file.h"

#include <fstream>
#include <sstream>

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

}  // namespace platform
