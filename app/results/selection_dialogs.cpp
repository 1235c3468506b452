/*
 * Builds the smart-selection dialog, whose scope, similar-images option and rule are read after
 * exec through choice(), and a modal progress dialog for rules run on the worker. The rule dialog
 * stores the chosen scope and rule as properties on its parent widget, so a later dialog on the
 * same window starts from them. Each rule row carries its rule number and an apply action in
 * custom item-data roles, and the hint below the combo follows the current row. The progress
 * dialog refuses Esc and close requests until it is made closable.
 */
#include "results/selection_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "services/ui_text.h"
#include "shell/widgets/dialog_forms.h"

namespace {

// Selectors match the object names set in setupUi, so renaming a widget drops its style. The check
// and arrow images come from Qt resources.
const char* kStyle = R"(
QDialog#SelectionRuleDialog { background: #FFFFFF; color: #0F172A; font: 9pt "Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif; }
QFrame#SelectionRuleIllustrationPanel { border: none; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #EFF6FF, stop:0.62 #EEF2FF, stop:1 #F5F3FF); }
QLabel#SelectionRuleIllustration { background: rgba(255, 255, 255, 190); border-radius: 24px; padding: 12px; }
QLabel#SelectionRuleGuideTitle { color: #172554; font-weight: 600; font-size: 12pt; background: transparent; }
QLabel#SelectionRuleGuideText { color: #64748B; font-size: 9pt; background: transparent; }
QLabel[role="fieldTitle"] { color: #334155; font-weight: 600; font-size: 9pt; background: transparent; }
QRadioButton, QCheckBox#SelectionRuleIncludeSimilarCheck { min-height: 24px; color: #1E293B; spacing: 7px; background: transparent; }
QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid #94A3B8; border-radius: 8px; background: #FFFFFF; }
QRadioButton::indicator:checked { border: 5px solid #2563EB; width: 6px; height: 6px; }
QCheckBox#SelectionRuleIncludeSimilarCheck::indicator { width: 14px; height: 14px; border: 1px solid #94A3B8; border-radius: 3px; background: #FFFFFF; }
QCheckBox#SelectionRuleIncludeSimilarCheck::indicator:checked { border-color: #2563EB; background: #2563EB; image: url(:/png/chkImage.png); }
QLabel#SelectionRuleSimilarPlanHint, QLabel#SelectionRuleRulePlanHint { color: #64748B; font-size: 8pt; background: transparent; }
QComboBox#SelectionRuleCombo { min-height: 36px; padding: 0 34px 0 11px; border: 1px solid #CBD5E1; border-radius: 6px; background: #FFFFFF; color: #0F172A; }
QComboBox#SelectionRuleCombo:hover { border-color: #94A3B8; }
QComboBox#SelectionRuleCombo:focus { border-color: #2563EB; }
QComboBox#SelectionRuleCombo::drop-down { width: 30px; border: none; }
QComboBox#SelectionRuleCombo::down-arrow { image: url(:/icons/combo_arrow.svg); width: 10px; height: 6px; }
QFrame#SelectionRuleFooter { background: #FFFFFF; border-top: 1px solid #E2E8F0; }
QPushButton#SelectionRuleCancelButton, QPushButton#SelectionRuleApplyButton { min-width: 82px; min-height: 32px; border-radius: 6px; padding: 0 14px; }
QPushButton#SelectionRuleCancelButton { border: 1px solid #CBD5E1; background: #FFFFFF; color: #334155; }
QPushButton#SelectionRuleCancelButton:hover { border-color: #94A3B8; background: #F8FAFC; }
QPushButton#SelectionRuleApplyButton { border: 1px solid #2563EB; background: #2563EB; color: #FFFFFF; font-weight: 600; }
QPushButton#SelectionRuleApplyButton:hover { border-color: #1D4ED8; background: #1D4ED8; }
QPushButton#SelectionRuleApplyButton:pressed { border-color: #1E40AF; background: #1E40AF; }
)";

// Gives the hint for each rule number from 0 to 10; any other number gives an empty string.
QString ruleHint(int rule) {
    switch (rule) {
        case 0: return QCoreApplication::translate("UiText", "Uses filename patterns to choose files within each group.");
        case 1: return QCoreApplication::translate("UiText", "Uses the configured folder priorities when choosing files.");
        case 2: return QCoreApplication::translate("UiText", "Uses modification time and favors newer files.");
        case 3: return QCoreApplication::translate("UiText", "Uses modification time and favors older files.");
        case 4: return QCoreApplication::translate("UiText", "Uses file size and favors larger files.");
        case 5: return QCoreApplication::translate("UiText", "Uses file size and favors smaller files.");
        case 6: return QCoreApplication::translate("UiText", "Uses the image similarity score and favors higher-quality images.");
        case 7: return QCoreApplication::translate("UiText", "Uses pixel dimensions and favors higher-resolution images.");
        case 8: return QCoreApplication::translate("UiText", "Uses the image similarity score and favors lower-quality images.");
        case 9: return QCoreApplication::translate("UiText", "Uses pixel dimensions and favors lower-resolution images.");
        case 10:
            return QCoreApplication::translate("UiText", "Uses folder protection and priority, filename patterns, and modification time to decide which "
                      "items to keep in each group; similar images also favor higher resolution and larger size. "
                      "Other eligible items are selected.");
        default: return {};
    }
}

// The integer in [low, high] held by `value`, else nothing.
bool intIn(const QVariant& value, int low, int high, int* out) {
    // An invalid variant, a failed conversion or a value outside the inclusive range returns false
    // and leaves *out untouched.
    if (!value.isValid()) return false;
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < low || v > high) return false;
    *out = v;
    return true;
}

}  // namespace

