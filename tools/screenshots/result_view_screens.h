#pragma once

// Screens of the result views on generated pictures: the group list, the detail grid and flow, the
// result window's bars and the detail panel in each mode.

#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> groupList();
std::unique_ptr<QWidget> detailGrid();
std::unique_ptr<QWidget> detailFlow();
std::unique_ptr<QWidget> resultBars();
std::unique_ptr<QWidget> detailPanel(int mode, bool textPreview);
