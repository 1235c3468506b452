#pragma once

// The two dialogs of rule-based selection in the result window: the rule dialog (scope, similar images,
// rule or plain operation; the last scope and rule remembered as properties of the parent window) and the
// progress dialog of a scoped selection, which the user cannot close until the window allows it.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QProgressBar;
class QRadioButton;

// 0 apply the entry's rule, 1 select all, 2 clear selection.
enum SelectionRuleDialogAction : int { kApplyRule = 0, kSelectAll = 1, kClearSelection = 2 };

struct SelectionRuleDialogChoice {
    bool selectedGroupsOnly = false;
    bool includeSimilarImages = true;
    int rule = 0;
    int action = kApplyRule;
};

class SelectionRuleDialog : public QDialog {
public:
    static constexpr int kRuleRole = 256;    // Qt::UserRole
    static constexpr int kActionRole = 257;  // Qt::UserRole + 1
    static constexpr const char* kScopeProperty = "SelectionRuleDialogLastGroupScope";
    static constexpr const char* kRuleProperty = "SelectionRuleDialogLastSelectionRule";

    SelectionRuleDialog(QWidget* parent, int categoryIndex);

    SelectionRuleDialogChoice choice() const;
    int selectedAction() const;

    QComboBox* ruleCombo() const { return ruleCombo_; }
    QRadioButton* currentCategoryRadio() const { return currentCategoryRadio_; }
    QRadioButton* selectedGroupsRadio() const { return selectedGroupsRadio_; }
    QCheckBox* includeSimilarCheck() const { return includeSimilarCheck_; }
    QLabel* ruleHintLabel() const { return ruleHint_; }

private:
    void setupUi();
    void updateRuleHint();

    int categoryIndex_ = 0;
    bool offerSimilarImages_ = false;
    QRadioButton* currentCategoryRadio_ = nullptr;
    QRadioButton* selectedGroupsRadio_ = nullptr;
    QCheckBox* includeSimilarCheck_ = nullptr;
    QComboBox* ruleCombo_ = nullptr;
    QLabel* similarHint_ = nullptr;
    QLabel* ruleHint_ = nullptr;
};

class SelectionProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit SelectionProgressDialog(QWidget* parent = nullptr);

    void setProgress(uint64_t completed, uint64_t total);
    void setClosable(bool closable) { closable_ = closable; }
    bool isClosable() const { return closable_; }
    QLabel* progressLabel() const { return label_; }
    QProgressBar* progressBar() const { return bar_; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    uint64_t completed_ = 0;
    uint64_t total_ = 0;
    bool closable_ = false;
};
