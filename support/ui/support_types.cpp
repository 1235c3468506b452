/*
 * Defines the settings keys under support/update/ and the out-of-line destructors of the abstract
 * support interfaces; the default logDebug drops debug lines unless a hooks class overrides it.
 */
#include "helmview/support_types.h"

namespace Helmview {

namespace SettingsKeys {
const QString UpdateEnabled = QStringLiteral("support/update/enabled");
const QString UpdateIgnoredVersion = QStringLiteral("support/update/ignoredVersion");
const QString UpdateLastCheckUnix = QStringLiteral("support/update/lastCheckUnix");
const QString UpdatePeriodDays = QStringLiteral("support/update/periodDays");
}  // namespace SettingsKeys

ProductSettingsStore::~ProductSettingsStore() = default;
ProductSupportHooks::~ProductSupportHooks() = default;
void ProductSupportHooks::logDebug(const QString&) {}
ProductSupportBackend::~ProductSupportBackend() = default;

}  // namespace Helmview
