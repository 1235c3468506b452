/*
 * Builds the default service registry and the two front objects over it. The update package and
 * support defaults are constructed with the registry pointer itself, so a registry is emptied
 * explicitly when its owner lets go. The factory hands out aliasing pointers whose control block
 * is a RegistryKeeper, which clears every entry. Helmkit records, by slot, which entries it
 * created and resets only those. SupportManager builds a fresh Helmkit on each Init and adopts it
 * only on success.
 */
#include "helmkit/helmkit.h"

#include <utility>

#include "crypto_provider.h"
#include "device_identity.h"
#include "file_system_provider.h"
#include "network_client.h"
#include "support_service.h"
#include "time_provider.h"
#include "update_package_service.h"
#include "update_policy.h"

namespace helmkit {
namespace {

constexpr char kManagerNotInitialized[] = "SupportManager is not initialized";

// Calls f on every entry of the registry, in registry order.
template <typename F>
void ForEachEntry(ServiceRegistry& r, F&& f) {
    // This order fixes the slot index used by Helmkit's filled_ and AdoptAndFill's was_empty. It
    // must list exactly kEntryCount (9) entries, one per registry field.
    f(r.logger);
    f(r.time_provider);
    f(r.file_system);
    f(r.crypto);
    f(r.device_id_provider);
    f(r.network_client);
    f(r.update_policy);
    f(r.update_package_service);
    f(r.support_service);
}

void ClearEntries(ServiceRegistry& r) {
    ForEachEntry(r, [](auto& entry) { entry.reset(); });
}

// Holds a registry for the callers of the factory and empties it when the last of them lets go.
struct RegistryKeeper {
    std::shared_ptr<ServiceRegistry> registry;
    // Resetting the entries destroys services no one else holds, which drops their own pointers to
    // the registry, so the registry can then be freed.
    ~RegistryKeeper() {
        if (registry)
            ClearEntries(*registry);
    }
};

std::shared_ptr<RegistryKeeper> MakeKeeper() {
    auto keeper = std::make_shared<RegistryKeeper>();
    keeper->registry = std::make_shared<ServiceRegistry>();
    SdkFactory::FillDefaultServices(keeper->registry);
    return keeper;
}

template <typename T, typename Make>
void FillEntry(std::shared_ptr<T>& entry, Make&& make) {
    // make() runs only for an empty entry, so a default is never built just to be thrown away.
    if (!entry)
        entry = make();
}

}  // namespace

void SdkFactory::FillDefaultServices(const std::shared_ptr<ServiceRegistry>& registry) {
    if (!registry)
        return;
    ServiceRegistry& r = *registry;
    FillEntry(r.logger, [] { return std::make_shared<NullLogger>(); });
    FillEntry(r.time_provider, [] { return std::make_shared<SystemTimeProvider>(); });
    FillEntry(r.file_system, [] { return std::make_shared<DefaultFileSystemProvider>(); });
    FillEntry(r.crypto, [] { return std::make_shared<DefaultCryptoProvider>(); });
    FillEntry(r.device_id_provider,
              [] { return std::make_shared<PlaceholderDeviceIdProvider>(std::string()); });
    FillEntry(r.network_client, [] { return std::make_shared<DefaultNetworkClient>(std::string()); });
    FillEntry(r.update_policy, [] { return std::make_shared<DefaultUpdatePolicy>(); });
    // The lambda captures by reference and passes the caller's registry pointer, so these two
    // services share ownership of the registry that stores them. They are filled last, so every
    // other default already exists when they are constructed.
    FillEntry(r.update_package_service,
              [&] { return std::make_shared<DefaultUpdatePackageService>(registry); });
    FillEntry(r.support_service, [&] { return std::make_shared<DefaultSupportService>(registry); });
}

std::shared_ptr<ServiceRegistry> SdkFactory::CreateDefaultServices() {
    auto keeper = MakeKeeper();
    ServiceRegistry* registry = keeper->registry.get();
    // Aliasing constructor: the result points at the registry but owns the keeper, so dropping the
    // last copy runs ~RegistryKeeper and clears the entries.
    return std::shared_ptr<ServiceRegistry>(std::move(keeper), registry);
}

std::shared_ptr<ISupportService> SdkFactory::CreateSupportService() {
    auto keeper = MakeKeeper();
    // The raw service pointer stays valid while the returned pointer lives, because the keeper's
    // registry holds support_service until the keeper is destroyed.
    ISupportService* service = keeper->registry->support_service.get();
    return std::shared_ptr<ISupportService>(std::move(keeper), service);
}

Helmkit::Helmkit() {
    AdoptAndFill(std::make_shared<ServiceRegistry>());
}

// A supplied service is used as is, with no registry. Only a null one makes the facade build and
// fill its own.
Helmkit::Helmkit(std::shared_ptr<ISupportService> service) : service_(std::move(service)) {
    if (!service_)
        AdoptAndFill(std::make_shared<ServiceRegistry>());
}

Helmkit::Helmkit(Helmkit&& other) noexcept
    : registry_(std::move(other.registry_)), service_(std::move(other.service_)) {
    // other's registry_ is already empty after the move, and clearing its filled_ keeps its
    // destructor from recording anything stale.
    std::copy(std::begin(other.filled_), std::end(other.filled_), filled_);
    std::fill(std::begin(other.filled_), std::end(other.filled_), nullptr);
}

Helmkit& Helmkit::operator=(Helmkit&& other) noexcept {
    if (this != &other) {
        // The old service is dropped before the registry is released, so the defaults reset in
        // ReleaseRegistry are not kept alive through service_.
        service_.reset();
        ReleaseRegistry();
        registry_ = std::move(other.registry_);
        service_ = std::move(other.service_);
        std::copy(std::begin(other.filled_), std::end(other.filled_), filled_);
        std::fill(std::begin(other.filled_), std::end(other.filled_), nullptr);
    }
    return *this;
}

Helmkit::~Helmkit() {
    // Same order as in assignment: service first, then the registry's defaults.
    service_.reset();
    ReleaseRegistry();
}

void Helmkit::AdoptAndFill(std::shared_ptr<ServiceRegistry> registry) {
    // Re-adopting the registry already held skips the release, so earlier recorded defaults stay
    // recorded and only newly empty slots are added.
    if (registry != registry_) {
        ReleaseRegistry();
        registry_ = std::move(registry);
    }
    // was_empty marks the slots FillDefaultServices will fill, so filled_ names only defaults this
    // facade created. With only the logger set, for example, slot 0 stays unrecorded and slots 1
    // to 8 are recorded.
    bool was_empty[kEntryCount];
    int i = 0;
    ForEachEntry(*registry_, [&](auto& entry) { was_empty[i++] = !entry; });
    SdkFactory::FillDefaultServices(registry_);
    i = 0;
    ForEachEntry(*registry_, [&](auto& entry) {
        if (was_empty[i])
            filled_[i] = entry.get();
        ++i;
    });
    // FillDefaultServices leaves no entry empty, so service_ is non-null after this.
    service_ = registry_->support_service;
}

// Takes back the defaults this facade put into its registry (when they are still there), then lets
// the registry go.
void Helmkit::ReleaseRegistry() {
    if (registry_) {
        int i = 0;
        ForEachEntry(*registry_, [&](auto& entry) {
            // Comparing with the recorded pointer leaves alone an entry the caller replaced after
            // filling.
            if (filled_[i] && entry.get() == filled_[i])
                entry.reset();
            ++i;
        });
    }
    std::fill(std::begin(filled_), std::end(filled_), nullptr);
    registry_.reset();
}

// A registry or a logger in the configuration gives the facade that registry or a fresh one; otherwise
// the current support service is initialised again.
Error Helmkit::Init(const SDKConfig& config) {
    std::shared_ptr<ServiceRegistry> target;
    if (config.services)
        target = config.services;
    else if (config.logger || !service_)
        target = std::make_shared<ServiceRegistry>();
    // When target stays null, service_ is already non-null, so the call below always has a
    // service.
    if (target) {
        // The config logger overrides the logger in a caller-supplied registry as well.
        if (config.logger)
            target->logger = config.logger;
        AdoptAndFill(std::move(target));
    }
    return service_->Init(config);
}

Result<std::string> Helmkit::GetDeviceId() {
    return service_->GetDeviceId();
}
Result<UpdateInfo> Helmkit::CheckForUpdate() {
    return service_->CheckForUpdate();
}
Result<ServerResult> Helmkit::ReportInstall() {
    return service_->ReportInstall();
}
Result<PreparedUpdate> Helmkit::PrepareUpdate(const UpdateInfo& info) {
    return service_->PrepareUpdate(info);
}
Error Helmkit::LaunchPreparedUpdate(const PreparedUpdate& prepared, const std::string& updater_path) {
    return service_->LaunchPreparedUpdate(prepared, updater_path);
}

std::string Helmkit::GetLastError() const {
    return service_ ? service_->GetLastError() : std::string("Support service unavailable");
}

SupportManager::SupportManager() : facade_(std::make_unique<Helmkit>()) {}

SupportManager::~SupportManager() = default;

Error SupportManager::Init(const SupportManagerConfig& config) {
    SDKConfig sdk;
    sdk.product_id = config.product_id;
    sdk.version = config.version;
    sdk.cache_dir = config.cache_dir;
    sdk.server_base_url = config.server_base_url;
    sdk.device_id_file = config.device_id_file;
    sdk.logger = config.logger;
    sdk.services = config.services;
    // facade_ is replaced only on success. After a failure the previous facade stays, but
    // initialized_ is false, so each call below returns kNotInitialized until an Init succeeds.
    auto fresh = std::make_unique<Helmkit>();
    Error e = fresh->Init(sdk);
    if (!e.ok()) {
        initialized_ = false;
        return e;
    }
    facade_ = std::move(fresh);
    initialized_ = true;
    return {};
}

Result<std::string> SupportManager::GetDeviceId() {
    if (!initialized_)
        return Fail<std::string>(kNotInitialized, kManagerNotInitialized);
    return facade_->GetDeviceId();
}

Result<ServerResult> SupportManager::ReportInstall() {
    if (!initialized_)
        return Fail<ServerResult>(kNotInitialized, kManagerNotInitialized);
    return facade_->ReportInstall();
}

Result<UpdateInfo> SupportManager::CheckForUpdateLinkOnly() {
    if (!initialized_)
        return Fail<UpdateInfo>(kNotInitialized, kManagerNotInitialized);
    return facade_->CheckForUpdate();
}

}  // namespace helmkit
