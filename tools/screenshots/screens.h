#pragma once

// The table of screens the screenshot tool renders. Each entry builds one top-level widget in the
// current language; the tool shows it at 1280 x 800, lets it settle and grabs it.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

struct Screen {
    QString name;
    std::function<std::unique_ptr<QWidget>()> build;
};

const std::vector<Screen>& screenTable();
