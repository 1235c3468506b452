/*
 * Declares the General tab: setModel fills its controls from a SettingsViewModel and readInto
 * writes them back, and the settings dialog calls readInto first when it builds the model on OK.
 * The accessors hand out the child controls, and the hooks are held by value, so the page keeps
 * its own copy.
 */
#pragma once

#include <QWidget>

#include "shell/settings/settings_ui_hooks.h"
#include "shell/settings/settings_view_model.h"

class FormSectionWidget;
class PathListEditorWidget;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class RadioGroupWidget;

// The "General" tab: removal method and move-to folder, file formats, size range, ignore list, cache
// folder, hidden items.
class GeneralSettingsPage : public QWidget {
public:
    explicit GeneralSettingsPage(const SettingsUiHooks& hooks, QWidget* parent = nullptr);

    void setModel(const SettingsViewModel& model);
    // The dialog passes a fresh model here and afterwards overwrites the duplicate and
    // similar-image fields itself.
    void readInto(SettingsViewModel* model) const;

    void browseMoveToFolder();
    void browseStorageDir();

    RadioGroupWidget* removalChoices() const { return m_removal; }
    QWidget* moveToFolderRow() const { return m_moveRow; }
    QLineEdit* moveToFolderField() const { return m_moveField; }
    QLineEdit* storageDirField() const { return m_storageField; }
    PathListEditorWidget* ignoreList() const { return m_ignoreList; }
    QSpinBox* minimumSize() const { return m_minSize; }
    QSpinBox* maximumSize() const { return m_maxSize; }

private:
    SettingsUiHooks m_hooks;
    RadioGroupWidget* m_removal;
    QWidget* m_moveRow;
    QLineEdit* m_moveField;
    QLineEdit* m_storageField;
    RadioGroupWidget* m_formats;
    QLineEdit* m_extensions;
    QSpinBox* m_minSize;
    QSpinBox* m_maxSize;
    PathListEditorWidget* m_ignoreList;
    QCheckBox* m_hidden;
};
