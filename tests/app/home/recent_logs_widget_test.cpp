// History rows as the home page builds them, and the recent activity list with its pager.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include "home/home_history_rows.h"
#include "home/recent_logs_widget.h"
#include "qt_app_environment.h"

using namespace HomeHistory;

TEST(HistoryRows, TimeAndDurationBorders) {
    // Each pair sits just either side of a border. 59 s still reads "Just now", and so does a time
    // 30 s in the future. 604800 s is seven days, which shows the plain date instead of a count.
    const QDateTime now = QDateTime::fromString("2026-06-10T12:00:00", Qt::ISODate);
    const std::pair<qint64, const char*> times[] = {
        {-30, "Just now"},     {59, "Just now"},         {60, "1 min ago"},   {3599, "59 min ago"},
        {3600, "1 hr ago"},    {86399, "23 hr ago"},     {86400, "1 day ago"}, {172799, "1 day ago"},
        {172800, "2 days ago"}, {604799, "6 days ago"}, {604800, "2026-06-03"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(timeText(now.addSecs(-seconds), now), text) << seconds;

    // Zero and negative durations give an empty text, and anything under 1000 ms gives "<1s".
    // 59499 ms shows 59s, but 59500 ms rounds up to 60 s and so becomes "1min 0s". 5430000 ms is
    // 90 minutes, shown as "1h 30min".
    const std::pair<qint64, const char*> durations[] = {{0, ""},         {-5, ""},           {999, "<1s"},
                                                        {1000, "1s"},    {59499, "59s"},     {59500, "1min 0s"},
                                                        {3600000, "1h 0min"}, {5430000, "1h 30min"}};
    for (const auto& [ms, text] : durations)
        EXPECT_EQ(durationText(ms), text) << ms;
}

TEST(HistoryRows, TitlesIconsAndTexts) {
    // Names join with a comma and no space. A mask with no known bit falls back to the same text
    // as 0.
    EXPECT_EQ(filterText(0b110), "Images,Documents");
    EXPECT_EQ(filterText(0), "All Files");
    EXPECT_EQ(filterText(1 << 9), "All Files") << "no known bit";

    ScanSessionEntry local;
    // Roots are split at semicolons and each part is cut to its last folder, with a trailing slash
    // ignored. "/" stays as it is and blank parts are dropped. The rest are joined by "; ".
    local.rootPath = "/data/Photos; /;  ;/home/me/";
    local.sourceType = "local";
    EXPECT_EQ(sourceText(local), "Photos; /; me");
    local.rootPath = " ";
    EXPECT_EQ(sourceText(local), " ") << "nothing usable: the root as stored";

    const struct {
        const char* root;
        const char* label;
        const char* text;
    } clouds[] = {{"cloud://dropbox/acct/Photos/2020/", "", "acct / Photos/2020"},
                  {"cloud://dropbox/acct/Photos/2020/", "e@x", "e@x / Photos/2020"},
                  {"cloud://dropbox/acct/Photos;/Vacances d'\xC3\xA9t\xC3\xA9", "",
                   "acct / Photos; Vacances d'\xC3\xA9t\xC3\xA9"},
                  {"cloud://dropbox/acct/Colon\\;/Semi", "", "acct / Colon;/Semi"},
                  {"cloud://dropbox/acct/a\\\\b;/id:x", "", "acct / a\\b; id:x"},
                  {"cloud://onedrive/acct/", "", "acct"},
                  {"cloud://onedrive/acct", "", "acct"},
                  {"cloud://onedrive", "e@x", "e@x"}};
    for (const auto& c : clouds)
        EXPECT_EQ(cloudSourceText(c.root, c.label), c.text) << c.root;

    ScanSessionEntry cloud;
    cloud.sourceType = "cloud";
    // The icon follows the provider named in the root; a provider without its own icon gets the
    // generic cloud icon.
    const std::pair<const char*, const char*> icons[] = {{"cloud://onedrive/a/b", ":/icons/onedrive.png"},
                                                         {"cloud://dropbox/a", ":/icons/dropbox.png"},
                                                         {"cloud://googledrive/a", ":/icons/cloud_scan.svg"},
                                                         {"cloud://dropbox", ":/icons/dropbox.png"}};
    for (const auto& [root, icon] : icons) {
        cloud.rootPath = root;
        EXPECT_EQ(iconPath(cloud), icon) << root;
    }
    EXPECT_EQ(iconPath(local), ":/icons/local_scan.svg");

    // "file" takes a plural for any count but one, and sizes use one decimal in KB or MB.
    EXPECT_EQ(deletedText(0, 0), "No Files Deleted");
    EXPECT_EQ(deletedText(1, 2048), "Deleted: 1 file, 2.0 KB");
    EXPECT_EQ(deletedText(3, 3 * 1048576), "Deleted: 3 files, 3.0 MB");

    ScanSessionEntry e;
    e.logId = "L1";
    e.mode = "similar";
    e.resultCount = 12;
    e.fileTypeMask = 2;
    e.rootPath = "/data/Photos";
    e.sourceType = "local";
    e.status = "completed";
    e.matchedBytes = 1536;
    e.elapsedMs = 61000;
    e.finishedAt = QDateTime::currentDateTime().addSecs(-120);
    // 1536 bytes give "1.5 KB" and 61000 ms give "1min 1s". The title joins the filter name and
    // the source with " - ". The time is measured against the now that is passed in.
    const RecentLogEntry row = buildRow(e, QDateTime::currentDateTime());
    EXPECT_EQ(row.title, "Images - Photos");
    EXPECT_EQ(row.countText, "12 results");
    EXPECT_EQ(row.timeText, "2 min ago");
    EXPECT_EQ(row.sizeText, "1.5 KB");
    EXPECT_EQ(row.durationText, "1min 1s");
    EXPECT_EQ(row.sourceTag, "local");
    e.mode = "duplicate";
    // The count's noun follows the mode: similar scans give "results", duplicate scans give
    // "duplicates".
    EXPECT_EQ(buildRow(e, QDateTime::currentDateTime()).countText, "12 duplicates");
}

TEST(HistoryRows, StatusTextsAndTheirLook) {
    const struct {
        const char* status;
        const char* text;
        const char* type;
    } cases[] = {{"completed", "Completed", "completed"}, {"running", "Interrupted", "stopped"},
                 {"canceling", "Interrupted", "stopped"}, {"interrupted", "Interrupted", "stopped"},
                 {"canceled", "Stopped", "stopped"},      {"failed", "Stopped", "stopped"}};
    for (const auto& c : cases) {
        RecentLogItemWidget item;
        RecentLogEntry entry;
        entry.statusText = statusText(c.status);
        item.setEntry(entry);
        EXPECT_EQ(item.statusLabel()->text(), c.text) << c.status;
        EXPECT_EQ(item.statusLabel()->property("statusType").toString(), c.type) << c.status;
    }
}

namespace {

// Gives the rows ids id0 to id(n-1) and the same fixed texts, so only the id and the title differ.
QList<RecentLogEntry> Entries(int n) {
    QList<RecentLogEntry> out;
    for (int i = 0; i < n; ++i) {
        RecentLogEntry e;
        e.logId = QStringLiteral("id%1").arg(i);
        e.title = QStringLiteral("Row %1").arg(i);
        e.timeText = "Just now";
        e.countText = "1 duplicates";
        e.sizeText = "1.0 KB";
        out.append(e);
    }
    return out;
}

// Stands in for a reload: it starts again at the first page and sets the empty hint by hand from
// the entry count.
void Fill(RecentLogsWidget& list, int n) {
    list.entries = Entries(n);
    list.currentPage = 0;
    list.refresh();
    list.emptyHint->setVisible(list.entries.isEmpty());
}

}  // namespace

TEST(RecentLogs, PagesAndHint) {
    RecentLogsWidget list;
    list.show();
    Fill(list, 0);
    EXPECT_TRUE(list.rows().isEmpty());
    EXPECT_TRUE(list.emptyHint->isVisible());
    EXPECT_FALSE(list.pageLabel()->isVisible());

    // Four entries fill exactly one page, so the pager stays hidden. A fifth entry makes two
    // pages, and the second page holds only id4.
    Fill(list, 4);
    EXPECT_EQ(list.rows().size(), 4);
    EXPECT_FALSE(list.pageLabel()->isVisible());
    EXPECT_FALSE(list.nextButton()->isVisible());

    Fill(list, 5);
    EXPECT_EQ(list.rows().size(), 4);
    EXPECT_TRUE(list.pageLabel()->isVisible());
    EXPECT_EQ(list.pageLabel()->text(), "1/2");
    EXPECT_FALSE(list.prevButton()->isEnabled());
    EXPECT_TRUE(list.nextButton()->isEnabled());
    list.nextButton()->click();
    EXPECT_EQ(list.currentPage, 1);
    ASSERT_EQ(list.rows().size(), 1);
    EXPECT_EQ(list.rows()[0]->logId(), "id4");
    EXPECT_EQ(list.pageLabel()->text(), "2/2");
    EXPECT_TRUE(list.prevButton()->isEnabled());
    EXPECT_FALSE(list.nextButton()->isEnabled());

    // Deleting the only row of the last page goes back a page.
    QSignalSpy deleted(&list, &RecentLogsWidget::deleteRequested);
    // Deleting the last page's only row removes it from the entries, goes back to page 0 and hides
    // the pager again. The signal carries the deleted id.
    list.rows()[0]->deleteButton()->click();
    EXPECT_EQ(list.currentPage, 0);
    EXPECT_EQ(list.entries.size(), 4);
    EXPECT_FALSE(list.pageLabel()->isVisible());
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted[0][0].toString(), "id4");

    Fill(list, 1);
    // Deleting the very last entry shows the hint and hides the pager.
    list.rows()[0]->deleteButton()->click();
    EXPECT_TRUE(list.entries.isEmpty());
    EXPECT_TRUE(list.emptyHint->isVisible());
    EXPECT_FALSE(list.pageLabel()->isVisible());
}

TEST(RecentLogs, RowSignalsCarryTheLogId) {
    RecentLogsWidget list;
    list.show();
    Fill(list, 2);
    QSignalSpy opened(&list, &RecentLogsWidget::openRequested);
    QSignalSpy rescans(&list, &RecentLogsWidget::rescanRequested);
    RecentLogItemWidget* row = list.rows()[1];
    // A left press on the row opens it, while a right press does not. The rescan click emits only
    // a rescan, so opened stays at one.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &press);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &right);
    row->rescanButton()->click();
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), "id1");
    ASSERT_EQ(rescans.count(), 1) << "a button click is no open";
    EXPECT_EQ(rescans[0][0].toString(), "id1");
    // The summary joins time, count and size with a bullet and two spaces on each side.
    EXPECT_EQ(row->summaryLabel()->text(), QString::fromUtf8("Just now  \u2022  1 duplicates  \u2022  1.0 KB"));
}
