#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Pure geometry of the frameless main window, kept apart so that it can be checked without a screen.
namespace WindowGeometry {

inline constexpr QSize kMaxInitialSize{1050, 800};
inline constexpr QSize kMinimumSize{500, 400};
inline constexpr QSize kScanSize{600, 500};
inline constexpr int kResizeBorder = 12;

// The first rectangle of the window on a screen's available area: 90 % of it, between the minimum and
// the maximum size, centred and kept inside the area (at its top-left when it is too small). An
// invalid area gives nothing: the caller then only resizes the window to the maximum size.
std::optional<QRect> initialRect(const QRect& available);

// The settings dialog's rectangle on an available area: 90 % of it within 400x300..540x700, centred and
// moved inside the area; (0, 0, 540, 700) without a valid area.
QRect settingsDialogRect(const QRect& available);

// A rectangle of `size` centred on `center`.
QRect centredOn(const QPoint& center, const QSize& size);

// `rect` moved into `available`: top, then left, then right, then bottom edge (so a rectangle larger
// than the area ends on its right and bottom edges).
QRect keptInside(QRect rect, const QRect& available);

// The window edges under `pos` (global coordinates) within `border` pixels of the frame's inclusive
// edges; none while maximised.
Qt::Edges edgesAt(const QRect& frame, const QPoint& pos, int border, bool maximized);

// Cursor shape for a set of resize edges (the arrow when empty).
Qt::CursorShape cursorForEdges(Qt::Edges edges);

}  // namespace WindowGeometry
