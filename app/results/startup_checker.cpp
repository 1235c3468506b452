/*
 * Runs the startup checks in the primary instance: a modal warning when the data folder is low on
 * free space, then a search of the result database for a delete operation that did not finish,
 * which InterruptedDeleteDialog reports before the operation is marked resolved. Three
 * process-wide hooks held in function-local statics and set through StartupChecker's static
 * setters replace the instance probe, the free-space probe and the way a dialog is run. Each hook
 * falls back to the real call while it is unset. run returns true on every path, so none of these
 * checks stops startup.
 */
#include "startup_checker.h"

#include <QCoreApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "deruravad/dpui_facade_service.h"
#include "instance_lock.h"
#include "setting_keys.h"
#include "dialog_helpers.h"
#include "ui_log.h"

namespace {

// Empty until setPrimaryInstanceProbe is called, and run then asks IsPrimaryInstance instead. The
// value is shared by every StartupChecker.
std::function<bool()>& primaryProbe() {
    static std::function<bool()> probe;
    return probe;
}
// Passed as it is to CheckStorageFreeSpace. A default-constructed provider is whatever that
// function treats as "no override".
FreeSpaceProvider& freeSpaceProvider() {
    static FreeSpaceProvider provider;
    return provider;
}
std::function<int(QDialog*)>& dialogRunner() {
    static std::function<int(QDialog*)> runner;
    return runner;
}
// Runs the dialog modally with exec() unless a runner is set. The runner's return value replaces
// exec's result, which run ignores in both cases.
int runDialog(QDialog* dialog) { return dialogRunner() ? dialogRunner()(dialog) : dialog->exec(); }

}  // namespace

// A key not listed here is shown as it is, so an unknown key such as "archive" still appears in
// the dialog.
QString interruptedDeleteModeText(const std::string& policyKey) {
    if (policyKey == "move_to_trash")
        return QStringLiteral("Move to Trash");
    if (policyKey == "permanent")
        return QStringLiteral("Permanently Delete");
    if (policyKey == "move_to_designated")
        return QStringLiteral("Move to Designated Folder");
    if (policyKey == "cloud_trash")
        return QStringLiteral("Cloud Trash");
    return QString::fromStdString(policyKey);
}

// The two-string arg() fills %1 and %2 in one pass, so a creation time that contains "%2" is not
// substituted again. selectedCount then fills %3.
QString InterruptedDeleteDialog::detailsText(const InterruptedDeleteInfo& info) {
    return QCoreApplication::translate("UiText", "Time: %1\nMode: %2\nSelected: %3 files")
        .arg(QString::fromStdString(info.createdAt), interruptedDeleteModeText(info.deletePolicy))
        .arg(info.selectedCount);
}

// Only the first entry of infos is described; an empty list shows the text without any details
// line.
InterruptedDeleteDialog::InterruptedDeleteDialog(QWidget* parent, const QList<InterruptedDeleteInfo>& infos)
    : QDialog(parent) {
    setWindowTitle(QCoreApplication::translate("UiText", "Interrupted Delete Detected"));
    setModal(true);
    // 460 x 370, taller where a language needs the room.
    setFixedWidth(460);
    setMinimumHeight(370);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    const auto wrapped = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        return label;
    };
    // The sign is enlarged to 28 points and centred above the text.
    warningSign_ = new QLabel(QString(QChar(0x26A0)), this);
    QFont big = warningSign_->font();
    big.setPointSize(28);
    warningSign_->setFont(big);
    warningSign_->setAlignment(Qt::AlignCenter);
    layout->addWidget(warningSign_);
    layout->addWidget(wrapped(QCoreApplication::translate("UiText", "A previous delete operation was interrupted and did not complete:")));
    if (!infos.isEmpty())
        layout->addWidget(wrapped(detailsText(infos.first())));
    layout->addSpacing(6);
    layout->addWidget(
        wrapped(QCoreApplication::translate("UiText", "Possible causes: security software blocking, program crash, or unexpected system shutdown.")));
    const QString bullet = QStringLiteral("  \u2022 ");
    layout->addWidget(wrapped(bullet + QCoreApplication::translate("UiText", "Files already deleted are marked as completed and will not be processed again.")));
    layout->addWidget(wrapped(bullet + QCoreApplication::translate("UiText", "Unprocessed files remain selected and can be deleted again.")));
    layout->addWidget(wrapped(
        bullet + QCoreApplication::translate("UiText", "If this happens repeatedly, consider adding this program to your security software whitelist.")));
    layout->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* gotIt = new QPushButton(QCoreApplication::translate("UiText", "Got It"), this);
    gotIt->setProperty("buttonStyle", "form");
    // Applies the "buttonStyle" property just set; the style sheet only sees a changed property
    // after a restyle.
    restyle(gotIt);
    gotIt->setFixedWidth(100);
    gotIt->setDefault(true);
    connect(gotIt, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(gotIt);
    layout->addLayout(row);
    // Uses the height-for-width answer when it is positive and the size hint otherwise, and never
    // goes below the minimum of 370.
    resize(460, std::max(370, heightForWidth(460) > 0 ? heightForWidth(460) : sizeHint().height()));
}

