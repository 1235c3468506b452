/*
 * Builds the general settings tab and copies its values to and from a SettingsViewModel. setModel
 * fills every control, and readInto writes the same fields back into a caller's model without
 * touching the others. The two Browse buttons route folder picks through the hooks: the move
 * destination must pass moveToFolderProblem before it is accepted, while the cache directory is
 * only normalised. The "Move to folder" row is shown only while removal id 2 is checked, both on
 * selection change and in setModel.
 */
#include "shell/settings/general_settings_page.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/widgets/settings_form_widgets.h"
#include "shell/widgets/style_property.h"

namespace {

// Upper bound of both size boxes; the minimum is counted in KB and the maximum in MB, so the same
// number means different sizes.
constexpr int kSizeLimit = 999999;
constexpr int kBrowseWidth = 80;
// Removal id whose selection shows the destination row.
constexpr int kMoveToFolderChoice = 2;

QPushButton* makeBrowseButton(QWidget* parent) {
    auto* button = new QPushButton(QCoreApplication::translate("UiText", "Browse..."), parent);
    setStyleProperty(button, "buttonStyle", QStringLiteral("form"));
    // 80 px, or wider where a translation needs it.
    button->setFixedWidth(std::max(kBrowseWidth, button->sizeHint().width()));
    return button;
}

QSpinBox* makeSizeBox(QWidget* parent, const QString& suffix) {
    auto* box = new QSpinBox(parent);
    box->setRange(0, kSizeLimit);
    box->setSuffix(suffix);
    return box;
}

// When no button has this id the earlier check stays, so an unknown stored value does not clear
// the group.
void checkButtonOfId(RadioGroupWidget* group, int id) {
    if (QAbstractButton* button = group->buttonGroup()->button(id)) {
        button->setChecked(true);
    }
}

}  // namespace

GeneralSettingsPage::GeneralSettingsPage(const SettingsUiHooks& hooks, QWidget* parent)
    : QWidget(parent), m_hooks(hooks) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 15);
    layout->setSpacing(12);

    auto* removal = new FormSectionWidget(this);
    removal->setTitle(QCoreApplication::translate("UiText", "Removal method"));
    m_removal = new RadioGroupWidget(removal);
    m_removal->setOptions({QCoreApplication::translate("UiText", "Move to Trash"),
                           QCoreApplication::translate("UiText", "Remove permanently"),
                           QCoreApplication::translate("UiText", "Move to folder")},
                          0);
    removal->contentLayout()->addWidget(m_removal);
    m_moveRow = new QWidget(removal);
    auto* moveLayout = new QHBoxLayout(m_moveRow);
    moveLayout->setContentsMargins(0, 4, 0, 0);
    moveLayout->setSpacing(6);
    m_moveField = new QLineEdit(m_moveRow);
    m_moveField->setReadOnly(true);
    m_moveField->setPlaceholderText(QCoreApplication::translate("UiText", "Select destination folder"));
    QPushButton* browseMove = makeBrowseButton(m_moveRow);
    moveLayout->addWidget(m_moveField, 1);
    moveLayout->addWidget(browseMove);
    removal->contentLayout()->addWidget(m_moveRow);
    // Stays hidden until removal id 2 is checked.
    m_moveRow->hide();

    auto* cache = new FormSectionWidget(this);
    cache->setTitle(QCoreApplication::translate("UiText", "Cache directory"));
    auto* cacheRow = new QWidget(cache);
    auto* cacheLayout = new QHBoxLayout(cacheRow);
    cacheLayout->setContentsMargins(0, 0, 0, 0);
    cacheLayout->setSpacing(6);
    m_storageField = new QLineEdit(cacheRow);
    m_storageField->setReadOnly(true);
    QPushButton* browseStorage = makeBrowseButton(cacheRow);
    cacheLayout->addWidget(m_storageField, 1);
    cacheLayout->addWidget(browseStorage);
    cache->contentLayout()->addWidget(cacheRow);

    connect(browseMove, &QPushButton::clicked, this, &GeneralSettingsPage::browseMoveToFolder);
    connect(browseStorage, &QPushButton::clicked, this, &GeneralSettingsPage::browseStorageDir);
    connect(m_removal, &RadioGroupWidget::selectionChanged, this,
            [this](int id) { m_moveRow->setVisible(id == kMoveToFolderChoice); });

    auto* formats = new FormSectionWidget(this);
    formats->setTitle(QCoreApplication::translate("UiText", "Scan and Ignore"));
    m_formats = new RadioGroupWidget(formats);
    m_formats->setOptions({QCoreApplication::translate("UiText", "Scan file formats"),
                           QCoreApplication::translate("UiText", "Ignore file formats")},
                          0);
    m_extensions = new QLineEdit(formats);
    m_extensions->setPlaceholderText(QCoreApplication::translate("UiText", "e.g. jpg,png,bmp,gif"));
    formats->contentLayout()->addWidget(m_formats);
    formats->contentLayout()->addWidget(m_extensions);

    auto* sizes = new FormSectionWidget(this);
    sizes->setTitle(QCoreApplication::translate("UiText", "Select minimum and maximum file size"));
    auto* sizeRow = new QWidget(sizes);
    sizeRow->setObjectName(QStringLiteral("FileSizeRangeRow"));
    auto* sizeLayout = new QHBoxLayout(sizeRow);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(12);
    auto* minRow = new LabeledRowWidget(QCoreApplication::translate("UiText", "Minimum file size"), sizeRow);
    auto* maxRow = new LabeledRowWidget(QCoreApplication::translate("UiText", "Maximum file size"), sizeRow);
    m_minSize = makeSizeBox(minRow, QStringLiteral(" KB"));
    m_maxSize = makeSizeBox(maxRow, QStringLiteral(" MB"));
    minRow->contentLayout()->addWidget(m_minSize);
    maxRow->contentLayout()->addWidget(m_maxSize);
    // Both labels take the wider label's width, so the two rows share one label width whatever the
    // translation.
    const int labelWidth = std::max(minRow->label()->sizeHint().width(), maxRow->label()->sizeHint().width());
    minRow->label()->setFixedWidth(labelWidth);
    maxRow->label()->setFixedWidth(labelWidth);
    sizeLayout->addWidget(minRow, 1);
    sizeLayout->addWidget(maxRow, 1);
    sizes->contentLayout()->addWidget(sizeRow);

    auto* ignore = new FormSectionWidget(this);
    ignore->setTitle(QCoreApplication::translate("UiText", "Ignore folders and files in the list"));
    m_ignoreList = new PathListEditorWidget(ignore);
    // The ignore list's picker always opens with no start folder, unlike the two Browse buttons,
    // which start from their field's text.
    m_ignoreList->setFolderChooser([this](QWidget* parent, const QString& caption) {
        return m_hooks.chooseFolder(parent, caption, QString());
    });
    ignore->contentLayout()->addWidget(m_ignoreList);

    m_hidden =
        new QCheckBox(QCoreApplication::translate("UiText", "Ignore system hidden folders and files"), this);

    layout->addWidget(removal, 0);
    layout->addWidget(formats, 0);
    layout->addWidget(sizes, 0);
    // Only the ignore list has stretch 1, so any extra page height goes to it and the other
    // sections keep their natural height.
    layout->addWidget(ignore, 1);
    layout->addWidget(cache, 0);
    layout->addWidget(m_hidden, 0);
}

