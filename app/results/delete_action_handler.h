#pragma once

// Carries one delete from the result window through the questions (move-to folder, trash risk,
// confirmation) and the engine's delete orchestrator to its outcome: freed bytes, a message for
// failures and the refresh hint for the views.
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deruravad/delete_records.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_delete_prechecks.h"
#include "deruravad/dpui_mutation_refresh_hint.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "telemetry_events.h"

class DeleteProgressDialog;

namespace DP {
// One entry of the window's delete request: kind 0 one file, 1 the selected items of one group.
struct DpuiDeleteTarget {
    int32_t kind = 0;
    int64_t groupId = 0;
    int64_t fileId = 0;
};
}  // namespace DP

struct DeleteRequest {
    int64_t sessionId = 0;
    DP::DpuiGroupType groupType = DP::kGroupTypeDuplicate;
    QList<DP::DpuiDeleteTarget> targets;  // empty: the whole selection of the session
};

enum RemovalMethod : int { RemoveToTrash = 0, RemovePermanently = 1, RemoveToFolder = 2 };

using EngineDeleteTarget = DP::DpuiResultMutationService::DeleteTarget;

struct RecycleBinRiskInfo {
    bool hasRisk = false;
    bool noneRecyclable = false;
    std::vector<EngineDeleteTarget> recyclableTargets;
    std::vector<EngineDeleteTarget> riskTargets;
    QString recycleButtonText;
    QString permanentButtonText;
    QString text;
    QString informativeText;
};

// The mount point a path lies on (the nearest existing ancestor's); empty when none can be read.
QString mountPointOf(const std::string& pathUtf8);

// Splits the targets by whether their mount point is one the check lists without a trash.
RecycleBinRiskInfo buildRecycleBinRiskInfo(const std::vector<EngineDeleteTarget>& targets,
                                           const DP::RecycleBinCheckResult& check,
                                           const std::function<QString(const std::string&)>& mountOf = mountPointOf);

// The question when targets lie on mounts without a trash: Cancel, the recycle button (when some targets
// can go to the trash) and the permanent button.
std::unique_ptr<QMessageBox> makeRecycleBinRiskBox(const RecycleBinRiskInfo& info, QWidget* parent,
                                                   QPushButton** recycle, QPushButton** permanent);

class DeleteActionHandler : public QObject {
    Q_OBJECT
public:
    explicit DeleteActionHandler(QObject* parent = nullptr);
    ~DeleteActionHandler() override;

    void setDbPath(const QString& path) { dbPath_ = path; }
    void setPreDeleteCallback(std::function<void(const std::vector<std::string>&)> callback) {
        preDeleteCallback_ = std::move(callback);
    }

    // A negative removal method stands for the setting general/removeMethod.
    bool executeDelete(const DeleteRequest& request, DP::DpuiMutationRefreshHint* refreshHint, int removalMethod);
    QString errorText() const { return errorText_; }
    int64_t freedBytes() const { return freedBytes_; }

    // Seams: the move-to folder picker (empty answer: cancelled), the mount check (called on a worker
    // thread), the file operation of the local run, and where the telemetry goes.
    static void setFolderPicker(std::function<QString()> picker);
    static void setRecycleBinCheck(
        std::function<DP::RecycleBinCheckResult(const std::vector<EngineDeleteTarget>&)> check);
    static void setDeleteFileFunc(DP::DeleteFileFunc func);
    static void setTelemetrySink(std::function<void(const Telemetry::DeleteResultEvent&)> sink);

    static Telemetry::DeleteResultEvent makeTelemetryEvent(const DP::DeleteResult& result, bool cloud,
                                                           DP::DeletePolicy policy, DP::DpuiGroupType groupType,
                                                           size_t selectedCount, const std::string& targetFolder);

private:
    bool executeDeleteImpl(const std::vector<EngineDeleteTarget>& targets, DP::DeletePolicy policy, int64_t sessionId,
                           DP::DpuiGroupType groupType, const QString& targetFolder, bool wholeSelection,
                           DP::DpuiMutationRefreshHint* refreshHint);
    // The cloud branch of executeDeleteImpl: false (errorText set) when the run could not start.
    bool runCloudDelete(const std::vector<EngineDeleteTarget>& targets, DP::DeletePolicy policy, int64_t sessionId,
                        DP::DpuiGroupType groupType, const QString& dbPath,
                        const QPointer<DeleteProgressDialog>& dialog, DP::DpuiMutationRefreshHint* refreshHint);
    QString resolvedDbPath() const;

    std::unique_ptr<DP::DpuiDeleteOrchestrator> localOrchestrator_;
    std::unique_ptr<DP::DpuiCloudDeleteOrchestrator> cloudOrchestrator_;
    std::function<void(const std::vector<std::string>&)> preDeleteCallback_;
    QString dbPath_;
    int64_t freedBytes_ = 0;
    QString errorText_;
};
