/*
 * Checks what the delete dialogs and their helper functions show for given inputs. It covers byte
 * formatting, the progress dialog's lists, tab titles, bar, cancel and completion, and the confirm
 * dialog's texts for each delete policy. It also covers the split of targets by recycle-bin risk,
 * the interrupted-delete mode labels, and button widths in every program language. The helpers at
 * the top build cumulative progress reports and find child widgets by type, so each test reads the
 * dialog the way a user sees it. The progress tests call setTotalCount first, then
 * onProgressUpdated, then onDeleteCompleted.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include "button_text_fit.h"
#include "qt_app_environment.h"
#include "results/delete_action_handler.h"
#include "results/delete_confirm_dialog.h"
#include "results/delete_progress_dialog.h"
#include "results/startup_checker.h"

namespace {

// deleted and failed are running totals, while newDeleted and newFailed are the rows this one
// report adds. freedBytes is deleted * 1024, so Report(600, 0, 600) carries 614400 bytes and 600
// success rows /data/d0 to /data/d599. Row names restart at d0 on each call, so the rows of
// successive reports repeat names.
DP::DeleteProgress Report(uint64_t deleted, uint64_t failed, int newDeleted, int newFailed = 0) {
    DP::DeleteProgress p;
    p.deletedCount = deleted;
    p.failedCount = failed;
    p.freedBytes = deleted * 1024;
    p.currentPath = "/data/photos/current.jpg";
    for (int i = 0; i < newDeleted; ++i)
        p.items.emplace_back("/data/d" + std::to_string(i), 1024, true, "", "");
    for (int i = 0; i < newFailed; ++i)
        p.items.emplace_back("/data/f" + std::to_string(i), 10, false, "permission_denied", "");
    return p;
}

// Tab 0 holds the Deleted list and tab 1 the Failed list. qobject_cast yields null if a tab's
// widget is not a QListWidget, and findChild takes the first QTabWidget it meets.
QListWidget* List(DeleteProgressDialog& d, int tab) {
    return qobject_cast<QListWidget*>(d.findChild<QTabWidget*>()->widget(tab));
}
QString TabTitle(DeleteProgressDialog& d, int tab) { return d.findChild<QTabWidget*>()->tabText(tab); }
// The cancel button is the first push button not named DetailToggleBtn. That same button later
// reads "Cancelling..." and then "Close", so the tests look it up again each time instead of
// keeping a pointer to a text.
QPushButton* CancelButton(DeleteProgressDialog& d) {
    for (auto* b : d.findChildren<QPushButton*>())
        if (b->objectName() != "DetailToggleBtn")
            return b;
    return nullptr;
}
// Joins the text of every label with "|", so a test can look for a phrase with contains()
// whichever label carries it.
QString Summary(QWidget& w) {
    QStringList texts;
    for (auto* l : w.findChildren<QLabel*>())
        texts << l->text();
    return texts.join("|");
}

// Below 1024 bytes the value is shown in whole bytes, KB and MB get one decimal, and GB gets two.
// 1073741823 is one byte short of 1073741824, so it stays in MB as 1024.0 MB instead of moving up
// to GB. The streamed byte count names the failing case.
TEST(FormatDeleteBytes, UsesOneUnitPerRange) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"},
        {1073741824, "1.00 GB"}, {3221225472ull, "3.00 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatDeleteBytes(bytes), text) << bytes;
}

// 600 rows arrive, then 600 more plus 3 failures, for 1200 deleted in all. The Deleted list keeps
// 500 rows plus one trailer row: 1200 - 500 = 700 not shown. Tab titles follow the report's
// totals, not the row count. The bar's value is deleted + failed = 1203 out of 1300, and the
// Current label shows only the file name of currentPath.
TEST(DeleteProgressDialog, ListsAtMostFiveHundredRowsPerList) {
    DeleteProgressDialog dialog;
    dialog.setTotalCount(1300);
    dialog.onProgressUpdated(Report(600, 0, 600));
    dialog.onProgressUpdated(Report(1200, 3, 600, 3));
    QListWidget* deleted = List(dialog, 0);
    ASSERT_EQ(deleted->count(), 501);
    EXPECT_EQ(deleted->item(500)->text(), "...and 700 more not shown");
    EXPECT_EQ(TabTitle(dialog, 0), "Deleted (1200)");
    EXPECT_EQ(TabTitle(dialog, 1), "Failed (3)");
    EXPECT_EQ(dialog.progressBar()->value(), 1203);
    EXPECT_EQ(dialog.progressBar()->format(), "1203/1300");
    EXPECT_TRUE(Summary(dialog).contains("Current: current.jpg"));
}

// The click emits cancelRequested once and disables the button. The later report to 180 leaves the
// Deleted title at 100. The final counts come from the result itself: 5000 - 180 deleted - 2
// failed = 4818 unprocessed. The button then becomes an enabled Close.
TEST(DeleteProgressDialog, CancelShowsTheResultsCountsAndTheUnprocessedRest) {
    DeleteProgressDialog dialog;
    QSignalSpy cancel(&dialog, &DeleteProgressDialog::cancelRequested);
    dialog.setTotalCount(5000);
    dialog.onProgressUpdated(Report(100, 0, 100));
    CancelButton(dialog)->click();
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_EQ(CancelButton(dialog)->text(), "Cancelling...");
    EXPECT_FALSE(CancelButton(dialog)->isEnabled());
    dialog.onProgressUpdated(Report(180, 0, 80));  // after Cancel: ignored
    EXPECT_EQ(TabTitle(dialog, 0), "Deleted (100)");

    // The run went on to 180 before it saw the cancel; the result says so.
    DP::DeleteResult result;
    result.deletedCount = 180;
    result.failedCount = 2;
    result.freedBytes = 180 * 1024;
    dialog.onDeleteCompleted(result);
    EXPECT_EQ(dialog.windowTitle(), "Delete Complete");
    EXPECT_TRUE(Summary(dialog).contains("Cancelled. 4818 files remaining unprocessed.")) << Summary(dialog).toStdString();
    EXPECT_EQ(CancelButton(dialog)->text(), "Close");
    EXPECT_TRUE(CancelButton(dialog)->isEnabled());
}

// A result with succeeded false adds one row to the Failed tab, built from errorDetail, even
// though no item failed. The dialog switches to that tab, keeps the tabs visible and does not end
// as Accepted.
TEST(DeleteProgressDialog, ShowsAFailedDatabaseUpdateOnTheFailedTab) {
    DeleteProgressDialog dialog;
    dialog.setTotalCount(2);
    dialog.onProgressUpdated(Report(2, 0, 2));
    DP::DeleteResult result;
    result.deletedCount = 2;
    result.succeeded = false;
    result.errorDetail = "disk I/O error";
    dialog.onDeleteCompleted(result);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    QTabWidget* tabs = dialog.findChild<QTabWidget*>();
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_FALSE(tabs->isHidden());
    EXPECT_EQ(List(dialog, 1)->item(0)->text(), "Database update failed: disk I/O error");
    EXPECT_EQ(TabTitle(dialog, 1), "Failed (1)");
}

// While the run is going, neither close() nor Escape hides the dialog. After a completion with all
// 3 deleted and none failed, it accepts and hides itself without ever switching its title to
// "Delete Complete".
TEST(DeleteProgressDialog, ClosesItselfWhenAllWentWellAndOnlyThenMayBeClosed) {
    DeleteProgressDialog dialog;
    dialog.setTotalCount(3);
    dialog.show();
    dialog.close();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.onProgressUpdated(Report(3, 0, 3));
    DP::DeleteResult result;
    result.deletedCount = 3;
    dialog.onDeleteCompleted(result);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_NE(dialog.windowTitle(), "Delete Complete");
}

// With the bar in busy mode (range 0..0), an update must not put a maximum back. The tab title
// still follows the report.
TEST(DeleteProgressDialog, LeavesABusyBarAlone) {
    DeleteProgressDialog dialog;
    dialog.setTotalCount(4);
    dialog.progressBar()->setRange(0, 0);
    dialog.onProgressUpdated(Report(1, 0, 1));
    EXPECT_EQ(dialog.progressBar()->maximum(), 0);
    EXPECT_EQ(TabTitle(dialog, 0), "Deleted (1)");
}

// The check results are passed to the confirm data by pointer, so noTrash and full must outlive
// every dialog built from them below.
TEST(DeleteConfirmDialog, ShowsTheCasesOfADelete) {
    DP::RecycleBinCheckResult noTrash;
    // noTrash lists one location with no trash, holding 3 files of 2048 bytes in all; this shows
    // as "3 item(s), 2.0 KB" in the drives text.
    noTrash.drivesWithoutRecycleBin.push_back({});
    noTrash.drivesWithoutRecycleBin.back().mountPoint = "/mnt/usb";
    noTrash.drivesWithoutRecycleBin.back().fileCount = 3;
    noTrash.drivesWithoutRecycleBin.back().totalBytes = 2048;
    DP::RecycleBinCheckResult full;
    full.drivesWithFullRecycleBin.push_back({});
    full.drivesWithFullRecycleBin.back().mountPoint = "/srv";
    // 1048576 bytes needed against 1024 bytes left show as "to delete 1.0 MB, remaining ~1.0 KB".
    full.drivesWithFullRecycleBin.back().requiredBytes = 1048576;
    full.drivesWithFullRecycleBin.back().remainingBinBytes = 1024;

    struct Case {
        const char* name;
        DeleteConfirmData data;
        QString summary, mode, warning, drives;
    };
    // 5 * 1048576 bytes shows as "5.0 MB" in the summary.
    DeleteConfirmData whole{true, 12, 5 * 1048576};
    // For this one-file permanent case the expected summary is empty; the case instead expects the
    // cannot-be-undone warning.
    DeleteConfirmData onePermanent{false, 1, 100, DP::DeletePolicy::Permanent};
    DeleteConfirmData cloud{true, 2, 2048, DP::DeletePolicy::MoveToTrash, {}, true, &noTrash, true, "Guard"};
    DeleteConfirmData move{true, 2, 2048, DP::DeletePolicy::MoveToDesignated, "/backup/old"};
    DeleteConfirmData risky{true, 3, 2048, DP::DeletePolicy::MoveToTrash, {}, false, &noTrash};
    DeleteConfirmData fullBin{true, 3, 2048, DP::DeletePolicy::MoveToTrash, {}, false, &full};
    const Case cases[] = {
        {"whole, trash", whole, "Delete 12 item(s), freeing 5.0 MB", "Removal method: Move to Trash", "", ""},
        {"one file, permanent", onePermanent, "", "Removal method: Remove permanently",
         "This operation cannot be undone. The selected items cannot be recovered afterwards.", ""},
        {"cloud", cloud, "Delete 2 item(s), freeing 2.0 KB", "Mode: Cloud file deletion",
         "This will delete the selected items from the cloud account. Recovery depends on the cloud provider's "
         "recycle bin or version history.",
         ""},
        {"move", move, "Delete 2 item(s), freeing 2.0 KB", "Mode: Move to /backup/old", "", ""},
        {"no trash", risky, "Delete 3 item(s), freeing 2.0 KB", "Removal method: Move to Trash", "",
         "Items on the following locations cannot be moved to the Trash and will be deleted permanently:\n"
         "/mnt/usb — 3 item(s), 2.0 KB"},
        {"full trash", fullBin, "Delete 3 item(s), freeing 2.0 KB", "Removal method: Move to Trash", "",
         "The Trash on the following locations may not have enough space:\n/srv — to delete 1.0 MB, remaining ~1.0 KB"},
    };
    // SCOPED_TRACE names the case on failure. The four static text builders are checked first,
    // then a real dialog is built. None of these cases may show a security-software label,
    // including the cloud case, which carries antivirus names.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeleteConfirmDialog::summaryText(c.data), c.summary);
        EXPECT_EQ(DeleteConfirmDialog::modeText(c.data), c.mode);
        EXPECT_EQ(DeleteConfirmDialog::warningText(c.data), c.warning);
        // The cloud case carries a check and security software: neither shows.
        EXPECT_EQ(DeleteConfirmDialog::driveText(c.data), c.data.cloud ? QString() : c.drives);
        DeleteConfirmDialog dialog(c.data);
        EXPECT_EQ(Summary(dialog).contains("Security software"), false);
    }
    // The count's digits also occur in the size: the size is wrapped first.
    DeleteConfirmData one{true, 1, 1024};
    EXPECT_EQ(DeleteConfirmDialog::summaryHtml(one),
              "Delete <span style=\"color:#c0392b; font-weight:700;\">1</span> item(s), freeing "
              "<span style=\"color:#c0392b; font-weight:700;\">1.0 KB</span>");
    // Turning the antivirus flag on for a local delete adds the names under a "Security software
    // detected:" heading with a line break, and adds no program path.
    DeleteConfirmData av = whole;
    av.antivirusActive = true;
    av.antivirusNames = "Guard (up to date)";
    DeleteConfirmDialog withAv(av);
    EXPECT_TRUE(Summary(withAv).contains("Security software detected:\nGuard (up to date)"));
    EXPECT_FALSE(Summary(withAv).contains("Program path"));
}

// Escape leaves the dialog Rejected; only the button whose text is exactly "Delete" makes it
// Accepted.
TEST(DeleteConfirmDialog, OnlyDeleteAccepts) {
    DeleteConfirmDialog dialog(DeleteConfirmData{true, 1, 1});
    dialog.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    for (auto* b : dialog.findChildren<QPushButton*>())
        if (b->text() == "Delete")
            b->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Every target gets a fixed size of 10 bytes, so the risk texts depend only on how many targets
// each mount holds.
EngineDeleteTarget Target(const std::string& path) {
    EngineDeleteTarget t;
    t.path = path;
    t.sizeBytes = 10;
    return t;
}

// mountOf tries the deepest mount first and matches on the mount plus a trailing slash, so
// "/mnt/usbx" would not fall under "/mnt/usb". "/" is matched by itself because "//" would never
// be a prefix. A path not starting with "/" gets an empty QString.
TEST(RecycleBinRisk, SplitsTargetsByTheirMountPoint) {
    // Mount points as a table: "/" holds "/mnt/usb", which holds "/mnt/usb/inner".
    const auto mountOf = [](const std::string& path) -> QString {
        for (const char* mount : {"/mnt/usb/inner", "/mnt/usb", "/"})
            if (path.rfind(std::string(mount) == "/" ? "/" : std::string(mount) + "/", 0) == 0)
                return mount;
        return {};
    };
    struct Case {
        const char* name;
        std::vector<std::string> withoutTrash;
        std::vector<std::string> paths;
        size_t risk;
        bool hasRisk;
    };
    // A target is at risk only when its own deepest mount is listed. In "outer mount only",
    // /mnt/usb/inner/b belongs to the inner mount and stays recyclable, giving 1 risk target out
    // of 3. In "root", /mnt/usb/b belongs to /mnt/usb, so only /home/a is at risk.
    const Case cases[] = {
        {"no mount listed", {}, {"/mnt/usb/a", "/home/b"}, 0, false},
        {"outer mount only", {"/mnt/usb"}, {"/mnt/usb/a", "/mnt/usb/inner/b", "/home/c"}, 1, true},
        {"nested mount", {"/mnt/usb/inner"}, {"/mnt/usb/a", "/mnt/usb/inner/b"}, 1, true},
        {"root", {"/"}, {"/home/a", "/mnt/usb/b"}, 1, true},
        {"all", {"/mnt/usb"}, {"/mnt/usb/a", "/mnt/usb/b"}, 2, true},
        {"listed but unused", {"/srv"}, {"/home/a"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DP::RecycleBinCheckResult check;
        for (const auto& m : c.withoutTrash) {
            check.drivesWithoutRecycleBin.push_back({});
            check.drivesWithoutRecycleBin.back().mountPoint = m;
            check.drivesWithoutRecycleBin.back().fileCount = 1;
        }
        std::vector<EngineDeleteTarget> targets;
        for (const auto& p : c.paths)
            targets.push_back(Target(p));
        // Every target lands in exactly one of the two lists, so recyclable = paths - risk.
        // noneRecyclable holds only when every target is at risk; with no paths at all it would
        // also hold, since 0 == 0.
        const auto info = buildRecycleBinRiskInfo(targets, check, mountOf);
        EXPECT_EQ(info.riskTargets.size(), c.risk);
        EXPECT_EQ(info.recyclableTargets.size(), c.paths.size() - c.risk);
        EXPECT_EQ(info.hasRisk, c.hasRisk);
        EXPECT_EQ(info.noneRecyclable, c.risk == c.paths.size());
        if (c.hasRisk) {
            // Each listed mount has fileCount 1, so its line reads "<mount>  1 items / " with two
            // spaces before the count.
            EXPECT_TRUE(info.informativeText.contains(QString::fromStdString(c.withoutTrash[0]) + "  1 items / "));
        }
    }
}

// Known journal keys map to readable labels. Unknown keys pass through unchanged, including
// "Permanent", whose case differs from the known key.
TEST(InterruptedDeleteDialog, NamesTheModeOfTheJournalKey) {
    const std::pair<const char*, const char*> modes[] = {{"move_to_trash", "Move to Trash"},
                                                         {"permanent", "Permanently Delete"},
                                                         {"move_to_designated", "Move to Designated Folder"},
                                                         {"cloud_trash", "Cloud Trash"},
                                                         {"Permanent", "Permanent"},
                                                         {"shred", "shred"}};
    for (const auto& [key, text] : modes)
        EXPECT_EQ(interruptedDeleteModeText(key), text) << key;
    // The summary joins time, the mode label of key "permanent" and the selected count 1000, one
    // per line. The dialog's width is fixed at 460 and its height is at least 370.
    InterruptedDeleteDialog dialog(nullptr, {InterruptedDeleteInfo{4, 2, "permanent", 1000, "2026-12-01 10:00:00"}});
    EXPECT_TRUE(Summary(dialog).contains("Time: 2026-12-01 10:00:00\nMode: Permanently Delete\nSelected: 1000 files"));
    EXPECT_EQ(dialog.width(), 460);
    EXPECT_GE(dialog.height(), 370);
}

// For each program language, all three dialogs are built and their fixed-width buttons checked
// against the translated texts.
TEST(DeleteDialogs, FixedWidthButtonTextsFitInEveryLanguage) {
    dptest::ForEachProgramLanguage([](const std::string& language) {
        DeleteConfirmDialog confirm(DeleteConfirmData{true, 2, 2048});
        DeleteProgressDialog progress;
        InterruptedDeleteDialog interrupted(nullptr, {InterruptedDeleteInfo{4, 2, "permanent", 10, "2026-12-01 10:00:00"}});
        for (QWidget* dialog : std::initializer_list<QWidget*>{&confirm, &progress, &interrupted})
            dptest::ExpectFixedWidthButtonsFit(dialog, language);
    });
}

}  // namespace
