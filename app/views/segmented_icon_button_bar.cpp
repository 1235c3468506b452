/*
 * Keeps a bar of checkable buttons in one horizontal layout, joined in an exclusive QButtonGroup
 * whose ids are their positions, so a click reaches itemClicked as an index. setItems replaces
 * every button and divider, and setCheckedIndex and clearChecked change the check state. Once
 * setFramePainted(true) is called, paintEvent draws the frame, a pill under the checked button and
 * the divider colour itself instead of the styled background.
 */
#include "views/segmented_icon_button_bar.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

SegmentedIconButtonBar::SegmentedIconButtonBar(QWidget* parent) : QWidget(parent) {
    setObjectName("SegmentedIconButtonBar");
    setAttribute(Qt::WA_StyledBackground);
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(4, 4, 4, 4);
    layout_->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // The ids given in setItems equal each button's position, so the forwarded id is the segment
    // index.
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedIconButtonBar::itemClicked);
}

void SegmentedIconButtonBar::setItems(const QList<SegmentedIconItem>& items, bool showText) {
    // deleteLater defers destruction to the event loop, so setItems may run from inside a handler
    // of one of these buttons' clicks.
    for (QPushButton* button : std::as_const(buttons_)) {
        group_->removeButton(button);
        layout_->removeWidget(button);
        button->deleteLater();
    }
    buttons_.clear();
    for (QWidget* divider : std::as_const(dividerWidgets_)) {
        layout_->removeWidget(divider);
        divider->deleteLater();
    }
    dividerWidgets_.clear();

    for (int i = 0; i < items.size(); ++i) {
        const SegmentedIconItem& item = items.at(i);
        auto* button = new QPushButton(this);
        button->setObjectName(item.objectName);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setIcon(item.icon);
        button->setIconSize(showText ? QSize(24, 24) : QSize(22, 22));
        if (showText)
            button->setText(item.text);
        button->setToolTip(item.text);
        // segmentIndex equals the id the button gets in the group below.
        button->setProperty("segmentIndex", i);
        button->setProperty("firstSegment", i == 0);
        button->setProperty("lastSegment", i == items.size() - 1);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        button->setFixedHeight(showText ? 40 : 32);
        buttons_.append(button);
    }

    // Only the layout items are deleted here, not their widgets; the layout is then refilled in
    // order, with dividers between buttons.
    while (QLayoutItem* item = layout_->takeAt(0))
        delete item;
    for (int i = 0; i < buttons_.size(); ++i) {
        QPushButton* button = buttons_.at(i);
        // The membership check keeps a button from being added twice; each new button gets its
        // position as id.
        if (!group_->buttons().contains(button))
            group_->addButton(button, i);
        // Dividers go only between buttons, so n buttons get n - 1 dividers; setDividersEnabled
        // must be called before setItems to change this.
        if (i > 0 && dividers_) {
            auto* divider = new QWidget(this);
            divider->setObjectName("SegmentedIconButtonDivider");
            divider->setFixedSize(1, 28);
            divider->setAttribute(Qt::WA_TransparentForMouseEvents);
            dividerWidgets_.append(divider);
            layout_->addWidget(divider, 0, Qt::AlignVCenter);
        }
        layout_->addWidget(button, 0);
    }
}

void SegmentedIconButtonBar::setCheckedIndex(int index) {
    // An index out of range is ignored and the current check stays.
    if (index < 0 || index >= buttons_.size())
        return;
    buttons_.at(index)->setChecked(true);
    update();
}

void SegmentedIconButtonBar::clearChecked() {
    // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
    // while every button goes off; checkedIndex then returns -1.
    group_->setExclusive(false);
    for (QPushButton* button : std::as_const(buttons_))
        button->setChecked(false);
    group_->setExclusive(true);
    update();
}

int SegmentedIconButtonBar::checkedIndex() const {
    return group_->checkedId();
}

void SegmentedIconButtonBar::setFramePainted(bool on) {
    // Only turning it on has effect; once on, the frame stays painted.
    if (!on)
        return;
    framePainted_ = true;
    // With the styled background off, the style sheet no longer paints the bar's background under
    // the painted frame.
    setAttribute(Qt::WA_StyledBackground, false);
    update();
}

void SegmentedIconButtonBar::paintEvent(QPaintEvent* event) {
    if (!framePainted_) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0xDDE6F3), 1));
    painter.setBrush(QColor(0xFFFFFF));
    painter.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 14, 14);
    const int checked = checkedIndex();
    if (checked >= 0 && checked < buttons_.size()) {
        // The pill follows the checked button's geometry in bar coordinates, inset by half a pixel
        // on each side.
        QRectF pill = QRectF(buttons_.at(checked)->geometry());
        pill = QRectF(pill.x() + 0.5, pill.y() + 0.5, pill.width() - 1, pill.height() - 1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1677F2));
        painter.drawRoundedRect(pill, 12, 12);
    }
    // In this mode the divider widgets only reserve space; their colour is filled here.
    for (QWidget* divider : std::as_const(dividerWidgets_)) {
        if (divider->isVisible())
            painter.fillRect(divider->geometry(), QColor(0xE4EAF3));
    }
}
