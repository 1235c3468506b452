/*
 * Builds the red delete split button and the bottom bar that holds it. DeleteSplitButton pairs a
 * main button with an arrow button whose menu offers three removal methods. Picking a menu entry
 * or pressing the main button emits deleteClicked, and ResultBottomBar passes that on unchanged as
 * deleteRequested. The main button's width is measured from its translated text, so
 * updateButtonStyle must run after any text change, as retranslateUi does. The method starts from
 * the stored setting, and in single-button mode the main button always asks for method 1.
 */
#include "views/result_bottom_bar.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include "app_settings.h"
#include "setting_keys.h"

namespace {

// Only the left corners are rounded, so the main button joins the arrow button's square left edge
// as one shape.
const char* const kSplitStyle =
    "QPushButton { background: #F04438; color: #FFFFFF; border: none; border-top-left-radius: 5px;"
    " border-bottom-left-radius: 5px; border-top-right-radius: 0px; border-bottom-right-radius: 0px;"
    " font-size: 13px; font-weight: 700; padding: 0 12px; }"
    "QPushButton:hover { background: #D92D20; } QPushButton:pressed { background: #B42318; }";
// Used when the arrow is hidden, so all four corners are rounded.
const char* const kSingleStyle =
    "QPushButton { background: #F04438; color: #FFFFFF; border: none; border-radius: 5px;"
    " font-size: 13px; font-weight: 700; padding: 0 12px; }"
    "QPushButton:hover { background: #D92D20; } QPushButton:pressed { background: #B42318; }";
// The translucent left border draws the divider between the two halves. The stock menu indicator
// is hidden because the arrow already shows a chevron icon.
const char* const kArrowStyle =
    "QPushButton { background: #F04438; color: #FFFFFF; border: none;"
    " border-left: 1px solid rgba(255,255,255,0.45); border-top-right-radius: 5px;"
    " border-bottom-right-radius: 5px; border-top-left-radius: 0px; border-bottom-left-radius: 0px; padding: 0; }"
    "QPushButton:hover { background: #D92D20; } QPushButton:pressed { background: #B42318; }"
    "QPushButton::menu-indicator { image: none; width: 0px; height: 0px; }";

// These are only marked for extraction and are translated where they are used. The index is the
// removal method value, the action data and the setting's accepted range 0-2.
const char* const kMethodTexts[3] = {QT_TRANSLATE_NOOP("UiText", "Move to Trash"),
                                     QT_TRANSLATE_NOOP("UiText", "Remove permanently"),
                                     QT_TRANSLATE_NOOP("UiText", "Move to folder")};

// Applies the blue bold look through the font, the palette and a style sheet alike. It sets the
// minimum height to the enlarged font's line height plus 10 pixels.
void setValueLook(QLabel* label) {
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 1);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x1987ff));
    label->setPalette(palette);
    label->setStyleSheet("color:#1987ff;font-weight:700;");
    label->setAlignment(Qt::AlignVCenter);
    label->setMinimumHeight(QFontMetrics(font).height() + 10);
}

}  // namespace

DeleteSplitButton::DeleteSplitButton(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    main_ = new QPushButton(QCoreApplication::translate("UiText", "Delete"), this);
    main_->setObjectName("ResultBottomBarDeleteButton");
    main_->setFixedHeight(36);
    main_->setIcon(QIcon(":/icons/result_trash.svg"));
    main_->setIconSize({24, 24});
    main_->setCursor(Qt::PointingHandCursor);
    arrow_ = new QPushButton(this);
    arrow_->setObjectName("ResultBottomBarDeleteArrow");
    arrow_->setFixedSize(36, 36);
    arrow_->setIcon(QIcon(":/icons/result_chevron_down.svg"));
    arrow_->setIconSize({14, 14});
    arrow_->setCursor(Qt::PointingHandCursor);
    arrow_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(main_);
    layout->addWidget(arrow_);

    menu_ = new QMenu(this);
    menu_->setObjectName("ResultBottomBarDeleteMenu");
    menu_->setStyleSheet(
        "QMenu{background:#fff;border:1px solid #e2e8f0;border-radius:6px;padding:4px}QMenu::item{padding:6px 16px "
        "6px 8px;margin:2px 4px;border-radius:4px}QMenu::indicator{width:16px;height:16px;margin-left:2px;"
        "margin-right:6px}QMenu::indicator:checked{image:url(:/icons/result_delete_menu_check.svg)}"
        "QMenu::item:selected{background:#eff6ff;color:#1e40af}");
    group_ = new QActionGroup(this);
    group_->setExclusive(true);
    // Each action carries its index as data and writes it to method_ before emitting. Choosing a
    // menu entry therefore both changes the remembered method and requests removal at once.
    for (int i = 0; i < 3; ++i) {
        QAction* action = menu_->addAction(QCoreApplication::translate("UiText", kMethodTexts[i]));
        action->setCheckable(true);
        action->setData(i);
        group_->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] {
            method_ = i;
            emit deleteClicked(method_);
        });
    }
    arrow_->setMenu(menu_);
    // The filter lets eventFilter place the menu each time it is shown.
    menu_->installEventFilter(this);

    // A stored value outside 0-2 falls back to 0, move to trash. The matching action is checked so
    // the menu shows the current method.
    const int stored = AppSettings::instance()->getInt(SettingKeys::GeneralRemoveMethod);
    method_ = stored >= 0 && stored <= 2 ? stored : 0;
    group_->actions().at(method_)->setChecked(true);
    // In single-button mode the remembered method is ignored and 1, remove permanently, is sent.
    connect(main_, &QPushButton::clicked, this, [this] { emit deleteClicked(single_ ? 1 : method_); });
    updateButtonStyle();
}

