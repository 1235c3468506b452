/*
 * Tests crash reporting end to end against a local fake ingest server: loading the configuration
 * and its fallbacks, events and user feedback arriving as envelopes, consent, the outbox under
 * sentry-db that keeps unsent envelopes across starts, rate limiting, a bounded close, crash
 * markers left by a killed child process, and the log callback. Each test gets its own application
 * data folder and UI log from AppDataScope. TearDown closes the reporter, so the next test's init
 * starts from nothing. Log checks go through logText, which flushes and drains the asynchronous
 * log thread before reading.
 */
#include <gtest/gtest.h>
#include <QDate>
#include <csignal>

#include "app_test_support.h"
#include "app_version.h"
#include "crash_reporter.h"
#include "fake_ingest_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dptest::FakeAnswer;
using dptest::FakeIngestServer;

// Counts the envelope files still waiting in the outbox. A missing outbox folder only sets ec, so
// the loop runs zero times and the count is 0.
std::size_t OutboxCount(const fs::path& appData) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(appData / "sentry-db" / "outbox", ec))
        n += entry.path().extension() == ".envelope";
    return n;
}

// Packs the variadic arguments into a va_list, so the test can call SentryLogCallback the way the
// library does, with a printf-style format. The last argument, user data, is null.
void CallLogCallback(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SentryLogCallback(level, format, args, nullptr);
    va_end(args);
}

class CrashReporterTest : public ::testing::Test {
protected:
    // Also runs after tests that already closed the reporter, so a second close is expected to do
    // nothing.
    void TearDown() override { CrashReporter::close(); }
    // The environment "test" is what FeatureEventArrivesAsAnEnvelope reads back from the event.
    // Consent is not required unless asked for.
    void init(const std::string& dsn, bool consent = false) {
        CrashReporterConfig config;
        config.dsn = dsn;
        config.requireUserConsent = consent;
        config.environment = "test";
        InitCrashReporter(config);
    }
    // A feature event with only its message set; the other three fields are empty.
    CrashReporter::FeatureEvent event(const std::string& message) { return {"", message, {}, {}}; }

    // Built before each test body, so every test has its own settings, logs and sentry-db outbox.
    apptest::AppDataScope scope_;
};

// A config missing release keeps kAppVersion but reads the other keys. A non-object or missing
// file gives every default. An empty DSN leaves reporting off.
TEST_F(CrashReporterTest, ConfigurationFallsBackToItsDefaults) {
    dptest::TempDir dir;
    dptest::WriteFile(dir / "no_release.json", R"({"sentry": {"dsn": "http://k@h/1", "environment": "prod"},
                                                  "logging": {"level": "warn"}})");
    // Valid JSON whose top level is an array, not an object; it must behave like a missing file.
    dptest::WriteFile(dir / "array.json", "[1]");
    const auto partial = LoadCrashReporterConfig(QString::fromStdString((dir / "no_release.json").string()));
    EXPECT_EQ(partial.release, kAppVersion);
    EXPECT_EQ(partial.environment, "prod");
    EXPECT_EQ(partial.logLevel, "warn");
    EXPECT_EQ(partial.dsn, "http://k@h/1");
    for (const char* name : {"array.json", "missing.json"}) {
        const auto config = LoadCrashReporterConfig(QString::fromStdString((dir / name).string()));
        EXPECT_EQ(config.dsn, "");
        EXPECT_EQ(config.environment, "development");
        EXPECT_EQ(config.release, kAppVersion);
        EXPECT_EQ(config.logLevel, "debug");
        EXPECT_FALSE(config.requireUserConsent);
    }
    // The configuration compiled into the Qt resources.
    const auto shipped = LoadCrashReporterConfig(":/appsettings.json");
    EXPECT_EQ(shipped.release, "5.0.2") << "the shipped resource names the program's version";
    EXPECT_EQ(shipped.environment, "development");

    // An array config gives an empty DSN: init only logs, and the capture calls below must do
    // nothing.
    InitCrashReporter(LoadCrashReporterConfig(QString::fromStdString((dir / "array.json").string())));
    EXPECT_FALSE(CrashReporter::isInitialized());
    // Refused even though the message is not empty, because the reporter is not initialized.
    EXPECT_FALSE(CrashReporter::captureFeedback({"", "", "hello", {}, {}, {}, {}}));
    CrashReporter::trackEvent(event("ignored"));
    // Nothing was written to disk either.
    EXPECT_EQ(OutboxCount(scope_.path()), 0u);
    const std::string log = scope_.logText();
    EXPECT_NE(log.find("[CrashReporter] DSN is empty, skipping Sentry init"), std::string::npos);
    EXPECT_NE(log.find("[CrashReporter] captureFeedback skipped, Sentry is not initialized"),
              std::string::npos);
}

