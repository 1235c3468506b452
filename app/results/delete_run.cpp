/*
 * DeleteRun carries one delete from a request to its result. start resets the per-run state and
 * reads the targets on a pool thread through readWatcher_; for a whole selection it also reads the
 * selected groups' sizes into selectedSizes_. onTargetsRead then settles the policy and asks the
 * cloud and folder questions through questions_; for a local move to the Trash it runs the
 * recycle-bin check while the lost-copies count runs, and onTrashChecked asks about risky targets.
 * askConfirmation waits for the count before asking, and startOrchestrator starts a local or cloud
 * orchestrator whose callbacks are queued back to this object. Every failure or cancel ends in
 * finish(false); a run that reaches onRunEnded ends in finish(true).
 */
#include "delete_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <map>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "deruravad/delete_file_operation.h"
#include "deruravad/dpui_facade_service.h"
#include "setting_keys.h"
#include "storage_relocation.h"
#include "ui_log.h"
#include "ui_text.h"

namespace {

// Names a DeleteResult error code for telemetry; any code outside 0 to 9 becomes "unknown".
const char* errorCodeName(int32_t code) {
    static const char* const names[] = {"ok",   "invalid_argument", "not_found", "db_error",        "io_error",
                                        "permission_denied", "busy", "canceled", "partial_failure", "unsupported"};
    return code >= 0 && code < 10 ? names[code] : "unknown";
}

// The targets of a request as the result database holds them; the error text when they cannot be read.
QString readDeleteTargets(const DeleteRequest& request, const QString& dbPath, std::vector<EngineDeleteTarget>* out) {
    // Each call builds its own facade, because it runs on a pool thread started from start().
    DP::DpuiFacadeService facade;
    // With an empty dbPath no database is opened and the queries below run on the facade as it is.
    if (!dbPath.isEmpty()) {
        DP::DpuiError error;
        if (!facade.OpenResultDb(dbPath.toUtf8().constData(), &error)) {
            UiLog::error("[DeleteActionHandler] OpenResultDb failed: {} ({})", error.message,
                         static_cast<int>(error.code));
            return QStringLiteral(
                "Delete could not open the result database. Please reopen the scan result and try again.");
        }
    }
    // Results are appended to `out`; the caller passes the empty list of a fresh TargetRead.
    std::vector<EngineDeleteTarget>& targets = *out;
    // No explicit targets means the whole selection, so group id 0 is passed.
    if (request.targets.isEmpty()) {
        DP::DpuiError error;
        if (!facade.QuerySelectedForDelete(request.sessionId, request.groupType, 0, &targets, &error)) {
            UiLog::error("[DeleteActionHandler] QuerySelectedForDelete failed: {} detail={}", error.message,
                         error.detail);
            return QStringLiteral(
                "Delete could not read the selected files. Please refresh the result and try again.");
        }
    } else {
        // A failing entry is logged and skipped, so the list can come back partial while the error
        // text stays empty. Kind 0 adds one file, kind 1 adds a group's selected files, and any
        // other kind is ignored.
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
    // An empty text means success; the caller still treats an empty target list as a failure of
    // its own.
    return QString();
}

// Every group with a selected item and its item count, in the list's order, read a page of groups at a
// time; what could be read.
std::vector<std::pair<int64_t, int64_t>> readSelectedGroupSizes(const QString& dbPath, int64_t sessionId,
                                                                DP::DpuiGroupType groupType) {
    constexpr uint64_t kGroupPage = 500;
    std::vector<std::pair<int64_t, int64_t>> sizes;
    DP::DpuiFacadeService facade;
    // On an open failure no sizes are returned. countGroupsLosingEveryCopy then reads those groups
    // one at a time instead.
    if (!facade.OpenResultDb(dbPath.toUtf8().constData(), nullptr))
        return sizes;
    DP::DpuiOpenResultPageRequest request;
    request.sessionId = sessionId;
    request.groupType = groupType;
    request.useFilter = true;
    request.filter.onlySelected = true;
    // Paging stops on a failed read or a short page. For example, 1234 groups are read at offsets
    // 0, 500 and 1000, and the last page holds 234. With exactly 1000 groups, one more request at
    // offset 1000 comes back empty.
    for (uint64_t offset = 0;; offset += kGroupPage) {
        request.page = {offset, kGroupPage};
        DP::DpuiResultPageState page;
        if (!facade.OpenResultPage(request, &page, nullptr))
            break;
        for (const auto& group : page.groups)
            sizes.emplace_back(group.groupId, group.itemCount);
        if (page.groups.size() < kGroupPage)
            break;
    }
    return sizes;
}

// The number of groups whose every remaining copy is among the targets; 0 when it cannot be read. Many
// groups are settled from the selected groups' sizes (`selectedSizes`), the rest (and a group that left
// the list, such as one with a single copy) read one by one.
int32_t countGroupsLosingEveryCopy(const QString& dbPath, int64_t sessionId, DP::DpuiGroupType groupType,
                                   const std::vector<int64_t>& targetGroups,
                                   const std::function<std::vector<std::pair<int64_t, int64_t>>()>& selectedSizes) {
    // Up to this many distinct groups are read one at a time, and the paged selection read is
    // skipped.
    constexpr size_t kGroupsReadOneByOne = 16;
    // Counts targets per group and drops group ids of zero or below. Targets in groups {7, 7, 9}
    // give {7: 2, 9: 1}.
    std::map<int64_t, int64_t> targetsPerGroup;
    for (const int64_t groupId : targetGroups)
        if (groupId > 0)
            ++targetsPerGroup[groupId];
    DP::DpuiFacadeService facade;
    if (targetsPerGroup.empty() || !facade.OpenResultDb(dbPath.toUtf8().constData(), nullptr))
        return 0;
    int32_t count = 0;
    // A group counts when its targets reach its item count; an item count of 0 never counts.
    // Erasing settles each group only once, and groups without targets are skipped. Group 7 with 2
    // items and 2 targets counts; group 9 with 3 items and 1 target does not.
    const auto settle = [&](int64_t groupId, int64_t itemCount) {
        const auto it = targetsPerGroup.find(groupId);
        if (it == targetsPerGroup.end())
            return;
        if (itemCount > 0 && it->second >= itemCount)
            ++count;
        targetsPerGroup.erase(it);
    };
    // selectedSizes is called only here, so small deletes never read the selection page by page.
    if (targetsPerGroup.size() > kGroupsReadOneByOne) {
        for (const auto& [groupId, itemCount] : selectedSizes()) {
            settle(groupId, itemCount);
            if (targetsPerGroup.empty())
                break;
        }
    }
    // The remaining ids are copied first because settle erases from the map.
    std::vector<int64_t> unread;
    for (const auto& entry : targetsPerGroup)
        unread.push_back(entry.first);
    for (const int64_t groupId : unread) {
        DP::DpuiGroupListItem group;
        std::vector<DP::DpuiGroupItemView> first;
        // The page {0, 1} asks for at most one item, since only the group's itemCount is used. A
        // failed query leaves that group uncounted.
        if (facade.QueryGroupItems(sessionId, groupType, groupId, {}, {}, {0, 1}, &group, &first, nullptr, nullptr,
                                   nullptr))
            settle(group.groupId, group.itemCount);
    }
    return count;
}

}  // namespace

// Returns the root of the volume that holds the path, or an empty string when no valid volume is
// found.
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

// Splits the targets into those on mounts without a Trash and the rest, and builds the texts for
// the risk question.
RecycleBinRiskInfo buildRecycleBinRiskInfo(const std::vector<EngineDeleteTarget>& targets,
                                           const DP::RecycleBinCheckResult& check,
                                           const std::function<QString(const std::string&)>& mountOf) {
    RecycleBinRiskInfo info;
    QStringList withoutTrash;
    for (const auto& entry : check.drivesWithoutRecycleBin)
        withoutTrash.append(QDir::cleanPath(QString::fromStdString(entry.mountPoint)));
    for (const auto& target : targets) {
        // When every drive has a Trash, mountOf is never called and all targets count as
        // recyclable. Both sides are compared after cleanPath.
        const QString mount = withoutTrash.isEmpty() ? QString() : QDir::cleanPath(mountOf(target.path));
        if (!mount.isEmpty() && withoutTrash.contains(mount))
            info.riskTargets.push_back(target);
        else
            info.recyclableTargets.push_back(target);
    }
    const auto n = static_cast<qulonglong>(info.riskTargets.size());
    const auto r = static_cast<qulonglong>(info.recyclableTargets.size());
    // hasRisk needs at least one drive without a Trash and at least one target on such a drive.
    info.hasRisk = !check.drivesWithoutRecycleBin.empty() && n > 0;
    info.noneRecyclable = r == 0;
    // With no recyclable target the recycle button text stays empty. With 10 targets and 3 on such
    // mounts the texts read "Delete 7 selected", "Permanently delete 3 disk items" and "10 items
    // are selected. 3 of them…". An empty target list also counts as noneRecyclable.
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
    // The informative text gives one line per drive without a Trash: its mount, file count and
    // size.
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

// The metatypes are registered so that progress and results can pass through queued signals. The
// count watcher resumes the confirmation only when askConfirmation is waiting on it.
DeleteRun::DeleteRun(DeleteQuestions* questions, DeleteSeams seams, QObject* parent)
    : QObject(parent), questions_(questions), seams_(std::move(seams)) {
    qRegisterMetaType<DP::DeleteProgress>("DP::DeleteProgress");
    qRegisterMetaType<DP::DeleteResult>("DP::DeleteResult");
    connect(&readWatcher_, &QFutureWatcherBase::finished, this, &DeleteRun::onTargetsRead);
    connect(&checkWatcher_, &QFutureWatcherBase::finished, this, &DeleteRun::onTrashChecked);
    connect(&countWatcher_, &QFutureWatcherBase::finished, this, [this] {
        if (awaitingCount_)
            askConfirmation();
    });
}

// Stops both orchestrators and waits for every background read before the members go away; the
// check's worker reads targets_ through a pointer.
DeleteRun::~DeleteRun() {
    if (localOrchestrator_)
        localOrchestrator_->StopAndWait();
    if (cloudOrchestrator_)
        cloudOrchestrator_->StopAndWait();
    readWatcher_.waitForFinished();
    checkWatcher_.waitForFinished();
    countWatcher_.waitForFinished();
    selectedSizes_.waitForFinished();
}

// A set dbPath_ wins. Otherwise the path from settings is resolved against the app data dir, with
// the application directory as its fallback.
QString DeleteRun::resolvedDbPath() const {
    if (!dbPath_.isEmpty())
        return dbPath_;
    const std::filesystem::path fallback = QCoreApplication::applicationDirPath().toStdU16String();
    const QString dataDir = QString::fromStdU16String(DP::ResolveAppDataDir(fallback).u16string());
    return resolveResultDbPath(AppSettings::instance()->getString(SettingKeys::PathDb), dataDir);
}

// A policy outside 0 to 2 is reported as 3, and any group type other than duplicate as "similar".
// Each entry of result.items is counted by category, "unknown" when empty, and recorded as a
// failure. A failed database update adds one more failure carrying the error code's name.
Telemetry::DeleteResultEvent DeleteRun::makeTelemetryEvent(const DP::DeleteResult& result, bool cloud,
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

// A sink given in the seams replaces the global telemetry call.
void DeleteRun::sendTelemetry(const Telemetry::DeleteResultEvent& event) const {
    if (seams_.telemetrySink)
        seams_.telemetrySink(event);
    else
        Telemetry::trackDeleteResult(event);
}

// Clears the state of any earlier run. The count watcher gets an empty future so that startCount's
// isValid check lets a new count start.
void DeleteRun::start(const DeleteRequest& request, int removalMethod) {
    errorText_.clear();
    request_ = request;
    removalMethod_ = removalMethod;
    targets_.clear();
    folder_.clear();
    riskAnswered_ = false;
    awaitingCount_ = false;
    check_ = {};
    countWatcher_.setFuture(QFuture<int32_t>());
    const QString dbPath = resolvedDbPath();
    // The sizes of the selected groups, for the confirmation of a whole selection, are read beside the
    // targets.
    selectedSizes_ = request.targets.isEmpty()
                         ? QtConcurrent::run([dbPath, sessionId = request.sessionId, groupType = request.groupType] {
                               return readSelectedGroupSizes(dbPath, sessionId, groupType);
                           })
                         : QFuture<GroupSizes>();
    // A whole selection can be many thousands of rows: read it off the GUI thread.
    readWatcher_.setFuture(QtConcurrent::run([request, dbPath] {
        TargetRead read;
        read.errorText = readDeleteTargets(request, dbPath, &read.targets);
        return read;
    }));
}

// Only requests a cancel and does nothing before an orchestrator exists.
void DeleteRun::cancel() {
    if (localOrchestrator_)
        localOrchestrator_->RequestCancel();
    if (cloudOrchestrator_)
        cloudOrchestrator_->RequestCancel();
}

void DeleteRun::onTargetsRead() {
    TargetRead read = readWatcher_.result();
    if (!read.errorText.isEmpty()) {
        errorText_ = read.errorText;
        finish(false);
        return;
    }
    targets_ = std::move(read.targets);
    if (targets_.empty()) {
        UiLog::error("[DeleteActionHandler] no items selected for deletion sessionId={} groupType={} requestedTargets={}",
                     request_.sessionId, static_cast<int>(request_.groupType), request_.targets.size());
        errorText_ = QStringLiteral("No items selected for deletion.");
        finish(false);
        return;
    }
    AppSettings* settings = AppSettings::instance();
    // A negative removalMethod means the setting decides. Any method other than folder or
    // permanent keeps MoveToTrash.
    const int method = removalMethod_ < 0 ? settings->getInt(SettingKeys::GeneralRemoveMethod) : removalMethod_;
    policy_ = DP::DeletePolicy::MoveToTrash;
    if (method == RemoveToFolder) {
        policy_ = DP::DeletePolicy::MoveToDesignated;
        folder_ = settings->getString(SettingKeys::GeneralMoveToFolderPath);
    } else if (method == RemovePermanently) {
        policy_ = DP::DeletePolicy::Permanent;
    }
    // Only the first target decides whether the whole run is a cloud delete.
    cloud_ = targets_.front().sourceType == "cloud";
    if (policy_ == DP::DeletePolicy::MoveToDesignated && cloud_) {
        // Answer 0 cancels, 2 deletes permanently and anything else moves to the Trash. The folder
        // is cleared because cloud items are never moved to it.
        const int answer = questions_->cloudRemovalMethod();
        if (answer == 0) {
            UiLog::info("[DeleteActionHandler] user cancelled the removal method for cloud items");
            finish(false);
            return;
        }
        policy_ = answer == 2 ? DP::DeletePolicy::Permanent : DP::DeletePolicy::MoveToTrash;
        folder_.clear();
    }
    // With no folder set, the one the user picks is saved to the settings for later runs.
    if (policy_ == DP::DeletePolicy::MoveToDesignated && folder_.isEmpty()) {
        folder_ = questions_->moveToFolder();
        if (folder_.isEmpty()) {
            UiLog::info("[DeleteActionHandler] user cancelled move-to-folder directory selection");
            finish(false);
            return;
        }
        settings->setString(SettingKeys::GeneralMoveToFolderPath, folder_);
        settings->save(AppSettings::settingsFilePath());
        UiLog::info("[DeleteActionHandler] move-to-folder directory set to {}", folder_);
    }
    // Only local moves to the Trash run the check. Other runs go straight to askConfirmation with
    // check_ left empty.
    if (policy_ == DP::DeletePolicy::MoveToTrash && !cloud_) {
        // The check stats every target's mount: off the GUI thread, beside the count the confirmation may need.
        const auto* targets = &targets_;
        checkWatcher_.setFuture(QtConcurrent::run([targets, check = seams_.recycleBinCheck] {
            TrashCheck out;
            out.check = check ? check(*targets)
                              : DP::DpuiDeleteFileOperation::CheckRecycleBinCapacity(*targets,
                                                                                    DP::DeletePolicy::MoveToTrash);
            // Without a mount that lacks a trash every target is recyclable and nothing is asked.
            if (!out.check.drivesWithoutRecycleBin.empty())
                out.risk = buildRecycleBinRiskInfo(*targets, out.check);
            return out;
        }));
        // The count runs beside the check; askConfirmation follows from onTrashChecked.
        startCount();
        return;
    }
    askConfirmation();
}

void DeleteRun::onTrashChecked() {
    TrashCheck checked = checkWatcher_.result();
    check_ = std::move(checked.check);
    const RecycleBinRiskInfo& risk = checked.risk;
    if (risk.hasRisk) {
        const int answer = questions_->recycleBinRisk(risk);
        // Answer 1 keeps only the recyclable targets and answer 2 deletes only the risky ones
        // permanently. Any other answer, or a choice whose list is empty, cancels the run.
        if (answer == 1 && !risk.recyclableTargets.empty()) {
            targets_ = risk.recyclableTargets;
        } else if (answer == 2 && !risk.riskTargets.empty()) {
            targets_ = risk.riskTargets;
            policy_ = DP::DeletePolicy::Permanent;
        } else {
            UiLog::info("[DeleteActionHandler] user cancelled recycle-bin risk dialog");
            finish(false);
            return;
        }
        // After a risk answer confirmationAsked turns false, so no second confirmation is shown
        // and the count is not used.
        riskAnswered_ = true;
    }
    askConfirmation();
}

// The confirmation is asked for a whole selection or a local permanent delete, unless the risk
// question was already answered.
bool DeleteRun::confirmationAsked() const {
    return !riskAnswered_ &&
           (request_.targets.isEmpty() || (!cloud_ && policy_ == DP::DeletePolicy::Permanent));
}

void DeleteRun::startCount() {
    // Starts at most one count per run; a count already begun in onTargetsRead is reused.
    if (!confirmationAsked() || countWatcher_.future().isValid())
        return;
    std::vector<int64_t> groups;
    groups.reserve(targets_.size());
    for (const auto& target : targets_)
        groups.push_back(target.groupId);
    countWatcher_.setFuture(QtConcurrent::run([dbPath = resolvedDbPath(), sessionId = request_.sessionId,
                                               groupType = request_.groupType, groups = std::move(groups),
                                               prefetched = selectedSizes_] {
        return countGroupsLosingEveryCopy(dbPath, sessionId, groupType, groups, [&] {
            return prefetched.isValid() ? prefetched.result()
                                        : readSelectedGroupSizes(dbPath, sessionId, groupType);
        });
    }));
}

void DeleteRun::askConfirmation() {
    if (!confirmationAsked()) {
        startOrchestrator();
        return;
    }
    startCount();
    // While the count runs, the confirmation is put off; the count watcher's finished handler
    // calls back here.
    if (!countWatcher_.isFinished()) {
        awaitingCount_ = true;
        return;
    }
    awaitingCount_ = false;
    DeleteConfirmData confirm;
    confirm.wholeSelection = request_.targets.isEmpty();
    confirm.itemCount = static_cast<int32_t>(targets_.size());
    for (const auto& target : targets_)
        confirm.totalBytes += target.sizeBytes;
    confirm.policy = policy_;
    confirm.targetFolder = folder_;
    confirm.cloud = cloud_;
    // The check is passed only for Trash moves where some drive lacks a Trash or has a full one;
    // the pointer refers to the member check_.
    if (policy_ == DP::DeletePolicy::MoveToTrash &&
        (!check_.drivesWithoutRecycleBin.empty() || !check_.drivesWithFullRecycleBin.empty()))
        confirm.recycleBinCheck = &check_;
    QStringList names;
    if (!cloud_) {
        // Antivirus products are looked up only for local deletes. Enabled ones are listed, marked
        // when up to date.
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
    // The count watcher has finished here, so result() does not wait.
    confirm.groupsLosingEveryCopy = countWatcher_.result();
    if (confirm.groupsLosingEveryCopy > 0)
        UiLog::info("[DeleteActionHandler] {} group(s) would lose every copy", confirm.groupsLosingEveryCopy);
    if (!questions_->confirm(confirm)) {
        finish(false);
        return;
    }
    startOrchestrator();
}

void DeleteRun::startOrchestrator() {
    // Guards the folder policy in case the folder is still empty at this point.
    if (policy_ == DP::DeletePolicy::MoveToDesignated && folder_.isEmpty()) {
        UiLog::error("[DeleteActionHandler] move-to-folder mode but no target directory configured");
        finish(false);
        return;
    }
    const QString dbPath = resolvedDbPath();
    if (dbPath.isEmpty()) {
        UiLog::error("[DeleteActionHandler] database path is empty");
        errorText_ = QStringLiteral("Delete could not find the result database path. Please reopen the scan result and try again.");
        finish(false);
        return;
    }
    // A single local target runs without a progress callback. Cloud runs always report progress.
    withProgress_ = cloud_ || targets_.size() != 1;
    // Both callbacks are queued to this object, so the progressed signal and onRunEnded run in its
    // thread whatever thread calls them.
    const auto progress = [this](const DP::DeleteProgress& p) {
        QMetaObject::invokeMethod(this, [this, p] { emit progressed(p); }, Qt::QueuedConnection);
    };
    const auto completion = [this](const DP::DeleteResult& r) {
        QMetaObject::invokeMethod(this, [this, r] { onRunEnded(r); }, Qt::QueuedConnection);
    };
    // Orchestrators of an earlier run are dropped before a new one is made.
    localOrchestrator_.reset();
    cloudOrchestrator_.reset();
    const auto total = static_cast<int>(targets_.size());
    if (cloud_) {
        cloudOrchestrator_ = std::make_unique<DP::DpuiCloudDeleteOrchestrator>(dbPath.toStdString());
        if (!cloudOrchestrator_->isOpen()) {
            UiLog::error("[DeleteActionHandler] failed to open database for cloud delete");
            errorText_ = QStringLiteral(
                "Cloud delete could not open the result database. Please reopen the scan result and try again.");
            cloudOrchestrator_.reset();
            finish(false);
            return;
        }
        cloudOrchestrator_->SetProgressCallback(progress);
        cloudOrchestrator_->SetCompletionCallback(completion);
        if (!cloudOrchestrator_->StartDelete(targets_, policy_, request_.sessionId, request_.groupType)) {
            UiLog::error("[DeleteActionHandler] start delete failed");
            errorText_ = QStringLiteral("Delete could not start. Please try again.");
            finish(false);
            return;
        }
        // The flags passed are the cloud flag and whether progress is reported.
        emit runStarted(total, true, true);
        return;
    }
    localOrchestrator_ = std::make_unique<DP::DpuiDeleteOrchestrator>(dbPath.toStdString());
    if (!localOrchestrator_->isOpen()) {
        UiLog::error("[DeleteActionHandler] failed to open database");
        errorText_ = QStringLiteral("Delete could not open the result database. Please reopen the scan result and try again.");
        localOrchestrator_.reset();
        finish(false);
        return;
    }
    DP::DpuiDeleteOrchestrator* orchestrator = localOrchestrator_.get();
    const QString cacheDir = AppSettings::instance()->getString(SettingKeys::PathCache);
    if (!cacheDir.isEmpty())
        orchestrator->SetThumbnailCacheDir(cacheDir.toStdString());
    if (seams_.deleteFile)
        orchestrator->SetDeleteFileFunc(seams_.deleteFile);
    if (withProgress_)
        orchestrator->SetProgressCallback(progress);
    orchestrator->SetCompletionCallback(completion);
    // The pre-delete callback is copied at this point, so later changes to it do not reach this
    // run.
    orchestrator->SetPreDeleteCallback([preDelete = preDeleteCallback_](const std::vector<std::string>& paths) {
        UiLog::info("[DeleteActionHandler] pre-delete: releasing handles for {} files", paths.size());
        if (preDelete)
            preDelete(paths);
    });
    UiLog::info("[DeleteActionHandler] local delete start count={} policy={} sessionId={}", targets_.size(),
                static_cast<int>(policy_), request_.sessionId);
    if (!orchestrator->StartDelete(targets_, policy_, request_.sessionId, request_.groupType, folder_.toStdString())) {
        UiLog::error("[DeleteActionHandler] start delete failed");
        errorText_ = QStringLiteral("Delete could not start. Please try again.");
        finish(false);
        return;
    }
    emit runStarted(total, false, withProgress_);
}

// Waits for the orchestrator that ran. Logs and telemetry use the callback's result, while
// refreshHint_ and freedBytes_ come from GetResult.
void DeleteRun::onRunEnded(const DP::DeleteResult& result) {
    const size_t count = targets_.size();
    DP::DeleteResult ended;
    if (cloudOrchestrator_) {
        cloudOrchestrator_->WaitForCompletion(-1);
        ended = cloudOrchestrator_->GetResult();
        UiLog::info("[DeleteActionHandler] cloud delete done deleted={} failed={} bytes={}", result.deletedCount,
                    result.failedCount, result.freedBytes);
        sendTelemetry(makeTelemetryEvent(result, true, policy_, request_.groupType, count, std::string()));
    } else {
        localOrchestrator_->WaitForCompletion(-1);
        ended = localOrchestrator_->GetResult();
        if (withProgress_)
            UiLog::info("[DeleteActionHandler] local delete done deleted={} failed={} bytes={}", result.deletedCount,
                        result.failedCount, result.freedBytes);
        else
            UiLog::info("[DeleteActionHandler] delete single done deleted={} failed={} bytes={}", result.deletedCount,
                        result.failedCount, result.freedBytes);
        // The target folder goes into the telemetry only for moves to a designated folder.
        const std::string folderText =
            policy_ == DP::DeletePolicy::MoveToDesignated ? folder_.toStdString() : std::string();
        sendTelemetry(makeTelemetryEvent(result, false, policy_, request_.groupType, count, folderText));
    }
    refreshHint_ = ended.refreshHint;
    freedBytes_ = static_cast<int64_t>(ended.freedBytes);
    emit runEnded(result);
    finish(true);
}

void DeleteRun::finish(bool ok) {
    // Clearing awaitingCount_ keeps a late count from reopening the confirmation.
    awaitingCount_ = false;
    // Reads started for a confirmation that was not asked end before the run reports.
    countWatcher_.waitForFinished();
    selectedSizes_.waitForFinished();
    emit finished(ok);
}