StartupChecker::StartupChecker(QObject* parent) : QObject(parent) {}

void StartupChecker::setPrimaryInstanceProbe(std::function<bool()> probe) { primaryProbe() = std::move(probe); }
void StartupChecker::setFreeSpaceProvider(FreeSpaceProvider provider) { freeSpaceProvider() = std::move(provider); }
void StartupChecker::setDialogRunner(std::function<int(QDialog*)> runner) { dialogRunner() = std::move(runner); }

bool StartupChecker::run(QWidget* parent) {
    // A second program on the same data folder leaves the journal to the one that owns it.
    if (!(primaryProbe() ? primaryProbe()() : IsPrimaryInstance()))
        return true;
    // The folder that holds the program is the fallback when no data folder can be resolved. The
    // same folder then anchors the result-database path.
    const std::filesystem::path fallback = QCoreApplication::applicationDirPath().toStdU16String();
    const QString dataDir = QString::fromStdU16String(DP::ResolveAppDataDir(fallback).u16string());

    const StorageSpaceCheck space = CheckStorageFreeSpace(dataDir, freeSpaceProvider());
    // Low space only warns. The check continues to the journal after the box is closed.
    if (!space.ok) {
        UiLog::warn("[StartupChecker] low cache directory space: {}", space.message);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Cache Directory"), space.message, QMessageBox::Ok,
                        parent);
        runDialog(&box);
    }

    const QString dbPath =
        resolveResultDbPath(AppSettings::instance()->getString(SettingKeys::PathDb), dataDir);
    DP::DpuiFacadeService facade;
    // When the database cannot be opened, the journal is not checked and nothing is shown.
    if (!facade.OpenResultDb(dbPath.toUtf8().constData(), nullptr))
        return true;
    DP::DpuiDeleteOperationSummary summary;
    DP::DpuiError checkError;
    const bool found = facade.CheckInterruptedDelete(&summary, &checkError);
    // A false answer with an Ok code means that no interrupted delete exists. Only a real failure
    // is logged.
    if (!found && checkError.code != DP::DpuiErrorCode::Ok)
        UiLog::error("[StartupChecker] interrupted delete check failed: {} detail={}", checkError.message,
                     checkError.detail);
    if (found) {
        UiLog::warn("[StartupChecker] found interrupted delete op id={} session={}", summary.deleteOpId,
                    summary.sessionId);
        InterruptedDeleteInfo info;
        info.deleteOpId = summary.deleteOpId;
        info.sessionId = summary.sessionId;
        info.deletePolicy = summary.deletePolicy;
        info.selectedCount = static_cast<int32_t>(summary.selectedCount);
        info.createdAt = summary.createdAt;
        InterruptedDeleteDialog dialog(parent, {info});
        runDialog(&dialog);
        // The operation is marked resolved after the dialog, however the dialog was closed, so the
        // same operation is not reported at the next start.
        facade.MarkInterruptedDeleteResolved(nullptr);
    }
    facade.CloseResultDb();
    return true;
}
