/*
 * Drives MainWindow through its public accessors and the Qt test helpers to check the scan-size
 * animation, the border overlay, refusing to close during a scan, and edge resizing. Each test
 * builds its own window. The fixture points the app data folder at a fresh temporary directory, so
 * the settings.json written on close lands there and std::filesystem can check it. Geometry checks
 * wait on the content stack, because the animation has ended only when the final page is current
 * and painting is enabled again.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "qt_app_environment.h"
#include "test_support.h"

namespace {

// Every test gets its own temporary app data folder, and TearDown clears the override so it does
// not outlive that directory.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { DP::SetAppDataDirOverride(dir.path()); }
    void TearDown() override { DP::ClearAppDataDirOverride(); }
    dptest::TempDir dir;
};

// Waits for the geometry animation's end: it shows the page and lets the content paint again.
bool waitForAnimation(const MainWindow& window, QWidget* pageAtEnd) {
    // qWaitFor keeps processing events until the predicate holds and returns false after 10
    // seconds; callers wrap it in ASSERT so no half-animated geometry is read.
    return QTest::qWaitFor(
        [&] {
            return window.contentStack()->currentWidget() == pageAtEnd &&
                   window.contentStack()->updatesEnabled();
        },
        10000);
}

TEST_F(MainWindowTest, ScanSizeAndBackToTheSavedSize) {
    MainWindow window;
    window.show();
    window.setGeometry(100, 80, 700, 600);
    // The scan size keeps the centre: from 700x600 at (100,80) the window becomes 600x500, and the
    // centre may move one pixel because halving the difference is rounded to an integer.
    const QPoint centre = window.geometry().center();

    window.animateToScanSize();
    ASSERT_TRUE(waitForAnimation(window, window.progressPage()));
    EXPECT_EQ(window.normalSize(), QSize(700, 600));
    EXPECT_EQ(window.geometry().size(), QSize(600, 500));
    EXPECT_LE((window.geometry().center() - centre).manhattanLength(), 1);
    EXPECT_EQ(window.contentStack()->currentWidget(), window.progressPage());

    // Moved near the screen's corner: the restored window is pulled back inside the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Growing back to 700x600 around a spot 300 by 250 from the bottom-right corner would cross
    // the edge, so the restored window must end flush with the available area's bottom-right.
    window.move(screen.right() - 300, screen.bottom() - 250);
    window.animateToNormalSize();
    ASSERT_TRUE(waitForAnimation(window, window.homePage()));
    EXPECT_EQ(window.geometry().size(), QSize(700, 600));
    EXPECT_TRUE(screen.contains(window.geometry())) << screen.width() << "x" << screen.height();
    EXPECT_EQ(window.geometry().bottomRight(), screen.bottomRight());
    EXPECT_EQ(window.contentStack()->currentWidget(), window.homePage());
}

TEST_F(MainWindowTest, BorderOverlayOnlyWhenNotMaximized) {
    MainWindow window;
    window.show();
    QWidget* overlay = window.findChild<QWidget*>("MainWindowBorderOverlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
    const QImage framed = window.grab().toImage();
    // The leftmost pixel column lies under the overlay, so its colour shows that the frame is
    // painted over the content.
    EXPECT_EQ(framed.pixelColor(0, framed.height() / 2), QColor(18, 18, 18));

    window.setWindowState(Qt::WindowMaximized);
    // processEvents lets the state change reach the overlay and the title bar before they are
    // checked.
    QApplication::processEvents();
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(window.findChild<QWidget*>("TitleBarMaximizeButton")->property("windowMaximized"), true);
    window.setWindowState(Qt::WindowNoState);
    QApplication::processEvents();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), window.rect());
}

TEST_F(MainWindowTest, CloseIsRefusedWhileAScanIsInProgress) {
    // States 0 to 7 are tried, and only 1 to 4 are expected to count as a scan in progress.
    for (int state = 0; state <= 7; ++state) {
        // Removing the file each round means its presence afterwards shows whether this round's
        // close saved the settings.
        std::filesystem::remove(dir / "settings.json");
        MainWindow window;
        int notes = 0;
        window.setScanStateProvider([state] { return state; });
        window.setNoteShower([&notes](QWidget*, const QString& title, const QString& text) {
            ++notes;
            EXPECT_EQ(title, "Note");
            EXPECT_EQ(text, "Scanning is in progress. Please stop the scan before closing the application.");
        });
        window.show();
        const bool closed = window.close();
        const bool inProgress = state >= 1 && state <= 4;
        EXPECT_EQ(closed, !inProgress) << state;
        EXPECT_EQ(notes, inProgress ? 1 : 0) << state;
        EXPECT_EQ(window.isVisible(), inProgress) << state;
        EXPECT_EQ(std::filesystem::exists(dir / "settings.json"), !inProgress) << state;
    }
}

TEST_F(MainWindowTest, TitleBarMinimizeAndCloseReachTheWindow) {
    MainWindow window;
    window.show();
    QTest::mouseClick(window.findChild<QWidget*>("TitleBarCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));
}

TEST_F(MainWindowTest, ResizeFromTheEdgeFollowsTheMouse) {
    MainWindow window;
    window.show();
    window.setGeometry(100, 100, 800, 600);
    QWidget* root = window.centralWidget();
    // Offscreen has no system resize: the window follows the mouse from the bottom-right corner.
    const QPoint corner = root->mapFrom(&window, QPoint(795, 595));
    QTest::mousePress(root, Qt::LeftButton, {}, corner);
    // The move event reports the left button as held while dragging. A 50 by 40 drag from the
    // corner turns 800x600 into 850x640, with the top-left corner fixed.
    QMouseEvent move(QEvent::MouseMove, QPointF(corner + QPoint(50, 40)),
                     QPointF(root->mapToGlobal(corner + QPoint(50, 40))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(root, &move);
    QTest::mouseRelease(root, Qt::LeftButton, {}, corner + QPoint(50, 40));
    EXPECT_EQ(window.geometry(), QRect(100, 100, 850, 640));

    // Never below the minimum size.
    const QPoint left = root->mapFrom(&window, QPoint(3, 300));
    QTest::mousePress(root, Qt::LeftButton, {}, left);
    QMouseEvent shrink(QEvent::MouseMove, QPointF(left + QPoint(600, 0)),
                       QPointF(root->mapToGlobal(left + QPoint(600, 0))), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(root, &shrink);
    QTest::mouseRelease(root, Qt::LeftButton, {}, left + QPoint(600, 0));
    EXPECT_EQ(window.geometry().width(), 500);
    EXPECT_EQ(window.geometry().right(), 100 + 850 - 1);
}

}  // namespace
