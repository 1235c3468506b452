#pragma once

// The question before a delete: what (count and size), how (trash, permanent, into a folder, cloud), what
// cannot be undone, mounts without a trash, and active security software with the program's path.
#include <QDialog>
#include <QString>

#include <cstdint>

#include "delete_run_records.h"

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
