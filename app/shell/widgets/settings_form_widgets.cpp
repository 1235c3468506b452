/*
 * Form building blocks: a titled vertical section, a row with a label and content, a path-list
 * editor, an exclusive radio group, and a slider with a value label. The path editor keeps its
 * paths only as the texts of its list items. paths() reads them back, and setPaths replaces them.
 * Its add buttons call chooser functions stored as members, which start out as the file-dialog
 * helpers below. RadioGroupWidget rebuilds its buttons on each setOptions and reports the id of
 * each newly checked button. The slider widget writes the value and the suffix into its label on
 * every change.
 */
#include "shell/widgets/settings_form_widgets.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/widgets/flow_layout.h"
#include "shell/widgets/style_property.h"

namespace {

constexpr int kMinPathButtonWidth = 96;
constexpr int kPathButtonPadding = 16;
constexpr int kSliderMinHeight = 28;

// Cancelling the dialog returns an empty string. Symlinks are returned as chosen, without being
// resolved.
QString defaultChooseFolder(QWidget* parent, const QString& caption) {
    return QFileDialog::getExistingDirectory(parent, caption, QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QStringList defaultChooseFiles(QWidget* parent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
}

}  // namespace

FormSectionWidget::FormSectionWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("FormSectionTitle"));
    auto* content = new QWidget(this);
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(4);
    layout->addWidget(m_title, 0);
    layout->addWidget(content, 0);
}

void FormSectionWidget::setTitle(const QString& text) {
    m_title->setText(text);
}

LabeledRowWidget::LabeledRowWidget(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("LabeledRowLabel"));
    auto* content = new QWidget(this);
    m_content = new QHBoxLayout(content);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(6);
    layout->addWidget(m_label, 0);
    layout->addWidget(content, 1);
}

