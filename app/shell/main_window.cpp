/*
 * Builds the frameless main window: a custom title bar, a stack holding the home and progress
 * pages, the bottom status bar, and a painted border overlay on top. The window has no system
 * frame, so an application-wide event filter routes this window's mouse events to
 * handleFrameMouse. That method shows resize cursors near the edges and resizes either through the
 * platform or by hand. The menu runner, dialog runner, note box, scan-state query and home filter
 * callback are function members, so each blocking step can be replaced. Scan transitions animate
 * the window's geometry and switch the visible page when the animation ends.
 */
#include "shell/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "language_manager.h"
#include "shell/about_dialog.h"
#include "shell/bottom_status_bar_widget.h"
#include "shell/feedback_dialog.h"
#include "shell/settings/settings_dialog.h"
#include "shell/title_bar_widget.h"
#include "shell/window_geometry.h"
#include "support_host/support_host.h"
#include "support_addresses.h"
#include "ui_log.h"
#include "url_opener.h"

namespace {

// Paints the one-device-pixel dark frame over the window while it is not maximised.
class MainWindowBorderOverlay : public QWidget {
public:
    // Transparent to the mouse, so presses on the edges still reach the widgets below it and the
    // frame filter.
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
        // The line is one device pixel thick. At a device scale of 2, it is 1 / 2 = 0.5 logical
        // px. Scales below 1 are treated as 1, which gives one logical px.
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

// The default note shower. The modal box blocks until the user dismisses it.
void showNoteBox(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

// The menu look shared by the main menu and its language submenu.
const char kMenuStyleSheet[] =
    "QMenu{background:#fff;border:1px solid #e2e8f0;border-radius:6px;padding:4px}"
    "QMenu::item{padding:6px 24px;margin:2px 4px;border-radius:4px}"
    "QMenu::item:selected{background:#eff6ff;color:#1e40af}"
    "QMenu::separator{height:1px;background:#e2e8f0;margin:4px 8px}";

QMenu* makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_StyledBackground);
    menu->setStyleSheet(QString::fromLatin1(kMenuStyleSheet));
    return menu;
}

// A stored file-type mask of 0 or less means all files.
int fileTypeMask(const SettingKey& key) {
    const int mask = AppSettings::instance()->getInt(key);
    // A stored 0 and a stored -3 both become 1, and positive masks pass through unchanged.
    return mask <= 0 ? 1 : mask;
}

// Scan lifecycle states during which the window must stay open: starting, running, stopping, finishing.
bool scanInProgress(int state) {
    return state >= 1 && state <= 4;
}

}  // namespace

// parent is ignored, and QMainWindow gets no parent. The menu, dialog and note runners default to
// blocking exec calls and a message box.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(nullptr),
      m_showNote(showNoteBox),
      m_runMenu([](QMenu* menu, const QPoint& pos) { menu->exec(pos); }),
      m_runDialog([](QDialog* dialog) { return dialog->exec(); }) {
    Q_UNUSED(parent);  // always a top-level window
    m_homePage = new QWidget(this);
    m_homePage->setObjectName(QStringLiteral("HomePagePlaceholder"));
    m_titleBar = new TitleBarWidget(this);
    m_statusBar = new BottomStatusBarWidget(this);

    // There is no system frame or title bar. The window draws its own title bar, and resizing is
    // handled through the event filter installed below.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::Window);
    setMinimumSize(WindowGeometry::kMinimumSize);
    applyInitialGeometry();

    setWindowTitle(QCoreApplication::translate("UiText", "Zazired Uvadevive Ruzere"));
    setWindowIcon(QIcon(QStringLiteral(":/logo.ico")));

    // Created early, but initialize runs only after the layout and the signal connections are set
    // up.
    m_supportController = new SupportUiController(this);

    m_contentStack = new QStackedWidget(this);
    m_contentStack->setObjectName(QStringLiteral("MainContentStack"));
    m_contentStack->setStyleSheet(QStringLiteral(
        "QStackedWidget#MainContentStack { border: none; background: transparent; padding: 0px; }"));
    m_progressPage = new QWidget(m_contentStack);
    m_progressPage->setObjectName(QStringLiteral("ProgressPagePlaceholder"));
    // Home is added first and shown first. setPages later swaps either page in at the same index.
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

    // Created after the central widget. updateBorderOverlay sizes it to the whole window and
    // raises it above the content.
    m_borderOverlay = new MainWindowBorderOverlay(this);
    updateBorderOverlay();

    connect(m_titleBar, &TitleBarWidget::minimizeRequested, this, &QWidget::showMinimized);
    connect(m_titleBar, &TitleBarWidget::closeRequested, this, &QWidget::close);
    connect(m_titleBar, &TitleBarWidget::maximizeRestoreRequested, this, &MainWindow::toggleMaximized);
    connect(m_titleBar, &TitleBarWidget::menuRequested, this, &MainWindow::showMainMenu);
    connect(m_titleBar, &TitleBarWidget::settingsRequested, this, &MainWindow::openSettingsFromTitleBar);
    // A language change re-runs retranslate, which rebuilds the title and the texts of both bars.
    connect(LanguageManager::instance(), &LanguageManager::languageChanged, this, &MainWindow::retranslate);

    m_supportController->initialize(this);
    updateWindowTitle();

    m_titleBar->setMaximized(isMaximized());
    // Shows the total of cleaned bytes stored in settings at start.
    refreshTotalCleaned();

    // Edge presses anywhere in the window start a resize; hovering shows the resize cursor.
    root->setMouseTracking(true);
    m_titleBar->setMouseTracking(true);
    m_statusBar->setMouseTracking(true);
    m_contentStack->setMouseTracking(true);
    // The filter sees the events of every object in the application. eventFilter narrows it to
    // mouse events of widgets in this window, and the destructor removes it.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    UiLog::info("[MainWindow] dtor begin");
    qApp->removeEventFilter(this);
}

