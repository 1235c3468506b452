// The progress tracker fed with synthetic engine reports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "home/scan_progress_tracker.h"
#include "qt_app_environment.h"

namespace {

// Builds one engine report; exact -1 and percent -1 mean no percent was given, and done and total
// 0 mean no counts.
ScanProgressUpdate U(const char* phase, quint64 done = 0, quint64 total = 0, double exact = -1.0,
                     int percent = -1, const char* message = "") {
    ScanProgressUpdate u;
    u.phase = QString::fromLatin1(phase);
    u.done = done;
    u.total = total;
    u.percentExact = exact;
    u.percent = percent;
    u.message = QString::fromUtf8(message);
    return u;
}

// A summary report carries only its five counters, with no done, total or percent.
ScanProgressUpdate Summary(const char* phase, quint64 c3, quint64 c4, quint64 c5, quint64 c6, quint64 c7) {
    ScanProgressUpdate u = U(phase);
    u.counters = {c3, c4, c5, c6, c7};
    return u;
}

// Every emission as one line: "P <percent> <done> <total> <dups> <bytes>", "F <files>", "C <phase>",
// "S <phase> <done> <total>".
struct Recorder {
    // One text line per emission, in emission order, so whole sequences can be compared.
    std::vector<std::string> lines;
    explicit Recorder(ScanProgressTracker& t) {
        QObject::connect(&t, &ScanProgressTracker::progressUpdated,
                         [this](double p, uint64_t c, uint64_t n, uint64_t d, uint64_t b) {
                             // QString::number prints 12.0 as "12" and 37.6 as "37.6", which is
                             // the form the expected lines use.
                             lines.push_back("P " + QString::number(p).toStdString() + " " + std::to_string(c) +
                                             " " + std::to_string(n) + " " + std::to_string(d) + " " +
                                             std::to_string(b));
                         });
        QObject::connect(&t, &ScanProgressTracker::scanFileCountUpdated,
                         [this](uint64_t f) { lines.push_back("F " + std::to_string(f)); });
        QObject::connect(&t, &ScanProgressTracker::phaseChanged,
                         [this](const QString& p) { lines.push_back("C " + p.toStdString()); });
        QObject::connect(&t, &ScanProgressTracker::phaseProgressChanged,
                         [this](const QString& p, uint64_t c, uint64_t n) {
                             lines.push_back("S " + p.toStdString() + " " + std::to_string(c) + " " +
                                             std::to_string(n));
                         });
    }
    // Filters by the first character; lines are never empty because each starts with its kind
    // letter.
    std::vector<std::string> only(char kind) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l[0] == kind)
                out.push_back(l);
        return out;
    }
};

struct Case {
    const char* name;
    const char* mode;
    const char* source;
    std::vector<ScanProgressUpdate> reports;
    char kind;  // which emissions are compared; 0 compares all
    std::vector<std::string> expected;
};

}  // namespace

