#pragma once

// Screens of the main window's shell: shared widgets, settings, the window itself, its menu and status bar,
// about and feedback, the scan page and the database warning.

#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> widgetGallery();
std::unique_ptr<QWidget> settingsDialog(int tab);
std::unique_ptr<QWidget> mainWindow();
std::unique_ptr<QWidget> mainWindowBusy();
std::unique_ptr<QWidget> mainMenuOpen();
std::unique_ptr<QWidget> aboutDialog();
std::unique_ptr<QWidget> feedbackWithImages();
std::unique_ptr<QWidget> mainWindowScanning();
std::unique_ptr<QWidget> databaseWarning();