void MainWindow::applyInitialGeometry() {
    // Opens on the screen under the mouse and falls back to the primary screen. With no screen at
    // all, the available area is an empty rect.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QPoint(-1, -1));
    const std::optional<QRect> rect = WindowGeometry::initialRect(available);
    // When initialRect gives no rectangle, only the size is set, to the largest initial size.
    if (!rect) {
        resize(WindowGeometry::kMaxInitialSize);
        return;
    }
    setGeometry(*rect);
    UiLog::info("[MainWindow] initial geometry: x={} y={} w={} h={} (screen avail: x={} y={} w={} h={})", x(),
                y(), width(), height(), available.x(), available.y(), available.width(), available.height());
}

QMenu* MainWindow::buildMainMenu() {
    // A fresh menu is built each time it opens, so the language check marks and the texts reflect
    // the current state. showMainMenu deletes it after it closes.
    QMenu* menu = makeMenu(this);
    menu->setObjectName(QStringLiteral("MainMenu"));

    QMenu* languages = makeMenu(menu);
    languages->setObjectName(QStringLiteral("MainMenuLanguages"));
    languages->setTitle(QCoreApplication::translate("UiText", "Language"));
    // The group is exclusive, so checking one language unchecks the others.
    auto* group = new QActionGroup(languages);
    group->setExclusive(true);
    LanguageManager* manager = LanguageManager::instance();
    for (const LanguageManager::LanguageEntry& entry : LanguageManager::availableLanguages()) {
        QAction* action = languages->addAction(LanguageManager::nativeLanguageName(entry.code));
        action->setCheckable(true);
        action->setData(entry.code);
        action->setChecked(entry.code == manager->currentLanguage());
        group->addAction(action);
        // The code is captured by value. Choosing the current language again does nothing.
        connect(action, &QAction::triggered, this, [code = entry.code] {
            LanguageManager* languages = LanguageManager::instance();
            if (code != languages->currentLanguage())
                languages->setLanguage(code);
        });
    }
    menu->addMenu(languages);
    menu->addSeparator();

    // Connects with the menu as context, so these connections go away with the menu.
    const auto add = [menu](const char* text, auto handler) {
        QAction* action = menu->addAction(QCoreApplication::translate("UiText", text));
        QObject::connect(action, &QAction::triggered, menu, handler);
    };
    // Reads the address through a member pointer at click time, so the addresses current at that
    // moment are used.
    const auto page = [](QString SupportAddresses::*field) {
        return [field] { OpenUrl(QUrl(CurrentSupportAddresses().*field)); };
    };
    menu->addAction(QCoreApplication::translate("UiText", "Show Log Folder"), this, &MainWindow::showLogFolder);
    menu->addSeparator();
    add(QT_TRANSLATE_NOOP("UiText", "User Guide"), page(&SupportAddresses::userGuideUrl));
    add(QT_TRANSLATE_NOOP("UiText", "Product FAQ"), page(&SupportAddresses::faqUrl));
    add(QT_TRANSLATE_NOOP("UiText", "Support"), page(&SupportAddresses::supportUrl));
    // The dialogs live on the stack for as long as m_runDialog runs, and it blocks by default.
    add(QT_TRANSLATE_NOOP("UiText", "Feedback"), [this] {
        FeedbackDialog dialog(this);
        m_runDialog(&dialog);
    });
    add(QT_TRANSLATE_NOOP("UiText", "Check for Updates"), [this] {
        // The menu passes true here; the startup check passes false.
        if (m_supportController != nullptr)
            m_supportController->checkForUpdates(this, true);
    });
    menu->addSeparator();
    add(QT_TRANSLATE_NOOP("UiText", "About"), [this] {
        AboutDialog dialog(this);
        m_runDialog(&dialog);
    });
    return menu;
}

