#pragma once

// Carries one delete from the result window through its questions (move-to folder, trash risk,
// confirmation) with dialogs, and shows the run's progress and outcome; the decisions, the checks and the
// engine's orchestrator are the widget-free DeleteRun's.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "delete_run.h"
#include "delete_run_records.h"
#include "deruravad/dpui_mutation_refresh_hint.h"

class DeleteProgressDialog;

// The question when targets lie on mounts without a trash: Cancel, the recycle button (when some targets
// can go to the trash) and the permanent button.
std::unique_ptr<QMessageBox> makeRecycleBinRiskBox(const RecycleBinRiskInfo& info, QWidget* parent,
                                                   QPushButton** recycle, QPushButton** permanent);

class DeleteActionHandler : public QObject, private DeleteQuestions {
    Q_OBJECT
public:
    explicit DeleteActionHandler(DeleteSeams seams = {}, QObject* parent = nullptr);
    ~DeleteActionHandler() override;

    void setDbPath(const QString& path) { run_.setDbPath(path); }
    void setPreDeleteCallback(std::function<void(const std::vector<std::string>&)> callback) {
        run_.setPreDeleteCallback(std::move(callback));
    }

    // A negative removal method stands for the setting general/removeMethod. Returns once the run has
    // ended and its dialogs are closed; the window's input waits meanwhile, as under a modal dialog.
    bool executeDelete(const DeleteRequest& request, DP::DpuiMutationRefreshHint* refreshHint, int removalMethod);
    QString errorText() const { return run_.errorText(); }
    int64_t freedBytes() const { return run_.freedBytes(); }

private:
    int cloudRemovalMethod() override;
    QString moveToFolder() override;
    int recycleBinRisk(const RecycleBinRiskInfo& info) override;
    bool confirm(const DeleteConfirmData& data) override;

    void onRunStarted(int total, bool cloud, bool withProgress);
    void onProgressed(const DP::DeleteProgress& progress);
    void onRunEnded(const DP::DeleteResult& result);

    std::function<QString()> folderPicker_;
    DeleteRun run_;
    QPointer<DeleteProgressDialog> progress_;
    bool cloud_ = false;
    bool withProgress_ = false;
    int total_ = 0;
};
