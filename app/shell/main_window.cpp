#include "shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "app_settings.h"
#include "shell/bottom_status_bar_widget.h"
#include "shell/title_bar_widget.h"
#include "shell/window_geometry.h"
#include "ui_log.h"

namespace {

// Paints the one-device-pixel dark frame over the window while it is not maximised.
class MainWindowBorderOverlay : public QWidget {
public:
    explicit MainWindowBorderOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("MainWindowBorderOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (window()->isMaximized()) {
            return;
        }
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(18, 18, 18, 255));
        const qreal sx = std::max<qreal>(1.0, painter.deviceTransform().m11());
        const qreal sy = std::max<qreal>(1.0, painter.deviceTransform().m22());
        const qreal w = width();
        const qreal h = height();
        painter.drawRect(QRectF(0, 0, w, 1 / sy));
        painter.drawRect(QRectF(0, h - 1 / sy, w, 1 / sy));
        painter.drawRect(QRectF(0, 0, 1 / sx, h));
        painter.drawRect(QRectF(w - 1 / sx, 0, 1 / sx, h));
    }
};

void showNoteBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

// Scan lifecycle states during which the window must stay open: starting, running, stopping, finishing.
bool scanInProgress(int state) {
    return state >= 1 && state <= 4;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(nullptr), m_showNote(showNoteBox) {
    Q_UNUSED(parent);  // always a top-level window
    m_homePage = new QWidget(this);
    m_homePage->setObjectName(QStringLiteral("HomePagePlaceholder"));
    m_titleBar = new TitleBarWidget(this);
    m_statusBar = new BottomStatusBarWidget(this);

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::Window);
    setMinimumSize(WindowGeometry::kMinimumSize);
    applyInitialGeometry();

    setWindowTitle(QCoreApplication::translate("UiText", "Zazired Uvadevive Ruzere"));
    setWindowIcon(QIcon(QStringLiteral(":/logo.ico")));

    m_contentStack = new QStackedWidget(this);
    m_contentStack->setObjectName(QStringLiteral("MainContentStack"));
    m_contentStack->setStyleSheet(QStringLiteral(
        "QStackedWidget#MainContentStack { border: none; background: transparent; padding: 0px; }"));
    m_progressPage = new QWidget(m_contentStack);
    m_progressPage->setObjectName(QStringLiteral("ProgressPagePlaceholder"));
    m_contentStack->addWidget(m_homePage);
    m_contentStack->addWidget(m_progressPage);
    m_contentStack->setCurrentWidget(m_homePage);

    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("MainWindowRoot"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar, 0);
    layout->addWidget(m_contentStack, 1);
    layout->addWidget(m_statusBar, 0);
    setCentralWidget(root);

    m_borderOverlay = new MainWindowBorderOverlay(this);
    updateBorderOverlay();

    connect(m_titleBar, &TitleBarWidget::minimizeRequested, this, &QWidget::showMinimized);
    connect(m_titleBar, &TitleBarWidget::closeRequested, this, &QWidget::close);

    m_titleBar->setMaximized(isMaximized());

    // Edge presses anywhere in the window start a resize; hovering shows the resize cursor.
    root->setMouseTracking(true);
    m_titleBar->setMouseTracking(true);
    m_statusBar->setMouseTracking(true);
    m_contentStack->setMouseTracking(true);
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    UiLog::info("[MainWindow] dtor begin");
    qApp->removeEventFilter(this);
}

void MainWindow::applyInitialGeometry() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QPoint(-1, -1));
    const std::optional<QRect> rect = WindowGeometry::initialRect(available);
    if (!rect) {
        resize(WindowGeometry::kMaxInitialSize);
        return;
    }
    setGeometry(*rect);
    UiLog::info("[MainWindow] initial geometry: x={} y={} w={} h={} (screen avail: x={} y={} w={} h={})", x(),
                y(), width(), height(), available.x(), available.y(), available.width(), available.height());
}

void MainWindow::retranslateUi() {
    setWindowTitle(QCoreApplication::translate("UiText", "Zazired Uvadevive Ruzere"));
    m_titleBar->retranslateUi();
    m_statusBar->retranslateUi();
}

