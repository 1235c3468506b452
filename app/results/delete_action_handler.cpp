/*
 * Joins the widget-free DeleteRun to Qt dialogs. executeDelete starts the run and turns a local
 * event loop until the run's finished signal. Meanwhile DeleteRun asks its questions through the
 * DeleteQuestions overrides, each answered by a modal dialog, and emits runStarted, progressed and
 * runEnded, which drive one DeleteProgressDialog held in progress_. The question methods answer
 * with 0 for Cancel, 1 for the trash and 2 for permanent removal, matching the buttons each box
 * lays out.
 */
#include "delete_action_handler.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "delete_confirm_dialog.h"
#include "delete_progress_dialog.h"
#include "dialog_helpers.h"

namespace {

// Prefers the modal widget on top, such as an open progress dialog, so a new box stacks above it;
// otherwise the active window, which is null when no window of this program is active.
QWidget* dialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

}  // namespace

// The recycle button is added only when some targets can go to the trash and it has a text, and it
// is then the default; otherwise *recycle is set to null and Cancel is the default. Escape is
// always Cancel, and the permanent button is always present.
std::unique_ptr<QMessageBox> makeRecycleBinRiskBox(const RecycleBinRiskInfo& info, QWidget* parent,
                                                   QPushButton** recycle, QPushButton** permanent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(info.noneRecyclable
                            ? QCoreApplication::translate("UiText", "Cannot Move to Trash")
                            : QCoreApplication::translate("UiText", "Some Files Cannot Be Moved to Trash"));
    box->setText(info.text);
    box->setInformativeText(info.informativeText);
    box->setStandardButtons(QMessageBox::NoButton);
    QPushButton* cancel = box->addButton(QCoreApplication::translate("UiText", "Cancel"), QMessageBox::RejectRole);
    *recycle = nullptr;
    if (!info.noneRecyclable && !info.recycleButtonText.isEmpty()) {
        *recycle = box->addButton(info.recycleButtonText, QMessageBox::AcceptRole);
        box->setDefaultButton(*recycle);
    } else {
        box->setDefaultButton(cancel);
    }
    *permanent = box->addButton(info.permanentButtonText, QMessageBox::DestructiveRole);
    box->setEscapeButton(cancel);
    return box;
}

DeleteActionHandler::DeleteActionHandler(DeleteSeams seams, QObject* parent)
    : QObject(parent), folderPicker_(std::move(seams.folderPicker)), run_(this, std::move(seams)) {
    connect(&run_, &DeleteRun::runStarted, this, &DeleteActionHandler::onRunStarted);
    connect(&run_, &DeleteRun::progressed, this, &DeleteActionHandler::onProgressed);
    connect(&run_, &DeleteRun::runEnded, this, &DeleteActionHandler::onRunEnded);
}

DeleteActionHandler::~DeleteActionHandler() = default;

// Per-run state is reset first. The finished connection is made before start so a run that
// finishes inside start is still caught: ended is then already true and the loop is skipped, since
// quitting a loop before exec would not end a later exec. The refresh hint is filled only on
// success and only when the caller passed one.
bool DeleteActionHandler::executeDelete(const DeleteRequest& request, DP::DpuiMutationRefreshHint* refreshHint,
                                        int removalMethod) {
    progress_.clear();
    withProgress_ = false;
    // The run's steps come back as queued signals; the GUI thread turns meanwhile and holds back user input.
    QEventLoop wait;
    bool ended = false;
    bool ok = false;
    const QMetaObject::Connection done = connect(&run_, &DeleteRun::finished, &wait, [&](bool result) {
        ended = true;
        ok = result;
        wait.quit();
    });
    run_.start(request, removalMethod);
    if (!ended)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    disconnect(done);
    if (ok && refreshHint)
        *refreshHint = run_.refreshHint();
    return ok;
}

// Returns 1 for Move to Trash, 2 for Remove permanently, and 0 for Cancel, Escape or closing the
// box.
int DeleteActionHandler::cloudRemovalMethod() {
    QMessageBox box(dialogParent());
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QCoreApplication::translate("UiText", "Move to folder"));
    box.setText(QCoreApplication::translate(
        "UiText", "Cloud items cannot be moved to a folder. They can be moved to the Trash or removed permanently."));
    box.setStandardButtons(QMessageBox::NoButton);
    QPushButton* cancel = box.addButton(QCoreApplication::translate("UiText", "Cancel"), QMessageBox::RejectRole);
    QPushButton* trash = box.addButton(QCoreApplication::translate("UiText", "Move to Trash"), QMessageBox::AcceptRole);
    QPushButton* permanent =
        box.addButton(QCoreApplication::translate("UiText", "Remove permanently"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == trash)
        return 1;
    if (box.clickedButton() == permanent)
        return 2;
    return 0;
}

