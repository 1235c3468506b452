#include "delete_action_handler.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_facade_service.h"
#include "delete_confirm_dialog.h"
#include "delete_progress_dialog.h"
#include "setting_keys.h"
#include "storage_relocation.h"
#include "dialog_helpers.h"
#include "ui_log.h"
#include "ui_text.h"

namespace {

std::function<QString()>& folderPicker() {
    static std::function<QString()> picker;
    return picker;
}
std::function<DP::RecycleBinCheckResult(const std::vector<EngineDeleteTarget>&)>& recycleCheck() {
    static std::function<DP::RecycleBinCheckResult(const std::vector<EngineDeleteTarget>&)> check;
    return check;
}
DP::DeleteFileFunc& deleteFileFunc() {
    static DP::DeleteFileFunc func;
    return func;
}
std::function<void(const Telemetry::DeleteResultEvent&)>& telemetrySink() {
    static std::function<void(const Telemetry::DeleteResultEvent&)> sink;
    return sink;
}

QWidget* dialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

const char* errorCodeName(int32_t code) {
    static const char* const names[] = {"ok",   "invalid_argument", "not_found", "db_error",        "io_error",
                                        "permission_denied", "busy", "canceled", "partial_failure", "unsupported"};
    return code >= 0 && code < 10 ? names[code] : "unknown";
}

// Runs `call` on the GUI thread when the dialog still exists then; nothing once it is gone.
template <typename Call>
void postToDialog(const QPointer<DeleteProgressDialog>& dialog, Call call) {
    if (!dialog)
        return;
    QMetaObject::invokeMethod(
        qApp, [dialog, call] {
            if (dialog)
                call(dialog.data());
        },
        Qt::QueuedConnection);
}

void sendTelemetry(const Telemetry::DeleteResultEvent& event) {
    if (telemetrySink())
        telemetrySink()(event);
    else
        Telemetry::trackDeleteResult(event);
}

// Runs `work` on a worker thread while the GUI thread turns in a local loop that holds back user input
// (as a modal dialog does), so the window keeps painting; returns what `work` returned.
template <typename Work>
auto runOffGuiThread(Work work) -> decltype(work()) {
    QEventLoop loop;
    QPointer<QEventLoop> guard(&loop);
    std::optional<decltype(work())> result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result.emplace(work());
        done = true;
        QMetaObject::invokeMethod(
            qApp, [guard] {
                if (guard)
                    guard->quit();
            },
            Qt::QueuedConnection);
    });
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return std::move(*result);
}

// The targets of a request as the result database holds them; errorText set when they cannot be read.
struct TargetRead {
    std::vector<EngineDeleteTarget> targets;
    QString errorText;
};

TargetRead readDeleteTargets(const DeleteRequest& request, const QString& dbPath) {
    TargetRead out;
    DP::DpuiFacadeService facade;
    if (!dbPath.isEmpty()) {
        DP::DpuiError error;
        if (!facade.OpenResultDb(dbPath.toUtf8().constData(), &error)) {
            UiLog::error("[DeleteActionHandler] OpenResultDb failed: {} ({})", error.message,
                         static_cast<int>(error.code));
            out.errorText = QStringLiteral(
                "Delete could not open the result database. Please reopen the scan result and try again.");
            return out;
        }
    }
    std::vector<EngineDeleteTarget>& targets = out.targets;
    if (request.targets.isEmpty()) {
        DP::DpuiError error;
        if (!facade.QuerySelectedForDelete(request.sessionId, request.groupType, 0, &targets, &error)) {
            UiLog::error("[DeleteActionHandler] QuerySelectedForDelete failed: {} detail={}", error.message,
                         error.detail);
            out.errorText = QStringLiteral(
                "Delete could not read the selected files. Please refresh the result and try again.");
            return out;
        }
    } else {
        for (const auto& entry : request.targets) {
            DP::DpuiError error;
            if (entry.kind == 0) {
                EngineDeleteTarget target;
                if (facade.QuerySingleDeleteTarget(request.sessionId, request.groupType, entry.groupId, entry.fileId,
                                                   &target, &error))
                    targets.push_back(target);
                else
                    UiLog::error("[DeleteActionHandler] QuerySingleDeleteTarget failed groupId={} fileId={} message={} "
                                 "detail={}",
                                 entry.groupId, entry.fileId, error.message, error.detail);
            } else if (entry.kind == 1) {
                std::vector<EngineDeleteTarget> group;
                if (facade.QuerySelectedForDelete(request.sessionId, request.groupType, entry.groupId, &group, &error))
                    targets.insert(targets.end(), group.begin(), group.end());
                else
                    UiLog::error("[DeleteActionHandler] QuerySelectedForDelete group failed groupId={} message={} "
                                 "detail={}",
                                 entry.groupId, error.message, error.detail);
            }
        }
    }
    return out;
}

