#pragma once

// What the settings dialog asks of the desktop: folder choosers, warnings, the writable test and free
// space. Replaceable, so that tests (which run as root) decide the answers and open no dialog.
#include <QString>
#include <functional>

#include "storage_relocation.h"

class QWidget;

struct SettingsUiHooks {
    std::function<QString(QWidget* parent, const QString& caption, const QString& startDir)> chooseFolder;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    std::function<bool(const QString& dir)> isWritableDir;
    FreeSpaceProvider freeSpace;  // empty: DefaultFreeSpaceProvider

    // Folder dialogs, warning boxes, access(W_OK) on an existing folder, statvfs.
    static SettingsUiHooks desktop();
};

// Why a move-to folder cannot be used ("" when it can): not an existing writable folder, or less than
// 1 GiB free on its file system (an unknown free space passes). The texts are shown untranslated.
QString moveToFolderProblem(const QString& dir, const SettingsUiHooks& hooks);

inline constexpr const char* kMoveToFolderTitle = "Move to Folder";
