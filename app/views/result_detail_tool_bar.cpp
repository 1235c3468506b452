/*
 * Builds the 50-pixel strip above the detail views: a rules button, a filter button, a
 * thumbnail-size slider and a three-segment view-mode bar, divided by thin separators. Rules
 * clicks, slider moves and segment clicks are re-emitted as the toolbar's own signals. The segment
 * index is first mapped through kModeValues. The filter button gets no connection here, and
 * setFilterActive only changes its property and icon.
 */
#include "views/result_detail_tool_bar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>

#include "views/segmented_icon_button_bar.h"
#include "views/view_style.h"

namespace {

// The extra right padding on btnFilterMenu leaves room for the chevron drawn as its menu
// indicator. Qt shows that indicator only once a menu is attached.
const char* const kButtonStyle =
    "QPushButton { border: none; border-radius: 8px; background: transparent; padding: 0; }"
    "QPushButton:hover { background: #F2F7FF; }"
    "QPushButton:pressed, QPushButton:checked { background: #E8F2FF; }"
    "QPushButton#btnFilterMenu { padding-right: 16px; }"
    "QPushButton#btnFilterMenu::menu-indicator { image: url(:/icons/result_chevron_down_dark.svg);"
    " subcontrol-origin: padding; subcontrol-position: right center; width: 14px; height: 14px; }";
// The negative vertical margin lets the 16-pixel handle overhang the 4-pixel groove equally above
// and below.
const char* const kSliderStyle =
    "QSlider { background: transparent; min-height: 28px; max-height: 28px; }"
    "QSlider::groove:horizontal { border: none; height: 4px; background: #D4DAE3; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #2388FF; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #2388FF; border: none; width: 16px; height: 16px;"
    " margin: -6px 0; border-radius: 8px; }";
// Checked segments get no fill of their own from this sheet; only hover adds a tint.
const char* const kModeStyle =
    "SegmentedIconButtonBar#ResultDetailViewModeSegment { background: transparent; border: none; }"
    "SegmentedIconButtonBar#ResultDetailViewModeSegment QPushButton { min-width: 38px; max-width: 38px;"
    " min-height: 32px; max-height: 32px; border: none; border-radius: 0; background: transparent; padding: 0; }"
    "SegmentedIconButtonBar#ResultDetailViewModeSegment QPushButton:hover { background: #F2F7FF; }"
    "SegmentedIconButtonBar#ResultDetailViewModeSegment QPushButton:checked { background: transparent; }";

// The value each segment sends: Grid 0, Flow 2 (the table), List 1 (the flow view).
const int kModeValues[3] = {0, 2, 1};

// A 28-pixel vertical rule, kept 1 pixel wide by the max-width in its sheet.
QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(28);
    line->setStyleSheet("background:#E4EAF3; max-width:1px; border:none;");
    return line;
}


}  // namespace

ResultDetailToolBar::ResultDetailToolBar(QWidget* parent) : QWidget(parent) {
    setObjectName("ResultDetailToolBar");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#ResultDetailToolBar { background: #FFFFFF; }");
    setFixedHeight(50);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(14);

    rules_ = new QPushButton(this);
    rules_->setObjectName("btnMenu");
    rules_->setFixedSize(40, 36);
    rules_->setIcon(QIcon(":/icons/selection_magic_wand.svg"));
    rules_->setIconSize({26, 26});
    rules_->setToolTip(QCoreApplication::translate("UiText", "Smart Select Files"));
    rules_->setCursor(Qt::PointingHandCursor);
    rules_->setStyleSheet(kButtonStyle);

    filter_ = new QPushButton(this);
    filter_->setObjectName("btnFilterMenu");
    filter_->setProperty("filterActive", false);
    filter_->setFixedSize(54, 36);
    filter_->setIcon(QIcon(":/icons/result_filter.svg"));
    filter_->setIconSize({24, 24});
    filter_->setCursor(Qt::PointingHandCursor);
    filter_->setStyleSheet(kButtonStyle);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("horizontalSlider");
    slider_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slider_->setFixedSize(190, 28);
    slider_->setRange(100, 500);
    // The start value 160 is set before the valueChanged connection below, so it is not emitted at
    // construction.
    slider_->setValue(160);
    slider_->setStyleSheet(kSliderStyle);

    modes_ = new SegmentedIconButtonBar(this);
    modes_->setObjectName("ResultDetailViewModeSegment");
    modes_->setFixedSize(122, 42);
    modes_->setFramePainted(true);
    modes_->setItems({{"Grid", twoStateIcon("result_grid"), "btn_right_grid"},
                      {"Flow", twoStateIcon("result_flow"), "btn_right_flow"},
                      {"List", twoStateIcon("result_list"), "btn_right_list"}},
                     false);
    modes_->setCheckedIndex(0);
    modes_->setStyleSheet(kModeStyle);
    modeButtons_ = modes_->buttons();

    layout->addWidget(rules_);
    layout->addWidget(separator(this));
    layout->addWidget(filter_);
    layout->addWidget(separator(this));
    // Equal stretches on both sides keep the slider centred between the filter group and the mode
    // group.
    layout->addStretch(1);
    layout->addWidget(slider_);
    layout->addStretch(1);
    layout->addWidget(separator(this));
    layout->addWidget(modes_);

    connect(rules_, &QPushButton::clicked, this, &ResultDetailToolBar::selectionRulesRequested);
    connect(slider_, &QSlider::valueChanged, this, &ResultDetailToolBar::sliderValueChanged);
    // Indexes outside 0-2 are dropped. The others are sent as their kModeValues entry, so the
    // second segment sends 2 and the third sends 1.
    connect(modes_, &SegmentedIconButtonBar::itemClicked, this, [this](int index) {
        if (index >= 0 && index < 3)
            emit viewModeChanged(kModeValues[index]);
    });
}

// Only the dynamic property and the icon change; kButtonStyle itself has no rule on filterActive.
void ResultDetailToolBar::setFilterActive(bool active) {
    filter_->setProperty("filterActive", active);
    filter_->setIcon(QIcon(active ? ":/icons/result_filter_active.svg" : ":/icons/result_filter.svg"));
}
