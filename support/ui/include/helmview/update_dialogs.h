/*
 * Dialogs that offer an update and show download progress, plus helpers that give buttons, button
 * boxes and message boxes the support UI's look. Callers fill a dialog through its setters, run
 * it, and read the user's choice back with selectedAction.
 */
#pragma once

// The update offer and download progress dialogs, and the support styles of buttons and message boxes.
#include <QDialog>
#include <QIcon>
#include <QString>

#include "helmview/export.h"

// Forward declarations suffice because the dialogs hold these widgets only by pointer.
class QAbstractButton;
class QDialogButtonBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QTextEdit;
class QWidget;

namespace Helmview {

namespace SupportStyle {
HELMVIEW_API QString buttonStyleSheet(const QString& selector);
HELMVIEW_API void applyButtonStyle(QWidget* widget, int minimumWidth);
HELMVIEW_API void applyButtonBoxStyle(QDialogButtonBox* box, int minimumWidth);
HELMVIEW_API void applyMessageBoxStyle(QMessageBox* box);
}  // namespace SupportStyle

class HELMVIEW_API UpdateAvailableDialog : public QDialog {
    Q_OBJECT
public:
    // The values are explicit, so the numbers stay fixed when an Action is stored or passed as an
    // int.
    enum Action { RemindLater = 0, SkipVersion = 1, InstallUpdate = 2 };

    explicit UpdateAvailableDialog(QWidget* parent = nullptr);

    void setProductIcon(const QIcon& icon);
    void setProductName(const QString& name);
    void setCurrentVersion(const QString& version);
    void setVersionText(const QString& version);
    void setReleaseNotes(const QString& text);

    QString productName() const { return productName_; }
    QString currentVersion() const { return currentVersion_; }
    QString versionText() const;
    QString releaseNotes() const;
    Action selectedAction() const { return action_; }

private:
    void rebuildMessage();

    QLabel* iconLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QTextEdit* notes_ = nullptr;
    QString productName_;
    QString currentVersion_;
    QString newVersion_;
    // Starts as RemindLater, which is what selectedAction reports before any other choice is
    // recorded.
    Action action_ = RemindLater;
};

class HELMVIEW_API UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget* parent = nullptr);

    void setProductIcon(const QIcon& icon);
    void setStatusText(const QString& text);
    QString statusText() const;
    void setProgressValue(int value);
    int progressValue() const;

private:
    QLabel* iconLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

}  // namespace Helmview
