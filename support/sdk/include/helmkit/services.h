/*
 * Declares the abstract services the support library is built from, a logger that discards
 * everything, and the registry holding one shared pointer to each. ISupportService is the
 * interface the facade forwards its calls to. The other interfaces are the pieces a support
 * service can take from the registry. Any entry set before the factory fills defaults is kept, so
 * a caller replaces a service by setting its entry first.
 */
#pragma once

// The service interfaces of the support library and the registry that holds them.
#include <memory>
#include <string>
#include <vector>

#include "helmkit/export.h"
#include "helmkit/records.h"

namespace helmkit {

class HELMKIT_API ILogger {
public:
    // Destructors are virtual and defined out of line, so destroying through an interface pointer
    // runs the implementation's destructor.
    virtual ~ILogger();
    virtual void LogDebug(const std::string& message) = 0;
    virtual void LogInfo(const std::string& message) = 0;
    virtual void LogWarning(const std::string& message) = 0;
    virtual void LogError(const std::string& message) = 0;
};

// Used as the default logger when the registry has none.
class HELMKIT_API NullLogger : public ILogger {
public:
    void LogDebug(const std::string&) override {}
    void LogInfo(const std::string&) override {}
    void LogWarning(const std::string&) override {}
    void LogError(const std::string&) override {}
};

class HELMKIT_API ITimeProvider {
public:
    virtual ~ITimeProvider();
    virtual std::int64_t Now() = 0;
};

class HELMKIT_API IFileSystemProvider {
public:
    virtual ~IFileSystemProvider();
    // In the default implementation, a lookup error also gives false.
    virtual bool Exists(const std::string& path) = 0;
    // In the default implementation, the whole file is returned as raw bytes, and an empty file
    // succeeds with an empty string.
    virtual Result<std::string> ReadFile(const std::string& path) = 0;
    // In the default implementation, this replaces the whole file and creates missing parent
    // folders first.
    virtual Error WriteFile(const std::string& path, const std::string& data) = 0;
    virtual Error CreateDirectories(const std::string& path) = 0;
};

class HELMKIT_API ICryptoProvider {
public:
    virtual ~ICryptoProvider();
    virtual Result<std::string> Sha256Hex(const std::string& data) = 0;
};

class HELMKIT_API IDeviceIdProvider {
public:
    virtual ~IDeviceIdProvider();
    virtual Result<std::string> GetDeviceId() = 0;
    virtual Result<std::vector<std::string>> CollectFingerprintSources() = 0;
};

class HELMKIT_API INetworkClient {
public:
    virtual ~INetworkClient();
    virtual Result<ServerResult> ReportInstall(const std::string& product_id, const std::string& device_id,
                                               const std::string& version) = 0;
    virtual Result<UpdateInfo> CheckForUpdate(const UpdateCheckRequest& request) = 0;
};

class HELMKIT_API IUpdatePolicy {
public:
    virtual ~IUpdatePolicy();
    virtual bool IsNewerVersion(const std::string& current, const std::string& candidate) = 0;
};

class HELMKIT_API IUpdatePackageService {
public:
    virtual ~IUpdatePackageService();
    virtual Result<PreparedUpdate> PrepareUpdate(const UpdateInfo& info, const std::string& cache_dir) = 0;
    virtual Error LaunchPreparedUpdate(const PreparedUpdate& prepared, const std::string& updater_path) = 0;
};

class HELMKIT_API ISupportService {
public:
    virtual ~ISupportService();
    // Helmkit calls this after installing its registry, each time Helmkit::Init runs.
    virtual Error Init(const SDKConfig& config) = 0;
    virtual Result<std::string> GetDeviceId() = 0;
    virtual Result<UpdateInfo> CheckForUpdate() = 0;
    virtual Result<ServerResult> ReportInstall() = 0;
    virtual Result<PreparedUpdate> PrepareUpdate(const UpdateInfo& info) = 0;
    virtual Error LaunchPreparedUpdate(const PreparedUpdate& prepared, const std::string& updater_path) = 0;
    virtual std::string GetLastError() const = 0;
};

// One shared pointer per collaborator; an empty entry means "not configured".
struct ServiceRegistry {
    // The field order matters: Helmkit tracks entries by position in this order, nine in all,
    // matching kEntryCount.
    std::shared_ptr<ILogger> logger;
    std::shared_ptr<ITimeProvider> time_provider;
    std::shared_ptr<IFileSystemProvider> file_system;
    std::shared_ptr<ICryptoProvider> crypto;
    std::shared_ptr<IDeviceIdProvider> device_id_provider;
    std::shared_ptr<INetworkClient> network_client;
    std::shared_ptr<IUpdatePolicy> update_policy;
    std::shared_ptr<IUpdatePackageService> update_package_service;
    // The factory fills this entry last, after every other default exists.
    std::shared_ptr<ISupportService> support_service;
};

}  // namespace helmkit
