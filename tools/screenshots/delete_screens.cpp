/*
 * Builds the delete screens from fixed data: two confirmations, the question about deleting from a
 * drive without a trash, the progress dialog after a partly failed delete, the outcome of a
 * refused delete, and the question about an interrupted one. Each builder fills the dialog's input
 * structure, or feeds it a progress update and then a completion, as a running delete would.
 * usbWithoutTrash supplies the single trash-less drive used by both the first confirmation and the
 * risk question.
 */
#include "delete_screens.h"

#include <QPushButton>
#include <string>
#include <vector>

#include "results/delete_action_handler.h"
#include "results/delete_confirm_dialog.h"
#include "results/delete_progress_dialog.h"
#include "results/startup_checker.h"
#include "screen_support.h"

namespace {

// The delete dialogs, with the data of a delete of the whole selection to the trash.
DP::RecycleBinCheckResult usbWithoutTrash() {
    DP::RecycleBinCheckResult check;
    // A default entry is appended and then filled through back(); its 14 files match the 14 paths
    // deleteRiskBox places under the same mount point.
    check.drivesWithoutRecycleBin.push_back({});
    check.drivesWithoutRecycleBin.back().mountPoint = "/media/usb-stick";
    check.drivesWithoutRecycleBin.back().fileCount = 14;
    check.drivesWithoutRecycleBin.back().totalBytes = 734003200;
    return check;
}

}  // namespace

std::unique_ptr<QWidget> deleteConfirm() {
    // Static so the pointer stored in data stays valid after this function returns, whatever the
    // dialog does with it later.
    static const DP::RecycleBinCheckResult check = usbWithoutTrash();
    DeleteConfirmData data;
    data.wholeSelection = true;
    data.itemCount = 1284;
    data.totalBytes = 9126805504;
    data.recycleBinCheck = &check;
    return std::make_unique<DeleteConfirmDialog>(data);
}

// The same delete after "Select All": every copy of some groups is selected.
std::unique_ptr<QWidget> deleteConfirmNoCopyLeft() {
    DeleteConfirmData data;
    data.wholeSelection = true;
    data.itemCount = 2568;
    data.totalBytes = 18253611008;
    // 1284 groups is half of the 2568 items, the count two selected copies per group gives; no
    // recycle-bin check is attached here.
    data.groupsLosingEveryCopy = 1284;
    return std::make_unique<DeleteConfirmDialog>(data);
}

std::unique_ptr<QWidget> deleteRiskBox() {
    // Indexes 0 to 13 get paths under the USB mount point and 14 to 39 under the home folder, so
    // exactly 14 of the 40 fall on the drive usbWithoutTrash reports.
    std::vector<EngineDeleteTarget> targets(40);
    for (size_t i = 0; i < targets.size(); ++i)
        targets[i].path = (i < 14 ? "/media/usb-stick/photo" : "/home/ana/photo") + std::to_string(i) + ".jpg";
    const RecycleBinRiskInfo info = buildRecycleBinRiskInfo(targets, usbWithoutTrash(), [](const std::string& p) {
        // rfind from position 0 matches only a prefix: photo3.jpg under the USB stick maps to its
        // mount point, photo20.jpg under the home folder maps to "/".
        return QString::fromStdString(p.rfind("/media/usb-stick", 0) == 0 ? "/media/usb-stick" : "/");
    });
    // info is captured by reference, so the callback must run before deleteRiskBox returns;
    // release hands the box over as the raw pointer the callback returns.
    return messageBoxInFrame([&info](QWidget* frame) {
        QPushButton* recycle = nullptr;
        QPushButton* permanent = nullptr;
        return makeRecycleBinRiskBox(info, frame, &recycle, &permanent).release();
    });
}

std::unique_ptr<QWidget> deleteProgressFailed() {
    auto dialog = std::make_unique<DeleteProgressDialog>();
    dialog->setTotalCount(1300);
    DP::DeleteProgress progress;
    progress.deletedCount = 1296;
    progress.failedCount = 3;
    progress.freedBytes = 4831838208;
    progress.currentPath = "/home/ana/Pictures/2024/IMG_2291.jpg";
    // Names run from IMG_1000 to IMG_2295, so the current path IMG_2291 is one of the listed
    // items.
    for (int i = 0; i < 1296; ++i)
        progress.items.emplace_back("/home/ana/Pictures/2024/IMG_" + std::to_string(1000 + i) + ".jpg", 3728000, true,
                                    "", "");
    progress.items.emplace_back("/home/ana/Pictures/locked/IMG_0007.jpg", 0, false, "permission_denied", "");
    progress.items.emplace_back("/home/ana/Pictures/2023/IMG_0912.jpg", 0, false, "unknown", "kept copy missing");
    progress.items.emplace_back("/media/nas/photos/IMG_0001.jpg", 0, false, "not_found", "");
    // Progress is fed before completion, the order a running delete reports in; three failures
    // follow the successes, each with its own error code and one with a detail text.
    dialog->onProgressUpdated(progress);
    DP::DeleteResult result;
    result.deletedCount = 1296;
    result.failedCount = 3;
    // Copied from the progress so the final summary agrees with the last update.
    result.freedBytes = progress.freedBytes;
    dialog->onDeleteCompleted(result);
    return dialog;
}

// The outcome of one file's delete that was refused as a whole: another delete holds the result.
std::unique_ptr<QWidget> deleteOutcomeRefused() {
    auto dialog = std::make_unique<DeleteProgressDialog>();
    dialog->setTotalCount(1);
    // An empty progress update precedes the completion; only the failure fields of the result are
    // set, the counts keep their defaults.
    dialog->onProgressUpdated(DP::DeleteProgress());
    DP::DeleteResult result;
    result.succeeded = false;
    result.errorCode = 6;
    result.errorMessage = "a delete is already running on this result";
    dialog->onDeleteCompleted(result);
    return dialog;
}

std::unique_ptr<QWidget> interruptedDelete() {
    return std::make_unique<InterruptedDeleteDialog>(
        nullptr, QList<InterruptedDeleteInfo>{{12, 3, "move_to_trash", 1000, "2026-12-11 18:42:07"}});
}
