/*
 * Draws the result window's top bar: a back button on the left and, placed by hand rather than by
 * the layout, a cluster of a checkable overview button and a segmented category bar. The overview
 * and the segments check each other off, and each click is turned into overviewRequested or
 * categoryChanged. Button and segment widths come from fixed minimums widened to the measured
 * text, and retranslateUi rebuilds the texts, sizes and placement while keeping the checked
 * segment.
 */
#include "views/result_top_bar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include "ui_text.h"
#include "views/segmented_icon_button_bar.h"
#include "views/view_style.h"

namespace {

// Icon names for the seven segments in order; buildSegments forms "result_<name>" from them.
const char* const kCategoryIcons[7] = {"all", "document", "image", "music", "video", "folder", "other"};

const char* const kTopBarButtonStyle =
    "QToolButton#ResultTopBarBackButton, QPushButton#ResultTopBarOverviewButton {"
    " background: #FFFFFF; border: 1px solid #DDE6F3; border-radius: 11px; color: #243653;"
    " font-size: 14px; font-weight: 400; padding: 0 14px; }"
    "QToolButton#ResultTopBarBackButton { color: #1677FF; }"
    "QToolButton#ResultTopBarBackButton:hover, QPushButton#ResultTopBarOverviewButton:hover {"
    " background: #F7FAFF; border-color: #C9D8EC; }"
    "QToolButton#ResultTopBarBackButton:pressed, QPushButton#ResultTopBarOverviewButton:pressed {"
    " background: #EEF5FF; }"
    "QPushButton#ResultTopBarOverviewButton:checked, QPushButton#ResultTopBarOverviewButton:checked:hover,"
    " QPushButton#ResultTopBarOverviewButton:checked:pressed {"
    " background: #2388FF; border-color: #2388FF; color: #FFFFFF; }";

const char* const kSegmentStyle =
    "SegmentedIconButtonBar#ResultTopBarCategorySegment { background: transparent; border: none; }"
    "SegmentedIconButtonBar#ResultTopBarCategorySegment QPushButton#ResultTopBarCategoryButton {"
    " min-height: 40px; max-height: 40px; border: none; border-radius: 0; background: transparent;"
    " color: #334155; font-size: 14px; font-weight: 400; padding: 0 8px; text-align: center; }"
    "SegmentedIconButtonBar#ResultTopBarCategorySegment QPushButton#ResultTopBarCategoryButton:hover {"
    " background: #F4F8FF; }"
    "SegmentedIconButtonBar#ResultTopBarCategorySegment QPushButton#ResultTopBarCategoryButton:checked {"
    " background: transparent; color: #FFFFFF; font-weight: 600; }";


QString backText() {
    // Any '<' in the translated text is removed and the result trimmed before it is shown beside
    // the icon.
    return QCoreApplication::translate("UiText", "Back").remove(QLatin1Char('<')).trimmed();
}

}  // namespace

const int ResultTopBar::kSegmentWidths[7] = {92, 124, 112, 112, 112, 118, 104};

int ResultTopBar::segmentTextWidth(const QString& text) {
    // The checked look: 14 px, weight 600, with the icon, its spacing and the 8-px paddings.
    QFont font = QApplication::font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    return QFontMetrics(font).horizontalAdvance(text) + 24 + 4 + 16;
}

int ResultTopBar::segmentWidth(int position, const QString& text) {
    // A position outside 0 to 6 has no base width, so only the text width counts.
    const int base = position >= 0 && position < 7 ? kSegmentWidths[position] : 0;
    return std::max(base, segmentTextWidth(text));
}

QStringList ResultTopBar::segmentTexts() {
    // Category names from index 1 on; the first name labels the overview button.
    return UiText::resultCategoryNames().mid(1, 7);
}

