/*
 * Builds a fixed-height bar holding the app icon, a title label, a stretch and five icon buttons,
 * and forwards each button click to one of the widget's request signals; it never acts on the
 * window itself. The maximise button's icon and tooltip follow a dynamic property that
 * setMaximized stores, so retranslateUi can read the current state back after a language change. A
 * left press outside the buttons asks the platform to move the window. Only when the platform
 * refuses does m_manualMove switch on, and then move events reposition the window by the stored
 * press offset until the mouse is released.
 */
#include "shell/title_bar_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

#include "shell/widgets/style_property.h"

namespace {

constexpr int kBarHeight = 36;
constexpr int kIconLabelSide = 20;
constexpr int kIconSide = 16;
// Name of the dynamic property on the maximise button. The code keeps the maximised state nowhere
// else, and retranslateUi reads it back from here.
const char kMaximizedProperty[] = "windowMaximized";

// The buttons take no keyboard focus, so clicking one leaves focus where it was in the window.
QToolButton* makeButton(QWidget* parent, const char* objectName, const char* icon) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setIconSize(QSize(kIconSide, kIconSide));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

TitleBarWidget::TitleBarWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TitleBarWidget"));
    // A plain QWidget subclass paints no style-sheet background without this attribute, so the
    // bar's styling would not show.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kBarHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 4, 0);
    layout->setSpacing(6);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("TitleBarAppIcon"));
    // The logo is rendered at 64 px and smoothly scaled to 16 px. It sits centred in a 20 px
    // label, which leaves a small margin around it.
    icon->setPixmap(QIcon(QStringLiteral(":/logo.ico"))
                        .pixmap(64, 64)
                        .scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setFixedSize(kIconLabelSide, kIconLabelSide);
    icon->setAlignment(Qt::AlignCenter);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("TitleBarTitle"));

    m_settingsButton = makeButton(this, "TitleBarSettingsButton", ":/png/setting.png");
    m_menuButton = makeButton(this, "TitleBarMenuButton", ":/png/menu16.png");
    QToolButton* minimize = makeButton(this, "TitleBarMinimizeButton", ":/png/minimize16.png");
    m_maximizeButton = makeButton(this, "TitleBarMaximizeButton", ":/png/maximize16.png");
    QToolButton* close = makeButton(this, "TitleBarCloseButton", ":/png/close16.png");

    layout->addWidget(icon);
    layout->addWidget(m_titleLabel);
    // The stretch pushes every button to the right edge, after the title.
    layout->addStretch();
    for (QToolButton* button : {m_settingsButton, m_menuButton, minimize, m_maximizeButton, close}) {
        layout->addWidget(button);
    }

    connect(m_settingsButton, &QToolButton::clicked, this, &TitleBarWidget::settingsRequested);
    connect(m_menuButton, &QToolButton::clicked, this, &TitleBarWidget::menuRequested);
    connect(minimize, &QToolButton::clicked, this, &TitleBarWidget::minimizeRequested);
    connect(m_maximizeButton, &QToolButton::clicked, this, &TitleBarWidget::maximizeRestoreRequested);
    connect(close, &QToolButton::clicked, this, &TitleBarWidget::closeRequested);

    // The property is still unset at this point and reads as false, so the button starts with the
    // maximise icon and tooltip.
    retranslateUi();
}

void TitleBarWidget::setMaximized(bool maximized) {
    if (m_maximizeButton == nullptr) {
        return;
    }
    // retranslateUi reads this value back, so it must be written before the icon and tooltip are
    // updated.
    setStyleProperty(m_maximizeButton, kMaximizedProperty, maximized);
    m_maximizeButton->setIcon(
        QIcon(maximized ? QStringLiteral(":/png/restore16.png") : QStringLiteral(":/png/maximize16.png")));
    m_maximizeButton->setToolTip(maximized ? QCoreApplication::translate("UiText", "Restore")
                                           : QCoreApplication::translate("UiText", "Maximize"));
}

void TitleBarWidget::setTitle(const QString& title) {
    m_titleLabel->setText(title);
}

void TitleBarWidget::retranslateUi() {
    // This replaces any text given through setTitle with the translated product name.
    m_titleLabel->setText(QCoreApplication::translate("UiText", "Zazired Uvadevive Ruzere"));
    m_settingsButton->setToolTip(QCoreApplication::translate("UiText", "Settings"));
    m_menuButton->setToolTip(QCoreApplication::translate("UiText", "Menu"));
    // The maximise tooltip is set through setMaximized with the stored state, so it stays Restore
    // while the window is maximised.
    setMaximized(m_maximizeButton->property(kMaximizedProperty).toBool());
}

bool TitleBarWidget::isOnButton(const QPointF& pos) const {
    // childAt returns the deepest child under the point. Only a tool button counts here, so the
    // icon and the title label stay drag areas.
    return qobject_cast<QToolButton*>(childAt(pos.toPoint())) != nullptr;
}

void TitleBarWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || isOnButton(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window that moves is the top-level widget, not the bar.
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    if (handle == nullptr) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window system's own move loop; where it has none, follow the mouse.
    m_manualMove = !handle->startSystemMove();
    // The offset is recorded even when the system move started, but only the manual path uses it.
    // Example: a press at global (500,310) on a frame at (400,300) gives (100,10); a cursor later
    // at (600,350) moves the frame to (500,340).
    m_pressOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    event->accept();
}

void TitleBarWidget::mouseMoveEvent(QMouseEvent* event) {
    if (m_manualMove && (event->buttons() & Qt::LeftButton)) {
        QWidget* top = window();
        // A maximised window is not dragged, but the event is still accepted, so the parent does
        // not get it either.
        if (!top->isMaximized()) {
            top->move(event->globalPosition().toPoint() - m_pressOffset);
        }
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBarWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends the manual move, whatever button it came from.
    m_manualMove = false;
    QWidget::mouseReleaseEvent(event);
}

void TitleBarWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !isOnButton(event->position())) {
        // Any pending manual move is dropped before the request, so the window does not follow the
        // mouse after it is maximised or restored.
        m_manualMove = false;
        emit maximizeRestoreRequested();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
