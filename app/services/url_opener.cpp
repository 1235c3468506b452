/*
 * Routes URL opening through one replaceable opener held under a mutex, and uses the desktop
 * handler when no opener is set.
 */
#include "url_opener.h"

#include <QDesktopServices>
#include <mutex>

namespace {

std::mutex g_openerMutex;
UrlOpener g_opener;

}  // namespace

bool OpenUrl(const QUrl& url) {
    if (url.isEmpty())
        return false;
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_openerMutex);
        // The opener is copied under the lock and called outside it, so a slow opener never holds
        // the mutex.
        opener = g_opener;
    }
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

UrlOpener SetUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> lock(g_openerMutex);
    std::swap(g_opener, opener);
    return opener;
}