// Only category indexes 0 and 2 offer the similar-images option; for other categories the check
// box and its hint are hidden.
SelectionRuleDialog::SelectionRuleDialog(QWidget* parent, int categoryIndex)
    : QDialog(parent), categoryIndex_(categoryIndex), offerSimilarImages_(categoryIndex == 0 || categoryIndex == 2) {
    setupUi();
}

// Builds a left illustration panel, a right column with the scope, similar-images and rule fields,
// and a footer with Cancel and Apply. It then restores the remembered scope and rule and wires up
// their saving.
void SelectionRuleDialog::setupUi() {
    setObjectName("SelectionRuleDialog");
    setWindowTitle(QCoreApplication::translate("UiText", "Selection Rules"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumSize(660, 420);
    resize(700, 445);
    // Set on the dialog itself so that the selectors reach all of its children.
    setStyleSheet(QString::fromLatin1(kStyle));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);

    auto* panel = new QFrame(body);
    panel->setObjectName("SelectionRuleIllustrationPanel");
    panel->setFixedWidth(220);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(25, 34, 25, 30);
    panelLayout->setSpacing(10);
    panelLayout->addStretch();
    auto* picture = new QLabel(panel);
    picture->setObjectName("SelectionRuleIllustration");
    picture->setFixedSize(124, 124);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFocusPolicy(Qt::NoFocus);
    picture->setPixmap(QIcon(":/icons/selection_magic_wand.svg").pixmap(92, 92));
    panelLayout->addWidget(picture, 0, Qt::AlignHCenter);
    panelLayout->addSpacing(12);
    auto* guideTitle = new QLabel(QCoreApplication::translate("UiText", "Smart Selection"), panel);
    guideTitle->setObjectName("SelectionRuleGuideTitle");
    guideTitle->setAlignment(Qt::AlignHCenter);
    guideTitle->setWordWrap(true);
    guideTitle->setFocusPolicy(Qt::NoFocus);
    panelLayout->addWidget(guideTitle);
    auto* guideText = new QLabel(
        QCoreApplication::translate("UiText", "Choose the scope and a preset rule to quickly mark items. Applying a rule does not delete files."), panel);
    guideText->setObjectName("SelectionRuleGuideText");
    guideText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    guideText->setWordWrap(true);
    guideText->setFocusPolicy(Qt::NoFocus);
    panelLayout->addWidget(guideText);
    panelLayout->addStretch();
    bodyLayout->addWidget(panel);

    auto* content = new QWidget(body);
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(30, 29, 30, 24);
    c->setSpacing(0);
    c->addWidget(DialogForms::makeFieldTitleLabel(QCoreApplication::translate("UiText", "Apply to"), content));
    c->addSpacing(8);
    auto* radioRow = new QHBoxLayout();
    radioRow->setSpacing(24);
    currentCategoryRadio_ = new QRadioButton(QCoreApplication::translate("UiText", "All groups in the current category"), content);
    currentCategoryRadio_->setObjectName("SelectionRuleCurrentCategoryRadio");
    selectedGroupsRadio_ = new QRadioButton(QCoreApplication::translate("UiText", "Selected groups"), content);
    selectedGroupsRadio_->setObjectName("SelectionRuleSelectedGroupsRadio");
    // The group is exclusive, so checking one radio unchecks the other and toggled fires for both.
    auto* scopeGroup = new QButtonGroup(this);
    scopeGroup->setExclusive(true);
    scopeGroup->addButton(currentCategoryRadio_);
    scopeGroup->addButton(selectedGroupsRadio_);
    radioRow->addWidget(currentCategoryRadio_);
    radioRow->addWidget(selectedGroupsRadio_);
    radioRow->addStretch();
    c->addLayout(radioRow);
    c->addSpacing(22);
    includeSimilarCheck_ = new QCheckBox(QCoreApplication::translate("UiText", "Include similar images"), content);
    includeSimilarCheck_->setObjectName("SelectionRuleIncludeSimilarCheck");
    // Checked by default, so unless the user clears it the rule includes similar images.
    includeSimilarCheck_->setChecked(true);
    includeSimilarCheck_->setVisible(offerSimilarImages_);
    c->addWidget(includeSimilarCheck_);
    c->addSpacing(3);
    similarHint_ = new QLabel(QCoreApplication::translate("UiText", "When selected, the rule also includes similar images. When cleared, it applies only "
                                 "to exact duplicates."),
                              content);
    similarHint_->setObjectName("SelectionRuleSimilarPlanHint");
    similarHint_->setWordWrap(true);
    similarHint_->setContentsMargins(25, 0, 6, 0);
    similarHint_->setVisible(offerSimilarImages_);
    c->addWidget(similarHint_);
    // The gap is added only when the option is offered, so hidden rows leave no space.
    if (offerSimilarImages_) c->addSpacing(22);
    c->addWidget(DialogForms::makeFieldTitleLabel(QCoreApplication::translate("UiText", "Selection rule"), content));
    c->addSpacing(9);
    ruleCombo_ = new QComboBox(content);
    ruleCombo_->setObjectName("SelectionRuleCombo");
    ruleCombo_->setEditable(false);
    c->addWidget(ruleCombo_);
    c->addSpacing(5);
    ruleHint_ = new QLabel(content);
    ruleHint_->setObjectName("SelectionRuleRulePlanHint");
    ruleHint_->setWordWrap(true);
    ruleHint_->setContentsMargins(3, 0, 6, 0);
    c->addWidget(ruleHint_);
    c->addStretch();
    bodyLayout->addWidget(content, 1);
    root->addWidget(body, 1);

    auto* footer = new QFrame(this);
    footer->setObjectName("SelectionRuleFooter");
    footer->setFixedHeight(64);
    auto* f = new QHBoxLayout(footer);
    f->setContentsMargins(20, 14, 20, 14);
    f->setSpacing(10);
    f->addStretch();
    auto* cancel = new QPushButton(QCoreApplication::translate("UiText", "Cancel"), footer);
    cancel->setObjectName("SelectionRuleCancelButton");
    cancel->setProperty("buttonStyle", "form");
    auto* apply = new QPushButton(QCoreApplication::translate("UiText", "Apply"), footer);
    apply->setObjectName("SelectionRuleApplyButton");
    apply->setProperty("buttonStyle", "form");
    // Apply is the default button, so Enter accepts the dialog.
    apply->setDefault(true);
    f->addWidget(cancel);
    f->addWidget(apply);
    root->addWidget(footer);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);

    // Scope: restored from the window, then remembered on every change (applied or not).
    QWidget* owner = parentWidget();
    int scope = 0;
    // Only a stored value of exactly 1 restores the selected-groups scope; a missing or any other
    // value picks the current category.
    const bool selectedScope = owner && intIn(owner->property(kScopeProperty), 1, 1, &scope);
    (selectedScope ? selectedGroupsRadio_ : currentCategoryRadio_)->setChecked(true);
    // toggled(true) writes the scope to the parent at once, before the dialog is accepted or
    // cancelled.
    connect(currentCategoryRadio_, &QRadioButton::toggled, this, [this](bool on) {
        if (on && parentWidget()) parentWidget()->setProperty(kScopeProperty, 0);
    });
    connect(selectedGroupsRadio_, &QRadioButton::toggled, this, [this](bool on) {
        if (on && parentWidget()) parentWidget()->setProperty(kScopeProperty, 1);
    });

    // Each rule offered for this category gets its rule number in kRuleRole and kApplyRule in
    // kActionRole.
    for (const UiText::RuleOption& option : UiText::smartSelectionRuleOptions(categoryIndex_)) {
        ruleCombo_->addItem(option.label);
        const int row = ruleCombo_->count() - 1;
        ruleCombo_->setItemData(row, option.rule, kRuleRole);
        ruleCombo_->setItemData(row, int(kApplyRule), kActionRole);
    }
    // A separator follows the rules, then the Select All and Clear Selection rows.
    ruleCombo_->insertSeparator(ruleCombo_->count());
    DialogForms::addComboItem(ruleCombo_, QCoreApplication::translate("UiText", "Select All"), kSelectAll);
    DialogForms::addComboItem(ruleCombo_, QCoreApplication::translate("UiText", "Clear Selection"), kClearSelection);

    // The remembered rule picks the first row whose rule data equals it. If none matches, the
    // combo stays on its first row.
    if (owner) {
        const QVariant remembered = owner->property(kRuleProperty);
        bool ok = false;
        const int rule = remembered.toInt(&ok);
        if (remembered.isValid() && ok) {
            for (int i = 0; i < ruleCombo_->count(); ++i) {
                const QVariant value = ruleCombo_->itemData(i, kRuleRole);
                if (value.isValid() && value.toInt() == rule) {
                    ruleCombo_->setCurrentIndex(i);
                    break;
                }
            }
        }
    }
    // Saves the rule only for a row whose action data reads as 0 and whose rule lies in 0 to 10;
    // other rows change nothing. The handler is connected after the restore above, so restoring
    // does not write the rule back.
    connect(ruleCombo_, &QComboBox::currentIndexChanged, this, [this](int index) {
        int action = -1;
        int rule = -1;
        if (!parentWidget() || !intIn(ruleCombo_->itemData(index, kActionRole), 0, 0, &action)) return;
        if (intIn(ruleCombo_->itemData(index, kRuleRole), 0, 10, &rule)) parentWidget()->setProperty(kRuleProperty, rule);
    });
    // Shows every row at once, without a scroll bar.
    ruleCombo_->setMaxVisibleItems(ruleCombo_->count());
    // Connected after the save handler, so on each change the rule is saved first, then the hint
    // is updated.
    connect(ruleCombo_, &QComboBox::currentIndexChanged, this, [this] { updateRuleHint(); });
    updateRuleHint();
}

