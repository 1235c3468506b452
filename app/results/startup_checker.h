#pragma once

// Once per start, in the primary instance: a warning when the data folder is short of free space, and
// the report of a delete that did not finish (after which running journal operations become
// "interrupted").
#include <QDialog>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "storage_relocation.h"

class QLabel;

struct InterruptedDeleteInfo {
    int64_t deleteOpId = 0;
    int64_t sessionId = 0;
    std::string deletePolicy;
    int32_t selectedCount = 0;
    std::string createdAt;
};

// The journal's policy key as the dialog names it (not translated).
QString interruptedDeleteModeText(const std::string& policyKey);

class InterruptedDeleteDialog : public QDialog {
    Q_OBJECT
public:
    InterruptedDeleteDialog(QWidget* parent, const QList<InterruptedDeleteInfo>& infos);

    static QString detailsText(const InterruptedDeleteInfo& info);

private:
    QLabel* warningSign_ = nullptr;
};

class StartupChecker : public QObject {
    Q_OBJECT
public:
    explicit StartupChecker(QObject* parent = nullptr);

    bool run(QWidget* parent);

    // Seams: the primary-instance answer, the free-space probe, and how a dialog or box is run (the
    // default runs it modally; tests answer it).
    static void setPrimaryInstanceProbe(std::function<bool()> probe);
    static void setFreeSpaceProvider(FreeSpaceProvider provider);
    static void setDialogRunner(std::function<int(QDialog*)> runner);
};
