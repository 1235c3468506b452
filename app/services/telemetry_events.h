#pragma once

// What the program reports about itself: an analytics event at start-up and after every scan, delete
// run and cloud sign-in, and a crash-reporter feature event when one of them fails. Every function may
// be called on any thread; the work happens on the GUI thread.
#include <QtGlobal>
#include <map>
#include <string>

#include "telemetry_text.h"

namespace Telemetry {

enum SourceType { SourceLocal = 0, SourceCloud = 1 };
enum ScanMode { ScanDuplicate = 0, ScanSimilar = 1 };
enum ScanOutcome { ScanSuccess = 0, ScanFailed = 1, ScanCancelled = 2, ScanNoResult = 3 };
enum DeletePolicy { DeleteTrash = 0, DeletePermanent = 1, DeleteDesignated = 2 };
enum DeleteOutcome { DeleteSuccess = 0, DeletePartialFailed = 1, DeleteFailed = 2 };
enum AuthFlow { AuthConnect = 0, AuthReauth = 1 };
enum AuthOutcome { AuthSuccess = 0, AuthFailed = 1, AuthCancelled = 2 };

struct ScanResultEvent {
    int sourceType = SourceLocal;
    int scanMode = ScanDuplicate;
    int result = ScanSuccess;
    quint64 fileCount = 0;
    quint64 groupCount = 0;
    int exitCode = 0;
    std::string failureReason;
    std::string rawError;  // redacted before it leaves the program
};

struct DeleteResultEvent {
    int sourceType = 2;    // none chosen: reports "unknown"
    int deletePolicy = 3;  // none chosen: reports "unknown"
    std::string groupType = "unknown";
    quint64 selectedCount = 0;
    quint64 deletedCount = 0;
    quint64 failedCount = 0;
    bool dbUpdateSucceeded = true;
    std::map<std::string, quint64> failReasonCounts;
    DeleteFailureSummary failures;
};

struct CloudAuthResultEvent {
    std::string provider;
    int flow = AuthConnect;
    int result = AuthSuccess;
    std::string failureReason;
    std::string rawError;  // redacted before it leaves the program
};

// 2 when the database update failed; else 0 without failures; else 1 when something was deleted; else 2.
int deleteOutcome(const DeleteResultEvent& event);
// product_id, product_family, product_version, build_channel, session_id, engagement_time_msec.
std::map<std::string, std::string> commonEventParams();

void trackAppStart();
void trackScanResult(const ScanResultEvent& event);
void trackDeleteResult(const DeleteResultEvent& event);
void trackCloudAuthResult(const CloudAuthResultEvent& event);

}  // namespace Telemetry