void MainWindow::updateBorderOverlay() {
    if (m_borderOverlay == nullptr) {
        return;
    }
    m_borderOverlay->setGeometry(rect());
    m_borderOverlay->setVisible(!isMaximized());
    m_borderOverlay->raise();
    m_borderOverlay->update();
}

void MainWindow::animateGeometry(const QRect& end, int easing, QWidget* pageAtEnd) {
    m_contentStack->setUpdatesEnabled(false);
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(static_cast<QEasingCurve::Type>(easing));
    animation->setEndValue(end);
    connect(animation, &QPropertyAnimation::finished, this, [this, pageAtEnd] {
        m_contentStack->setUpdatesEnabled(true);
        m_contentStack->setCurrentWidget(pageAtEnd);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindow::animateToScanSize() {
    m_normalSize = size();
    animateGeometry(WindowGeometry::centredOn(geometry().center(), WindowGeometry::kScanSize),
                    QEasingCurve::InOutCubic, m_progressPage);
}

void MainWindow::animateToNormalSize() {
    QRect end = WindowGeometry::centredOn(geometry().center(), m_normalSize);
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        end = WindowGeometry::keptInside(end, primary->availableGeometry());
    }
    animateGeometry(end, QEasingCurve::OutBack, m_homePage);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    updateBorderOverlay();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        m_titleBar->setMaximized(isMaximized());
        updateBorderOverlay();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    updateBorderOverlay();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    UiLog::info("[MainWindow] closeEvent begin");
    if (m_scanState && scanInProgress(m_scanState())) {
        m_showNote(this, QCoreApplication::translate("UiText", "Note"),
                   QCoreApplication::translate("UiText",
                                               "Scanning is in progress. Please stop the scan before closing "
                                               "the application."));
        event->ignore();
        return;
    }
    AppSettings* settings = AppSettings::instance();
    const QString path = AppSettings::settingsFilePath();
    if (!settings->save(path)) {
        UiLog::error("[MainWindow] AppSettings save failed path={} error={}", path, settings->lastError());
    }
    QMainWindow::closeEvent(event);
    UiLog::info("[MainWindow] closeEvent calling quit");
    QCoreApplication::quit();
    UiLog::info("[MainWindow] closeEvent after quit");
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
                handleFrameMouse(event)) {
                return true;
            }
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::handleFrameMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();

    if (m_resizeEdges) {  // a manual resize is under way
        if (event->type() == QEvent::MouseButtonRelease) {
            m_resizeEdges = {};
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            const QPoint delta = global - m_resizePressGlobal;
            QRect rect = m_resizeStartGeometry;
            const QSize min = minimumSize();
            if (m_resizeEdges & Qt::LeftEdge) {
                rect.setLeft(std::min(rect.left() + delta.x(), rect.right() - min.width() + 1));
            }
            if (m_resizeEdges & Qt::RightEdge) {
                rect.setRight(std::max(rect.right() + delta.x(), rect.left() + min.width() - 1));
            }
            if (m_resizeEdges & Qt::TopEdge) {
                rect.setTop(std::min(rect.top() + delta.y(), rect.bottom() - min.height() + 1));
            }
            if (m_resizeEdges & Qt::BottomEdge) {
                rect.setBottom(std::max(rect.bottom() + delta.y(), rect.top() + min.height() - 1));
            }
            setGeometry(rect);
            return true;
        }
        return false;
    }

    const Qt::Edges edges =
        WindowGeometry::edgesAt(frameGeometry(), global, WindowGeometry::kResizeBorder, isMaximized());
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edges) {
            setCursor(WindowGeometry::cursorForEdges(edges));
        } else {
            unsetCursor();
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress || mouse->button() != Qt::LeftButton || !edges) {
        return false;
    }
    QWindow* handle = windowHandle();
    if (handle != nullptr && handle->startSystemResize(edges)) {
        return true;
    }
    m_resizeEdges = edges;
    m_resizePressGlobal = global;
    m_resizeStartGeometry = geometry();
    return true;
}
