#pragma once

// Screens of the home page: the scan cards and their popups, the scan progress page and its questions,
// and the page with and without a history of scans.

#include <QWidget>
#include <memory>

std::unique_ptr<QWidget> scanProgress(bool hover, bool noResult);
std::unique_ptr<QWidget> stopQuestion();
std::unique_ptr<QWidget> scanCards(int popup);
std::unique_ptr<QWidget> systemFolderQuestion();
std::unique_ptr<QWidget> homePage(bool withHistory);
