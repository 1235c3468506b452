#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class BottomStatusBarWidget;
class QDialog;
class QMenu;
class QStackedWidget;
class SupportUiController;
class TitleBarWidget;

// The program's only top-level window: frameless, with its own title bar, a page stack and the bottom
// status bar. Resizing starts at its 12-pixel edges (the window system's resize, else by following the
// mouse); it shrinks to a compact size while a scan runs and refuses to close during one.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Scan lifecycle state as the progress page reports it (0 idle ... 7 stopped).
    using ScanStateProvider = std::function<int()>;
    // Shows the "scan in progress" note (a message box unless replaced).
    using NoteShower = std::function<void(QWidget* parent, const QString& title, const QString& text)>;
    // Runs the main menu at a global position (QMenu::exec unless replaced).
    using MenuRunner = std::function<void(QMenu* menu, const QPoint& globalPos)>;
    // Runs a modal dialog and returns its result (QDialog::exec unless replaced).
    using DialogRunner = std::function<int(QDialog* dialog)>;
    // Receives the home page's file-type masks (local, cloud) after the settings dialog it opened.
    using HomeFilterMasksSink = std::function<void(int localMask, int cloudMask)>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    TitleBarWidget* titleBar() const { return m_titleBar; }
    BottomStatusBarWidget* statusBar() const { return m_statusBar; }
    QStackedWidget* contentStack() const { return m_contentStack; }
    QWidget* homePage() const { return m_homePage; }
    QWidget* progressPage() const { return m_progressPage; }
    QSize normalSize() const { return m_normalSize; }

    // Puts the real home and progress pages in place of the placeholders (both become the stack's).
    void setPages(QWidget* home, QWidget* progress);

    void setScanStateProvider(ScanStateProvider provider) { m_scanState = std::move(provider); }
    void setNoteShower(NoteShower shower) { m_showNote = std::move(shower); }
    void setMenuRunner(MenuRunner runner) { m_runMenu = std::move(runner); }
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    void setHomeFilterMasksSink(HomeFilterMasksSink sink) { m_homeFilterMasks = std::move(sink); }
    SupportUiController* supportController() const { return m_supportController; }

    void animateToScanSize();
    void animateToNormalSize();
    void updateBorderOverlay();

    // The window's commands (menu, settings, maximise, texts, start-up update check).
    void showMainMenu();
    void showLogFolder();
    void openSettingsFromTitleBar();
    void openSettingsFromHomePage();
    void toggleMaximized();
    void retranslate();
    void updateWindowTitle();
    void refreshTotalCleaned();
    void runStartupUpdateCheck();

    static constexpr int kAnimationMs = 300;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyInitialGeometry();
    void animateGeometry(const QRect& end, int easing, QWidget* pageAtEnd);
    bool handleFrameMouse(QEvent* event);
    QMenu* buildMainMenu();
    int runSettingsDialog();

    QWidget* m_homePage = nullptr;
    TitleBarWidget* m_titleBar = nullptr;
    BottomStatusBarWidget* m_statusBar = nullptr;
    QWidget* m_borderOverlay = nullptr;
    QStackedWidget* m_contentStack = nullptr;
    QWidget* m_progressPage = nullptr;
    SupportUiController* m_supportController = nullptr;
    QSize m_normalSize{-1, -1};
    bool m_startupUpdateCheckQueued = false;

    ScanStateProvider m_scanState;
    NoteShower m_showNote;
    MenuRunner m_runMenu;
    DialogRunner m_runDialog;
    HomeFilterMasksSink m_homeFilterMasks;

    // Manual resize where the window system has none.
    Qt::Edges m_resizeEdges;
    QPoint m_resizePressGlobal;
    QRect m_resizeStartGeometry;
};
