/*
 * Tests for telemetry: a GA4-style collect client whose HTTP posts are captured by a fake
 * collector, and crash-reporter feature events captured by a fake ingest server. SetUp resets
 * settings, points the GA4 endpoint, measurement id and secret at collector_, and starts the crash
 * reporter with ingest_'s DSN; TearDown closes it. Sends are carried out on the GUI thread's event
 * loop, so tests must pump events with waitCollected, ingest_.waitForRequests or settle before
 * reading results. Logs are read through scope_ to check what is logged and that the secret and
 * address never are.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_settings.h"
#include "app_test_support.h"
#include "crash_reporter.h"
#include "fake_ingest_server.h"
#include "ga4_client.h"
#include "telemetry_events.h"
#include "telemetry_identity.h"

namespace {

using namespace std::chrono_literals;
using dptest::QueuedAnswerServer;
using dptest::FakeIngestServer;
using Json = nlohmann::json;

// Used to check the secret reaches the query string and never reaches the log.
constexpr char kSecret[] = "S3cr3tValueForTests";

class TelemetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = AppSettings::instance();
        // Resetting first keeps switches changed by an earlier test from leaking into this one.
        settings_->resetToDefaults();
        settings_->setString(SettingKeys::TelemetryGa4Endpoint, QString::fromStdString(collector_.baseUrl()));
        settings_->setString(SettingKeys::TelemetryGa4MeasurementId, "G-TEST123");
        settings_->setString(SettingKeys::TelemetryGa4ApiSecret, kSecret);
        CrashReporterConfig config;
        config.dsn = ingest_.dsn();
        InitCrashReporter(config);
    }
    void TearDown() override { CrashReporter::close(); }

    // The events the collector received, as (name, params).
    std::vector<std::pair<std::string, Json>> collected() const {
        std::vector<std::pair<std::string, Json>> events;
        for (const auto& r : collector_.requests()) {
            const Json body = Json::parse(r.body);
            // Only the first event in each body is read; each send in these tests carries one
            // event.
            events.emplace_back(body["events"][0]["name"], body["events"][0]["params"]);
        }
        return events;
    }
    std::vector<Json> featureEvents() const {
        std::vector<Json> events;
        // Each envelope's first "event" item, in arrival order.
        for (const auto& envelope : ingest_.envelopes())
            events.push_back(envelope.first("event")->json());
        return events;
    }
    bool waitCollected(std::size_t n) {
        // Pumps events until at least n requests have arrived; false means ProcessEventsUntil gave
        // up.
        return apptest::ProcessEventsUntil([&] { return collector_.requests().size() >= n; });
    }
    // Lets queued calls and replies run, so that "nothing arrives" is a real observation.
    void settle() {
        // The predicate never holds, so this always pumps for the full 300 ms.
        apptest::ProcessEventsUntil([] { return false; }, 300ms);
    }

    apptest::AppDataScope scope_;
    QueuedAnswerServer collector_;
    FakeIngestServer ingest_;
    AppSettings* settings_ = nullptr;
};

TEST_F(TelemetryTest, EventFromAWorkerThreadIsPostedOnTheGuiThread) {
    std::thread worker([] {
        Ga4Client::sendEvent("probe", {{"engagement_time_msec", "1"}, {"count", "42"}});
    });
    worker.join();
    // Nothing pumps events during the sleep, so no request can exist yet if the post waits for the
    // GUI thread.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(collector_.requests().empty()) << "nothing exists before the GUI thread runs";
    ASSERT_TRUE(waitCollected(1));

    const auto request = collector_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/mp/collect");
    // The measurement id and secret travel in the query, not in the body.
    EXPECT_EQ(request.queryText, std::string("measurement_id=G-TEST123&api_secret=") + kSecret);
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    const std::string id = AnonymousInstallId();
    // Params were given as engagement_time_msec then count but come out sorted by key, as
    // nlohmann::json orders object keys.
    EXPECT_EQ(request.body,
              R"({"client_id":")" + id +
                  R"(","events":[{"name":"probe","params":{"count":"42","engagement_time_msec":"1"}}]})");
}

TEST_F(TelemetryTest, SwitchesAndFailuresAreLoggedWithoutTheSecret) {
    settings_->setBool(SettingKeys::TelemetryEnabled, false);
    settings_->setString(SettingKeys::TelemetryGa4ApiSecret, "");
    Telemetry::trackAppStart();
    // The log line below shows how the leading fields map: 0 and 0 become source=local and
    // mode=duplicate, with 10 files and 0 groups.
    Telemetry::trackScanResult({0, 0, Telemetry::ScanFailed, 10, 0, 9, "disk_full", "raw"});
    settle();
    EXPECT_TRUE(collector_.requests().empty());
    EXPECT_TRUE(ingest_.requests().empty()) << "the master switch also stops feature events";
    std::string log = scope_.logText();
    EXPECT_NE(log.find("[Telemetry] trackAppStart ga4_enabled=false"), std::string::npos);
    EXPECT_NE(
        log.find("[Telemetry] trackScanResult source=local mode=duplicate result=failed files=10 groups=0 "
                 "ga4_enabled=false"),
        std::string::npos);
    EXPECT_NE(log.find("[Ga4Client] upload disabled, skip event=app_start"), std::string::npos);
    EXPECT_EQ(log.find("config missing"), std::string::npos) << "credentials not consulted when switched off";

    settings_->setBool(SettingKeys::TelemetryEnabled, true);
    // With the switch on but no secret, the event is dropped and the log says which credential is
    // empty.
    Ga4Client::sendEvent("no_secret", {});
    settle();
    EXPECT_TRUE(collector_.requests().empty());
    EXPECT_NE(
        scope_.logText().find("[Ga4Client] config missing, skip event=no_secret measurement_id_empty=false "
                              "api_secret_empty=true"),
        std::string::npos);

    settings_->setString(SettingKeys::TelemetryGa4ApiSecret, kSecret);
    // Queued answers are used in order: the first request gets 204, the second 500.
    collector_.queueAnswer({204, {}, "", 0ms});
    collector_.queueAnswer({500, {}, "", 0ms});
    Ga4Client::sendEvent("answered_204", {});
    // Waiting between the sends fixes which request receives which answer.
    ASSERT_TRUE(waitCollected(1));
    Ga4Client::sendEvent("answered_500", {});
    ASSERT_TRUE(waitCollected(2));
    ASSERT_TRUE(apptest::ProcessEventsUntil([&] {
        return scope_.logText().find("event=answered_500") != std::string::npos &&
               scope_.logText().find("send failed event=answered_500") != std::string::npos;
    }));
    // A server started and then stopped gives a port that refuses connections, which is logged as
    // status 0.
    QueuedAnswerServer refused;
    settings_->setString(SettingKeys::TelemetryGa4Endpoint, QString::fromStdString(refused.baseUrl()));
    refused.stop();
    Ga4Client::sendEvent("refused", {});
    ASSERT_TRUE(apptest::ProcessEventsUntil(
        [&] { return scope_.logText().find("send failed event=refused status=0") != std::string::npos; }));

    log = scope_.logText();
    EXPECT_NE(log.find("[Ga4Client] sent ok event=answered_204 status=204"), std::string::npos);
    EXPECT_NE(log.find("[Ga4Client] send failed event=answered_500 status=500 error="), std::string::npos);
    EXPECT_NE(log.find("error=ConnectionRefusedError(1)"), std::string::npos);
    EXPECT_EQ(log.find(kSecret), std::string::npos) << "the secret never reaches the log";
    // Neither the secret nor the collector's address may appear in any log line.
    EXPECT_EQ(log.find("127.0.0.1"), std::string::npos) << "nor the address";
}

TEST_F(TelemetryTest, DeleteOutcomes) {
    struct Case {
        quint64 deleted, failed;
        bool dbUpdated;
        const char* result;
        const char* featureOutcome;  // null: no feature event
    };
    // Some deleted and some failed gives partial_failed; nothing deleted gives failed; all deleted
    // gives success and is the only case without a feature event.
    const Case cases[] = {
        {5, 2, true, "partial_failed", "partial"},
        {0, 0, false, "failed", "failed"},
        {3, 0, true, "success", nullptr},
        {0, 4, true, "failed", "failed"},
    };
    std::size_t expectedFeatures = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.result);
        Telemetry::DeleteResultEvent event;
        event.sourceType = Telemetry::SourceLocal;
        event.deletePolicy = Telemetry::DeletePermanent;
        event.selectedCount = c.deleted + c.failed;
        event.deletedCount = c.deleted;
        event.failedCount = c.failed;
        event.dbUpdateSucceeded = c.dbUpdated;
        event.failReasonCounts = {{"permission_denied", c.failed}};
        for (quint64 f = 0; f < c.failed; ++f)
            event.failures.addFailure("/x/a.jpg", "", "permission_denied",
                                      "source_delete: Win32 error 13 (denied)");
        Telemetry::trackDeleteResult(event);
        // Each iteration sends one event, so the collector's i-th request belongs to case i.
        ASSERT_TRUE(waitCollected(i + 1));
        const auto [name, params] = collected()[i];
        EXPECT_EQ(name, "delete_result");
        EXPECT_EQ(params["result"], c.result);
        EXPECT_EQ(params["delete_policy"], "permanent");
        EXPECT_EQ(params["deleted_count_bucket"], CountBucket(c.deleted));
        if (!c.featureOutcome)
            continue;
        ++expectedFeatures;
        // The count is cumulative, so it grows only when a case expects a feature event.
        ASSERT_TRUE(ingest_.waitForRequests(expectedFeatures));
        const Json feature = featureEvents().back();
        EXPECT_EQ(feature["logger"], "delete_failed");
        EXPECT_EQ(feature["message"]["formatted"], std::string("delete_failed source_type=local outcome=") +
                                                       c.featureOutcome + " policy=permanent");
        EXPECT_EQ(feature["tags"]["outcome"], c.featureOutcome);
        // Feature event extras are strings, booleans included.
        EXPECT_EQ(feature["extra"]["db_update_succeeded"], c.dbUpdated ? "true" : "false");
        EXPECT_EQ(feature["extra"]["failed_count"], std::to_string(c.failed));
        if (c.failed > 0) {
            EXPECT_EQ(feature["extra"]["fail_reason_counts"],
                      "permission_denied:" + std::to_string(c.failed));
            EXPECT_EQ(feature["extra"]["failure_sample_0_stage"], "source_delete");
        }
    }
    settle();
    // After settling, the ingest count still equals the expected feature events, so the success
    // case added none.
    EXPECT_EQ(ingest_.requests().size(), expectedFeatures) << "a clean delete sends no feature event";
    Telemetry::DeleteResultEvent defaults;
    EXPECT_EQ(defaults.sourceType, 2);
    EXPECT_EQ(defaults.deletePolicy, 3);
    EXPECT_EQ(defaults.groupType, "unknown");
    EXPECT_TRUE(defaults.dbUpdateSucceeded);
}

TEST_F(TelemetryTest, ScansAndSignInsReportLabelsAndFailuresOnly) {
    // The map key below shows a first field of 1 reports source_type cloud; 3 files fall in bucket
    // "2_5", and mode 5 reports "unknown".
    Telemetry::trackScanResult({1, 5, Telemetry::ScanNoResult, 3, 0, 0, "", ""});
    Telemetry::trackScanResult({0, 1, Telemetry::ScanCancelled, 7, 0, 11, "cancelled", ""});
    // A flow value of 7 reports "unknown".
    Telemetry::trackCloudAuthResult({"dropbox", 7, Telemetry::AuthCancelled, "oauth_cancelled", ""});
    Telemetry::trackCloudAuthResult({"onedrive", Telemetry::AuthReauth, Telemetry::AuthFailed,
                                     "token_exchange_failed",
                                     "POST https://login.example/token?access_token=abc123 failed"});
    ASSERT_TRUE(waitCollected(4));
    // Requests may reach the collector in any order: find each by its values.
    std::map<std::string, Json> byKey;
    for (const auto& [name, params] : collected())
        byKey[name + "/" + params.value("source_type", params.value("provider", ""))] = params;
    ASSERT_EQ(byKey.size(), 4u);
    const Json noResult = byKey.at("scan_result/cloud"), cancelled = byKey.at("scan_result/local");
    EXPECT_EQ(noResult["scan_mode"], "unknown");
    EXPECT_EQ(noResult["result"], "no_result");
    EXPECT_EQ(noResult["file_count_bucket"], "2_5");
    EXPECT_EQ(cancelled["result"], "cancelled");
    EXPECT_EQ(cancelled["scan_mode"], "similar");
    const Json dropbox = byKey.at("cloud_auth_result/dropbox"), onedrive = byKey.at("cloud_auth_result/onedrive");
    EXPECT_EQ(dropbox["flow"], "unknown");
    EXPECT_EQ(dropbox["result"], "cancelled");
    EXPECT_EQ(onedrive["failure_reason"], "token_exchange_failed");
    // Events from one run share a session id.
    EXPECT_EQ(noResult["session_id"], onedrive["session_id"]);
    EXPECT_EQ(onedrive["engagement_time_msec"], "1");
    EXPECT_EQ(onedrive["product_id"], "duplicate_finder_windows");

    ASSERT_TRUE(ingest_.waitForRequests(1));
    settle();
    const auto features = featureEvents();
    // The no-result and cancelled scans and the cancelled sign-in produce no feature event.
    ASSERT_EQ(features.size(), 1u) << "only the failed sign-in";
    EXPECT_EQ(features[0]["logger"], "cloud_auth_failed");
    EXPECT_EQ(features[0]["tags"]["flow"], "reauth");
    // The query string of the raw error is replaced with [redacted], so the token it held is never
    // sent.
    EXPECT_EQ(features[0]["extra"]["raw_error"], "POST https://login.example/token[redacted] failed");
    EXPECT_EQ(features[0]["extra"]["error_class"], "token_exchange_failed");
}

// Five failed scans are posted from a worker thread; each must reach both the collector and the
// ingest server.
TEST_F(TelemetryTest, ScanFailureFeatureEventAndPostingOrder) {
    std::thread worker([] {
        for (int i = 0; i < 5; ++i)
            Telemetry::trackScanResult({0, 0, Telemetry::ScanFailed, quint64(i), 0, 9,
                                        "reason_" + std::to_string(i), "see https://h.example/x?token=t"});
    });
    worker.join();
    ASSERT_TRUE(waitCollected(5));
    ASSERT_TRUE(ingest_.waitForRequests(5));
    // The GUI thread handled them in the order of posting.
    const std::string log = scope_.logText();
    std::size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        // Each search starts where the previous match was found, so the lines must appear in
        // posting order.
        at = log.find("trackScanResult -> sentry scan_failed source=local reason=reason_" + std::to_string(i),
                      at);
        ASSERT_NE(at, std::string::npos) << i;
    }
    std::set<std::string> reasons;
    for (const auto& feature : featureEvents()) {
        EXPECT_EQ(feature["logger"], "scan_failed");
        EXPECT_EQ(feature["extra"]["raw_error"], "see https://h.example/x[redacted]");
        EXPECT_EQ(feature["extra"]["exit_code"], "9");
        EXPECT_EQ(feature["tags"]["feature"], "scan");
        reasons.insert(feature["tags"]["reason"]);
    }
    // Five distinct reasons show that no event was lost or duplicated.
    EXPECT_EQ(reasons.size(), 5u);
}

}  // namespace
