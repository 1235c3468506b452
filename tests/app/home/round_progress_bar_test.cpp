// The ring of the scan progress page: texts, geometry, percent and modes, hover overlays.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "home/round_progress_bar.h"
#include "home/scan_progress_page.h"
#include "qt_app_environment.h"

namespace {

// Sends a synthetic mouse move straight to the ring with sendEvent, so its hover handling runs
// synchronously, before the next check. The global position comes from mapToGlobal, so both
// coordinates name the same point.
void MoveTo(RoundProgressBar& ring, const QPoint& pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), ring.mapToGlobal(QPointF(pos)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&ring, &move);
}

// A bare Leave event, like the one the window system sends when the pointer exits; the ring uses
// it to start fading its overlay out.
void Leave(RoundProgressBar& ring) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&ring, &leave);
}

}  // namespace

TEST(RoundProgressBarTexts, CountsSizesAndElapsedTimes) {
    // Counts below 100000 print raw. From 100000 on they are divided by 10000, shown with one
    // decimal and suffixed W: 1234567 / 10000 = 123.4567, rounded to 123.5W.
    const std::pair<qint64, const char*> counts[] = {
        {0, "0"}, {99999, "99999"}, {100000, "10.0W"}, {1234567, "123.5W"}, {12345678, "1234.6W"}};
    for (const auto& [n, text] : counts)
        EXPECT_EQ(RoundProgressBar::formatCount(n), QString::fromLatin1(text)) << n;

    // Sizes use powers of 1024 with two decimals: 1536 / 1024 = 1.50 KB. TB is the largest unit,
    // so 5 << 50 bytes reads 5 * 1024 = 5120.00 TB.
    const std::pair<quint64, const char*> sizes[] = {{0, "0 B"},
                                                     {1023, "1023 B"},
                                                     {1536, "1.50 KB"},
                                                     {1048576, "1.00 MB"},
                                                     {5ULL << 30, "5.00 GB"},
                                                     {5ULL << 50, "5120.00 TB"}};
    for (const auto& [n, text] : sizes)
        EXPECT_EQ(ScanProgressPage::formatByteSize(n), QString::fromLatin1(text)) << n;

    // Milliseconds become mm:ss. Seconds are truncated, so 59999 is 00:59, and minutes never roll
    // into hours: 3723000 ms = 3723 s = 62 min 3 s.
    const std::pair<qint64, const char*> times[] = {
        {0, "00:00"}, {59999, "00:59"}, {61000, "01:01"}, {3723000, "62:03"}, {4500000, "75:00"}};
    for (const auto& [ms, text] : times)
        EXPECT_EQ(ScanProgressPage::elapsedText(ms), QString::fromLatin1(text)) << ms;
}

TEST(RoundProgressBarLayout, GeometryOfA338PixelRing) {
    // For 338 px the diameter is 324 = 338 - 2 * 7 margin. The dot sits at the horizontal centre
    // 169 on the top margin. Circle and overlay are inset by 1 px, so the overlay radius is 336 /
    // 2 = 168.
    const auto l = RoundProgressBar::layoutFor(QSize(338, 338));
    EXPECT_DOUBLE_EQ(l.margin, 7);
    EXPECT_DOUBLE_EQ(l.diameter, 324);
    EXPECT_EQ(l.dot, QPointF(169, 7));
    EXPECT_EQ(l.circle, QRectF(1, 1, 336, 336));
    EXPECT_EQ(l.overlay, QRect(1, 1, 336, 336));
    EXPECT_EQ(l.overlayRadius, 168);
    EXPECT_EQ(l.stopPanel.size(), QSize(60, 116));
    EXPECT_EQ(l.stopButton, QRect(0, 0, 60, 60));
    EXPECT_EQ(l.stopCaption, QRect(0, 66, 60, 22));
    EXPECT_EQ(l.returnPanel.size(), QSize(80, 64));
    EXPECT_NEAR(l.counters.width(), 242, 1);
    EXPECT_NEAR(l.counters.height(), 296, 1);
    // The counters sit a little above the circle's centre.
    EXPECT_LT(l.counters.center().y(), 169);

    // A small ring keeps the stop panel at its 40 px minimum; a ring without room has no counters.
    EXPECT_EQ(RoundProgressBar::layoutFor(QSize(96, 96)).stopPanel.width(), 40);
    EXPECT_TRUE(RoundProgressBar::layoutFor(QSize(10, 10)).counters.isNull());

    // The widget applies the same layout.
    RoundProgressBar ring;
    ring.resize(338, 338);
    // The widget is shown so that its resize lays out the children with the same rectangles the
    // static layoutFor returns.
    ring.show();
    EXPECT_EQ(ring.stopOverlay()->geometry(), QRect(1, 1, 336, 336));
    EXPECT_EQ(ring.countersPanel()->geometry(), l.counters);
    EXPECT_EQ(ring.minimumSize(), QSize(96, 96));
}

