/*
 * Supplies the desktop versions of the settings hooks and the check that a move-to folder is
 * usable.
 */
#include "shell/settings/settings_ui_hooks.h"

#include <unistd.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

SettingsUiHooks SettingsUiHooks::desktop() {
    SettingsUiHooks hooks;
    // DontResolveSymlinks returns the chosen path without following links.
    hooks.chooseFolder = [](QWidget* parent, const QString& caption, const QString& startDir) {
        return QFileDialog::getExistingDirectory(
            parent, caption, startDir, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };
    hooks.warn = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    hooks.isWritableDir = [](const QString& dir) {
        // Needs both an existing directory and write plus search permission for the calling
        // process.
        return QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
    };
    return hooks;
}

QString moveToFolderProblem(const QString& dir, const SettingsUiHooks& hooks) {
    if (!hooks.isWritableDir(dir)) {
        return QStringLiteral("The selected directory is not writable. Please choose a different location.");
    }
    // An unset freeSpace hook falls back to DefaultFreeSpaceProvider; an empty result means
    // unknown and passes the check below.
    const std::optional<uint64_t> free =
        hooks.freeSpace ? hooks.freeSpace(dir) : DefaultFreeSpaceProvider(dir);
    if (free && *free < kMinStorageFreeBytes) {
        return QStringLiteral(
            "The drive has less than 1 GB of free space. Please choose a different location or free up "
            "space.");
    }
    return {};
}
