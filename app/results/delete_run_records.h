#pragma once

// The records of one delete from the result window, without widgets: the request, the trash-risk split,
// what the confirmation shows, the questions a delete asks and the seams of its tests.
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deruravad/delete_records.h"
#include "deruravad/dpui_delete_prechecks.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "telemetry_events.h"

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

struct DeleteConfirmData {
    bool wholeSelection = false;
    int32_t itemCount = 0;
    int64_t totalBytes = 0;
    DP::DeletePolicy policy = DP::DeletePolicy::MoveToTrash;
    QString targetFolder;
    bool cloud = false;
    const DP::RecycleBinCheckResult* recycleBinCheck = nullptr;  // read during construction only
    bool antivirusActive = false;
    QString antivirusNames;
    QString programPath;
    // Groups whose every remaining copy is among the targets; above 0 the dialog says so and Cancel is the
    // default button, so that a stray Return keeps them.
    int32_t groupsLosingEveryCopy = 0;
};

// The questions of a delete, in the order asked; the program answers them with dialogs.
class DeleteQuestions {
public:
    virtual ~DeleteQuestions() = default;
    // Cloud items cannot be moved to a folder: 0 cancel, 1 the trash policy, 2 the permanent one.
    virtual int cloudRemovalMethod() = 0;
    // The folder to move into when none is set; empty: cancelled.
    virtual QString moveToFolder() = 0;
    // Targets on mounts without a trash: 0 cancel, 1 the recyclable targets, 2 the risk targets permanently.
    virtual int recycleBinRisk(const RecycleBinRiskInfo& info) = 0;
    virtual bool confirm(const DeleteConfirmData& data) = 0;
};

// Test seams: the move-to folder picker (empty answer: cancelled), the mount check (called on a worker
// thread), the file operation of the local run, and where the telemetry goes. Empty: the real ones.
struct DeleteSeams {
    std::function<QString()> folderPicker;
    std::function<DP::RecycleBinCheckResult(const std::vector<EngineDeleteTarget>&)> recycleBinCheck;
    DP::DeleteFileFunc deleteFile;
    std::function<void(const Telemetry::DeleteResultEvent&)> telemetrySink;
};

// The mount point a path lies on (the nearest existing ancestor's); empty when none can be read.
QString mountPointOf(const std::string& pathUtf8);

// Splits the targets by whether their mount point is one the check lists without a trash.
RecycleBinRiskInfo buildRecycleBinRiskInfo(const std::vector<EngineDeleteTarget>& targets,
                                           const DP::RecycleBinCheckResult& check,
                                           const std::function<QString(const std::string&)>& mountOf = mountPointOf);
