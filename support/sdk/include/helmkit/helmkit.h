#pragma once

// The support library's entry object, facade and factory.
#include <memory>
#include <string>

#include "helmkit/export.h"
#include "helmkit/records.h"
#include "helmkit/services.h"

namespace helmkit {

// Fills the empty entries of registries with the default services.
class HELMKIT_API SdkFactory {
public:
    // A registry with every entry filled; the services it holds are released with its last pointer.
    static std::shared_ptr<ServiceRegistry> CreateDefaultServices();
    // The support service of a fresh default registry, which lives as long as the service is held.
    static std::shared_ptr<ISupportService> CreateSupportService();
    // Fills each empty entry with its default; filled entries are left as they are.
    static void FillDefaultServices(const std::shared_ptr<ServiceRegistry>& registry);
};

// Owns a registry and forwards every operation to its support service. When the facade lets go of a
// registry it takes back the default services it put there, which breaks the reference cycle between
// the registry and the services that keep it.
class HELMKIT_API Helmkit {
public:
    Helmkit();
    explicit Helmkit(std::shared_ptr<ISupportService> service);
    Helmkit(Helmkit&& other) noexcept;
    Helmkit& operator=(Helmkit&& other) noexcept;
    Helmkit(const Helmkit&) = delete;
    Helmkit& operator=(const Helmkit&) = delete;
    ~Helmkit();

    Error Init(const SDKConfig& config);
    Result<std::string> GetDeviceId();
    Result<UpdateInfo> CheckForUpdate();
    Result<ServerResult> ReportInstall();
    Result<PreparedUpdate> PrepareUpdate(const UpdateInfo& info);
    Error LaunchPreparedUpdate(const PreparedUpdate& prepared, const std::string& updater_path);
    std::string GetLastError() const;

private:
    static constexpr int kEntryCount = 9;

    void AdoptAndFill(std::shared_ptr<ServiceRegistry> registry);
    void ReleaseRegistry();

    std::shared_ptr<ServiceRegistry> registry_;
    std::shared_ptr<ISupportService> service_;
    const void* filled_[kEntryCount] = {};  // the defaults this facade put into registry_
};

// The exported entry object: every Init starts from a new facade.
class HELMKIT_API SupportManager {
public:
    SupportManager();
    ~SupportManager();
    SupportManager(const SupportManager&) = delete;
    SupportManager& operator=(const SupportManager&) = delete;

    Error Init(const SupportManagerConfig& config);
    Result<std::string> GetDeviceId();
    Result<ServerResult> ReportInstall();
    Result<UpdateInfo> CheckForUpdateLinkOnly();

private:
    std::unique_ptr<Helmkit> facade_;
    bool initialized_ = false;
};

}  // namespace helmkit
