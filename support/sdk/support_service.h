#pragma once

// The working support service: configuration, update decision, install report, device id and the
// update package, each step reaching its collaborators through the registry.
#include <memory>
#include <string>

#include "helmkit/services.h"

namespace helmkit {

class DefaultSupportService : public ISupportService {
public:
    explicit DefaultSupportService(std::shared_ptr<ServiceRegistry> registry);

    Error Init(const SDKConfig& config) override;
    Result<std::string> GetDeviceId() override;
    Result<UpdateInfo> CheckForUpdate() override;
    Result<ServerResult> ReportInstall() override;
    Result<PreparedUpdate> PrepareUpdate(const UpdateInfo& info) override;
    Error LaunchPreparedUpdate(const PreparedUpdate& prepared, const std::string& updater_path) override;
    std::string GetLastError() const override;

private:
    bool EnsureInitialized(Error* error) const;
    std::string LookUpDeviceId(Error* error);
    Result<std::string> ResolveDeviceId();
    void LogInfo(const std::string& line) const;
    void LogWarning(const std::string& line) const;
    void LogError(const std::string& line) const;

    std::shared_ptr<ServiceRegistry> registry_;
    SDKConfig config_;
    std::string last_error_;
    bool initialized_ = false;
};

}  // namespace helmkit
