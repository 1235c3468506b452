#include "device_id_user.h"

#include <exception>
#include <mutex>

#include "crash_reporter.h"
#include "telemetry_identity.h"
#include "ui_log.h"

namespace {

struct Applier {
    std::mutex mutex;
    std::string applied;
    std::string pending;
    DeviceIdApplyAction action;    // stored with the pending id, run by the busy caller
    DeviceIdApplyAction replaced;  // the installed action; empty means the crash reporter's
    bool busy = false;
};

Applier& applier() {
    static Applier state;
    return state;
}

DeviceIdApplyAction installedAction(Applier& a) {
    if (a.replaced)
        return a.replaced;
    return [](const std::string& id) { CrashReporter::setUser(id); };
}

// Runs the pending ids until no newer one arrived. Returns the error of a failed apply, if any.
std::exception_ptr applyLatest(const std::string& id) {
    Applier& a = applier();
    std::unique_lock<std::mutex> lock(a.mutex);
    if (id.empty() || id.find('\0') != std::string::npos || id == a.pending)
        return nullptr;
    a.pending = id;
    a.action = installedAction(a);
    if (a.busy)
        return nullptr;  // the running caller applies the new pending id
    a.busy = true;
    std::exception_ptr deferred;
    while (true) {
        const std::string next = a.pending;
        const DeviceIdApplyAction action = a.action;
        lock.unlock();
        std::exception_ptr failed;
        try {
            if (action)
                action(next);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed) {
            if (a.pending == next) {  // still the latest request: back to what was applied
                a.pending = a.applied;
                a.action = nullptr;
                a.busy = false;
                return failed;
            }
            deferred = failed;  // a newer id replaced it: go on with that one
            continue;
        }
        a.applied = next;
        if (a.applied == a.pending)
            break;
    }
    a.busy = false;
    return deferred;
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

void UpdateSentryUserFromDeviceId(const QString& deviceId) {
    const QString trimmed = deviceId.trimmed();
    const std::string id = trimmed.isEmpty() ? std::string() : deviceId.toStdString();
    if (const std::exception_ptr error = applyLatest(id))
        UiLog::error("[Helmview] crash-report user update failed: {}", describe(error));
    WriteUninstallTelemetrySnapshot(QString::fromLatin1(kUninstallTelemetryKey), deviceId);
}

DeviceIdApplyAction SetDeviceIdApplyAction(DeviceIdApplyAction action) {
    Applier& a = applier();
    std::lock_guard<std::mutex> lock(a.mutex);
    std::swap(a.replaced, action);
    return action;
}

void ResetDeviceIdApplier() {
    Applier& a = applier();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.applied.clear();
    a.pending.clear();
    a.action = nullptr;
}
