/*
 * Turns app start, scan, delete and cloud sign-in results into analytics events and, on failure,
 * crash-reporter feature events. Each track function first reposts itself through PostToGuiThread
 * and returns when that succeeded, so its body runs on the GUI thread. The body logs a summary
 * line and sends the GA4 event with the common parameters. For scan, delete and sign-in results,
 * GA4 sending depends on ga4Enabled(), and a feature event is sent only for a failure and only
 * when featureEventsEnabled() allows it. Enum values go out as fixed text labels, and counts as
 * buckets rather than exact numbers.
 */
#include "telemetry_events.h"

#include <QDateTime>
#include <initializer_list>

#include "crash_reporter.h"
#include "ga4_client.h"
#include "gui_thread.h"
#include "telemetry_identity.h"
#include "ui_log.h"

namespace Telemetry {
namespace {

// Indexes the label list by value. Anything out of range becomes "unknown", such as 2 for a
// two-label list or any negative number; DeleteResultEvent's defaults rely on this.
std::string Label(int value, std::initializer_list<const char*> labels) {
    if (value < 0 || value >= int(labels.size()))
        return "unknown";
    return labels.begin()[value];
}

std::string SourceLabel(int v) {
    return Label(v, {"local", "cloud"});
}
std::string ScanModeLabel(int v) {
    return Label(v, {"duplicate", "similar"});
}
std::string ScanOutcomeLabel(int v) {
    return Label(v, {"success", "failed", "cancelled", "no_result"});
}
std::string PolicyLabel(int v) {
    return Label(v, {"trash", "permanent", "designated"});
}
std::string DeleteOutcomeLabel(int v) {
    return Label(v, {"success", "partial_failed", "failed"});
}
std::string FlowLabel(int v) {
    return Label(v, {"connect", "reauth"});
}
std::string AuthOutcomeLabel(int v) {
    return Label(v, {"success", "failed", "cancelled"});
}

// params is taken by value so the common parameters can be added. emplace never overwrites, so an
// event's own key wins over a common one with the same name.
void SendAnalytics(const char* name, std::map<std::string, std::string> params) {
    for (const auto& [key, value] : commonEventParams())
        params.emplace(key, value);
    Ga4Client::sendEvent(name, params);
}

}  // namespace

// With the database updated and 3 failures, 5 deleted gives partial and 0 deleted gives failed. A
// failed database update gives failed whatever the counts.
int deleteOutcome(const DeleteResultEvent& event) {
    if (!event.dbUpdateSucceeded)
        return DeleteFailed;
    if (event.failedCount == 0)
        return DeleteSuccess;
    return event.deletedCount > 0 ? DeletePartialFailed : DeleteFailed;
}

std::map<std::string, std::string> commonEventParams() {
    // Fixed at the first call to the current second and shared by every later event as the session
    // id.
    static const std::string sessionId = std::to_string(QDateTime::currentSecsSinceEpoch());
    const ProductInfo product = productInfo();
    return {{"product_id", product.productId},
            {"product_family", product.productFamily},
            {"product_version", product.version},
            {"build_channel", product.channel},
            {"session_id", sessionId},
            {"engagement_time_msec", "1"}};
}

void trackAppStart() {
    // The reposted lambda calls trackAppStart again; the early return means the body below runs
    // only on the call that does not post.
    if (PostToGuiThread([] { trackAppStart(); }))
        return;
    UiLog::info("[Telemetry] trackAppStart ga4_enabled={}", ga4Enabled());
    Ga4Client::sendEvent("app_start", commonEventParams());
}

void trackScanResult(const ScanResultEvent& event) {
    // event is captured by copy, so the reposted call keeps its own data after the caller's object
    // is gone.
    if (PostToGuiThread([event] { trackScanResult(event); }))
        return;
    const std::string source = SourceLabel(event.sourceType), mode = ScanModeLabel(event.scanMode);
    const bool ga4 = ga4Enabled();
    UiLog::info("[Telemetry] trackScanResult source={} mode={} result={} files={} groups={} ga4_enabled={}",
                source, mode, ScanOutcomeLabel(event.result), event.fileCount, event.groupCount, ga4);
    if (ga4) {
        SendAnalytics("scan_result", {{"source_type", source},
                                      {"scan_mode", mode},
                                      {"result", ScanOutcomeLabel(event.result)},
                                      {"failure_reason", event.failureReason},
                                      {"file_count_bucket", CountBucket(event.fileCount)},
                                      {"group_count_bucket", CountBucket(event.groupCount)}});
    }
    // Only failed scans reach the crash reporter; cancelled and empty scans are analytics only.
    if (event.result != ScanFailed || !featureEventsEnabled())
        return;
    UiLog::info("[Telemetry] trackScanResult -> sentry scan_failed source={} reason={}", source,
                event.failureReason);
    // Tags hold the searchable fields. Extras carry the redacted raw error, the count buckets and
    // the exit code.
    CrashReporter::trackEvent(
        {"scan_failed",
         "scan_failed source_type=" + source + " mode=" + mode + " reason=" + event.failureReason,
         {{"feature", "scan"},
          {"source_type", source},
          {"scan_mode", mode},
          {"reason", event.failureReason},
          {"build_channel", productInfo().channel}},
         {{"error_class", event.failureReason},
          {"raw_error", RedactRawError(event.rawError)},
          {"file_count_bucket", CountBucket(event.fileCount)},
          {"group_count_bucket", CountBucket(event.groupCount)},
          {"exit_code", std::to_string(event.exitCode)}}});
}

void trackDeleteResult(const DeleteResultEvent& event) {
    if (PostToGuiThread([event] { trackDeleteResult(event); }))
        return;
    const std::string source = SourceLabel(event.sourceType), policy = PolicyLabel(event.deletePolicy);
    const std::string result = DeleteOutcomeLabel(deleteOutcome(event));
    const bool ga4 = ga4Enabled();
    UiLog::info(
        "[Telemetry] trackDeleteResult source={} policy={} result={} deleted={} failed={} ga4_enabled={}",
        source, policy, result, event.deletedCount, event.failedCount, ga4);
    if (ga4) {
        SendAnalytics("delete_result", {{"source_type", source},
                                        {"delete_policy", policy},
                                        {"result", result},
                                        {"deleted_count_bucket", CountBucket(event.deletedCount)},
                                        {"failed_count_bucket", CountBucket(event.failedCount)}});
    }
    // Nothing goes to the crash reporter when nothing failed and the database was updated; partial
    // and total failures both go.
    if ((event.failedCount == 0 && event.dbUpdateSucceeded) || !featureEventsEnabled())
        return;
    // Labelled partial only when the database was updated and at least one file was deleted,
    // matching deleteOutcome's partial case.
    const std::string outcome = event.dbUpdateSucceeded && event.deletedCount > 0 ? "partial" : "failed";
    UiLog::info("[Telemetry] trackDeleteResult -> sentry delete_failed source={} outcome={}", source,
                outcome);
    // Extras carry the exact counts that analytics receives only as buckets.
    std::map<std::string, std::string> extra = {
        {"selected_count", std::to_string(event.selectedCount)},
        {"deleted_count", std::to_string(event.deletedCount)},
        {"failed_count", std::to_string(event.failedCount)},
        {"fail_reason_counts", JoinCounts(event.failReasonCounts)},
        {"db_update_succeeded", event.dbUpdateSucceeded ? "true" : "false"}};
    extra.merge(event.failures.toExtra());  // keys already present stay
    CrashReporter::trackEvent(
        {"delete_failed",
         "delete_failed source_type=" + source + " outcome=" + outcome + " policy=" + policy,
         {{"feature", "delete"},
          {"source_type", source},
          {"outcome", outcome},
          {"delete_policy", policy},
          {"build_channel", productInfo().channel}},
         extra});
}

void trackCloudAuthResult(const CloudAuthResultEvent& event) {
    if (PostToGuiThread([event] { trackCloudAuthResult(event); }))
        return;
    const std::string flow = FlowLabel(event.flow), result = AuthOutcomeLabel(event.result);
    const bool ga4 = ga4Enabled();
    UiLog::info("[Telemetry] trackCloudAuthResult provider={} flow={} result={} ga4_enabled={}",
                event.provider, flow, result, ga4);
    if (ga4) {
        SendAnalytics("cloud_auth_result", {{"provider", event.provider},
                                            {"flow", flow},
                                            {"result", result},
                                            {"failure_reason", event.failureReason}});
    }
    // Only failed sign-ins reach the crash reporter; cancelled ones are analytics only.
    if (event.result != AuthFailed || !featureEventsEnabled())
        return;
    UiLog::info("[Telemetry] trackCloudAuthResult -> sentry cloud_auth_failed provider={} reason={}",
                event.provider, event.failureReason);
    CrashReporter::trackEvent(
        {"cloud_auth_failed",
         "cloud_auth_failed provider=" + event.provider + " flow=" + flow + " reason=" + event.failureReason,
         {{"feature", "cloud_auth"},
          {"provider", event.provider},
          {"flow", flow},
          {"reason", event.failureReason},
          {"build_channel", productInfo().channel}},
         {{"error_class", event.failureReason}, {"raw_error", RedactRawError(event.rawError)}}});
}

}  // namespace Telemetry
