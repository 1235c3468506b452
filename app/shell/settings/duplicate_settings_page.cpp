/*
 * Builds the duplicate-settings tab and moves its values to and from a SettingsViewModel. setModel
 * checks the radio buttons and fills the priority tree from "priority<TAB>path" strings, and
 * model() writes the rows back in the same form. Rows are added through the folder hook, removed
 * by current row, or edited in place, and m_nextPriority (reset in setModel) numbers each added
 * folder. The priority section stays visible at all times and is enabled only for presets 4 and 5,
 * kept up to date through the preset group's selectionChanged signal.
 */
#include "shell/settings/duplicate_settings_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/widgets/settings_form_widgets.h"
#include "shell/widgets/style_property.h"

namespace {

constexpr int kPriorityRuleFirst = 4;  // "from prioritized location" and "Smart Selection" use the folders
constexpr int kPriorityRuleLast = 5;

// True only for preset ids 4 and 5 inclusive; any other id, negative ones included, leaves the
// folder section disabled.
bool usesPriorityFolders(int preset) {
    return preset >= kPriorityRuleFirst && preset <= kPriorityRuleLast;
}

// When no button has this id the current check is left alone, so an out-of-range stored value
// keeps whatever was checked before.
void checkId(RadioGroupWidget* group, int id) {
    if (QAbstractButton* button = group->buttonGroup()->button(id)) {
        button->setChecked(true);
    }
}

}  // namespace

