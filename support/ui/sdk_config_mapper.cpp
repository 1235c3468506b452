/*
 * Builds the Helmkit SupportManagerConfig from a ProductSupportConfig and supplies an SDK logger
 * that forwards lines to ProductSupportHooks until detached. Log calls and Detach share one mutex:
 * Forward copies the hooks pointer and counts itself as active under the lock, then calls the hook
 * outside it, so Detach can clear the pointer and block until every call already started has
 * returned.
 */
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "helmview/sdk_support_backend.h"

namespace Helmview::SdkConfigMapper {
namespace {

// Forwards SDK lines to the hooks; counts the calls in progress so that a detach can wait for them.
class HookSdkLogger : public helmkit::ILogger {
public:
    explicit HookSdkLogger(ProductSupportHooks* hooks) : hooks_(hooks) {}

    void LogDebug(const std::string& m) override { Forward(m, &ProductSupportHooks::logDebug); }
    void LogInfo(const std::string& m) override { Forward(m, &ProductSupportHooks::logInfo); }
    void LogWarning(const std::string& m) override { Forward(m, &ProductSupportHooks::logWarning); }
    void LogError(const std::string& m) override { Forward(m, &ProductSupportHooks::logError); }

    // Once hooks_ is null no new Forward starts, and waiting for active_ to reach zero means no
    // hook call is still running when Detach returns, except when the caller is itself inside a
    // hook on this thread.
    void Detach() {
        std::unique_lock lock(mutex_);
        hooks_ = nullptr;
        if (depth_.count(std::this_thread::get_id()))
            return;  // a hook detaching its own logger: waiting would never end
        finished_.wait(lock, [this] { return active_ == 0; });
    }

private:
    // The hook runs without mutex_ held, so it may log again or call Detach without deadlocking;
    // depth_ records nested calls per thread to recognise the latter.
    void Forward(const std::string& message, void (ProductSupportHooks::*level)(const QString&)) {
        ProductSupportHooks* hooks = nullptr;
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex_);
            if (!hooks_)
                return;
            hooks = hooks_;
            ++active_;
            ++depth_[self];
        }
        // Done's destructor undoes both counts even if the hook throws, and wakes any Detach
        // waiting on finished_.
        struct Done {
            HookSdkLogger* logger;
            std::thread::id self;
            ~Done() {
                std::lock_guard lock(logger->mutex_);
                // Erasing at zero keeps only threads currently inside a hook; e.g. a hook that
                // logs once more reaches depth 2 and the entry goes only when both calls return.
                if (--logger->depth_[self] == 0)
                    logger->depth_.erase(self);
                --logger->active_;
                logger->finished_.notify_all();
            }
        } done{this, self};
        (hooks->*level)(QString::fromStdString(message));
    }

    std::mutex mutex_;
    std::condition_variable finished_;
    ProductSupportHooks* hooks_;
    // Hook calls started and not yet returned, over all threads.
    std::uint64_t active_ = 0;
    std::unordered_map<std::thread::id, std::uint64_t> depth_;
};

}  // namespace

// Version and cache directory prefer the productInfo and paths fields and fall back to the flat
// ones when those are empty; device_id_file has no fallback.
helmkit::SupportManagerConfig buildSupportManagerConfig(const ProductSupportConfig& config,
                                                        std::shared_ptr<helmkit::ILogger> logger) {
    helmkit::SupportManagerConfig out;
    out.product_id = config.serverProductId.toStdString();
    out.version =
        (config.productInfo.version.isEmpty() ? config.version : config.productInfo.version).toStdString();
    out.cache_dir = (config.paths.dataDir.isEmpty() ? config.dataDir : config.paths.dataDir).toStdString();
    out.server_base_url = config.serverBaseUrl.toStdString();
    out.device_id_file = config.paths.deviceIdFile.toStdString();
    out.logger = std::move(logger);
    return out;
}

helmkit::SupportManagerConfig buildSupportManagerConfig(const ProductSupportConfig& config) {
    return buildSupportManagerConfig(config, nullptr);
}

std::shared_ptr<helmkit::ILogger> createHookLogger(ProductSupportHooks* hooks) {
    return std::make_shared<HookSdkLogger>(hooks);
}

// The local copy keeps the logger alive while Detach waits; loggers not made by createHookLogger
// are left alone.
void detachHookLogger(const std::shared_ptr<helmkit::ILogger>& logger) {
    const std::shared_ptr<helmkit::ILogger> keep = logger;
    if (auto* hook = dynamic_cast<HookSdkLogger*>(keep.get()))
        hook->Detach();
}

}  // namespace Helmview::SdkConfigMapper