// The number of groups whose every remaining copy is among the targets; 0 when it cannot be read. Many
// groups are read a page of selected groups at a time, the rest (and a group that left the list, such as
// one with a single copy) one by one.
int32_t countGroupsLosingEveryCopy(const QString& dbPath, int64_t sessionId, DP::DpuiGroupType groupType,
                                   const std::vector<EngineDeleteTarget>& targets) {
    constexpr size_t kGroupsReadOneByOne = 16;
    constexpr uint64_t kGroupPage = 500;
    std::map<int64_t, int64_t> targetsPerGroup;
    for (const auto& target : targets)
        if (target.groupId > 0)
            ++targetsPerGroup[target.groupId];
    DP::DpuiFacadeService facade;
    if (targetsPerGroup.empty() || !facade.OpenResultDb(dbPath.toUtf8().constData(), nullptr))
        return 0;
    int32_t count = 0;
    const auto settle = [&](const DP::DpuiGroupListItem& group) {
        const auto it = targetsPerGroup.find(group.groupId);
        if (it == targetsPerGroup.end())
            return;
        if (group.itemCount > 0 && it->second >= group.itemCount)
            ++count;
        targetsPerGroup.erase(it);
    };
    if (targetsPerGroup.size() > kGroupsReadOneByOne) {
        DP::DpuiOpenResultPageRequest request;
        request.sessionId = sessionId;
        request.groupType = groupType;
        request.useFilter = true;
        request.filter.onlySelected = true;
        for (uint64_t offset = 0; !targetsPerGroup.empty(); offset += kGroupPage) {
            request.page = {offset, kGroupPage};
            DP::DpuiResultPageState page;
            if (!facade.OpenResultPage(request, &page, nullptr))
                break;
            for (const auto& group : page.groups)
                settle(group);
            if (page.groups.size() < kGroupPage)
                break;
        }
    }
    std::vector<int64_t> unread;
    for (const auto& entry : targetsPerGroup)
        unread.push_back(entry.first);
    for (const int64_t groupId : unread) {
        DP::DpuiGroupListItem group;
        std::vector<DP::DpuiGroupItemView> first;
        if (facade.QueryGroupItems(sessionId, groupType, groupId, {}, {}, {0, 1}, &group, &first, nullptr, nullptr,
                                   nullptr))
            settle(group);
    }
    return count;
}

// 0 cancel, 1 the recyclable targets, 2 the risk targets permanently.
int askRecycleBinRisk(const RecycleBinRiskInfo& info) {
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

// Cloud items are removed by their provider, so they cannot be moved to a folder: 0 cancel, 1 the trash
// policy, 2 the permanent one.
int askCloudRemovalMethod() {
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

}  // namespace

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

QString mountPointOf(const std::string& pathUtf8) {
    QFileInfo info(QString::fromStdString(pathUtf8));
    QString probe = info.absoluteFilePath();
    // A target may already be gone: its nearest existing ancestor lies on the same mount.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            break;
        probe = parent;
    }
    const QStorageInfo storage(probe);
    return storage.isValid() ? storage.rootPath() : QString();
}