void MainWindow::showMainMenu() {
    QMenu* menu = buildMainMenu();
    QPoint pos;
    // Placed below the menu button with a 4 px gap. Without that button, it goes under the title
    // bar, 180 px left of its right end.
    if (auto* button = m_titleBar->findChild<QToolButton*>(QStringLiteral("TitleBarMenuButton"))) {
        pos = button->mapToGlobal(QPoint(0, button->height() + 4));
    } else {
        pos = m_titleBar->mapToGlobal(QPoint(m_titleBar->width() - 180, m_titleBar->height()));
    }
    // The menu is deleted as soon as m_runMenu returns, so a replacement runner must finish with
    // it before returning.
    m_runMenu(menu, pos);
    delete menu;
}

void MainWindow::showLogFolder() {
    // The logs folder lies under the application data directory, which is resolved from the
    // executable's folder. It is created if missing before being opened.
    const std::filesystem::path appData =
        DP::ResolveAppDataDir(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
    const QString logs = QDir(QFile::decodeName(appData.c_str())).filePath(QStringLiteral("logs"));
    QDir().mkpath(logs);
    OpenUrl(QUrl::fromLocalFile(logs));
}

int MainWindow::runSettingsDialog() {
    SettingsDialog dialog(this, SettingsUiHooks::desktop());
    return m_runDialog(&dialog);
}

void MainWindow::openSettingsFromTitleBar() {
    runSettingsDialog();
}

void MainWindow::openSettingsFromHomePage() {
    runSettingsDialog();
    // After the dialog closes, both file-type masks are re-read, a value of 0 or less becomes 1,
    // and the masks are passed to the home page when a callback is set.
    if (m_homeFilterMasks)
        m_homeFilterMasks(fileTypeMask(SettingKeys::GeneralFileTypeFilter),
                          fileTypeMask(SettingKeys::GeneralFileTypeFilterCloud));
}

void MainWindow::toggleMaximized() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
    // Both branches end by syncing the title bar's maximise state. changeEvent does the same for
    // state changes that come from elsewhere.
    m_titleBar->setMaximized(isMaximized());
}

void MainWindow::updateWindowTitle() {
    const QString title = QCoreApplication::translate("UiText", "Zazired Uvadevive Ruzere");
    setWindowTitle(title);
    m_titleBar->setTitle(title);
}

void MainWindow::setPages(QWidget* home, QWidget* progress) {
    // Notes which page is shown, so the same role stays current after the swap.
    const bool onProgress = m_contentStack->currentWidget() == m_progressPage;
    for (auto [slot, page] : {std::pair{&m_homePage, home}, std::pair{&m_progressPage, progress}}) {
        // A null page, or the page already in place, is left alone.
        if (page == nullptr || page == *slot)
            continue;
        QWidget* old = *slot;
        // The new page is inserted at the old page's index, then the old page is removed and
        // deleted later, so the stack order stays home, then progress.
        m_contentStack->insertWidget(m_contentStack->indexOf(old), page);
        m_contentStack->removeWidget(old);
        old->deleteLater();
        *slot = page;
    }
    // For example, with the progress page showing, replacing only home still leaves the progress
    // page current.
    m_contentStack->setCurrentWidget(onProgress ? m_progressPage : m_homePage);
}

void MainWindow::refreshTotalCleaned() {
    if (m_statusBar != nullptr)
        m_statusBar->setTotalCleanedBytes(
            static_cast<quint64>(AppSettings::instance()->getInt64(SettingKeys::StatsTotalCleanedBytes)));
}

void MainWindow::retranslate() {
    updateWindowTitle();
    m_statusBar->retranslateUi();
    m_titleBar->retranslateUi();
    updateWindowTitle();  // the title bar's retranslation reset its title
}

