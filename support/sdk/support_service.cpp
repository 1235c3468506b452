/*
 * Runs the SDK's support operations on top of a shared service registry. It reaches the logger,
 * device id provider, network client, update policy and package service only through the registry,
 * checking each for presence before use. Init must succeed first; until then every other operation
 * returns kNotInitialized. Most operations record their outcome in last_error_, which GetLastError
 * returns: cleared on success, set to the failure message otherwise. CheckForUpdate is where
 * availability is decided, by combining the server answer with the update policy and the
 * configured version.
 */
#include "support_service.h"

#include <filesystem>

#include "device_identity.h"
#include "network_client.h"

namespace helmkit {
namespace {

constexpr char kNotInitializedText[] = "Helmkit is not initialized";
constexpr char kNoNetworkClient[] = "Network client is not configured";
constexpr char kNoDeviceId[] = "Device id provider is not configured";
constexpr char kNoPackageService[] = "Update package service is not configured";

const char* Bool(bool b) {
    return b ? "true" : "false";
}

}  // namespace

DefaultSupportService::DefaultSupportService(std::shared_ptr<ServiceRegistry> registry)
    : registry_(std::move(registry)) {}

void DefaultSupportService::LogInfo(const std::string& line) const {
    // Each log helper does nothing when there is no registry or no logger, so logging is optional.
    if (registry_ && registry_->logger)
        registry_->logger->LogInfo(line);
}

void DefaultSupportService::LogWarning(const std::string& line) const {
    if (registry_ && registry_->logger)
        registry_->logger->LogWarning(line);
}

void DefaultSupportService::LogError(const std::string& line) const {
    if (registry_ && registry_->logger)
        registry_->logger->LogError(line);
}

// The error is written only when a pointer is given; the return value alone says whether Init has
// succeeded.
bool DefaultSupportService::EnsureInitialized(Error* error) const {
    if (initialized_)
        return true;
    if (error)
        *error = MakeError(kNotInitialized, kNotInitializedText);
    return false;
}

// A missing registry or provider gives an empty id with the error untouched; a provider failure
// copies its error out and also returns empty.
std::string DefaultSupportService::LookUpDeviceId(Error* error) {
    if (!registry_ || !registry_->device_id_provider)
        return {};
    auto r = registry_->device_id_provider->GetDeviceId();
    if (!r.ok()) {
        if (error)
            *error = r.error;
        return {};
    }
    return r.value;
}

// Only a provider failure sets this error. An empty id without an error, from a missing provider
// or an empty answer, becomes kNotInitialized.
Result<std::string> DefaultSupportService::ResolveDeviceId() {
    Error error;
    std::string id = LookUpDeviceId(&error);
    if (!error.ok())
        return {std::string(), error};
    if (id.empty())
        return Fail<std::string>(kNotInitialized, kNoDeviceId);
    return {std::move(id), {}};
}

Error DefaultSupportService::Init(const SDKConfig& config) {
    // The fields are checked in this order and the first empty one is reported, so a config
    // missing both product_id and cache_dir names only product_id.
    const struct {
        const std::string& value;
        const char* message;
    } required[] = {
        {config.product_id, "SDKConfig.product_id must not be empty"},
        {config.version, "SDKConfig.version must not be empty"},
        {config.cache_dir, "SDKConfig.cache_dir must not be empty"},
    };
    for (const auto& r : required) {
        if (r.value.empty()) {
            LogError(std::string("Init failed: ") + r.message);
            return MakeError(kInvalidArgument, r.message);
        }
    }
    // Only the time provider is required at init; the network client and other services are
    // checked when an operation needs them.
    if (!registry_ || !registry_->time_provider) {
        LogError("Init failed: required services are not configured");
        return MakeError(kNotInitialized, "Required services are not configured");
    }
    // The stored copy keeps the settings but clears its logger and services entries; logging here
    // goes through the registry.
    config_ = config;
    config_.logger.reset();
    config_.services.reset();
    // The config copy and the device id file path are set before the cache directory is made. A
    // failed directory creation still leaves them changed, while initialized_ keeps its earlier
    // value.
    SetDefaultDeviceIdFilePath(config.device_id_file);
    last_error_.clear();
    LogInfo("Init requested for product_id=" + config.product_id + ", version=" + config.version);

    std::error_code ec;
    // create_directories succeeds when the directory already exists; the error_code form reports
    // failure through ec instead of throwing.
    std::filesystem::create_directories(std::filesystem::path(config.cache_dir), ec);
    if (ec) {
        const std::string message = "Failed to create cache directory: " + config.cache_dir;
        LogError(message);
        return MakeError(kNotInitialized, message);
    }
    // Only a DefaultNetworkClient receives the configured base address; any other client
    // implementation keeps its own settings.
    if (auto* client = dynamic_cast<DefaultNetworkClient*>(registry_->network_client.get()))
        client->set_server_base_url(config.server_base_url);
    initialized_ = true;
    last_error_.clear();
    LogInfo("SDK init success, cache_dir=" + config.cache_dir);
    return {};
}

Result<std::string> DefaultSupportService::GetDeviceId() {
    Error error;
    if (!EnsureInitialized(&error))
        return {std::string(), error};
    auto r = ResolveDeviceId();
    if (r.ok()) {
        last_error_.clear();
        LogInfo("GetDeviceId succeeded");
    } else {
        last_error_ = r.error.message;
        LogWarning("GetDeviceId failed: " + last_error_);
    }
    return r;
}

// Unlike the other operations, this one neither updates last_error_ nor logs.
Result<ServerResult> DefaultSupportService::ReportInstall() {
    Error error;
    if (!EnsureInitialized(&error))
        return {ServerResult{}, error};
    if (!registry_ || !registry_->network_client)
        return Fail<ServerResult>(kNotInitialized, kNoNetworkClient);
    const auto id = ResolveDeviceId();
    if (!id.ok())
        return {ServerResult{}, id.error};
    return registry_->network_client->ReportInstall(config_.product_id, id.value, config_.version);
}

Result<UpdateInfo> DefaultSupportService::CheckForUpdate() {
    Error error;
    if (!EnsureInitialized(&error))
        return {UpdateInfo{}, error};
    // A missing network client is not a failed call: the result is ok and carries the message in
    // last_error.
    if (!registry_ || !registry_->network_client) {
        last_error_ = kNoNetworkClient;
        LogWarning(kNoNetworkClient);
        UpdateInfo info;
        info.last_error = kNoNetworkClient;
        return {info, {}};
    }
    // The device id is optional here: a lookup failure is ignored and the request goes out with an
    // empty id.
    const UpdateCheckRequest request{config_.product_id, config_.version, LookUpDeviceId(nullptr)};
    LogInfo("CheckForUpdate request started product_id=" + request.product_id +
            ", version=" + request.version + ", device_id_present=" + Bool(!request.device_id.empty()));
    auto r = registry_->network_client->CheckForUpdate(request);
    if (!r.ok()) {
        last_error_ = r.error.message;
        LogWarning("CheckForUpdate failed: " + last_error_);
        return {UpdateInfo{}, r.error};
    }
    UpdateInfo info = std::move(r.value);
    LogInfo("CheckForUpdate response latest_version=" + info.latest_version + ", min_supported_version=" +
            info.min_supported_version + ", force_update=" + Bool(info.force_update) +
            ", download_url_present=" + Bool(!info.download_url.empty()) +
            ", last_error_present=" + Bool(!info.last_error.empty()));

    const std::string& current = config_.version;
    const auto policy = registry_->update_policy;
    bool newer = false;
    // With a policy the comparison is delegated; without one, any latest version that differs from
    // the current string counts as newer.
    if (!info.latest_version.empty())
        newer =
            policy ? policy->IsNewerVersion(current, info.latest_version) : info.latest_version != current;
    // The minimum applies only when a policy exists. Example: current 1.0, latest empty, minimum
    // 1.2 and a policy that finds 1.2 newer gives force_update true, latest_version 1.2 and
    // update_available true.
    const bool below_minimum = !info.min_supported_version.empty() && policy &&
                               policy->IsNewerVersion(current, info.min_supported_version);
    if (below_minimum) {
        info.force_update = true;
        if (info.latest_version.empty())
            info.latest_version = info.min_supported_version;
    }
    // This overwrites whatever the network client set, so availability always reflects this
    // comparison.
    info.update_available = newer || below_minimum;
    // A server rejection message becomes the last error; an empty one clears it.
    last_error_ = info.last_error;
    LogInfo(info.update_available ? "CheckForUpdate detected a newer version: " + info.latest_version
                                  : std::string("CheckForUpdate found no newer version"));
    return {info, {}};
}

Result<PreparedUpdate> DefaultSupportService::PrepareUpdate(const UpdateInfo& info) {
    Error error;
    if (!EnsureInitialized(&error))
        return {PreparedUpdate{}, error};
    if (!registry_ || !registry_->update_package_service)
        return Fail<PreparedUpdate>(kNotInitialized, kNoPackageService);
    // The package is prepared under the configured cache directory.
    auto r = registry_->update_package_service->PrepareUpdate(info, config_.cache_dir);
    if (!r.ok()) {
        last_error_ = r.error.message;
        LogWarning("PrepareUpdate failed: " + last_error_);
        return r;
    }
    last_error_.clear();
    LogInfo("PrepareUpdate succeeded: " + r.value.package_path);
    return r;
}

Error DefaultSupportService::LaunchPreparedUpdate(const PreparedUpdate& prepared,
                                                  const std::string& updater_path) {
    Error error;
    if (!EnsureInitialized(&error))
        return error;
    if (!registry_ || !registry_->update_package_service)
        return MakeError(kNotInitialized, kNoPackageService);
    Error e = registry_->update_package_service->LaunchPreparedUpdate(prepared, updater_path);
    if (e.ok()) {
        last_error_.clear();
        LogInfo("LaunchPreparedUpdate succeeded");
        return {};
    }
    last_error_ = e.message;
    LogWarning("LaunchPreparedUpdate failed: " + last_error_);
    return e;
}

std::string DefaultSupportService::GetLastError() const {
    return last_error_;
}

}  // namespace helmkit
