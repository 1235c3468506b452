/*
 * Tests TitleBarWidget as the menu widget of a frameless QMainWindow. Clicking each named button
 * must emit exactly its own request signal. A left drag on non-button parts moves the window, and
 * a left double-click off the buttons requests maximize. setMaximized followed by retranslateUi
 * must swap the maximize button's tooltip and icon. Children are located by object name, so
 * renaming one in the widget breaks these lookups.
 */
#include "shell/title_bar_widget.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "qt_app_environment.h"

namespace {

// The window owns the bar through setMenuWidget and is shown before any step, so the bar and its
// buttons have real geometry.
struct Bar {
    Bar() : bar(new TitleBarWidget(&window)) {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setMenuWidget(bar);
        window.setGeometry(100, 100, 800, 500);
        window.show();
        // Lets layout run so child geometries are valid before centreOf reads them.
        QApplication::processEvents();
    }
    QWidget* child(const char* name) { return bar->findChild<QWidget*>(QLatin1String(name)); }
    // Geometry is relative to the child's parent, and the tests pass the centre as a position on
    // the bar.
    QPoint centreOf(const char* name) { return child(name)->geometry().center(); }

    QMainWindow window;
    TitleBarWidget* bar;
};

TEST(TitleBarWidget, EachButtonEmitsItsOwnSignal) {
    Bar b;
    QSignalSpy settings(b.bar, &TitleBarWidget::settingsRequested);
    QSignalSpy menu(b.bar, &TitleBarWidget::menuRequested);
    QSignalSpy minimize(b.bar, &TitleBarWidget::minimizeRequested);
    QSignalSpy maximize(b.bar, &TitleBarWidget::maximizeRestoreRequested);
    QSignalSpy close(b.bar, &TitleBarWidget::closeRequested);
    struct Case {
        const char* button;
        QSignalSpy* spy;
    };
    const Case cases[] = {{"TitleBarSettingsButton", &settings},
                          {"TitleBarMenuButton", &menu},
                          {"TitleBarMinimizeButton", &minimize},
                          {"TitleBarMaximizeButton", &maximize},
                          {"TitleBarCloseButton", &close}};
    for (const Case& c : cases) {
        QTest::mouseClick(b.child(c.button), Qt::LeftButton);
    }
    // Each spy must count exactly one, so a button that also fired another button's signal pushes
    // that count to two.
    for (QSignalSpy* spy : {&settings, &menu, &minimize, &maximize, &close}) {
        EXPECT_EQ(spy->count(), 1);
    }
}

TEST(TitleBarWidget, DragOnTheTitleMovesTheWindowButNotOnAButton) {
    Bar b;
    const QPoint before = b.window.pos();
    // The offscreen platform has no system move, so the bar follows the mouse itself.
    const QPoint title = b.centreOf("TitleBarTitle");
    QTest::mousePress(b.bar, Qt::LeftButton, {}, title);
    // Built by hand so the event carries the left button as held and a global position; the window
    // must shift by exactly the same (30, 20) offset.
    QMouseEvent move(QEvent::MouseMove, QPointF(title + QPoint(30, 20)),
                     QPointF(b.bar->mapToGlobal(title + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(b.bar, &move);
    QTest::mouseRelease(b.bar, Qt::LeftButton, {}, title + QPoint(30, 20));
    EXPECT_EQ(b.window.pos(), before + QPoint(30, 20));

    const QPoint moved = b.window.pos();
    QSignalSpy menu(b.bar, &TitleBarWidget::menuRequested);
    QWidget* menuButton = b.child("TitleBarMenuButton");
    // The press lands on the button, so the later move sent to the bar must not drag the window.
    QTest::mousePress(menuButton, Qt::LeftButton);
    QMouseEvent drag(QEvent::MouseMove, QPointF(b.centreOf("TitleBarMenuButton") + QPoint(40, 0)),
                     QPointF(b.bar->mapToGlobal(b.centreOf("TitleBarMenuButton") + QPoint(40, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.bar, &drag);
    QTest::mouseRelease(menuButton, Qt::LeftButton);
    EXPECT_EQ(b.window.pos(), moved);
    // The click still completes on the button after the move, so menuRequested fires once.
    EXPECT_EQ(menu.count(), 1);

    // A right press is not a move.
    QTest::mousePress(b.bar, Qt::RightButton, {}, title);
    // Reuses the earlier move event; with only a right press the window stays at its position.
    QApplication::sendEvent(b.bar, &move);
    EXPECT_EQ(b.window.pos(), moved);
}

TEST(TitleBarWidget, DoubleClickOutsideTheButtonsAsksToMaximize) {
    Bar b;
    QSignalSpy maximize(b.bar, &TitleBarWidget::maximizeRestoreRequested);
    QTest::mouseDClick(b.bar, Qt::LeftButton, {}, b.centreOf("TitleBarAppIcon"));
    EXPECT_EQ(maximize.count(), 1);
    // A right double-click and a double-click on a button must both leave the count at one.
    QTest::mouseDClick(b.bar, Qt::RightButton, {}, b.centreOf("TitleBarTitle"));
    QTest::mouseDClick(b.bar, Qt::LeftButton, {}, b.centreOf("TitleBarCloseButton"));
    EXPECT_EQ(maximize.count(), 1);
}

TEST(TitleBarWidget, MaximizedStateSurvivesRetranslation) {
    Bar b;
    auto* button = static_cast<QToolButton*>(b.child("TitleBarMaximizeButton"));
    EXPECT_EQ(button->toolTip(), "Maximize");
    EXPECT_EQ(button->icon().pixmap(16).toImage(), QIcon(":/png/maximize16.png").pixmap(16).toImage());
    b.bar->setMaximized(true);
    // Retranslating after setMaximized(true) must keep the restore tooltip and icon instead of
    // resetting them to maximize.
    b.bar->retranslateUi();
    EXPECT_EQ(button->toolTip(), "Restore");
    EXPECT_EQ(button->icon().pixmap(16).toImage(), QIcon(":/png/restore16.png").pixmap(16).toImage());
    EXPECT_EQ(static_cast<QLabel*>(b.child("TitleBarTitle"))->text(), "Zazired Uvadevive Ruzere");
    EXPECT_EQ(b.bar->height(), 36);
}

}  // namespace