RecycleBinRiskInfo buildRecycleBinRiskInfo(const std::vector<EngineDeleteTarget>& targets,
                                           const DP::RecycleBinCheckResult& check,
                                           const std::function<QString(const std::string&)>& mountOf) {
    RecycleBinRiskInfo info;
    QStringList withoutTrash;
    for (const auto& entry : check.drivesWithoutRecycleBin)
        withoutTrash.append(QDir::cleanPath(QString::fromStdString(entry.mountPoint)));
    for (const auto& target : targets) {
        const QString mount = withoutTrash.isEmpty() ? QString() : QDir::cleanPath(mountOf(target.path));
        if (!mount.isEmpty() && withoutTrash.contains(mount))
            info.riskTargets.push_back(target);
        else
            info.recyclableTargets.push_back(target);
    }
    const auto n = static_cast<qulonglong>(info.riskTargets.size());
    const auto r = static_cast<qulonglong>(info.recyclableTargets.size());
    info.hasRisk = !check.drivesWithoutRecycleBin.empty() && n > 0;
    info.noneRecyclable = r == 0;
    if (info.noneRecyclable) {
        info.permanentButtonText = QCoreApplication::translate("UiText", "Permanently delete %1 items").arg(n);
        info.text = QCoreApplication::translate("UiText", "%1 selected items are on locations without a Trash.").arg(n);
    } else {
        info.recycleButtonText = QCoreApplication::translate("UiText", "Delete %1 selected").arg(r);
        info.permanentButtonText = QCoreApplication::translate("UiText", "Permanently delete %1 disk items").arg(n);
        info.text = QCoreApplication::translate("UiText", "%1 items are selected. %2 of them are on locations without a Trash.")
                        .arg(static_cast<qulonglong>(targets.size()))
                        .arg(n);
    }
    QStringList lines;
    lines << QCoreApplication::translate("UiText", "If you delete the disk items, they cannot be restored from the Trash.") << QString()
          << QCoreApplication::translate("UiText", "Affected locations:");
    for (const auto& entry : check.drivesWithoutRecycleBin)
        lines << QCoreApplication::translate("UiText", "%1  %2 items / %3")
                     .arg(QString::fromStdString(entry.mountPoint))
                     .arg(entry.fileCount)
                     .arg(UiText::formatSize(entry.totalBytes));
    if (!info.noneRecyclable)
        lines << QString()
              << QCoreApplication::translate("UiText", "Selected files will be moved to the Trash. Risk items are only deleted if you explicitly choose "
                    "permanent deletion.");
    info.informativeText = lines.join('\n');
    return info;
}

void DeleteActionHandler::setFolderPicker(std::function<QString()> picker) { folderPicker() = std::move(picker); }
void DeleteActionHandler::setRecycleBinCheck(
    std::function<DP::RecycleBinCheckResult(const std::vector<EngineDeleteTarget>&)> check) {
    recycleCheck() = std::move(check);
}
void DeleteActionHandler::setDeleteFileFunc(DP::DeleteFileFunc func) { deleteFileFunc() = std::move(func); }
void DeleteActionHandler::setTelemetrySink(std::function<void(const Telemetry::DeleteResultEvent&)> sink) {
    telemetrySink() = std::move(sink);
}

DeleteActionHandler::DeleteActionHandler(QObject* parent) : QObject(parent) {
    qRegisterMetaType<DP::DeleteProgress>("DP::DeleteProgress");
    qRegisterMetaType<DP::DeleteResult>("DP::DeleteResult");
}

DeleteActionHandler::~DeleteActionHandler() {
    if (localOrchestrator_)
        localOrchestrator_->StopAndWait();
    if (cloudOrchestrator_)
        cloudOrchestrator_->StopAndWait();
}

QString DeleteActionHandler::resolvedDbPath() const {
    if (!dbPath_.isEmpty())
        return dbPath_;
    const std::filesystem::path fallback = QCoreApplication::applicationDirPath().toStdU16String();
    const QString dataDir = QString::fromStdU16String(DP::ResolveAppDataDir(fallback).u16string());
    return resolveResultDbPath(AppSettings::instance()->getString(SettingKeys::PathDb), dataDir);
}

