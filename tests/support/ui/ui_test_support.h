#pragma once

// Helpers of the support UI tests: the application object, a settings store and hooks that record
// what they get, a scripted update backend, and a timer that answers the next modal window.
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "helmview/support_types.h"

namespace uitest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "support_ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class MemoryStore : public Helmview::ProductSettingsStore {
public:
    QVariant value(const QString& key, const QVariant& def) const override { return values.value(key, def); }
    void setValue(const QString& key, const QVariant& v) override {
        values.insert(key, v);
        ++writes;
    }
    void sync() override { ++syncs; }

    QHash<QString, QVariant> values;
    int writes = 0;
    int syncs = 0;
};

class RecordingHooks : public Helmview::ProductSupportHooks {
public:
    void logInfo(const QString& m) override { Add("info: " + m); }
    void logWarning(const QString& m) override { Add("warning: " + m); }
    void logError(const QString& m) override { Add("error: " + m); }
    bool installerLaunched() override {
        ++launched;
        return true;
    }
    QStringList Lines() const {
        QMutexLocker lock(&mutex);
        return lines;
    }

    std::atomic<int> launched{0};

private:
    void Add(const QString& line) {
        QMutexLocker lock(&mutex);
        lines << line;
    }
    mutable QMutex mutex;
    QStringList lines;
};

class ScriptedBackend : public Helmview::ProductSupportBackend {
public:
    Helmview::UpdateCheckResult checkForUpdate() override {
        ++calls;
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
        return answer;
    }

    Helmview::UpdateCheckResult answer;
    std::chrono::milliseconds delay{0};
    std::atomic<int> calls{0};
};

// Every 20 ms, looks for a visible top-level window of type W and hands it to act (once).
template <typename W>
void AnswerNext(std::function<void(W*)> act, QObject* context = nullptr) {
    auto* timer = new QTimer(context ? context : &App());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* target = qobject_cast<W*>(w); target && target->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(target);
                return;
            }
        }
    });
    timer->start(20);
}

// Runs the event loop until done() or the time-out; returns done().
inline bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace uitest
