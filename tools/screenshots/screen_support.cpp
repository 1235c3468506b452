/*
 * Helpers shared by the screen builders. settle turns the event loop for a fixed time.
 * openPopupInside moves a selector's popup into the captured widget. styledFrame and
 * messageBoxInFrame give screens the window background and a fixed-size host for message boxes.
 */
#include "screen_support.h"

#include <QVBoxLayout>

#include "home/scan_directory_selector.h"

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Opens the selector's popup and draws it inside top, below the selector (a window is not captured).
void openPopupInside(QWidget* top, ScanDirectorySelector* selector) {
    selector->togglePopup();
    settle(50);
    QWidget* list = selector->popup();
    const QPoint at = selector->container()->mapTo(top, QPoint(0, selector->container()->height() + 4));
    // Reparenting with Qt::Widget turns the popup into an ordinary child of top, so it appears in
    // top's grab.
    list->setParent(top, Qt::Widget);
    list->move(at);
    list->show();
    list->raise();
}

std::unique_ptr<QWidget> styledFrame() {
    auto frame = std::make_unique<QWidget>();
    frame->setObjectName("MainWindowRoot");
    frame->setAttribute(Qt::WA_StyledBackground);
    return frame;
}

std::unique_ptr<QWidget> messageBoxInFrame(const std::function<QMessageBox*(QWidget* frame)>& make) {
    auto frame = styledFrame();
    QMessageBox* box = make(frame.get());
    // Drops the dialog's window flags, so the box is laid out as a child of the frame.
    box->setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(frame.get());
    layout->addWidget(box, 0, Qt::AlignCenter);
    return frame;
}
