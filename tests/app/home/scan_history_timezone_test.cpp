// Database times are UTC whatever the local time zone: read far from UTC, a session finished 90 minutes
// ago is "1 hr ago".
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "history_test_support.h"
#include "home/home_history_rows.h"
#include "home/scan_session_store.h"
#include "qt_app_environment.h"

namespace fs = std::filesystem;

namespace {
// Before Qt reads the zone for the first time.
const bool kZoneSet = [] {
    ::setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    ::tzset();
    return true;
}();
}  // namespace

TEST(ScanHistoryTimeZone, NinetyMinutesAgoIsOneHourAgo) {
    ASSERT_TRUE(kZoneSet);
    ASSERT_EQ(QDateTime::currentDateTime().offsetFromUtc(), 14 * 3600);
    hometest::DataFolder data;
    const fs::path db = data.path() / "local.db";
    hometest::MakeResultDb(db);
    hometest::AddSession(db, {"completed", 4, 2, "/data/tz",
                              hometest::UtcText(QDateTime::currentDateTimeUtc().addSecs(-90 * 60))});
    ScanSessionStore::reloadFromDb();
    const auto& list = ScanSessionStore::instance();
    const auto it = std::find_if(list.begin(), list.end(), [](const auto& e) { return e.rootPath == "/data/tz"; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(HomeHistory::timeText(it->finishedAt, QDateTime::currentDateTime()), "1 hr ago");
    EXPECT_EQ(HomeHistory::buildRow(*it, QDateTime::currentDateTime()).timeText, "1 hr ago");
}