Telemetry::DeleteResultEvent DeleteActionHandler::makeTelemetryEvent(const DP::DeleteResult& result, bool cloud,
                                                                     DP::DeletePolicy policy,
                                                                     DP::DpuiGroupType groupType, size_t selectedCount,
                                                                     const std::string& targetFolder) {
    Telemetry::DeleteResultEvent event;
    event.sourceType = cloud ? Telemetry::SourceCloud : Telemetry::SourceLocal;
    const int p = static_cast<int>(policy);
    event.deletePolicy = p >= 0 && p <= 2 ? p : 3;
    event.groupType = groupType != DP::kGroupTypeDuplicate ? "similar" : "duplicate";
    event.selectedCount = selectedCount;
    event.deletedCount = result.deletedCount;
    event.failedCount = result.failedCount;
    event.dbUpdateSucceeded = result.succeeded;
    for (const auto& item : result.items) {
        ++event.failReasonCounts[item.errorCategory.empty() ? std::string("unknown") : item.errorCategory];
        event.failures.addFailure(item.path, targetFolder, item.errorCategory, item.errorMessage);
    }
    if (!result.succeeded) {
        ++event.failReasonCounts["database_update_failed"];
        event.failures.addFailure("", targetFolder, "database_update_failed",
                                  std::string("database_update: ") + errorCodeName(result.errorCode));
    }
    return event;
}

bool DeleteActionHandler::executeDelete(const DeleteRequest& request, DP::DpuiMutationRefreshHint* refreshHint,
                                        int removalMethod) {
    errorText_.clear();
    const QString dbPath = resolvedDbPath();
    // A whole selection can be many thousands of rows: read it off the GUI thread.
    TargetRead read = runOffGuiThread([&request, &dbPath] { return readDeleteTargets(request, dbPath); });
    if (!read.errorText.isEmpty()) {
        errorText_ = read.errorText;
        return false;
    }
    std::vector<EngineDeleteTarget> targets = std::move(read.targets);
    if (targets.empty()) {
        UiLog::error("[DeleteActionHandler] no items selected for deletion sessionId={} groupType={} requestedTargets={}",
                     request.sessionId, static_cast<int>(request.groupType), request.targets.size());
        errorText_ = QStringLiteral("No items selected for deletion.");
        return false;
    }
    AppSettings* settings = AppSettings::instance();
    const int method = removalMethod < 0 ? settings->getInt(SettingKeys::GeneralRemoveMethod) : removalMethod;
    DP::DeletePolicy policy = DP::DeletePolicy::MoveToTrash;
    QString folder;
    if (method == RemoveToFolder) {
        policy = DP::DeletePolicy::MoveToDesignated;
        folder = settings->getString(SettingKeys::GeneralMoveToFolderPath);
    } else if (method == RemovePermanently) {
        policy = DP::DeletePolicy::Permanent;
    }
    if (policy == DP::DeletePolicy::MoveToDesignated && targets.front().sourceType == "cloud") {
        const int answer = askCloudRemovalMethod();
        if (answer == 0) {
            UiLog::info("[DeleteActionHandler] user cancelled the removal method for cloud items");
            return false;
        }
        policy = answer == 2 ? DP::DeletePolicy::Permanent : DP::DeletePolicy::MoveToTrash;
        folder.clear();
    }
    if (policy == DP::DeletePolicy::MoveToDesignated && folder.isEmpty()) {
        folder = folderPicker() ? folderPicker()()
                                : QFileDialog::getExistingDirectory(nullptr, QCoreApplication::translate("UiText", "Move to folder"), QString(),
                                                                    QFileDialog::ShowDirsOnly);
        if (folder.isEmpty()) {
            UiLog::info("[DeleteActionHandler] user cancelled move-to-folder directory selection");
            return false;
        }
        settings->setString(SettingKeys::GeneralMoveToFolderPath, folder);
        settings->save(AppSettings::settingsFilePath());
        UiLog::info("[DeleteActionHandler] move-to-folder directory set to {}", folder);
    }
    const bool ok = executeDeleteImpl(targets, policy, request.sessionId, request.groupType, folder,
                                      request.targets.isEmpty(), refreshHint);
    if (ok)
        freedBytes_ = cloudOrchestrator_ ? static_cast<int64_t>(cloudOrchestrator_->GetResult().freedBytes)
                      : localOrchestrator_ ? static_cast<int64_t>(localOrchestrator_->GetResult().freedBytes)
                                           : 0;
    return ok;
}