ResultTopBar::ResultTopBar(QWidget* parent) : QWidget(parent) {
    setObjectName("ResultTopBar");
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(76);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);

    back_ = new QToolButton(this);
    back_->setObjectName("ResultTopBarBackButton");
    back_->setText(backText());
    back_->setIcon(QIcon(":/icons/result_back.svg"));
    back_->setIconSize({20, 20});
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fitBackButton();
    back_->setCursor(Qt::PointingHandCursor);
    back_->setStyleSheet(kTopBarButtonStyle);
    connect(back_, &QToolButton::clicked, this, &ResultTopBar::backRequested);
    layout->addWidget(back_);
    // The stretch leaves the back button on the left; the cluster is not in the layout and is
    // placed by placeCluster.
    layout->addStretch(1);

    cluster_ = new QWidget(this);
    cluster_->setObjectName("ResultTopBarCategoryCluster");
    cluster_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* clusterLayout = new QHBoxLayout(cluster_);
    clusterLayout->setContentsMargins(0, 0, 0, 0);
    clusterLayout->setSpacing(10);

    overview_ = new QPushButton(cluster_);
    overview_->setObjectName("ResultTopBarOverviewButton");
    overview_->setIcon(twoStateIcon("result_overview"));
    overview_->setIconSize({24, 24});
    overview_->setCheckable(true);
    overview_->setMinimumHeight(48);
    overview_->setMaximumHeight(48);
    overview_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    overview_->setCursor(Qt::PointingHandCursor);
    overview_->setStyleSheet(kTopBarButtonStyle);
    applyOverviewText();
    clusterLayout->addWidget(overview_);

    segments_ = new SegmentedIconButtonBar(cluster_);
    segments_->setObjectName("ResultTopBarCategorySegment");
    segments_->setFixedHeight(48);
    segments_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buildSegments();
    segments_->setFramePainted(true);
    segments_->setCheckedIndex(0);
    segments_->setStyleSheet(kSegmentStyle);
    clusterLayout->addWidget(segments_);

    connect(overview_, &QPushButton::clicked, this, [this] {
        // Forcing the check back on keeps a second click on a checkable button from unchecking the
        // overview.
        overview_->setChecked(true);
        segments_->clearChecked();
        segments_->update();
        emit overviewRequested();
    });
    connect(segments_, &SegmentedIconButtonBar::itemClicked, this, [this](int index) {
        overview_->setChecked(false);
        segments_->update();
        // Segment index 0 is category 1, matching the names shifted by one in segmentTexts.
        emit categoryChanged(index + 1);
    });
    // The cluster's size is fixed from its hint so placeCluster can centre a known width.
    cluster_->setFixedSize(cluster_->sizeHint());
    placeCluster();
}

void ResultTopBar::applyOverviewText() {
    const QStringList names = UiText::resultCategoryNames();
    // With no names the overview falls back to "Overview"; its minimum width is at least 132 and
    // 66 wider than the text.
    overview_->setText(names.isEmpty() ? QStringLiteral("Overview") : names.first());
    overview_->setMinimumWidth(std::max(132, overview_->fontMetrics().horizontalAdvance(overview_->text()) + 66));
}

void ResultTopBar::buildSegments() {
    const QStringList texts = segmentTexts();
    QList<SegmentedIconItem> items;
    for (int i = 0; i < texts.size() && i < 7; ++i)
        items.append({texts.at(i), twoStateIcon(QStringLiteral("result_%1").arg(kCategoryIcons[i])),
                      QStringLiteral("ResultTopBarCategoryButton")});
    segments_->setItems(items, true);
    // The segment bar's width starts at 14 and adds each button's fixed width.
    int total = 14;
    const QList<QPushButton*> buttons = segments_->buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        const int width = segmentWidth(i, buttons.at(i)->text());
        buttons.at(i)->setFixedWidth(width);
        total += width;
    }
    segments_->setFixedWidth(total);
}

int ResultTopBar::clusterX(int barWidth, int clusterWidth, int backRight) {
    const int left = backRight + 10;
    const int right = barWidth - clusterWidth - 12;
    const int a = std::max(left, right);
    // For a 1200-wide bar, an 800-wide cluster and backRight 107: left 117, right 388, a 388, c
    // 260 + 140 / 2 = 330, result 330; for a 1000-wide bar, c is min(188, 260) = 188.
    const int c = barWidth - 260 >= clusterWidth ? 260 + (barWidth - 260 - clusterWidth) / 2 : std::min(a, 260);
    // The result never goes left of 10 past the back button, even when the cluster then runs past
    // the right edge.
    return std::max(left, std::min(a, c));
}

void ResultTopBar::placeCluster() {
    const int w = cluster_->sizeHint().width();
    // The cluster is 48 high and centred vertically; at the fixed bar height of 76 its top is 14.
    cluster_->setGeometry(clusterX(width(), w, back_->geometry().right()), (height() - 48) / 2, w, 48);
}

void ResultTopBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The cluster is placed again on every resize, since no layout moves it.
    placeCluster();
}

void ResultTopBar::fitBackButton() {
    // 96 wide unless the text needs more (icon, spacing, the 14-px paddings and the border).
    QFont font = back_->font();
    font.setPixelSize(14);
    const int needed = QFontMetrics(font).horizontalAdvance(back_->text()) + 20 + 6 + 28 + 2;
    back_->setFixedSize(std::max(96, needed), 48);
}

void ResultTopBar::retranslateUi() {
    back_->setText(backText());
    fitBackButton();
    // The checked index is read before buildSegments replaces the items and restored afterwards; a
    // negative one comes back as 0.
    const int checked = segments_->checkedIndex();
    applyOverviewText();
    buildSegments();
    cluster_->setFixedSize(cluster_->sizeHint());
    placeCluster();
    segments_->setCheckedIndex(std::max(checked, 0));
}

void ResultTopBar::resetToAllCategory() {
    overview_->setChecked(false);
    // Only the checks change here; no overviewRequested or categoryChanged is emitted by this code
    // itself.
    segments_->setCheckedIndex(0);
}
