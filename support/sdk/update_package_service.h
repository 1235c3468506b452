#pragma once

// Downloads an announced update package into "updates" under the cache folder, verifies its SHA-256
// before it appears under its name, and starts an updater program on it. Files and digests go through the
// registry's file system and crypto providers: the library's own write and hash the package as it
// arrives; a caller's own get it whole (held in memory up to 256 MiB).
#include <memory>
#include <string>

#include "helmkit/services.h"

namespace helmkit {

class DefaultUpdatePackageService : public IUpdatePackageService {
public:
    explicit DefaultUpdatePackageService(std::shared_ptr<ServiceRegistry> registry);

    Result<PreparedUpdate> PrepareUpdate(const UpdateInfo& info, const std::string& cache_dir) override;
    Error LaunchPreparedUpdate(const PreparedUpdate& prepared, const std::string& updater_path) override;

private:
    std::shared_ptr<ServiceRegistry> registry_;
};

inline constexpr char kDefaultPackageName[] = "update_package.bin";

// cache_dir/updates/<name>: the URL's last segment when it is a plain file name (1-128 letters,
// digits, '.', '_' or '-', not "." or ".."), else "update_package.bin".
std::string BuildPackagePath(const std::string& cache_dir, const std::string& download_url);

}  // namespace helmkit