bool DeleteActionHandler::executeDeleteImpl(const std::vector<EngineDeleteTarget>& requested, DP::DeletePolicy policy,
                                            int64_t sessionId, DP::DpuiGroupType groupType,
                                            const QString& targetFolder, bool wholeSelection,
                                            DP::DpuiMutationRefreshHint* refreshHint) {
    if (policy == DP::DeletePolicy::MoveToDesignated && targetFolder.isEmpty()) {
        UiLog::error("[DeleteActionHandler] move-to-folder mode but no target directory configured");
        return false;
    }
    const bool cloud = requested.front().sourceType == "cloud";
    std::vector<EngineDeleteTarget> targets = requested;
    bool riskAnswered = false;
    DP::RecycleBinCheckResult check;
    if (policy == DP::DeletePolicy::MoveToTrash && !cloud) {
        // The check stats every target's mount: off the GUI thread, like the read of the targets.
        RecycleBinRiskInfo risk;
        std::tie(check, risk) = runOffGuiThread([&targets, policy] {
            DP::RecycleBinCheckResult result =
                recycleCheck() ? recycleCheck()(targets)
                               : DP::DpuiDeleteFileOperation::CheckRecycleBinCapacity(targets, policy);
            RecycleBinRiskInfo info = buildRecycleBinRiskInfo(targets, result);
            return std::make_pair(std::move(result), std::move(info));
        });
        if (risk.hasRisk) {
            const int answer = askRecycleBinRisk(risk);
            if (answer == 1 && !risk.recyclableTargets.empty()) {
                targets = risk.recyclableTargets;
            } else if (answer == 2 && !risk.riskTargets.empty()) {
                targets = risk.riskTargets;
                policy = DP::DeletePolicy::Permanent;
            } else {
                UiLog::info("[DeleteActionHandler] user cancelled recycle-bin risk dialog");
                return false;
            }
            riskAnswered = true;
        }
    }
    DeleteConfirmData confirm;
    confirm.wholeSelection = wholeSelection;
    confirm.itemCount = static_cast<int32_t>(targets.size());
    for (const auto& target : targets)
        confirm.totalBytes += target.sizeBytes;
    confirm.policy = policy;
    confirm.targetFolder = targetFolder;
    confirm.cloud = cloud;
    if (policy == DP::DeletePolicy::MoveToTrash &&
        (!check.drivesWithoutRecycleBin.empty() || !check.drivesWithFullRecycleBin.empty()))
        confirm.recycleBinCheck = &check;
    QStringList names;
    if (!cloud) {
        for (const auto& av : DP::DpuiAntivirusDetector::QueryActiveAV()) {
            if (av.enabled)
                names.append(QString::fromStdString(av.displayName) +
                             (av.upToDate ? QStringLiteral(" (up to date)") : QString()));
        }
    }
    confirm.antivirusActive = !names.isEmpty();
    if (confirm.antivirusActive) {
        confirm.antivirusNames = names.join(QStringLiteral(", "));
        confirm.programPath = QCoreApplication::applicationFilePath();
    }
    const bool ask = !riskAnswered && (wholeSelection || (!cloud && policy == DP::DeletePolicy::Permanent));
    if (ask) {
        const QString countDb = resolvedDbPath();
        confirm.groupsLosingEveryCopy = runOffGuiThread(
            [&] { return countGroupsLosingEveryCopy(countDb, sessionId, groupType, targets); });
        if (confirm.groupsLosingEveryCopy > 0)
            UiLog::info("[DeleteActionHandler] {} group(s) would lose every copy", confirm.groupsLosingEveryCopy);
        DeleteConfirmDialog dialog(confirm, dialogParent());
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    const QString dbPath = resolvedDbPath();
    if (dbPath.isEmpty()) {
        UiLog::error("[DeleteActionHandler] database path is empty");
        errorText_ = QStringLiteral("Delete could not find the result database path. Please reopen the scan result and try again.");
        return false;
    }

    const bool withDialog = cloud || targets.size() != 1;
    QPointer<DeleteProgressDialog> dialog;
    if (withDialog) {
        dialog = new DeleteProgressDialog(dialogParent());
        dialog->setTotalCount(static_cast<int32_t>(targets.size()));
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        if (cloud)
            dialog->progressBar()->setRange(0, 0);
    }
    const auto failExit = [&] {
        delete dialog.data();
        return false;
    };
    if (cloud)
        return runCloudDelete(targets, policy, sessionId, groupType, dbPath, dialog, refreshHint) || failExit();
    cloudOrchestrator_.reset();
    localOrchestrator_.reset();
    localOrchestrator_ = std::make_unique<DP::DpuiDeleteOrchestrator>(dbPath.toStdString());
    if (!localOrchestrator_->isOpen()) {
        UiLog::error("[DeleteActionHandler] failed to open database");
        errorText_ = QStringLiteral("Delete could not open the result database. Please reopen the scan result and try again.");
        localOrchestrator_.reset();
        return failExit();
    }
    DP::DpuiDeleteOrchestrator* orchestrator = localOrchestrator_.get();
    const QString cacheDir = AppSettings::instance()->getString(SettingKeys::PathCache);
    if (!cacheDir.isEmpty())
        orchestrator->SetThumbnailCacheDir(cacheDir.toStdString());
    if (deleteFileFunc())
        orchestrator->SetDeleteFileFunc(deleteFileFunc());

    // Without a dialog the GUI thread waits in a local loop that the queued completion ends.
    QEventLoop singleWait;
    QPointer<QEventLoop> waitGuard(&singleWait);
    const size_t count = targets.size();
    const std::string folderText = policy == DP::DeletePolicy::MoveToDesignated ? targetFolder.toStdString() : "";
    if (withDialog) {
        orchestrator->SetProgressCallback([dialog](const DP::DeleteProgress& progress) {
            postToDialog(dialog, [progress](DeleteProgressDialog* d) { d->onProgressUpdated(progress); });
        });
        orchestrator->SetCompletionCallback([dialog, count, policy, groupType, folderText](const DP::DeleteResult& r) {
            UiLog::info("[DeleteActionHandler] local delete done deleted={} failed={} bytes={}", r.deletedCount,
                        r.failedCount, r.freedBytes);
            sendTelemetry(makeTelemetryEvent(r, false, policy, groupType, count, folderText));
            postToDialog(dialog, [r](DeleteProgressDialog* d) { d->onDeleteCompleted(r); });
        });
        connect(dialog.data(), &DeleteProgressDialog::cancelRequested, this,
                [orchestrator] { orchestrator->RequestCancel(); });
    } else {
        orchestrator->SetCompletionCallback([waitGuard](const DP::DeleteResult&) {
            QMetaObject::invokeMethod(
                qApp, [waitGuard] {
                    if (waitGuard)
                        waitGuard->quit();
                },
                Qt::QueuedConnection);
        });
    }
    auto preDelete = preDeleteCallback_;
    orchestrator->SetPreDeleteCallback([preDelete](const std::vector<std::string>& paths) {
        UiLog::info("[DeleteActionHandler] pre-delete: releasing handles for {} files", paths.size());
        if (preDelete)
            preDelete(paths);
    });
    UiLog::info("[DeleteActionHandler] local delete start count={} policy={} sessionId={}", count,
                static_cast<int>(policy), sessionId);
    if (!orchestrator->StartDelete(targets, policy, sessionId, groupType, targetFolder.toStdString())) {
        UiLog::error("[DeleteActionHandler] start delete failed");
        errorText_ = QStringLiteral("Delete could not start. Please try again.");
        return failExit();
    }
    if (withDialog) {
        dialog->exec();
        if (dialog)  // its parent may have gone during the modal run
            dialog->deleteLater();
        orchestrator->WaitForCompletion(-1);
    } else {
        if (!orchestrator->WaitForCompletion(0))
            singleWait.exec(QEventLoop::ExcludeUserInputEvents);
        orchestrator->WaitForCompletion(-1);
        const DP::DeleteResult& r = orchestrator->GetResult();
        UiLog::info("[DeleteActionHandler] delete single done deleted={} failed={} bytes={}", r.deletedCount,
                    r.failedCount, r.freedBytes);
        sendTelemetry(makeTelemetryEvent(r, false, policy, groupType, count, folderText));
        if (r.failedCount > 0) {
            auto* outcome = new DeleteProgressDialog(dialogParent());
            outcome->setTotalCount(static_cast<int32_t>(count));
            outcome->setAttribute(Qt::WA_DeleteOnClose, false);
            DP::DeleteProgress progress;
            progress.deletedCount = r.deletedCount;
            progress.failedCount = r.failedCount;
            progress.freedBytes = r.freedBytes;
            progress.items = r.items;
            outcome->onProgressUpdated(progress);
            outcome->onDeleteCompleted(r);
            if (outcome->result() != QDialog::Accepted)
                outcome->exec();
            outcome->deleteLater();
        }
    }
    if (refreshHint)
        *refreshHint = orchestrator->GetResult().refreshHint;
    return true;
}

bool DeleteActionHandler::runCloudDelete(const std::vector<EngineDeleteTarget>& targets, DP::DeletePolicy policy,
                                         int64_t sessionId, DP::DpuiGroupType groupType, const QString& dbPath,
                                         const QPointer<DeleteProgressDialog>& dialog,
                                         DP::DpuiMutationRefreshHint* refreshHint) {
    localOrchestrator_.reset();
    cloudOrchestrator_.reset();
    cloudOrchestrator_ = std::make_unique<DP::DpuiCloudDeleteOrchestrator>(dbPath.toStdString());
    if (!cloudOrchestrator_->isOpen()) {
        UiLog::error("[DeleteActionHandler] failed to open database for cloud delete");
        errorText_ = QStringLiteral(
            "Cloud delete could not open the result database. Please reopen the scan result and try again.");
        cloudOrchestrator_.reset();
        return false;
    }
    DP::DpuiCloudDeleteOrchestrator* orchestrator = cloudOrchestrator_.get();
    const size_t count = targets.size();
    orchestrator->SetProgressCallback([dialog](const DP::DeleteProgress& progress) {
        // The busy bar turns into a counting one once the first target is done.
        if (progress.processedCount > 0)
            postToDialog(dialog, [](DeleteProgressDialog* d) {
                d->progressBar()->setRange(0, d->totalCount() < 1 ? 100 : d->totalCount());
                d->progressBar()->setValue(0);
            });
        postToDialog(dialog, [progress](DeleteProgressDialog* d) { d->onProgressUpdated(progress); });
    });
    orchestrator->SetCompletionCallback([dialog, count, policy, groupType](const DP::DeleteResult& r) {
        UiLog::info("[DeleteActionHandler] cloud delete done deleted={} failed={} bytes={}", r.deletedCount,
                    r.failedCount, r.freedBytes);
        sendTelemetry(makeTelemetryEvent(r, true, policy, groupType, count, std::string()));
        postToDialog(dialog, [r](DeleteProgressDialog* d) { d->onDeleteCompleted(r); });
    });
    connect(dialog.data(), &DeleteProgressDialog::cancelRequested, this, [orchestrator] { orchestrator->RequestCancel(); });
    if (!orchestrator->StartDelete(targets, policy, sessionId, groupType)) {
        UiLog::error("[DeleteActionHandler] start delete failed");
        errorText_ = QStringLiteral("Delete could not start. Please try again.");
        return false;
    }
    dialog->exec();
    if (dialog)
        dialog->deleteLater();
    orchestrator->WaitForCompletion(-1);
    if (refreshHint)
        *refreshHint = orchestrator->GetResult().refreshHint;
    return true;
}