// Action data that is missing or outside 0 to 2 counts as kApplyRule.
int SelectionRuleDialog::selectedAction() const {
    int action = kApplyRule;
    if (!ruleCombo_ || !intIn(ruleCombo_->currentData(kActionRole), 0, 2, &action)) return kApplyRule;
    return action;
}

// The hint shows only for rule rows; other actions, and rows without valid rule data, clear it.
void SelectionRuleDialog::updateRuleHint() {
    int rule = -1;
    if (selectedAction() != kApplyRule || !intIn(ruleCombo_->currentData(kRuleRole), 0, 10, &rule)) {
        ruleHint_->clear();
        return;
    }
    ruleHint_->setText(ruleHint(rule));
}

// When the option is not offered, includeSimilarImages is true, which the window maps to exactOnly
// 0. A row without valid rule data gives rule 0.
SelectionRuleDialogChoice SelectionRuleDialog::choice() const {
    SelectionRuleDialogChoice out;
    out.selectedGroupsOnly = selectedGroupsRadio_->isChecked();
    out.includeSimilarImages = offerSimilarImages_ ? includeSimilarCheck_->isChecked() : true;
    int rule = 0;
    out.rule = intIn(ruleCombo_->currentData(kRuleRole), 0, 10, &rule) ? rule : 0;
    out.action = selectedAction();
    return out;
}

