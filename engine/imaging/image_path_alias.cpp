#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/common_unit.h"
#include "imaging/imaging_functions.h"
#include "imaging/image_decoder_detail.h"

// Plain-named symlinks for image paths libvips would misread.

namespace DP::decoder_detail {

namespace {

constexpr const char* kAliasFolderName = "dpimage_alias";
constexpr const char* kAliasFilePrefix = "dpimage_raw_";

// libvips reads "name[options]" from a file name whose last token is "]": such a path cannot be handed
// over as it is.
bool NeedsVipsAlias(const std::string& utf8) {
    std::size_t end = utf8.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(utf8[end - 1])))
        --end;
    return end > 0 && utf8[end - 1] == ']';
}

std::uint64_t ThreadIdHash() {
    const auto tid = static_cast<std::uint32_t>(::gettid());
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < 4; ++i) {
        hash ^= (tid >> (8 * i)) & 0xFF;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string MakeAliasFileName(const std::filesystem::path& path) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::string name = kAliasFilePrefix;
    name += std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    name += "_";
    name += std::to_string(ThreadIdHash());
    // Only letters and digits of the extension, so that the alias itself never ends in "]".
    for (char c : CommonUnit::LowerExtensionWithoutDot(path)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    }
    return name;
}

// The private folder that holds aliases: created 0700, and used only when it is a real folder of ours.
bool EnsurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return true;
}

}  // namespace

PathAlias::PathAlias(const std::filesystem::path& target) {
    const std::filesystem::path appData = imaging::Host().appDataDir();
    if (appData.empty())
        return;
    const std::filesystem::path folder = appData / "cache" / kAliasFolderName;
    if (!EnsurePrivateFolder(folder))
        return;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(target, ec);
    if (ec)
        return;
    path_ = folder / MakeAliasFileName(target);
    std::filesystem::remove(path_, ec);
    created_ = ::symlink(absolute.c_str(), path_.c_str()) == 0;
}

PathAlias::~PathAlias() {
    if (created_) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
}

std::string VipsPathText(const std::filesystem::path& path, std::unique_ptr<PathAlias>& alias) {
    std::string utf8 = CommonUnit::PathToUtf8(path);
    if (!NeedsVipsAlias(utf8))
        return utf8;
    alias = std::make_unique<PathAlias>(path);
    if (alias->created())
        return CommonUnit::PathToUtf8(alias->path());
    return utf8;
}

}  // namespace DP::decoder_detail
