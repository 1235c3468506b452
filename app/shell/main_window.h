#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class BottomStatusBarWidget;
class QStackedWidget;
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

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    TitleBarWidget* titleBar() const { return m_titleBar; }
    BottomStatusBarWidget* statusBar() const { return m_statusBar; }
    QStackedWidget* contentStack() const { return m_contentStack; }
    QWidget* homePage() const { return m_homePage; }
    QWidget* progressPage() const { return m_progressPage; }
    QSize normalSize() const { return m_normalSize; }

    void setScanStateProvider(ScanStateProvider provider) { m_scanState = std::move(provider); }
    void setNoteShower(NoteShower shower) { m_showNote = std::move(shower); }

    void animateToScanSize();
    void animateToNormalSize();
    void updateBorderOverlay();
    void retranslateUi();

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

    QWidget* m_homePage = nullptr;
    TitleBarWidget* m_titleBar = nullptr;
    BottomStatusBarWidget* m_statusBar = nullptr;
    QWidget* m_borderOverlay = nullptr;
    QStackedWidget* m_contentStack = nullptr;
    QWidget* m_progressPage = nullptr;
    QSize m_normalSize{-1, -1};

    ScanStateProvider m_scanState;
    NoteShower m_showNote;

    // Manual resize where the window system has none.
    Qt::Edges m_resizeEdges;
    QPoint m_resizePressGlobal;
    QRect m_resizeStartGeometry;
};
