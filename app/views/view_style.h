#pragma once

// Looks the result views share: the row font, the check box pictures and the context menu style.
#include <QFont>
#include <QIcon>
#include <QImage>

class QMenu;
class QWidget;

// "Segoe UI" with this system's fonts behind it.
QFont resultViewFont(int points, bool bold = false);
// ":/png/chkImage.png" or ":/png/unchkImage.png", loaded once.
const QImage& checkBoxImage(bool checked);
// A context menu in the result views' style (white, 1-pixel #e2e8f0 border, radius 6).
QMenu* makeResultContextMenu(QWidget* parent, const QString& objectName);
// ":/icons/<name>.svg" for the off state and ":/icons/<name>_selected.svg" for the on state.
QIcon twoStateIcon(const QString& name);
