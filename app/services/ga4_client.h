#pragma once

// Analytics events to the GA4 Measurement Protocol collector: one fire-and-forget POST per event to
// "<telemetry/ga4/endpoint>/mp/collect", made on the GUI thread.
#include <QByteArray>
#include <map>
#include <string>

namespace Ga4Client {

// May be called on any thread; returns at once. Nothing is sent while analytics is off or unconfigured.
void sendEvent(const std::string& eventName, const std::map<std::string, std::string>& params);
// {"client_id": id, "events": [{"name": name, "params": {...}}]}, compact, every value a string.
QByteArray buildPayload(const std::string& eventName, const std::string& clientId,
                        const std::map<std::string, std::string>& params);

}  // namespace Ga4Client
