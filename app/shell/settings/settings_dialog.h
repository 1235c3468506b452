#pragma once

#include <QDialog>

#include "shell/settings/settings_ui_hooks.h"
#include "shell/settings/settings_view_model.h"

class DuplicateSettingsPage;
class GeneralSettingsPage;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;
class SimilarImagesSettingsPage;

// The modal settings dialog: three tabs loaded from AppSettings; Default fills them with the built-in
// defaults (nothing changes before OK); OK checks the move-to folder, moves the data folder when another
// was chosen, writes the settings and saves them in the new and the old folder.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr, SettingsUiHooks hooks = SettingsUiHooks::desktop());

    void reloadFromSettings();
    SettingsViewModel collectModel() const;
    void restoreDefaults();
    void onAccepted();

    GeneralSettingsPage* generalPage() const { return m_general; }
    DuplicateSettingsPage* duplicatePage() const { return m_duplicate; }
    SimilarImagesSettingsPage* similarPage() const { return m_similar; }
    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* defaultButton() const { return m_default; }

private:
    void showModel(const SettingsViewModel& model);
    bool checkMoveToFolder(const SettingsViewModel& model);
    bool applyStorageDir(SettingsViewModel* model);
    void onCancel();

    SettingsUiHooks m_hooks;
    QTabWidget* m_tabs;
    GeneralSettingsPage* m_general;
    DuplicateSettingsPage* m_duplicate;
    SimilarImagesSettingsPage* m_similar;
    QDialogButtonBox* m_buttons;
    QPushButton* m_default;
};