// Modal, so the window below takes no input while it shows. The bar runs from 0 to 1000, so
// progress moves in tenths of a percent.
SelectionProgressDialog::SelectionProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("SelectionProgressDialog");
    setModal(true);
    setWindowTitle(QStringLiteral("Smart Selection"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setObjectName("SelectionProgressLabel");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("SelectionProgressBar");
    bar_->setRange(0, 1000);
    layout->addWidget(label_);
    layout->addWidget(bar_);
    // Starts with the label "0 / 0" and an empty bar.
    setProgress(0, 0);
}

// Completed is capped at total when total is nonzero, and the numbers use US English grouping.
// E.g. 1234 of 5000 shows "1,234 / 5,000" and sets the bar to 246.
void SelectionProgressDialog::setProgress(uint64_t completed, uint64_t total) {
    total_ = total;
    completed_ = (total > 0 && completed > total) ? total : completed;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    label_->setText(QStringLiteral("%1 / %2").arg(english.toString(qulonglong(completed_)),
                                                   english.toString(qulonglong(total_))));
    int value = 0;
    // With a total of 0 the bar stays at 0, whatever completed holds.
    if (total_ > 0) value = int(std::clamp(double(completed_) / double(total_) * 1000.0, 0.0, 1000.0));
    bar_->setValue(value);
}

// Esc goes through reject, so while closable_ is false it does nothing.
void SelectionProgressDialog::reject() {
    if (closable_) QDialog::reject();
}

// Every close request, including the title-bar button, is ignored until closable_ is set.
void SelectionProgressDialog::closeEvent(QCloseEvent* event) {
    if (closable_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}
