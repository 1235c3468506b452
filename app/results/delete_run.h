#pragma once

// One delete from the result window without widgets: reads the targets, settles the policy, checks the
// trash and counts the groups that would lose every copy (off the GUI thread, through futures), asks its
// questions in order, runs the engine's local or cloud orchestrator and reports its telemetry. Every
// step's outcome comes back to the thread that owns the run as a queued signal.
#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "delete_run_records.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_mutation_refresh_hint.h"

class DeleteRun : public QObject {
    Q_OBJECT
public:
    // `questions` outlives the run.
    explicit DeleteRun(DeleteQuestions* questions, DeleteSeams seams = {}, QObject* parent = nullptr);
    ~DeleteRun() override;

    void setDbPath(const QString& path) { dbPath_ = path; }
    // Called on the engine's thread before any file is touched.
    void setPreDeleteCallback(std::function<void(const std::vector<std::string>&)> callback) {
        preDeleteCallback_ = std::move(callback);
    }

    // A negative removal method stands for the setting general/removeMethod. finished() follows, also when
    // a question was cancelled or the targets could not be read.
    void start(const DeleteRequest& request, int removalMethod);
    void cancel();

    QString errorText() const { return errorText_; }
    int64_t freedBytes() const { return freedBytes_; }
    const DP::DpuiMutationRefreshHint& refreshHint() const { return refreshHint_; }

    static Telemetry::DeleteResultEvent makeTelemetryEvent(const DP::DeleteResult& result, bool cloud,
                                                           DP::DeletePolicy policy, DP::DpuiGroupType groupType,
                                                           size_t selectedCount, const std::string& targetFolder);

signals:
    // The orchestrator runs `total` targets; withProgress: more than one target, or a cloud run.
    void runStarted(int total, bool cloud, bool withProgress);
    void progressed(const DP::DeleteProgress& progress);
    // The run's result, before finished(true).
    void runEnded(const DP::DeleteResult& result);
    void finished(bool ok);

private:
    struct TargetRead {
        std::vector<EngineDeleteTarget> targets;
        QString errorText;
    };
    using GroupSizes = std::vector<std::pair<int64_t, int64_t>>;  // group id, item count
    struct TrashCheck {
        DP::RecycleBinCheckResult check;
        RecycleBinRiskInfo risk;
    };

    void onTargetsRead();
    void onTrashChecked();
    void askConfirmation();
    void startOrchestrator();
    void onRunEnded(const DP::DeleteResult& result);
    void finish(bool ok);
    // The count of groups losing every copy, off the GUI thread; none when no confirmation can follow.
    void startCount();
    bool confirmationAsked() const;
    QString resolvedDbPath() const;
    void sendTelemetry(const Telemetry::DeleteResultEvent& event) const;

    DeleteQuestions* questions_;
    DeleteSeams seams_;
    std::function<void(const std::vector<std::string>&)> preDeleteCallback_;
    QString dbPath_;

    // The delete under way.
    DeleteRequest request_;
    int removalMethod_ = -1;
    std::vector<EngineDeleteTarget> targets_;
    DP::DeletePolicy policy_ = DP::DeletePolicy::MoveToTrash;
    QString folder_;
    bool cloud_ = false;
    bool riskAnswered_ = false;
    DP::RecycleBinCheckResult check_;
    bool withProgress_ = false;
    bool awaitingCount_ = false;  // the confirmation waits for the count
    QFutureWatcher<TargetRead> readWatcher_;
    QFutureWatcher<TrashCheck> checkWatcher_;
    QFutureWatcher<int32_t> countWatcher_;
    QFuture<GroupSizes> selectedSizes_;
    std::unique_ptr<DP::DpuiDeleteOrchestrator> localOrchestrator_;
    std::unique_ptr<DP::DpuiCloudDeleteOrchestrator> cloudOrchestrator_;

    QString errorText_;
    int64_t freedBytes_ = 0;
    DP::DpuiMutationRefreshHint refreshHint_;
};