void DeleteSplitButton::setSingleButtonMode(bool single) {
    single_ = single;
    arrow_->setVisible(!single);
    updateButtonStyle();
}

int DeleteSplitButton::mainButtonWidth(bool single) const {
    // 96 (104 alone) unless the text needs more: 13-px bold text, the icon and the 12-px paddings.
    QFont font = main_->font();
    font.setPixelSize(13);
    font.setBold(true);
    // Example: text 40 pixels wide gives 40 + 24 + 6 + 24 = 94. That is below 96, so the split
    // main button stays 96 wide, or 104 when it stands alone.
    const int needed = QFontMetrics(font).horizontalAdvance(main_->text()) + 24 + 6 + 24;
    return std::max(single ? 104 : 96, needed);
}

// Both branches set the width again because it depends on the current text and mode. The arrow
// keeps its last sheet while hidden.
void DeleteSplitButton::updateButtonStyle() {
    if (single_) {
        main_->setFixedWidth(mainButtonWidth(true));
        main_->setStyleSheet(kSingleStyle);
    } else {
        main_->setFixedWidth(mainButtonWidth(false));
        main_->setStyleSheet(kSplitStyle);
        arrow_->setStyleSheet(kArrowStyle);
    }
}

// Works in global coordinates where right() and bottom() are inclusive, hence the +1. Example:
// available right edge 1919, button left 1800 and a menu 200 wide give 2000 > 1920, so x becomes
// 1720. A menu that fits neither below nor above the button ends up pinned to the top of the
// available area.
QPoint DeleteSplitButton::menuPosition(const QRect& button, const QSize& menu, const QRect& available) {
    int x = button.left();
    if (x + menu.width() > available.right() + 1)
        x = available.right() - menu.width() + 1;
    x = std::max(x, available.left());
    int y = button.bottom() + 1;
    if (y + menu.height() > available.bottom() + 1)
        y = button.top() - menu.height();
    y = std::max(y, available.top());
    return {x, y};
}

// On the menu's Show event, the menu is placed against the whole widget, both buttons, using its
// size hint as its size. The screen used is the one under the widget's centre, else the primary
// screen. With no screen or an invalid area, the position is left as it is. The event is always
// passed on.
bool DeleteSplitButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menu_ && event->type() == QEvent::Show) {
        const QRect button(mapToGlobal(QPoint(0, 0)), size());
        QScreen* screen = QGuiApplication::screenAt(button.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            if (available.isValid())
                menu_->move(menuPosition(button, menu_->sizeHint(), available));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Lays out the summary frame on the left, the select-all status between two equal stretches and
// the split button on the right. The retranslateUi call at the end fills the two text labels,
// which start empty.
ResultBottomBar::ResultBottomBar(QWidget* parent) : QWidget(parent) {
    setObjectName("ResultBottomBar");
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(52);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(16);

    auto* summary = new QFrame(this);
    summary->setObjectName("ResultBottomSummaryFrame");
    summary->setFixedHeight(40);
    auto* summaryLayout = new QHBoxLayout(summary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(6);
    count_ = new QLabel("0", summary);
    count_->setObjectName("ResultBottomSelectCount");
    count_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    selectedText_ = new QLabel(summary);
    selectedText_->setObjectName("ResultBottomSelectText");
    size_ = new QLabel("0 B", summary);
    size_->setObjectName("ResultBottomSizeValue");
    freedText_ = new QLabel(summary);
    freedText_->setObjectName("ResultBottomFreedText");
    setValueLook(count_);
    setValueLook(size_);
    for (QWidget* w : {static_cast<QWidget*>(count_), static_cast<QWidget*>(selectedText_),
                       static_cast<QWidget*>(size_), static_cast<QWidget*>(freedText_)})
        summaryLayout->addWidget(w);
    layout->addWidget(summary, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // This text is not passed through translation, and it stays hidden until
    // setSelectAllStatusVisible(true).
    status_ = new QLabel("Current Status: Selected all", this);
    status_->setObjectName("ResultBottomSelectAllStatus");
    status_->setStyleSheet("color: #1987ff;");
    status_->hide();
    layout->addWidget(status_);
    layout->addStretch(1);
    split_ = new DeleteSplitButton(this);
    layout->addWidget(split_);
    connect(split_, &DeleteSplitButton::deleteClicked, this, &ResultBottomBar::deleteRequested);
    retranslateUi();
}

// sizeText is shown as given, and the count is written as a plain decimal number.
void ResultBottomBar::setSelectionSummary(int selectedCount, const QString& sizeText) {
    count_->setText(QString::number(selectedCount));
    size_->setText(sizeText);
}

void ResultBottomBar::setSelectAllStatusVisible(bool visible) {
    status_->setVisible(visible);
}

// Cloud mode shows only the main button, which then always asks for permanent removal.
void ResultBottomBar::setCloudMode(bool cloud) {
    split_->setSingleButtonMode(cloud);
}

void ResultBottomBar::retranslateUi() {
    selectedText_->setText(QCoreApplication::translate("UiText", "items selected."));
    freedText_->setText(QCoreApplication::translate("UiText", "of storage space will be freed up."));
    // updateButtonStyle has to follow the text change because the main button's fixed width is
    // measured from the text.
    split_->mainButton()->setText(QCoreApplication::translate("UiText", "Delete"));
    split_->updateButtonStyle();
    const QList<QAction*> actions = split_->methodGroup()->actions();
    // The guard keeps the three indexed accesses below in range.
    if (actions.size() > 2) {
        for (int i = 0; i < 3; ++i)
            actions.at(i)->setText(QCoreApplication::translate("UiText", kMethodTexts[i]));
    }
}