PathListEditorWidget::PathListEditorWidget(QWidget* parent)
    : QWidget(parent), m_chooseFolder(defaultChooseFolder), m_chooseFiles(defaultChooseFiles) {
    setObjectName(QStringLiteral("PathListEditorWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_list = new QListWidget(this);
    // The widget watches the list's own events; see eventFilter.
    m_list->installEventFilter(this);
    layout->addWidget(m_list);

    // The buttons sit at the left and wrap onto a second row when the editor is narrower than the
    // four of them (long translations in a narrow dialog).
    auto* row = new FlowLayout(nullptr, 0, 6, 6);
    auto makeButton = [this, row](const char* text, const char* objectName) {
        // The text is translated once, when the button is made.
        auto* button = new QPushButton(QCoreApplication::translate("UiText", text), this);
        button->setObjectName(QLatin1String(objectName));
        setStyleProperty(button, "buttonStyle", QStringLiteral("form"));
        row->addWidget(button);
        return button;
    };
    m_addFolder = makeButton(QT_TRANSLATE_NOOP("UiText", "Add Folder"), "PathListAddFolderButton");
    m_addFiles = makeButton(QT_TRANSLATE_NOOP("UiText", "Add files"), "PathListAddFilesButton");
    m_remove = makeButton(QT_TRANSLATE_NOOP("UiText", "Remove"), "PathListRemoveButton");
    m_clear = makeButton(QT_TRANSLATE_NOOP("UiText", "Clear"), "PathListClearButton");
    layout->addLayout(row);

    // All four buttons share one width: the widest size hint plus 16, but at least 96. So a widest
    // hint of 70 gives 96, and 110 gives 126.
    const QPushButton* buttons[] = {m_addFolder, m_addFiles, m_remove, m_clear};
    int widest = 0;
    for (const QPushButton* button : buttons) {
        widest = std::max(widest, button->sizeHint().width());
    }
    const int width = std::max(kMinPathButtonWidth, widest + kPathButtonPadding);
    for (QPushButton* button : {m_addFolder, m_addFiles, m_remove, m_clear}) {
        button->setFixedWidth(width);
    }

    connect(m_addFolder, &QPushButton::clicked, this, &PathListEditorWidget::addFolder);
    connect(m_addFiles, &QPushButton::clicked, this, &PathListEditorWidget::addFiles);
    connect(m_remove, &QPushButton::clicked, this, &PathListEditorWidget::removeCurrent);
    // Clear empties the list directly, with no confirmation.
    connect(m_clear, &QPushButton::clicked, m_list, &QListWidget::clear);
}

bool PathListEditorWidget::eventFilter(QObject* watched, QEvent* event) {
    // Items laid out before the style sheet reached the list keep their old height: lay them out again.
    if (watched == m_list && (event->type() == QEvent::Show || event->type() == QEvent::StyleChange)) {
        m_list->doItemsLayout();
    }
    // The event is passed on, not consumed.
    return QWidget::eventFilter(watched, event);
}

QStringList PathListEditorWidget::paths() const {
    QStringList out;
    out.reserve(m_list->count());
    for (int i = 0; i < m_list->count(); ++i) {
        out.append(m_list->item(i)->text());
    }
    return out;
}

void PathListEditorWidget::setPaths(const QStringList& paths) {
    m_list->clear();
    m_list->addItems(paths);
}

void PathListEditorWidget::addFolder() {
    // An empty result from a cancelled dialog adds nothing. Paths are not checked for duplicates,
    // so adding a folder twice adds two items.
    const QString folder = m_chooseFolder(this, QStringLiteral("Select folder to ignore"));
    if (!folder.isEmpty()) {
        m_list->addItem(QDir::toNativeSeparators(folder));
    }
}

void PathListEditorWidget::addFiles() {
    // A cancelled dialog returns an empty list, so nothing is added.
    const QStringList files =
        m_chooseFiles(this, QStringLiteral("Select files to ignore"), QStringLiteral("All files (*)"));
    for (const QString& file : files) {
        m_list->addItem(QDir::toNativeSeparators(file));
    }
}

void PathListEditorWidget::removeCurrent() {
    // currentRow is -1 when there is no current item. takeItem only detaches the item, so the
    // delete frees it.
    const int row = m_list->currentRow();
    if (row >= 0) {
        delete m_list->takeItem(row);
    }
}

RadioGroupWidget::RadioGroupWidget(QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    m_group->setExclusive(true);
    // idToggled fires for the button losing its check as well as for the one gaining it; only the
    // newly checked id is reported.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) {
            emit selectionChanged(id);
        }
    });
}

void RadioGroupWidget::setOptions(const QStringList& labels, int selectedIndex) {
    // A copy of the button list is taken before the loop, because removing buttons changes the
    // group's own list.
    const QList<QAbstractButton*> old = m_group->buttons();
    for (QAbstractButton* button : old) {
        m_layout->removeWidget(button);
        m_group->removeButton(button);
        delete button;
    }
    // Button ids equal the label index, so selectionChanged reports the index.
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QRadioButton(labels.at(i), this);
        m_group->addButton(button, i);
        m_layout->addWidget(button);
    }
    // An out-of-range selection falls back to the first option; with no labels, button(0) is null
    // and nothing is checked. Signals are not blocked, so this check emits selectionChanged.
    const int id = (selectedIndex >= 0 && selectedIndex < labels.size()) ? selectedIndex : 0;
    if (QAbstractButton* button = m_group->button(id)) {
        button->setChecked(true);
    }
}

SliderWithValueWidget::SliderWithValueWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignVCenter);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setMinimumHeight(kSliderMinHeight);
    m_value = new QLabel(this);
    m_value->setObjectName(QStringLiteral("SliderValueLabel"));
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_value, 0);
    // The label stays empty until the value first changes or setSuffix is called.
    connect(m_slider, &QSlider::valueChanged, this, &SliderWithValueWidget::showValue);
}

void SliderWithValueWidget::setSuffix(const QString& suffix) {
    m_suffix = suffix;
    showValue(m_slider->value());
}

void SliderWithValueWidget::showValue(int value) {
    // For example, the value 85 with the suffix "%" shows "85%".
    m_value->setText(QStringLiteral("%1%2").arg(value).arg(m_suffix));
}
