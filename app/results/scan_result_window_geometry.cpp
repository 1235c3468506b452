// The window's place on screen (bounded by the screen, kept between runs), its show and its close.
#include "results/scan_result_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "platform/registry.h"
#include "results/group_list_controller.h"
#include "results/result_data_service.h"
#include "results/result_detail_controller.h"
#include "results/result_window_pages.h"
#include "services/telemetry_identity.h"
#include "services/ui_log.h"

namespace {

// Ranges for the default and restored size; they are applied to 90% of the screen's available
// area.
constexpr int kMaxWidth = 1100;
constexpr int kMaxHeight = 800;
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 500;
const char* kGeometryKey = "ScanResultWindow";
const char* kGeometryValue = "geometry";

// Holds the path set by setGeometryStorePath. While it is empty, geometryStorePath falls back to
// the registry file path.
QString& geometryStoreOverride() {
    static QString path;
    return path;
}

// Takes 90% of each side, rounded, then clamps it. The minimum is applied last, so on a small
// screen the size can exceed the area. Example: 1920x1040 gives 1728x936, clamped to 1100x800;
// 800x600 gives 720x540.
QSize boundedSize(const QRect& available) {
    const int w = std::max(kMinWidth, std::min(kMaxWidth, int(std::lround(available.width() * 0.9))));
    const int h = std::max(kMinHeight, std::min(kMaxHeight, int(std::lround(available.height() * 0.9))));
    return {w, h};
}

// Aligns the size's centre with QRect::center, which rounds down. E.g. the area 0..1919 has centre
// 959, so width 1100 starts at 959 - 549 = 410.
QRect centred(const QRect& available, const QSize& size) {
    const QPoint c = available.center();
    return QRect(c.x() - (size.width() - 1) / 2, c.y() - (size.height() - 1) / 2, size.width(), size.height());
}

// Left, then top; then right, then bottom (so a rectangle larger than the area ends on its bottom edge).
QRect movedInside(QRect r, const QRect& a) {
    if (r.left() < a.left()) r.moveLeft(a.left());
    if (r.top() < a.top()) r.moveTop(a.top());
    if (r.right() > a.right()) r.moveRight(a.right());
    if (r.bottom() > a.bottom()) r.moveBottom(a.bottom());
    return r;
}

// True when the rectangle spans at least one pixel in each direction.
bool usable(const QRect& r) { return r.left() <= r.right() && r.top() <= r.bottom(); }

}  // namespace

// Without a usable area, the window gets the maximum size at the origin.
QRect resultWindowDefaultRect(const std::optional<QRect>& available) {
    if (!available || !usable(*available)) return QRect(0, 0, kMaxWidth, kMaxHeight);
    return movedInside(centred(*available, boundedSize(*available)), *available);
}

// Shrinks the saved size to the bound. A saved window larger than the area on either side is
// centred; otherwise its saved top-left is kept. The result is then moved inside the area.
QRect resultWindowRestoredRect(const QRect& restored, const QRect& available) {
    const QSize bound = boundedSize(available);
    const QSize size(std::min(restored.width(), bound.width()), std::min(restored.height(), bound.height()));
    QRect r = (restored.width() > available.width() || restored.height() > available.height())
                  ? centred(available, size)
                  : QRect(restored.topLeft(), size);
    return movedInside(r, available);
}

void ScanResultWindow::setGeometryStorePath(const QString& path) { geometryStoreOverride() = path; }

QString ScanResultWindow::geometryStorePath() {
    if (!geometryStoreOverride().isEmpty()) return geometryStoreOverride();
    return QString::fromStdString(RegistryFilePath().string());
}

// Restores the base64 bytes stored under the ScanResultWindow key. It then fits the window to the
// screen under its frame centre, else the one under the cursor, else the primary screen. Missing
// or empty text, bad bytes, a failed restoreGeometry or no usable screen each end the restore
// early.
void ScanResultWindow::restoreWindowGeometry() {
    platform::RegistryFile registry(geometryStorePath().toStdString());
    const std::optional<std::string> text = registry.ReadString(kGeometryKey, kGeometryValue);
    if (!text || text->empty()) return;
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(*text));
    if (bytes.isEmpty() || !restoreGeometry(bytes)) return;
    QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen || !usable(screen->availableGeometry())) return;
    const QRect restored = geometry();
    // An invalid restored rectangle is set back unchanged rather than fitted.
    if (!restored.isValid()) {
        setGeometry(restored);
        return;
    }
    setGeometry(resultWindowRestoredRect(restored, screen->availableGeometry()));
}

void ScanResultWindow::saveWindowGeometry() {
    platform::RegistryFile registry(geometryStorePath().toStdString());
    std::string error;
    // A failed write is only logged; the close goes on.
    if (!registry.Write(kGeometryKey, {{kGeometryValue, saveGeometry().toBase64().toStdString()}}, &error))
        UiLog::warn("[ScanResultWindow] geometry not saved: {}", error);
}

void ScanResultWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Not owned by the main window: a task-bar entry of its own.
    if (QWindow* handle = windowHandle()) handle->setTransientParent(nullptr);
}

// Saves the geometry and cancels list and detail work first, then asks the service to begin its
// mutation shutdown. If the service refuses, closePending_ is set and the close is ignored. Only a
// spontaneous close, one from the window system, emits backRequested.
void ScanResultWindow::closeEvent(QCloseEvent* event) {
    saveWindowGeometry();
    if (GroupListController* list = workspacePage_->groupListController()) list->cancel();
    if (ResultDetailController* detail = workspacePage_->detailController()) detail->cancelAll();
    if (service_ && !service_->beginMutationShutdown()) {
        closePending_ = true;
        event->ignore();
        return;
    }
    if (event->spontaneous()) emit backRequested();
    QMainWindow::closeEvent(event);
}
