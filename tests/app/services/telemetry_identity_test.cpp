/*
 * Tests for the anonymous install id, the telemetry switches and product info, and the uninstall
 * snapshot written to a registry file. The fixture resets settings for each test; savedInstallId
 * reads the id stored on disk by reloading the settings file and then restores the in-memory
 * value, so the check does not disturb the test.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>

#include "app_settings.h"
#include "app_test_support.h"
#include "platform/registry.h"
#include "telemetry_identity.h"

namespace {

class TelemetryIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = AppSettings::instance();
        settings_->resetToDefaults();
    }
    std::string savedInstallId() const {
        AppSettings* s = settings_;
        const QString before = s->getString(SettingKeys::TelemetryAnonymousInstallId);
        // load overwrites the in-memory value with the file's, which is why the earlier value is
        // put back afterwards.
        s->load(AppSettings::settingsFilePath());
        const QString saved = s->getString(SettingKeys::TelemetryAnonymousInstallId);
        s->setString(SettingKeys::TelemetryAnonymousInstallId, before);
        return saved.toStdString();
    }

    apptest::AppDataScope scope_;
    AppSettings* settings_ = nullptr;
};

TEST_F(TelemetryIdentityTest, MalformedIdsAreReplacedAndSavedAtOnce) {
    const QRegularExpression lowerUuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    // Empty, upper-case and braced ids are all rejected, and a fresh lower-case UUID is generated
    // and saved.
    for (const char* stored :
         {"", "0A1B2C3D-0000-4000-8000-00000000000A", "{0a1b2c3d-0000-4000-8000-00000000000a}"}) {
        SCOPED_TRACE(stored);
        settings_->setString(SettingKeys::TelemetryAnonymousInstallId, stored);
        const std::string id = AnonymousInstallId();
        EXPECT_TRUE(lowerUuid.match(QString::fromStdString(id)).hasMatch()) << id;
        EXPECT_NE(id, stored);
        EXPECT_EQ(savedInstallId(), id);
        EXPECT_EQ(AnonymousInstallId(), id) << "two calls, one id";
        EXPECT_EQ(Telemetry::clientId(), "anon_" + id);
    }
    // Whitespace around an otherwise valid id is trimmed and the id is kept.
    settings_->setString(SettingKeys::TelemetryAnonymousInstallId, "  0a1b2c3d-0000-4000-8000-00000000000a ");
    EXPECT_EQ(AnonymousInstallId(), "0a1b2c3d-0000-4000-8000-00000000000a");
}

TEST_F(TelemetryIdentityTest, SwitchesNeedTheMasterSwitch) {
    struct Case {
        bool master, ga4, sentry;
        bool ga4Enabled, featureEnabled;
    };
    // With the master switch off both report false; with it on, each follows its own setting.
    for (const Case& c : {Case{true, true, true, true, true}, Case{false, true, true, false, false},
                          Case{true, false, true, false, true}, Case{true, true, false, true, false}}) {
        settings_->setBool(SettingKeys::TelemetryEnabled, c.master);
        settings_->setBool(SettingKeys::TelemetryGa4Enabled, c.ga4);
        settings_->setBool(SettingKeys::TelemetrySentryFeatureEventsEnabled, c.sentry);
        EXPECT_EQ(Telemetry::ga4Enabled(), c.ga4Enabled);
        EXPECT_EQ(Telemetry::featureEventsEnabled(), c.featureEnabled);
    }
    const auto product = Telemetry::productInfo();
    EXPECT_EQ(product.productId, "duplicate_finder_windows");
    EXPECT_EQ(product.version, "5.0.2");
}

TEST_F(TelemetryIdentityTest, UninstallSnapshot) {
    const std::string key = "SOFTWARE\\Vuradad\\Zazired Uvadevive Ruzere\\UninstallTelemetry";
    EXPECT_EQ(RegistryFilePath(), scope_.path() / "registry.json");
    // A blank key fails without creating the registry file.
    EXPECT_FALSE(WriteUninstallTelemetrySnapshot("   ", "device-1"));
    EXPECT_FALSE(std::filesystem::exists(RegistryFilePath()));

    settings_->setBool(SettingKeys::TelemetryGa4Enabled, false);
    const std::string id = AnonymousInstallId();
    platform::RegistryFile registry(RegistryFilePath());
    // Blank, whitespace-only and control-character ids fall back to "anon_" plus the install id; "
    // device-7 " is trimmed and kept.
    for (const char* user : {"", "   ", "dev\tice", "line\nbreak", " device-7 "}) {
        SCOPED_TRACE(user);
        ASSERT_TRUE(WriteUninstallTelemetrySnapshot(kUninstallTelemetryKey, user));
        EXPECT_EQ(registry.ReadInteger(key, "SchemaVersion"), 1);
        EXPECT_EQ(registry.ReadString(key, "ClientId"), id);
        const std::string expectedUser = std::string(user) == " device-7 " ? "device-7" : "anon_" + id;
        EXPECT_EQ(registry.ReadString(key, "SentryUserId"), expectedUser);
        EXPECT_EQ(registry.ReadInteger(key, "TelemetryEnabled"), 1);
        EXPECT_EQ(registry.ReadInteger(key, "Ga4Enabled"), 0);
        EXPECT_EQ(registry.ReadInteger(key, "SentryEnabled"), 1);
    }
}

}  // namespace