TEST(RoundProgressBarModes, PercentArcAndModes) {
    RoundProgressBar ring;
    ring.resize(338, 338);
    // Qt arcs are measured in sixteenths of a degree, and negative spans run clockwise: 37.5 % of
    // 360 is 135 degrees, hence -135 * 16.
    ring.setPercent(37.5);
    EXPECT_EQ(ring.percentLabel()->text(), "37.50%");
    EXPECT_EQ(ring.arcSpan(), -135 * 16);

    // NaN is ignored both by setPercent and by the _value property, which the arc reads, while a
    // finite _value goes through.
    ring.setPercent(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FLOAT_EQ(ring.value(), 37.5f) << "NaN keeps the value";
    ring.setProperty("_value", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(ring.property("_value").toFloat(), 37.5f);
    ring.setProperty("_value", 50.0f);
    EXPECT_FLOAT_EQ(ring.value(), 50.0f);

    // Stopped ignores new percents, whereas Stopping below still takes them.
    ring.setMode(RoundProgressBar::Stopped);
    ring.setPercent(80);
    EXPECT_FLOAT_EQ(ring.value(), 50.0f) << "frozen when stopped";
    ring.setMode(RoundProgressBar::Stopping);
    ring.setPercent(90);
    EXPECT_EQ(ring.percentLabel()->text(), "90.00%");

    // NoResult forces a full red ring at 100 % and hides the counters. Later percents are ignored
    // until the mode changes.
    ring.setMode(RoundProgressBar::NoResult);
    EXPECT_EQ(ring.percentLabel()->text(), "100.00%");
    EXPECT_EQ(ring.arcSpan(), -360 * 16);
    EXPECT_EQ(ring.arcColor(), QColor(247, 84, 73));
    EXPECT_TRUE(ring.countersPanel()->isHidden());
    ring.setPercent(20);
    EXPECT_EQ(ring.percentLabel()->text(), "100.00%");

    // Back in Scanning the value resets to zero, the arc turns blue and the counters return.
    ring.setMode(RoundProgressBar::Scanning);
    EXPECT_FLOAT_EQ(ring.value(), 0.0f) << "scanning starts from an empty arc";
    EXPECT_EQ(ring.arcColor(), QColor(69, 146, 220));
    EXPECT_FALSE(ring.countersPanel()->isHidden());
}

TEST(RoundProgressBarHover, StopOverlayFadesInAndOut) {
    RoundProgressBar ring;
    ring.resize(338, 338);
    ring.show();
    QSignalSpy stops(&ring, &RoundProgressBar::stopRequested);
    // The circle has centre (169, 169) and radius 168. The point (2, 2) lies about sqrt(167² +
    // 167²) ≈ 236 px from that centre, so it is outside and shows no overlay.
    MoveTo(ring, QPoint(2, 2));  // a corner lies outside the circle
    EXPECT_FALSE(ring.stopOverlay()->isVisible());
    MoveTo(ring, QPoint(169, 169));
    EXPECT_TRUE(ring.stopOverlay()->isVisible());
    // The fade is animated, so the check polls for up to 10 s instead of looking right away.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring.stopOverlayOpacity() == 1.0; }, 10000)) << "fades in fully";
    ring.stopOverlay()->click();
    EXPECT_EQ(stops.count(), 1);
    Leave(ring);
    // The overlay is hidden only after its opacity reaches 0, not at the Leave itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ring.stopOverlay()->isVisible(); }, 10000))
        << "hidden once faded out";
    EXPECT_DOUBLE_EQ(ring.stopOverlayOpacity(), 0.0);

    // In Scanning, a move from outside to inside showed the overlay. In the two stopping modes
    // neither overlay appears.
    for (auto mode : {RoundProgressBar::Stopping, RoundProgressBar::Stopped}) {
        ring.setMode(mode);
        MoveTo(ring, QPoint(2, 2));
        MoveTo(ring, QPoint(169, 169));
        EXPECT_FALSE(ring.stopOverlay()->isVisible()) << mode;
        EXPECT_FALSE(ring.returnOverlay()->isVisible()) << mode;
    }
}

TEST(RoundProgressBarHover, ReturnOverlayOnlyWithoutResults) {
    RoundProgressBar ring;
    ring.resize(338, 338);
    ring.show();
    // In NoResult the centre shows the return overlay instead of the stop overlay, and every click
    // emits returnRequested again.
    ring.setMode(RoundProgressBar::NoResult);
    QSignalSpy returns(&ring, &RoundProgressBar::returnRequested);
    MoveTo(ring, QPoint(169, 169));
    EXPECT_TRUE(ring.returnOverlay()->isVisible());
    EXPECT_FALSE(ring.stopOverlay()->isVisible());
    ring.returnOverlay()->click();
    ring.returnOverlay()->click();
    EXPECT_EQ(returns.count(), 2);
    ring.setMode(RoundProgressBar::Scanning);
    EXPECT_FALSE(ring.returnOverlay()->isVisible()) << "a mode change hides both overlays";
}
