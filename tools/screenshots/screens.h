#pragma once

// The table of screens the screenshot tool renders. Each entry builds one top-level widget in the
// current language; the tool shows it at its size (1280 x 800 for windows), lets it settle and grabs it.
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

struct Screen {
    QString name;
    std::function<std::unique_ptr<QWidget>()> build;
    QSize size{1280, 800};  // dialogs keep their own size
};

const std::vector<Screen>& screenTable();
