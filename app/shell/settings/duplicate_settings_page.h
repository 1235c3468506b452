#pragma once

#include <QWidget>

#include "shell/settings/settings_ui_hooks.h"
#include "shell/settings/settings_view_model.h"

class QTreeWidget;
class RadioGroupWidget;

// The "Duplicate Files" tab: the preset rule that pre-selects copies after a scan, and the prioritised
// folders of the folder-priority rules; it also carries the (hidden) scan method.
class DuplicateSettingsPage : public QWidget {
public:
    explicit DuplicateSettingsPage(const SettingsUiHooks& hooks, QWidget* parent = nullptr);

    void setModel(const SettingsViewModel& model);
    SettingsViewModel model() const;

    void addPriorityFolder();
    void removePriorityFolder();

    int nextPriority() const { return m_nextPriority; }
    RadioGroupWidget* presetChoices() const { return m_preset; }
    QWidget* prioritySection() const { return m_prioritySection; }
    QTreeWidget* priorityTree() const { return m_tree; }

    // The first path of a row that the folder rule text cannot hold ("," and "=" separate its
    // entries), or "" when every row can be written.
    QString unwritablePriorityPath() const;
    static bool isWritablePriorityPath(const QString& path);

private:
    void appendRow(int priority, const QString& path);
    void updatePrioritySection(int preset);

    SettingsUiHooks m_hooks;
    RadioGroupWidget* m_scanMethod;
    RadioGroupWidget* m_preset;
    QWidget* m_prioritySection;
    QTreeWidget* m_tree;
    int m_nextPriority = 1;
};