// Traced examples: exact 8 after 10 emits no P line at all; 250 is clamped to 100; a local
// duplicate scan of 120000 files is expected to show 2 and is capped at 15; a result_summary of
// (0,0,0,10,42) shows 42 duplicates and 10 bytes because its third counter is 0.
TEST(ScanProgressTracker, ReportTable) {
    const std::vector<Case> cases = {
        {"percent never goes back", "duplicate", "local",
         {U("hash", 1, 10, 10), U("hash", 2, 10, 8), U("hash", 3, 10, 12)}, 'P',
         {"P 10 1 10 0 0", "P 12 3 10 0 0"}},
        {"integer percent when no exact one; over 100 is 100", "duplicate", "local",
         {U("hash", 1, 10, -1, 30), U("save_items", 1, 1, 250)}, 'P', {"P 30 1 10 0 0", "P 100 1 1 0 0"}},
        {"local duplicate scan estimate", "duplicate", "local", {U("scan", 120000)}, 'P', {"P 2 120000 0 0 0"}},
        {"local duplicate scan cap", "duplicate", "local", {U("scan", 1000000)}, 'P', {"P 15 1000000 0 0 0"}},
        {"local similar scan cap", "similar", "local", {U("scan", 1000000)}, 'P', {"P 5 1000000 0 0 0"}},
        {"cloud similar scan estimate", "similar", "cloud", {U("scan", 30)}, 'P', {"P 15 30 0 0 0"}},
        {"cloud duplicate scan cap", "duplicate", "cloud", {U("scan", 100)}, 'P', {"P 40 100 0 0 0"}},
        {"a scan report opening its phase announces its counts twice", "duplicate", "local", {U("scan", 10)}, 0,
         {"C scan", "S scan 10 0", "F 10", "S scan 10 0"}},
        {"thumbnail pipeline keys are never displayed", "duplicate", "local",
         {U("hash", 1, 2), U("thumbnail_phase5", 1, 2), U("thumbnail_pipeline"), U("thumbnail_phase7", 3, 4)}, 'C',
         {"C hash"}},
        {"cloud similar: thumbnails after infer stay under infer until group", "similar", "cloud",
         {U("infer", 1, 10), U("thumbnail", 1, 5), U("fetch_thumbnail_url", 1, 5), U("group", 1, 1),
          U("thumbnail", 2, 5)},
         'C', {"C infer", "C group", "C thumbnail"}},
        {"infer without a total does not latch", "similar", "cloud", {U("infer"), U("thumbnail", 1, 5)}, 'C',
         {"C infer", "C thumbnail"}},
        {"local similar runs never latch", "similar", "local", {U("infer", 1, 10), U("thumbnail", 1, 5)}, 'C',
         {"C infer", "C thumbnail"}},
        {"hash summary keeps the larger counts", "duplicate", "local",
         {Summary("hash_summary", 5, 500, 0, 0, 0), Summary("hash_summary", 3, 900, 0, 0, 0)}, 'P',
         {"P 0 0 0 5 500", "P 0 0 0 5 900"}},
        {"folder summary only while no file count", "duplicate", "local",
         {Summary("folder_summary", 0, 0, 0, 0, 7), Summary("folder_summary", 0, 0, 0, 0, 9)}, 'P',
         {"P 0 0 0 7 0", "P 0 0 0 7 0"}},
        {"result summary replaces, counter 7 when 5 is 0", "duplicate", "local",
         {Summary("hash_summary", 50, 5000, 0, 0, 0), Summary("result_summary", 0, 0, 0, 10, 42),
          Summary("result_summary", 0, 0, 0, 0, 0)},
         'P', {"P 0 0 0 50 5000", "P 0 0 0 42 10", "P 0 0 0 0 0"}},
        {"a summary key is announced as a phase", "duplicate", "local", {Summary("hash_summary", 1, 1, 0, 0, 0)},
         'C', {"C hash_summary"}},
        {"completed 5 of 5 gives 100", "duplicate", "local", {U("hash", 1, 2, 40), U("completed", 5, 5)}, 'P',
         {"P 40 1 2 0 0", "P 100 5 5 0 0"}},
        {"completed short of its total does not", "duplicate", "local", {U("completed", 4, 5)}, 'P', {}},
        {"a message without counts re-sends the counters", "duplicate", "local",
         {U("hash", 1, 4, 20), U("group", 0, 0, -1, -1, "grouping")}, 'P', {"P 20 1 4 0 0", "P 20 0 0 0 0"}},
        {"empty phase is never announced", "duplicate", "local", {U(""), U("", 1, 2, 5)}, 'C', {}},
    };
    // Each case gets a fresh tracker, reset before the recorder is connected so anything reset
    // emits is not recorded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanProgressTracker tracker;
        tracker.reset(c.mode, c.source);
        Recorder rec(tracker);
        for (const auto& u : c.reports)
            tracker.onProgress(u);
        // A kind of 0 compares the whole emission sequence, including phase and file-count lines.
        EXPECT_EQ(c.kind ? rec.only(c.kind) : rec.lines, c.expected);
    }
}

TEST(ScanProgressTracker, RampRaisesOnePointOverFiveSecondsAndStops) {
    ScanProgressTracker tracker;
    tracker.reset("duplicate", "local");
    Recorder rec(tracker);
    // Starts at 37.6, so the ramp's target is the next whole number, 38.
    tracker.onProgress(U("hash", 376, 1000, 37.6));
    tracker.onProgress(U("folder_hash"));  // a new phase without counts
    QCoreApplication::processEvents();     // the queued timer start
    ASSERT_TRUE(tracker.isRampRunning());
    // One tick short of the full duration must leave the percent under 38 with the ramp still
    // running; the last tick reaches exactly 38 and stops it.
    for (int i = 0; i < ScanProgressTracker::kRampDurationMs / ScanProgressTracker::kRampIntervalMs - 1; ++i)
        tracker.rampTick();
    EXPECT_LT(tracker.lastPercent(), 38.0);
    EXPECT_TRUE(tracker.isRampRunning());
    tracker.rampTick();
    EXPECT_DOUBLE_EQ(tracker.lastPercent(), 38.0);
    EXPECT_FALSE(tracker.isRampRunning());
    // Ramp values only grow and stay between the two whole numbers.
    double last = 0;
    for (const auto& line : rec.only('P')) {
        const double p = std::stod(line.substr(2));
        EXPECT_GE(p, last);
        EXPECT_LE(p, 38.0);
        last = p;
    }

    // The next report with counts stops a running ramp.
    tracker.onProgress(U("group"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(tracker.isRampRunning());
    tracker.onProgress(U("group", 1, 3));
    QCoreApplication::processEvents();
    EXPECT_FALSE(tracker.isRampRunning());
}

TEST(ScanProgressTracker, NoRampNearTheEndOrForExcludedPhases) {
    for (const char* phase : {"infer", "report", "thumbnail_phase5", "completed"}) {
        SCOPED_TRACE(phase);
        ScanProgressTracker tracker;
        tracker.reset("similar", "local");
        // Only infer starts from 99.2, which tests the near-the-end case; the other three phases
        // start from 10 and test the excluded phases.
        tracker.onProgress(U("hash", 1, 2, std::string(phase) == "infer" ? 99.2 : 10.0));
        tracker.onProgress(U(phase));
        QCoreApplication::processEvents();
        EXPECT_FALSE(tracker.isRampRunning());
    }
}
