/*
 * Table tests for the pure window-geometry functions: the main window's first rectangle on a
 * screen's available area, the settings dialog's rectangle, the resize edges at a point of a
 * frameless frame, and moving a rectangle back inside an area. Each failing row prints its input
 * so the bad case can be found.
 */
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

namespace {

using namespace WindowGeometry;

TEST(WindowGeometry, InitialRectOnTheAvailableArea) {
    struct Case {
        QRect available;
        QRect expected;
    };
    // Worked first row: 90 % of 1920 × 1040 is 1728 × 936, capped to 1050 × 800, then centred: x =
    // (1920 − 1050) / 2 = 435 and y = (1040 − 800) / 2 = 120. Last row: height 900 is capped to
    // 800, and x = (1111 − 1000) / 2 = 55.5 becomes 56.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {435, 120, 1050, 800}},      // limited to 1050 x 800, centred
        {{0, 0, 800, 500}, {40, 25, 720, 450}},           // 90 %, centred
        {{100, 50, 400, 300}, {100, 50, 500, 400}},       // raised to the minimum: top-left of the area
        {{1920, 0, 1280, 1024}, {2035, 112, 1050, 800}},  // a second screen to the right
        {{0, 0, 1111, 1000}, {56, 100, 1000, 800}},       // 999.9 rounds to 1000
    };
    for (const Case& c : cases) {
        const std::optional<QRect> rect = initialRect(c.available);
        ASSERT_TRUE(rect.has_value());
        EXPECT_EQ(*rect, c.expected) << c.available.width() << "x" << c.available.height();
    }
    // An empty area (width and height 0) yields no rectangle rather than a zero-sized window.
    EXPECT_FALSE(initialRect(QRect(QPoint(0, 0), QPoint(-1, -1))).has_value());
}

TEST(WindowGeometry, SettingsDialogRect) {
    struct Case {
        QRect available;
        QRect expected;
    };
    // The dialog is 540 × 700 where it fits: (1920 − 540) / 2 = 690 and (1040 − 700) / 2 = 170. On
    // a 560-high area the height becomes 504, which is 90 % of 560, centred at y = 28. A 400 × 300
    // area is filled exactly, and an empty one gives the full size at the origin.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {690, 170, 540, 700}},  // centred
        {{0, 0, 800, 560}, {130, 28, 540, 504}},
        {{0, 0, 400, 300}, {0, 0, 400, 300}},
        {{QPoint(0, 0), QPoint(-1, -1)}, {0, 0, 540, 700}},  // no screen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingsDialogRect(c.available), c.expected)
            << c.available.width() << "x" << c.available.height();
    }
}

TEST(WindowGeometry, EdgesAtTheFrame) {
    const QRect frame(100, 200, 800, 600);  // inclusive edges 100..899, 200..799
    struct Case {
        QPoint pos;
        bool maximized;
        Qt::Edges edges;
    };
    // The cases assume kResizeBorder is 12: a point counts as an edge while it is less than 12 px
    // inside. For example, 111 − 100 = 11 is an edge and 112 is client area, and on the right 899
    // − 888 = 11 is an edge. Corners set two flags. Points outside the frame, and any point while
    // maximised, give no edges.
    const Case cases[] = {
        {{105, 205}, false, Qt::TopEdge | Qt::LeftEdge},
        {{894, 205}, false, Qt::TopEdge | Qt::RightEdge},
        {{105, 795}, false, Qt::BottomEdge | Qt::LeftEdge},
        {{899, 799}, false, Qt::BottomEdge | Qt::RightEdge},
        {{111, 400}, false, Qt::LeftEdge},   // 11 px in
        {{112, 400}, false, {}},             // 12 px in: the client area
        {{888, 400}, false, Qt::RightEdge},  // right - 12 < x
        {{887, 400}, false, {}},
        {{500, 211}, false, Qt::TopEdge},
        {{500, 788}, false, Qt::BottomEdge},
        {{500, 500}, false, {}},
        {{99, 400}, false, {}},  // outside the frame
        {{105, 205}, true, {}},  // maximised: nothing
        {{899, 799}, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edgesAt(frame, c.pos, kResizeBorder, c.maximized), c.edges)
            << c.pos.x() << "," << c.pos.y() << " max=" << c.maximized;
    }
}

TEST(WindowGeometry, KeptInsideTheArea) {
    const QRect area(0, 0, 1280, 800);
    struct Case {
        QRect rect;
        QRect expected;
    };
    // Overhang is shifted back: 900 + 600 = 1500 > 1280 gives x = 680, and 500 + 500 = 1000 > 800
    // gives y = 300. A larger rectangle is aligned to the right and bottom: 1280 − 1400 = −120 and
    // 800 − 900 = −100.
    const Case cases[] = {
        {{100, 100, 600, 500}, {100, 100, 600, 500}},
        {{-50, -20, 600, 500}, {0, 0, 600, 500}},
        {{900, 500, 600, 500}, {680, 300, 600, 500}},
        {{-100, -100, 1400, 900}, {-120, -100, 1400, 900}},  // larger: ends on the right and bottom edges
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keptInside(c.rect, area), c.expected);
    }
    // QRect's right and bottom edges are inclusive, so the width-less-one of 599 halves to 299 in
    // integers, and the left is 640 − 299 = 341. Likewise the top is 400 − 249 = 151.
    EXPECT_EQ(centredOn(QPoint(640, 400), QSize(600, 500)), QRect(341, 151, 600, 500));
}

}  // namespace
