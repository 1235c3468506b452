#pragma once

// The one way the program opens web pages and folders: the desktop's handler (QDesktopServices) unless
// another opener was installed (tests install one and never start a browser or file manager).
#include <QUrl>
#include <functional>

using UrlOpener = std::function<bool(const QUrl&)>;

// Opens the address through the current opener; false when it refused or the address is empty.
bool OpenUrl(const QUrl& url);
// Installs an opener and returns the previous one; an empty opener restores the desktop's handler.
UrlOpener SetUrlOpener(UrlOpener opener);
