/*
 * Keeps the support addresses for the whole process. The first CurrentSupportAddresses call reads
 * them from the embedded config's "support" section and caches them; SetSupportAddresses may
 * overwrite that cache at any time, and both calls take the same mutex.
 */
#include "support_addresses.h"

#include <QJsonObject>
#include <mutex>
#include <optional>

#include "embedded_config.h"

namespace {

std::mutex g_addressesMutex;
std::optional<SupportAddresses> g_addresses;

SupportAddresses readConfigured() {
    const QJsonObject section = EmbeddedConfigSection(QStringLiteral("support"));
    // A missing key or a non-string value gives an empty string; surrounding whitespace is
    // trimmed.
    const auto text = [&section](const char* key) {
        return section.value(QLatin1String(key)).toString().trimmed();
    };
    // Brace order must follow SupportAddresses' field order.
    return {text("update_service_url"), text("web_site_url"), text("support_url"),
            text("user_guide_url"),     text("faq_url"),      text("product_page_url")};
}

}  // namespace

SupportAddresses CurrentSupportAddresses() {
    std::lock_guard<std::mutex> lock(g_addressesMutex);
    if (!g_addresses)
        g_addresses = readConfigured();
    return *g_addresses;
}

void SetSupportAddresses(const SupportAddresses& addresses) {
    std::lock_guard<std::mutex> lock(g_addressesMutex);
    g_addresses = addresses;
}
