#pragma once

// The device id: "win-" and a hash of the machine identity and computer name, or a random "guid-" id
// kept in a fallback file.
#include <functional>
#include <string>
#include <vector>

#include "helmkit/services.h"

namespace helmkit {

using FingerprintSource = std::function<Result<std::string>()>;

// The machine identity (/etc/machine-id) and the computer name (gethostname).
Result<std::string> ReadMachineGuid();
Result<std::string> ReadComputerName();

// The process-wide fallback id file path that Init stores; guarded by its own mutex.
void SetDefaultDeviceIdFilePath(const std::string& path);
std::string DefaultDeviceIdFilePath();

// "guid-" and a random version-4 UUID in lower case; empty when no random bytes are available.
std::string GenerateFallbackDeviceId();

// 64-bit FNV-1a of the bytes, as lower-case hexadecimal without leading zeros.
std::string Fnv1aHex(const std::string& bytes);

class PlaceholderDeviceIdProvider : public IDeviceIdProvider {
public:
    explicit PlaceholderDeviceIdProvider(std::string fallback_path = {},
                                         FingerprintSource machine_guid = &ReadMachineGuid,
                                         FingerprintSource computer_name = &ReadComputerName);

    Result<std::string> GetDeviceId() override;
    Result<std::vector<std::string>> CollectFingerprintSources() override;

private:
    Result<std::string> LoadOrCreateFallbackDeviceId();

    std::string fallback_path_;
    FingerprintSource machine_guid_;
    FingerprintSource computer_name_;
};

}  // namespace helmkit