DuplicateSettingsPage::DuplicateSettingsPage(const SettingsUiHooks& hooks, QWidget* parent)
    : QWidget(parent), m_hooks(hooks) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 15);
    layout->setSpacing(12);

    m_scanMethod = new RadioGroupWidget(this);
    m_scanMethod->setOptions({QCoreApplication::translate("UiText", "Randomly read parts of the file"),
                              QCoreApplication::translate("UiText", "Read the entire file contents"),
                              QCoreApplication::translate("UiText", "Files with the same name and size")},
                             0);
    // The scan method group is never shown but still round-trips through setModel and model(), so
    // its stored value survives a save.
    m_scanMethod->hide();

    auto* section = new FormSectionWidget(this);
    section->setTitle(
        QCoreApplication::translate("UiText", "Select duplicates for removal following preset rules below"));
    m_preset = new RadioGroupWidget(section);
    m_preset->setOptions(
        {QCoreApplication::translate("UiText", "Do not auto select"),
         QCoreApplication::translate("UiText", "Select duplicates for removal by filename"),
         QCoreApplication::translate("UiText", "Select newest duplicates to removal"),
         QCoreApplication::translate("UiText", "Select oldest duplicates to removal"),
         QCoreApplication::translate("UiText", "Select duplicates for removal from prioritized location"),
         QCoreApplication::translate("UiText", "Smart Selection")},
        1);
    section->contentLayout()->addWidget(m_preset);

    m_prioritySection = new QWidget(section);
    m_prioritySection->setObjectName(QStringLiteral("DuplicatePrioritySection"));
    auto* sectionLayout = new QVBoxLayout(m_prioritySection);
    sectionLayout->setContentsMargins(0, 0, 0, 0);
    sectionLayout->setSpacing(4);
    auto* inner = new QWidget(m_prioritySection);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->setSpacing(4);
    sectionLayout->addWidget(inner);

    m_tree = new QTreeWidget(inner);
    m_tree->setObjectName(QStringLiteral("PriorityPathTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels(
        {QCoreApplication::translate("UiText", "Priority"), QCoreApplication::translate("UiText", "Path")});
    m_tree->setRootIsDecorated(false);
    m_tree->setAlternatingRowColors(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->header()->setStretchLastSection(true);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tree->setMinimumHeight(60);

    auto* bar = new QWidget(inner);
    bar->setObjectName(QStringLiteral("PriorityPathButtonBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(6);
    auto* add = new QPushButton(QCoreApplication::translate("UiText", "Add Folder"), bar);
    auto* remove = new QPushButton(QCoreApplication::translate("UiText", "Remove"), bar);
    for (QPushButton* button : {add, remove}) {
        setStyleProperty(button, "buttonStyle", QStringLiteral("form"));
    }
    // Both buttons take the wider size hint plus 8 px, so they line up however long the translated
    // labels are.
    const int width = std::max(add->sizeHint().width(), remove->sizeHint().width()) + 8;
    add->setFixedWidth(width);
    remove->setFixedWidth(width);
    barLayout->addWidget(add);
    barLayout->addWidget(remove);
    barLayout->addStretch();

    auto* hint =
        new QLabel(QCoreApplication::translate("UiText",
                                               "The higher the value, the higher the deletion priority. "
                                               "Double click to change the value and its priority."),
                   inner);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #94A3B8; font-size: 11px; padding: 2px 0;"));

    innerLayout->addWidget(m_tree);
    innerLayout->addWidget(bar);
    innerLayout->addWidget(hint);
    section->contentLayout()->addWidget(m_prioritySection);
    layout->addWidget(section);

    connect(add, &QPushButton::clicked, this, &DuplicateSettingsPage::addPriorityFolder);
    connect(remove, &QPushButton::clicked, this, &DuplicateSettingsPage::removePriorityFolder);
    connect(m_preset, &RadioGroupWidget::selectionChanged, this,
            &DuplicateSettingsPage::updatePrioritySection);
    m_prioritySection->show();
    // Starts disabled because no preset has been loaded yet; setModel and later preset changes
    // enable it through updatePrioritySection.
    m_prioritySection->setEnabled(false);
}

void DuplicateSettingsPage::updatePrioritySection(int preset) {
    m_prioritySection->show();
    m_prioritySection->setEnabled(usesPriorityFolders(preset));
}

void DuplicateSettingsPage::appendRow(int priority, const QString& path) {
    auto* item = new QTreeWidgetItem(m_tree, {QString::number(priority), path});
    // The editable flag lets a double click change the priority or path text; edited text is saved
    // verbatim by model() and does not change m_nextPriority.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

// An entry with a tab after at least one character splits into priority and path; any other entry
// takes its 1-based position as priority. Example: {"3\tC:\A", "D:\B"} gives rows (3, C:\A) and
// (2, D:\B), and m_nextPriority ends at 4, one past the largest priority seen.
void DuplicateSettingsPage::setModel(const SettingsViewModel& model) {
    checkId(m_scanMethod, model.scanMethod);
    checkId(m_preset, model.duplicatePresetRule);
    updatePrioritySection(model.duplicatePresetRule);
    m_tree->clear();
    m_nextPriority = 1;
    for (int i = 0; i < model.priorityPaths.size(); ++i) {
        const QString& entry = model.priorityPaths.at(i);
        const int tab = entry.indexOf(QLatin1Char('\t'));
        int priority = i + 1;
        QString path = entry;
        // A tab at index 0 fails this test, so such an entry becomes a path that still begins with
        // the tab, numbered by its position.
        if (tab > 0) {
            priority = entry.left(tab).toInt();  // 0 when not a number
            path = entry.mid(tab + 1);
            // A literal "0" cannot be told apart from a failed parse, so it is also replaced by
            // the position; negative numbers are kept as written.
            if (priority == 0) {
                priority = i + 1;
            }
        }
        appendRow(priority, path);
        // The counter only ever rises, so it ends above every loaded priority whatever order the
        // entries come in.
        if (priority >= m_nextPriority) {
            m_nextPriority = priority + 1;
        }
    }
}

// Fills only the scan method, preset and priority paths; every other field of the returned model
// keeps its default. A group with nothing checked yields -1 from checkedId. Each row is written as
// column 0 text, a tab and column 1 text, which is the form setModel reads.
SettingsViewModel DuplicateSettingsPage::model() const {
    SettingsViewModel model;
    model.scanMethod = m_scanMethod->buttonGroup()->checkedId();
    model.duplicatePresetRule = m_preset->buttonGroup()->checkedId();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(i);
        model.priorityPaths.append(item->text(0) + QLatin1Char('\t') + item->text(1));
    }
    return model;
}

// An empty path passes this test.
bool DuplicateSettingsPage::isWritablePriorityPath(const QString& path) {
    return !path.contains(QLatin1Char(',')) && !path.contains(QLatin1Char('='));
}

QString DuplicateSettingsPage::unwritablePriorityPath() const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QString path = m_tree->topLevelItem(i)->text(1);
        if (!isWritablePriorityPath(path)) {
            return path;
        }
    }
    return {};
}

// An empty result from the folder hook counts as a cancel and changes nothing. The check runs
// before separators are converted, which only swaps slash forms and so cannot add or remove "," or
// "=".
void DuplicateSettingsPage::addPriorityFolder() {
    const QString folder =
        m_hooks.chooseFolder(this, QCoreApplication::translate("UiText", "Select folder"), QString());
    if (folder.isEmpty()) {
        return;
    }
    if (!isWritablePriorityPath(folder)) {
        m_hooks.warn(
            this, QCoreApplication::translate("UiText", "Select folder"),
            QCoreApplication::translate("UiText", "A prioritized folder cannot contain \",\" or \"=\": %1")
                .arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // The new folder takes m_nextPriority, so it ranks above every loaded or added row unless a
    // priority has since been edited by hand.
    appendRow(m_nextPriority, QDir::toNativeSeparators(folder));
    ++m_nextPriority;
}

// Does nothing when the tree has no current item. Removing a row never lowers m_nextPriority, so
// numbers are not reused until the next setModel.
void DuplicateSettingsPage::removePriorityFolder() {
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid()) {
        return;
    }
    // takeTopLevelItem detaches the item from the tree and hands it back, so it must be deleted
    // here; the row index works because every item is top-level.
    delete m_tree->takeTopLevelItem(current.row());
}