TEST_F(CrashReporterTest, FeatureEventArrivesAsAnEnvelope) {
    FakeIngestServer server;
    init(server.dsn());
    ASSERT_TRUE(CrashReporter::isInitialized());
    CrashReporter::setUser("device-9");
    // The empty third field arrives as an empty tags object and the fourth as extra, as checked
    // below.
    CrashReporter::trackEvent({"", "scan_failed", {}, {{"reason", "disk_full"}}});
    ASSERT_TRUE(server.waitForRequests(1));
    const auto request = server.requests()[0];
    EXPECT_EQ(request.path, "/api/42/envelope/");
    EXPECT_NE(
        request.headers.at("x-sentry-auth").find(std::string("sentry_key=") + FakeIngestServer::kPublicKey),
        std::string::npos);
    EXPECT_EQ(request.headers.at("content-type"), "application/x-sentry-envelope");
    const auto envelopes = server.envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    const auto* item = envelopes[0].first("event");
    ASSERT_NE(item, nullptr);
    const auto json = item->json();
    EXPECT_EQ(json["level"], "info");
    EXPECT_EQ(json["logger"], "feature");
    EXPECT_EQ(json["message"]["formatted"], "scan_failed");
    EXPECT_TRUE(json["tags"].is_object() && json["tags"].empty());
    EXPECT_EQ(json["extra"]["reason"], "disk_full");
    EXPECT_EQ(json["release"], kAppVersion);
    EXPECT_EQ(json["environment"], "test");
    EXPECT_EQ(json["user"]["id"], "device-9");
    // The envelope header and the event inside it must carry the same event_id.
    EXPECT_EQ(envelopes[0].header["event_id"], json["event_id"]);
    // Removing the sent file happens on the sender after the server answers, so this waits up to
    // 10 s for the outbox to empty.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (OutboxCount(scope_.path()) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(OutboxCount(scope_.path()), 0u) << "sent envelopes leave the outbox";
}

TEST_F(CrashReporterTest, FeedbackCarriesOnlyWhatWasGivenAndItsAttachments) {
    FakeIngestServer server;
    init(server.dsn());
    dptest::WriteFile(scope_.path() / "shot.png", "PNGDATA");
    CrashReporter::UserFeedback bare{"", "", "it works", {}, {}, {}, {}};
    CrashReporter::UserFeedback full{
        "Ann", "ann@example.com", "see files", {{"category", "bug"}}, {{"os", "linux"}}, {}, {}};
    // Given no filename or type, the attachment takes the file's own name and
    // application/octet-stream, as the expected list shows.
    full.files.push_back({(scope_.path() / "shot.png").wstring(), "", ""});
    full.files.push_back({(scope_.path() / "shot.png").wstring(), "renamed.png", "image/png"});
    // A file that does not exist is left out and does not fail the feedback: only three
    // attachments are expected.
    full.files.push_back({(scope_.path() / "missing.png").wstring(), "", ""});
    // An in-memory attachment; its bytes go out unchanged as the payload.
    full.bytes.push_back({{'l', 'o', 'g'}, "mainui_tail.log", "text/plain"});
    ASSERT_TRUE(CrashReporter::captureFeedback(bare));
    ASSERT_TRUE(CrashReporter::captureFeedback(full));
    // An empty message is refused before anything is queued, so exactly two requests are awaited.
    EXPECT_FALSE(CrashReporter::captureFeedback({"", "", "", {}, {}, {}, {}})) << "empty message";
    ASSERT_TRUE(server.waitForRequests(2));

    const auto envelopes = server.envelopes();
    ASSERT_EQ(envelopes.size(), 2u);
    // Envelopes arrive in capture order, so the first one is the bare feedback.
    const auto bareJson = envelopes[0].first("feedback")->json();
    // The feedback context holds only the message: empty name and email add no keys.
    EXPECT_EQ(bareJson["contexts"]["feedback"], nlohmann::json({{"message", "it works"}}));
    EXPECT_FALSE(bareJson.contains("tags"));
    EXPECT_FALSE(bareJson.contains("extra"));

    const auto& env = envelopes[1];
    const auto fullJson = env.first("feedback")->json();
    EXPECT_EQ(fullJson["contexts"]["feedback"]["name"], "Ann");
    EXPECT_EQ(fullJson["contexts"]["feedback"]["contact_email"], "ann@example.com");
    EXPECT_EQ(fullJson["tags"]["category"], "bug");
    EXPECT_EQ(fullJson["extra"]["os"], "linux");
    std::vector<std::tuple<std::string, std::string, std::string>> attachments;
    for (const auto& item : env.items)
        if (item.header["type"] == "attachment")
            attachments.emplace_back(item.header["filename"], item.header["content_type"], item.payload);
    EXPECT_EQ(attachments, (std::vector<std::tuple<std::string, std::string, std::string>>{
                               {"shot.png", "application/octet-stream", "PNGDATA"},
                               {"renamed.png", "image/png", "PNGDATA"},
                               {"mainui_tail.log", "text/plain", "log"}}));
}