void GeneralSettingsPage::setModel(const SettingsViewModel& model) {
    checkButtonOfId(m_removal, model.removeMethod);
    m_moveField->setText(model.moveToFolderPath);
    m_storageField->setText(model.storageDataDir);
    // Visibility follows the group's actual checked id rather than the model value, so an
    // unmatched id keeps the row in step with the button that is still checked.
    m_moveRow->setVisible(m_removal->buttonGroup()->checkedId() == kMoveToFolderChoice);
    checkButtonOfId(m_formats, model.fileFormatMode);
    m_extensions->setText(model.fileFormatText);
    // QSpinBox clamps to 0..999999, so an out-of-range stored size is shown clamped and comes back
    // clamped from readInto.
    m_minSize->setValue(model.minFileSizeKb);
    m_maxSize->setValue(model.maxFileSizeMb);
    m_ignoreList->setPaths(model.ignoredPaths);
    m_hidden->setChecked(model.ignoreSystemHidden);
}

// Writes only the general fields and leaves everything else in *model as the caller passed it.
// Because both path fields are read-only, they change only through the browse methods.
void GeneralSettingsPage::readInto(SettingsViewModel* model) const {
    model->removeMethod = m_removal->buttonGroup()->checkedId();
    model->moveToFolderPath = m_moveField->text();
    model->storageDataDir = m_storageField->text();
    model->fileFormatMode = m_formats->buttonGroup()->checkedId();
    model->fileFormatText = m_extensions->text();
    model->minFileSizeKb = m_minSize->value();
    model->maxFileSizeMb = m_maxSize->value();
    model->ignoredPaths = m_ignoreList->paths();
    model->ignoreSystemHidden = m_hidden->isChecked();
}

// The dialog opens at the current destination, and an empty result counts as a cancel. A non-empty
// text from moveToFolderProblem is shown as a warning and the field keeps its old value; only an
// accepted folder is stored, with native separators.
void GeneralSettingsPage::browseMoveToFolder() {
    const QString folder = m_hooks.chooseFolder(
        this, QCoreApplication::translate("UiText", "Select destination folder for moved files"),
        m_moveField->text());
    if (folder.isEmpty()) {
        return;
    }
    const QString problem = moveToFolderProblem(folder, m_hooks);
    if (!problem.isEmpty()) {
        m_hooks.warn(this, QString::fromLatin1(kMoveToFolderTitle), problem);
        return;
    }
    m_moveField->setText(QDir::toNativeSeparators(folder));
}

// No check is made here: a chosen folder goes through NormalizeStorageDir before it is shown, and
// a cancel leaves the field as it was.
void GeneralSettingsPage::browseStorageDir() {
    const QString folder = m_hooks.chooseFolder(
        this, QCoreApplication::translate("UiText", "Select cache directory"), m_storageField->text());
    if (!folder.isEmpty()) {
        m_storageField->setText(NormalizeStorageDir(folder));
    }
}