// An injected picker, when set, replaces the folder dialog; the dialog returns an empty string
// when it is cancelled.
QString DeleteActionHandler::moveToFolder() {
    if (folderPicker_)
        return folderPicker_();
    return QFileDialog::getExistingDirectory(nullptr, QCoreApplication::translate("UiText", "Move to folder"), QString(),
                                             QFileDialog::ShowDirsOnly);
}

// The recycle button is compared only when it exists; Cancel, Escape or closing the box give 0.
int DeleteActionHandler::recycleBinRisk(const RecycleBinRiskInfo& info) {
    QPushButton* recycle = nullptr;
    QPushButton* permanent = nullptr;
    std::unique_ptr<QMessageBox> box = makeRecycleBinRiskBox(info, dialogParent(), &recycle, &permanent);
    box->exec();
    if (recycle && box->clickedButton() == recycle)
        return 1;
    if (box->clickedButton() == permanent)
        return 2;
    return 0;
}

bool DeleteActionHandler::confirm(const DeleteConfirmData& data) {
    DeleteConfirmDialog dialog(data, dialogParent());
    return dialog.exec() == QDialog::Accepted;
}

// With progress, the dialog runs modally inside this slot, so the slot returns only when the
// dialog closes; progress and end signals reach it meanwhile through progress_. Cloud runs keep a
// busy bar, range 0 to 0, as their start. WA_DeleteOnClose is off so the object outlives its
// closing and is removed here with deleteLater, guarded by the QPointer.
void DeleteActionHandler::onRunStarted(int total, bool cloud, bool withProgress) {
    cloud_ = cloud;
    withProgress_ = withProgress;
    total_ = total;
    if (!withProgress)
        return;
    auto* dialog = new DeleteProgressDialog(dialogParent());
    dialog->setTotalCount(total);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    if (cloud)
        dialog->progressBar()->setRange(0, 0);
    connect(dialog, &DeleteProgressDialog::cancelRequested, &run_, &DeleteRun::cancel);
    progress_ = dialog;
    dialog->exec();
    if (progress_)  // its parent may have gone during the modal run
        progress_->deleteLater();
}

// Example: a cloud run whose total is 0 switches its bar to a range of 0 to 100 on the first
// report with a processed count.
void DeleteActionHandler::onProgressed(const DP::DeleteProgress& progress) {
    if (!progress_)
        return;
    // The busy bar of a cloud run turns into a counting one once the first target is done.
    if (cloud_ && progress.processedCount > 0) {
        progress_->progressBar()->setRange(0, progress_->totalCount() < 1 ? 100 : progress_->totalCount());
        progress_->progressBar()->setValue(0);
    }
    progress_->onProgressUpdated(progress);
}

// An open progress dialog receives the result itself. Without one, nothing shows when the run had
// a progress dialog or succeeded with no failure; otherwise a fresh dialog is filled from the
// result's counts and items, completed, and run modally unless completing already accepted it.
void DeleteActionHandler::onRunEnded(const DP::DeleteResult& result) {
    if (progress_) {
        progress_->onDeleteCompleted(result);
        return;
    }
    if (withProgress_ || (result.failedCount == 0 && result.succeeded))
        return;
    // One target without a progress dialog: a failed target, or a run refused or not recorded as a whole
    // (its reason), still shows its outcome.
    QPointer<DeleteProgressDialog> outcome = new DeleteProgressDialog(dialogParent());
    outcome->setTotalCount(total_);
    outcome->setAttribute(Qt::WA_DeleteOnClose, false);
    DP::DeleteProgress progress;
    progress.deletedCount = result.deletedCount;
    progress.failedCount = result.failedCount;
    progress.freedBytes = result.freedBytes;
    progress.items = result.items;
    outcome->onProgressUpdated(progress);
    outcome->onDeleteCompleted(result);
    if (outcome->result() != QDialog::Accepted)
        outcome->exec();
    if (outcome)  // its parent may have gone during the modal run
        outcome->deleteLater();
}