// With consent required and not given, no capture reaches the network or the outbox.
TEST_F(CrashReporterTest, RequiredConsentSendsAndWritesNothing) {
    FakeIngestServer server;
    init(server.dsn(), /*consent=*/true);
    EXPECT_FALSE(CrashReporter::captureFeedback({"", "", "hello", {}, {}, {}, {}}));
    CrashReporter::trackEvent(event("scan_failed"));
    // Even the fatal path is suppressed, though it normally writes to disk before returning.
    CrashReporter::captureFatalMessage("Qt", "fatal");
    CrashReporter::close();  // joins the sender: nothing is left in flight
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(OutboxCount(scope_.path()), 0u);
}

// An envelope answered with 503 and one that could not connect both stay in the outbox. The next
// init sends them in their original order.
TEST_F(CrashReporterTest, UnsentEnvelopesGoOutAtTheNextStart) {
    {
        FakeIngestServer failing;
        // Every answer is 503, so the first envelope is still in the outbox after its one attempt.
        failing.setDefaultAnswer({503, {}, "", 0ms});
        init(failing.dsn());
        CrashReporter::trackEvent(event("first"));
        ASSERT_TRUE(failing.waitForRequests(1));
        CrashReporter::close();
    }
    {
        // The stopped server's DSN still names its port, so sending the second event fails to
        // connect.
        FakeIngestServer down;  // a port with nobody listening
        const std::string dsn = down.dsn();
        down.stop();
        init(dsn);
        CrashReporter::trackEvent(event("second"));
        CrashReporter::close();
    }
    // Both envelopes survived close.
    EXPECT_EQ(OutboxCount(scope_.path()), 2u);
    FakeIngestServer working;
    // init alone sends the outbox; no new event is tracked.
    init(working.dsn());
    ASSERT_TRUE(working.waitForRequests(2));
    std::vector<std::string> messages;
    for (const auto& envelope : working.envelopes())
        messages.push_back(envelope.first("event")->json()["message"]["formatted"]);
    EXPECT_EQ(messages, (std::vector<std::string>{"first", "second"}));
}

// A 429 answer with Retry-After 1 holds the next post of the same envelope for about a second. The
// 950 ms bound allows some timer slack.
TEST_F(CrashReporterTest, RateLimitHoldsTheNextPostForRetryAfter) {
    FakeIngestServer server;
    // Only the first answer is 429; later requests get the default answer.
    server.queueAnswer({429, {{"Retry-After", "1"}}, "", 0ms});
    init(server.dsn());
    CrashReporter::trackEvent(event("limited"));
    ASSERT_TRUE(server.waitForRequests(2, 5s));
    const auto requests = server.requests();
    EXPECT_GE(requests[1].at - requests[0].at, 950ms);
    EXPECT_EQ(requests[0].body, requests[1].body) << "the same envelope again";
}

