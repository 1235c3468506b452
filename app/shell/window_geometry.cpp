/*
 * Computes the frameless window's rectangles and its resize feedback from plain rectangles and
 * points. Sizes are 90 % of the available area, clamped to fixed bounds, then centred and pulled
 * inside the area. edgesAt and cursorForEdges together turn a pointer near the frame into resize
 * edges and a cursor.
 */
#include "shell/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace WindowGeometry {

namespace {

// Positions one axis: start at the area's start when the area is too small, else pull the window
// back over the start edge, then over the end edge.
int placeAxis(int pos, int extent, int areaStart, int areaExtent) {
    // Example: a 500-wide window in a 400-wide area starting at 100 gets position 100, and its far
    // side hangs past the area's end.
    if (areaExtent < extent) {
        return areaStart;
    }
    if (pos < areaStart) {
        pos = areaStart;
    }
    // Example: pos 900 with extent 300 in area 0..999 gives 1200 > 1000, so pos becomes 700.
    if (pos + extent > areaStart + areaExtent) {
        pos = areaStart + areaExtent - extent;
    }
    return pos;
}

int scaled(int extent, int lo, int hi) {
    // An area 1920 wide gives 1728, which is clamped to 1050 for the main window; an area 400 wide
    // gives 360, which is raised to the minimum.
    const int value = static_cast<int>(std::lround(0.9 * extent));
    return std::clamp(value, lo, hi);
}

constexpr QSize kDialogMin{400, 300};
constexpr QSize kDialogMax{540, 700};

bool isValidArea(const QRect& area) {
    // QRect's right() is left() + width() - 1, so an area of zero width or zero height fails while
    // a 1 x 1 area passes.
    return area.right() >= area.left() && area.bottom() >= area.top();
}

}  // namespace

std::optional<QRect> initialRect(const QRect& available) {
    if (!isValidArea(available)) {
        return std::nullopt;
    }
    const QSize size(scaled(available.width(), kMinimumSize.width(), kMaxInitialSize.width()),
                     scaled(available.height(), kMinimumSize.height(), kMaxInitialSize.height()));
    QRect rect = centredOn(available.center(), size);
    rect.moveLeft(placeAxis(rect.left(), size.width(), available.left(), available.width()));
    rect.moveTop(placeAxis(rect.top(), size.height(), available.top(), available.height()));
    return rect;
}

QRect settingsDialogRect(const QRect& available) {
    if (!isValidArea(available)) {
        return QRect(QPoint(0, 0), kDialogMax);
    }
    const QSize size(scaled(available.width(), kDialogMin.width(), kDialogMax.width()),
                     scaled(available.height(), kDialogMin.height(), kDialogMax.height()));
    // Example: a 300 x 250 area still gets the 400 x 300 minimum. keptInside then moves it to the
    // area's right and bottom edges, so it overhangs the left and top.
    return keptInside(centredOn(available.center(), size), available);
}

QRect centredOn(const QPoint& center, const QSize& size) {
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(center);
    return rect;
}

QRect keptInside(QRect rect, const QRect& available) {
    if (rect.top() < available.top()) {
        rect.moveTop(available.top());
    }
    if (rect.left() < available.left()) {
        rect.moveLeft(available.left());
    }
    if (rect.right() > available.right()) {
        rect.moveRight(available.right());
    }
    if (rect.bottom() > available.bottom()) {
        rect.moveBottom(available.bottom());
    }
    return rect;
}

Qt::Edges edgesAt(const QRect& frame, const QPoint& pos, int border, bool maximized) {
    Qt::Edges edges;
    if (maximized) {
        return edges;
    }
    const int x = pos.x();
    const int y = pos.y();
    const bool insideX = x >= frame.left() && x <= frame.right();
    const bool insideY = y >= frame.top() && y <= frame.bottom();
    if (!insideX || !insideY) {
        return edges;
    }
    // Example: with frame 0..999 and border 12, x = 5 adds LeftEdge and x = 990 (above 987) adds
    // RightEdge; a frame 23 wide can set both.
    if (x < frame.left() + border) {
        edges |= Qt::LeftEdge;
    }
    if (x > frame.right() - border) {
        edges |= Qt::RightEdge;
    }
    if (y < frame.top() + border) {
        edges |= Qt::TopEdge;
    }
    if (y > frame.bottom() - border) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

Qt::CursorShape cursorForEdges(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    // Corners are tested before single edges, so two adjacent edges give a diagonal cursor; left
    // and right together fall through to the horizontal cursor.
    if ((top && left) || (bottom && right)) {
        return Qt::SizeFDiagCursor;
    }
    if ((top && right) || (bottom && left)) {
        return Qt::SizeBDiagCursor;
    }
    if (left || right) {
        return Qt::SizeHorCursor;
    }
    if (top || bottom) {
        return Qt::SizeVerCursor;
    }
    return Qt::ArrowCursor;
}

}  // namespace WindowGeometry
