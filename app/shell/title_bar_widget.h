#pragma once

#include <QPoint>
#include <QWidget>

class QLabel;
class QToolButton;

// The frameless main window's title bar: icon, product name, and the settings, menu, minimise,
// maximise/restore and close buttons. It only emits requests. A left press outside the buttons moves
// the window (the window system's move, else by following the mouse); a double-click there asks to
// maximise or restore.
class TitleBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit TitleBarWidget(QWidget* parent = nullptr);

    void setMaximized(bool maximized);
    void setTitle(const QString& title);
    void retranslateUi();

signals:
    void settingsRequested();
    void menuRequested();
    void minimizeRequested();
    void maximizeRestoreRequested();
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool isOnButton(const QPointF& pos) const;

    QToolButton* m_settingsButton = nullptr;
    QToolButton* m_menuButton = nullptr;
    QToolButton* m_maximizeButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    bool m_manualMove = false;
    QPoint m_pressOffset;  // press position relative to the window's top-left, for the manual move
};
