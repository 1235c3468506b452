#pragma once

// Crash reports, user feedback and feature events for a Sentry-protocol service. Envelopes go to an
// outbox in "<app data>/sentry-db" and are posted by one sender thread; what was not sent goes out at
// the next start. Fatal signals leave a crash marker that the next initialisation sends as a fatal event.
#include <QString>
#include <cstdarg>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app_version.h"

struct CrashReporterConfig {
    std::string dsn;
    std::string environment = "development";
    std::string release = kAppVersion;
    std::string logLevel = "debug";  // the UI log's level
    bool requireUserConsent = false;
};

// Reads the "sentry" and "logging" sections; whatever cannot be read keeps its default.
CrashReporterConfig LoadCrashReporterConfig(const QString& path);
// Starts crash reporting: sends a crash marker or envelopes left from an earlier run, installs the fatal
// signal handlers and starts the sender. The outcome is in the UI log and in CrashReporter::isInitialized.
void InitCrashReporter(const CrashReporterConfig& config);
// "<folder>/logs/{mainui,engine_run,engine_error}_YYYYMMDD.log" for today's local date.
std::vector<std::filesystem::path> CrashAttachmentLogFiles(const std::filesystem::path& appDataDir);
// Writes a reporter diagnostic to the UI log as "[sentry] {}" (cut to 1023 bytes): level -1 debug,
// 0 info, 1 warning, 2 and 3 error; other levels are dropped.
void SentryLogCallback(int level, const char* format, va_list args, void* userData);

namespace CrashReporter {

struct FileAttachment {
    std::wstring path;
    std::string filename;     // empty keeps the file's own name
    std::string contentType;  // empty: "application/octet-stream"
};

struct ByteAttachment {
    std::vector<char> data;
    std::string filename;
    std::string contentType;
};

struct UserFeedback {
    std::string name;
    std::string email;
    std::string message;
    std::map<std::string, std::string> tags;
    std::map<std::string, std::string> extra;
    std::vector<FileAttachment> files;
    std::vector<ByteAttachment> bytes;
};

struct FeatureEvent {
    std::string logger;  // empty means "feature"
    std::string message;
    std::map<std::string, std::string> tags;
    std::map<std::string, std::string> extra;
};

// True once InitCrashReporter found a usable address; with none (an empty or invalid one) nothing is
// reported and no feedback can be sent.
bool isInitialized();
// True when the feedback was queued for sending; false before initialisation, without consent or with
// an empty message.
bool captureFeedback(const UserFeedback& feedback);
// Queues one informational message event.
void trackEvent(const FeatureEvent& event);
// Writes a fatal message event into the outbox before returning (the caller aborts next).
void captureFatalMessage(const std::string& logger, const std::string& message);
// The user id carried by later events; empty clears it. Safe from any thread.
void setUser(const std::string& id);
// Sends what it can for at most 2 s, stops the sender and removes the signal handlers.
void close();

}  // namespace CrashReporter
