/*
 * Pills are push buttons in one QButtonGroup whose ids equal their index, placed by a FlowLayout.
 * m_labels decides the count and the texts. In single-select mode the group is exclusive, and
 * onIdClicked reports the index and label. In multi-select mode the group is not exclusive, and
 * onIdToggled applies the file-type rules on each toggle and then emits maskChanged. The mask and
 * index setters block the group's signals, while setItems does not. m_lastIndex remembers the last
 * checked pill for when the group reports none.
 */
#include "shell/widgets/pill_button_group.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPushButton>

#include "shell/widgets/flow_layout.h"

namespace {

constexpr int kPillHeight = 32;
constexpr int kPillSpacing = 5;
constexpr int kAllFilesPill = 0;
constexpr int kFirstTypePill = 1;
constexpr int kLastTypePill = 4;
constexpr int kFoldersPill = 5;
// Masks are int bit sets with one bit per pill, so no more than 31 labels are kept and the sign
// bit is never used.
constexpr int kMaxPills = 31;
constexpr int kTypeBits = 0b11110;  // bits 1 to 4

bool isTypePill(int id) {
    return id >= kFirstTypePill && id <= kLastTypePill;
}

}  // namespace

PillButtonGroup::PillButtonGroup(QWidget* parent)
    : QWidget(parent),
      m_group(new QButtonGroup(this)),
      m_layout(new FlowLayout(this, 0, kPillSpacing, kPillSpacing)) {
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &PillButtonGroup::onIdClicked);
    connect(m_group, &QButtonGroup::idToggled, this, &PillButtonGroup::onIdToggled);
}

void PillButtonGroup::setItems(const QStringList& labels, int checkedIndex) {
    // Each old pill leaves the group at once, so button(id) and checkedId no longer see it; the
    // widget itself is deleted later.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                m_group->removeButton(button);
            }
            widget->deleteLater();
        }
        delete item;
    }

    // Labels past the 31st are dropped.
    m_labels = labels.mid(0, kMaxPills);
    for (int i = 0; i < m_labels.size(); ++i) {
        auto* pill = new QPushButton(m_labels.at(i), this);
        pill->setObjectName(QStringLiteral("PillButton"));
        pill->setCheckable(true);
        pill->setFixedHeight(kPillHeight);
        pill->setCursor(Qt::PointingHandCursor);
        m_group->addButton(pill, i);
        m_layout->addWidget(pill);
    }
    if (m_labels.isEmpty()) {
        return;
    }
    // An out-of-range index falls back to the first pill.
    if (checkedIndex < 0 || checkedIndex >= m_labels.size()) {
        checkedIndex = 0;
    }
    // Not shielded: in multi-select mode the toggle rules run and report the mask.
    setPillChecked(checkedIndex, true);
    m_lastIndex = checkedIndex;
}

void PillButtonGroup::setMultiSelect(bool enabled) {
    m_multiSelect = enabled;
    m_group->setExclusive(!enabled);
}

int PillButtonGroup::selectedMask() const {
    int mask = 0;
    for (int i = 0; i < count(); ++i) {
        if (isPillChecked(i)) {
            mask |= 1 << i;
        }
    }
    return mask;
}

void PillButtonGroup::setSelectedMask(int mask) {
    const int n = count();
    if (n == 0) {
        return;
    }
    // Bits past the last pill are dropped. For n=6 the kept bits are 0b111111.
    mask &= static_cast<int>((1u << n) - 1u);
    // All files removes the type bits: 0b000111 becomes 0b000001. Otherwise types remove folders:
    // 0b100110 becomes 0b000110. Unlike a toggle, a zero mask here leaves every pill unchecked.
    if (mask & (1 << kAllFilesPill)) {
        mask &= ~kTypeBits;
    } else if ((mask & kTypeBits) && n > kFoldersPill && (mask & (1 << kFoldersPill))) {
        mask &= ~(1 << kFoldersPill);
    }

    const bool wasBlocked = m_group->blockSignals(true);
    // After the loop, m_lastIndex is the highest checked pill, or -1 when none is checked.
    m_lastIndex = -1;
    for (int i = 0; i < n; ++i) {
        const bool on = (mask & (1 << i)) != 0;
        setPillChecked(i, on);
        if (on) {
            m_lastIndex = i;
        }
    }
    m_group->blockSignals(wasBlocked);
}

int PillButtonGroup::currentIndex() const {
    const int id = m_group->checkedId();
    // When no pill is checked, this falls back to the remembered index.
    return id >= 0 ? id : m_lastIndex;
}

void PillButtonGroup::setCurrentIndex(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    // Blocked so that the multi-select rules do not report a mask for a programmatic change.
    const bool wasBlocked = m_group->blockSignals(true);
    setPillChecked(index, true);
    m_group->blockSignals(wasBlocked);
}

void PillButtonGroup::onIdClicked(int id) {
    // In multi-select mode the result is reported by onIdToggled instead.
    if (m_multiSelect) {
        return;
    }
    int i = m_group->checkedId();
    if (i < 0) {
        i = m_lastIndex;
    }
    // If the group reports no checked pill, the remembered index is used. QStringList::value gives
    // an empty string for -1.
    emit selectionChanged(id, m_labels.value(i));
}

void PillButtonGroup::onIdToggled(int id, bool checked) {
    if (!m_multiSelect) {
        return;
    }
    // Blocked so that the pills unchecked here do not re-enter this slot.
    const bool wasBlocked = m_group->blockSignals(true);
    const int n = count();
    auto uncheckTypes = [this, n] {
        for (int i = kFirstTypePill; i <= kLastTypePill && i < n; ++i) {
            setPillChecked(i, false);
        }
    };
    // With n=6 and only all files checked, checking pill 2 unchecks all files, which gives the
    // mask 0b000100.
    if (checked && (id == kAllFilesPill || id == kFoldersPill)) {
        uncheckTypes();
    } else if (checked && isTypePill(id)) {
        if (n > 0) {
            setPillChecked(kAllFilesPill, false);
        }
        if (n > kFoldersPill) {
            setPillChecked(kFoldersPill, false);
        }
    }
    // Unchecking the last checked pill re-checks all files, so 0b000100 with pill 2 unchecked
    // becomes 0b000001.
    if (n > 0 && selectedMask() == 0) {
        setPillChecked(kAllFilesPill, true);
    }
    // An uncheck leaves m_lastIndex where it was.
    if (checked) {
        m_lastIndex = id;
    }
    emit maskChanged(selectedMask());
    m_group->blockSignals(wasBlocked);
}

void PillButtonGroup::setPillChecked(int id, bool checked) {
    if (QAbstractButton* button = m_group->button(id)) {
        button->setChecked(checked);
    }
}

bool PillButtonGroup::isPillChecked(int id) const {
    const QAbstractButton* button = m_group->button(id);
    return button != nullptr && button->isChecked();
}
