#pragma once

// The question before a delete: what (count and size), how (trash, permanent, into a folder, cloud), what
// cannot be undone, mounts without a trash, and active security software with the program's path.
#include <QDialog>
#include <QString>

#include <cstdint>

#include "deruravad/delete_records.h"
#include "deruravad/dpui_delete_prechecks.h"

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

class DeleteConfirmDialog : public QDialog {
    Q_OBJECT
public:
    DeleteConfirmDialog(const DeleteConfirmData& data, QWidget* parent = nullptr);

    // The texts the dialog shows, for the tests and the screenshots.
    static QString summaryText(const DeleteConfirmData& data);
    static QString summaryHtml(const DeleteConfirmData& data);
    static QString modeText(const DeleteConfirmData& data);
    static QString warningText(const DeleteConfirmData& data);
    static QString noCopyLeftText(const DeleteConfirmData& data);
    static QString driveText(const DeleteConfirmData& data);
};
