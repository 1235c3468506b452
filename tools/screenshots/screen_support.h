#pragma once

// What several screens share: turning the event loop while a screen settles, popups drawn in place and
// message boxes shown inside a frame.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>

class ScanDirectorySelector;

// Turns the event loop for `ms` milliseconds.
void settle(int ms);

// Turns the event loop until `ready` holds (work answered from another thread), for at most 30 s.
template <typename Ready>
bool settleUntil(Ready ready) {
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return ready();
}

// Opens the selector's popup and draws it inside top, below the selector (a window is not captured).
void openPopupInside(QWidget* top, ScanDirectorySelector* selector);

// A frame with the window background.
std::unique_ptr<QWidget> styledFrame();

// The message box that `make` builds on the frame, embedded in its centre (a message box sizes itself
// per language, so the screen keeps a fixed size).
std::unique_ptr<QWidget> messageBoxInFrame(const std::function<QMessageBox*(QWidget* frame)>& make);
