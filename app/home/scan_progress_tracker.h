#pragma once

// Turns the engine reports of one scan into what the progress page shows: an overall percent that never
// goes back, the files found so far, the displayed phase and its counts. While a phase gives no counts,
// a 50 ms ramp eases the percent towards the next whole number (at most one point over five seconds).
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>

#include "home/scan_progress_update.h"

class ScanProgressTracker : public QObject {
    Q_OBJECT
public:
    static constexpr int kRampIntervalMs = 50;
    static constexpr int kRampDurationMs = 5000;

    explicit ScanProgressTracker(QObject* parent = nullptr);

    void reset(const char* mode, const char* sourceType);
    void onProgress(const ScanProgressUpdate& update);

    // One step of the ramp; the timer calls it every 50 ms (tests drive it directly).
    void rampTick();
    bool isRampRunning() const { return m_rampTimer.isActive(); }
    double lastPercent() const { return m_lastPercent; }
    QString currentPhase() const { return m_currentPhase; }

signals:
    void progressUpdated(double combinedPercent, uint64_t processedCurrent, uint64_t processedTotal,
                         uint64_t duplicatesFound, uint64_t matchedBytes);
    void scanFileCountUpdated(uint64_t fileCount);
    void phaseChanged(QString phase);
    void phaseProgressChanged(QString phase, uint64_t current, uint64_t total);

private:
    void emitPercent(double value, quint64 done, quint64 total);
    void emitCounters();
    void queueRampStart();
    void queueRampStop();

    bool m_isCloud = false;
    bool m_isSimilar = false;
    bool m_inferSeen = false;
    double m_lastPercent = 0.0;
    QString m_currentPhase;
    quint64 m_duplicatesFound = 0;
    quint64 m_matchedBytes = 0;
    QTimer m_rampTimer;
    std::atomic<int32_t> m_rampFrom{0};
    std::atomic<int32_t> m_rampTo{0};
    std::atomic<int32_t> m_rampDurationMs{kRampDurationMs};
    std::atomic<int32_t> m_rampElapsedMs{0};
};