void MainWindow::runStartupUpdateCheck() {
    // Runs only when the controller has finished initialising and has an updater.
    if (m_supportController != nullptr && m_supportController->isInitialized() && m_supportController->updater())
        m_supportController->checkForUpdates(this, false);
}

void MainWindow::updateBorderOverlay() {
    if (m_borderOverlay == nullptr) {
        return;
    }
    // Covers the whole window and sits on top. It is hidden while maximised, and paintEvent also
    // draws nothing then.
    m_borderOverlay->setGeometry(rect());
    m_borderOverlay->setVisible(!isMaximized());
    m_borderOverlay->raise();
    m_borderOverlay->update();
}

void MainWindow::animateGeometry(const QRect& end, int easing, QWidget* pageAtEnd) {
    // Content repaints are paused for the animation and resumed when it finishes; the target page
    // is shown at that point.
    m_contentStack->setUpdatesEnabled(false);
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAnimationMs);
    // easing arrives as an int holding a QEasingCurve::Type value.
    animation->setEasingCurve(static_cast<QEasingCurve::Type>(easing));
    animation->setEndValue(end);
    connect(animation, &QPropertyAnimation::finished, this, [this, pageAtEnd] {
        m_contentStack->setUpdatesEnabled(true);
        m_contentStack->setCurrentWidget(pageAtEnd);
    });
    // The animation deletes itself when it stops.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainWindow::animateToScanSize() {
    // Remembers the size before the scan, so animateToNormalSize can return to it. The scan size
    // is centred on the current centre.
    m_normalSize = size();
    animateGeometry(WindowGeometry::centredOn(geometry().center(), WindowGeometry::kScanSize),
                    QEasingCurve::InOutCubic, m_progressPage);
}

void MainWindow::animateToNormalSize() {
    // Centred on the current centre, then moved back inside the primary screen's available area
    // when there is a primary screen.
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
    // Queues the startup update check once, on the first show. The zero-delay timer makes it run
    // from the event loop after the show completes.
    if (!m_startupUpdateCheckQueued && m_supportController != nullptr) {
        m_startupUpdateCheckQueued = true;
        QTimer::singleShot(0, this, &MainWindow::runStartupUpdateCheck);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    UiLog::info("[MainWindow] closeEvent begin");
    // Without a scan-state query, the window always closes. States 1 to 4 refuse the close and
    // show a note.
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
    // A failed save is only logged, and closing continues.
    if (!settings->save(path)) {
        UiLog::error("[MainWindow] AppSettings save failed path={} error={}", path, settings->lastError());
    }
    QMainWindow::closeEvent(event);
    UiLog::info("[MainWindow] closeEvent calling quit");
    // Closing the main window ends the application's event loop.
    QCoreApplication::quit();
    UiLog::info("[MainWindow] closeEvent after quit");
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            // Only widgets whose top-level window is this one are handled. Events that
            // handleFrameMouse consumes stop here.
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

    // While a manual resize is under way, every move and the release are consumed, and a press
    // returns false.
    if (m_resizeEdges) {  // a manual resize is under way
        if (event->type() == QEvent::MouseButtonRelease) {
            m_resizeEdges = {};
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            // Each move is computed from the geometry and mouse position at the press, so errors
            // do not accumulate. A dragged edge stops where the size would fall below the minimum.
            // For example, with an 800 px minimum, left at 100, right at 999 and a 200 px drag to
            // the right, left becomes min(300, 200) = 200, which leaves a width of 800.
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

    // Finds the edges under the cursor from the frame rectangle and the resize border width; the
    // maximised state is passed in as well.
    const Qt::Edges edges =
        WindowGeometry::edgesAt(frameGeometry(), global, WindowGeometry::kResizeBorder, isMaximized());
    // A plain hover only changes the cursor and never consumes the event.
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edges) {
            setCursor(WindowGeometry::cursorForEdges(edges));
        } else {
            unsetCursor();
        }
        return false;
    }
    // Only a left press on an edge starts a resize.
    if (event->type() != QEvent::MouseButtonPress || mouse->button() != Qt::LeftButton || !edges) {
        return false;
    }
    QWindow* handle = windowHandle();
    // The platform's own resize is tried first. If it does not start, the window records the press
    // and resizes by hand on later moves.
    if (handle != nullptr && handle->startSystemResize(edges)) {
        return true;
    }
    m_resizeEdges = edges;
    m_resizePressGlobal = global;
    m_resizeStartGeometry = geometry();
    return true;
}
