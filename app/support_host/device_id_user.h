#pragma once

// The support library's device identity as the crash-report user, and the uninstall snapshot that
// carries it.
#include <QString>
#include <functional>
#include <string>

// Applies a device id as the crash-report user (the latest request wins; one apply at a time, outside
// the lock) and then always rewrites the uninstall snapshot with it. Safe from any thread; never throws:
// a failing apply is logged and the applier goes back to the last applied id.
void UpdateSentryUserFromDeviceId(const QString& deviceId);

// The apply action (CrashReporter::setUser unless replaced); returns the previous one. An empty action
// restores the crash reporter's.
using DeviceIdApplyAction = std::function<void(const std::string& utf8Id)>;
DeviceIdApplyAction SetDeviceIdApplyAction(DeviceIdApplyAction action);
// Forgets the applied and pending ids (a fresh process).
void ResetDeviceIdApplier();