TEST_F(CrashReporterTest, CloseDoesNotWaitForAStalledServer) {
    FakeIngestServer server;
    // The server holds every answer for 20 s, so the first send is still in flight at close.
    server.setDefaultAnswer({200, {}, "", 20s});
    init(server.dsn());
    CrashReporter::trackEvent(event("stalled"));
    ASSERT_TRUE(server.waitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    CrashReporter::close();
    // close() gives up after its two-second budget; the server would answer after 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The unfinished envelope stays on disk.
    EXPECT_EQ(OutboxCount(scope_.path()), 1u) << "kept for the next start";
    server.stop();
}

// A fatal message is already in the outbox when the call returns, so it survives if the process
// dies right after. The 503 answers keep it there, so the count can be checked.
TEST_F(CrashReporterTest, FatalMessageIsInTheOutboxBeforeTheCallReturns) {
    FakeIngestServer server;
    server.setDefaultAnswer({503, {}, "", 0ms});
    init(server.dsn());
    CrashReporter::captureFatalMessage("Qt", "QWidget: Must construct a QApplication");
    ASSERT_EQ(OutboxCount(scope_.path()), 1u);
    ASSERT_TRUE(server.waitForRequests(1));
    const auto json = server.envelopes()[0].first("event")->json();
    EXPECT_EQ(json["level"], "fatal");
    EXPECT_EQ(json["logger"], "Qt");
}

TEST_F(CrashReporterTest, CrashedProcessIsReportedAtTheNextStart) {
    // The fast death-test style forks without re-running the test binary, so the child inherits
    // this fixture's app data folder and the DSN.
    GTEST_FLAG_SET(death_test_style, "fast");
    FakeIngestServer server;
    server.setDefaultAnswer({503, {}, "", 0ms});  // the crashing child must not send anything itself
    const std::string dsn = server.dsn();
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    // Today's logs of three kinds, named prefix_yyyyMMdd.log, are expected as attachments of the
    // crash event in this order.
    for (const char* prefix : {"mainui", "engine_run", "engine_error"})
        dptest::WriteFile(scope_.path() / "logs" / (std::string(prefix) + "_" + day.toStdString() + ".log"),
                          std::string(prefix) + " lines\n");
    // The marker that a process which did not close cleanly leaves in sentry-db.
    const fs::path marker = scope_.path() / "sentry-db" / "crash.marker";

    struct Case {
        int signal;
        const char* name;
    };
    for (const Case& c : {Case{SIGSEGV, "SIGSEGV"}, Case{SIGABRT, "SIGABRT"}}) {
        SCOPED_TRACE(c.name);
        // The child initializes and dies by the signal. Only the signal is checked; the expected
        // output pattern is empty.
        EXPECT_EXIT(
            {
                init(dsn);
                if (c.signal == SIGABRT)
                    std::abort();
                std::raise(SIGSEGV);
            },
            ::testing::KilledBySignal(c.signal), "");
        // The child never closed, so its marker remains for the parent to find.
        ASSERT_TRUE(fs::exists(marker));

        FakeIngestServer next;
        // This init finds the marker, turns it into a fatal event with a signal tag and a
        // backtrace, and attaches the day's logs.
        init(next.dsn());
        // The marker may remain as an empty file, but its content must be gone.
        EXPECT_FALSE(fs::exists(marker) && fs::file_size(marker) > 0) << "the marker is consumed";
        ASSERT_TRUE(next.waitForRequests(1));
        const auto envelope = next.envelopes()[0];
        const auto json = envelope.first("event")->json();
        EXPECT_EQ(json["level"], "fatal");
        EXPECT_EQ(json["tags"]["signal"], c.name);
        EXPECT_NE(json["extra"]["backtrace"].get<std::string>(), "");
        std::vector<std::string> names;
        for (const auto& item : envelope.items)
            if (item.header["type"] == "attachment")
                names.push_back(item.header["filename"]);
        EXPECT_EQ(names, (std::vector<std::string>{"mainui_" + day.toStdString() + ".log",
                                                   "engine_run_" + day.toStdString() + ".log",
                                                   "engine_error_" + day.toStdString() + ".log"}));
        CrashReporter::close();
        // A marker existing while the reporter is open is what tells the next start about a crash.
        EXPECT_FALSE(fs::exists(marker)) << "a clean close leaves no marker";
    }
}

// Long messages are cut to 1023 characters. Level 0 appears as info, 2 as error and -1 as debug.
// Level 4 is not written.
TEST_F(CrashReporterTest, LogCallbackCutsAndMapsLevels) {
    const std::string longText(2000, 'x');
    // A 2000-character message: only its first 1023 characters reach the log, followed directly by
    // the newline.
    CallLogCallback(0, "%s", longText.c_str());
    CallLogCallback(2, "code %d", 7);
    // Shows up only because the scope's log level is debug.
    CallLogCallback(-1, "debug %s", "line");
    CallLogCallback(4, "dropped %s", "line");
    const std::string log = scope_.logText();
    EXPECT_NE(log.find("[info] [T:"), std::string::npos);
    EXPECT_NE(log.find("[sentry] " + std::string(1023, 'x') + "\n"), std::string::npos);
    EXPECT_NE(log.find("] [error] [T:"), std::string::npos);
    EXPECT_NE(log.find("[sentry] code 7"), std::string::npos);
    EXPECT_NE(log.find("[sentry] debug line"), std::string::npos);
    EXPECT_EQ(log.find("dropped"), std::string::npos);
}

}  // namespace
