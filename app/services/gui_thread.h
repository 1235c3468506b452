#pragma once

// Moves a call to the application object's thread.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

// When an application object exists and this is not its thread, posts the functor there as a queued
// call (calls posted from one thread run in their order) and returns true; otherwise returns false and
// the caller goes on in the calling thread.
template <typename Functor>
bool PostToGuiThread(Functor&& functor) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return false;
    QMetaObject::invokeMethod(app, std::forward<Functor>(functor), Qt::QueuedConnection);
    return true;
}
