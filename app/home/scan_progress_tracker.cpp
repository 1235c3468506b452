/*
 * Turns the engine's progress reports into the numbers shown on the scan page: a percent that
 * never goes down, the files-scanned count, the duplicate and byte counters, and phase changes.
 * `reset` records the mode and source for a run, and `onProgress` then handles each report
 * according to its phase. When a report without counts opens a new phase, a short timed ramp
 * starts, and `rampTick` moves the percent up by at most one point until real progress arrives.
 * Every percent change goes through the same greater-than check, so neither a report nor the ramp
 * can move the ring backwards.
 */
#include "home/scan_progress_tracker.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>

namespace {

// Phases of the thumbnail pipeline are never shown as the current phase.
bool isThumbnailPipelineKey(const QString& phase) {
    return phase == QLatin1String("thumbnail_pipeline") || phase == QLatin1String("thumbnail_phase5") ||
           phase == QLatin1String("thumbnail_phase7");
}

bool isSummaryKey(const QString& phase) {
    return phase == QLatin1String("hash_summary") || phase == QLatin1String("folder_summary") ||
           phase == QLatin1String("result_summary");
}

bool isLateKey(const QString& phase) {
    return phase == QLatin1String("group") || phase == QLatin1String("save_files") ||
           phase == QLatin1String("save_groups") || phase == QLatin1String("save_items") ||
           phase == QLatin1String("report") || phase == QLatin1String("completed") || isSummaryKey(phase);
}

// The file scan, report, completed, summary and thumbnail-pipeline phases, and an empty phase,
// never start a ramp.
bool isRampEligible(const QString& phase) {
    return !phase.isEmpty() && phase != QLatin1String("scan") && phase != QLatin1String("completed") &&
           phase != QLatin1String("report") && !isSummaryKey(phase) && !isThumbnailPipelineKey(phase);
}

double clampPercent(double value) {
    // NaN becomes 0, so it can never pass the greater-than check in `emitPercent`.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 100.0);
}

}  // namespace

ScanProgressTracker::ScanProgressTracker(QObject* parent) : QObject(parent), m_rampTimer(this) {
    m_rampTimer.setInterval(kRampIntervalMs);
    connect(&m_rampTimer, &QTimer::timeout, this, &ScanProgressTracker::rampTick);
}

void ScanProgressTracker::reset(const char* mode, const char* sourceType) {
    const QString modeText = QString::fromUtf8(mode ? mode : "");
    m_isCloud = QString::fromUtf8(sourceType ? sourceType : "") == QLatin1String("cloud");
    m_isSimilar = modeText == QLatin1String("similar") || modeText == QLatin1String("similar_image");
    m_inferSeen = false;
    m_lastPercent = 0.0;
    m_duplicatesFound = 0;
    m_matchedBytes = 0;
    m_currentPhase.clear();
    // Queued rather than called directly: the timer starts or stops only when control returns to
    // its thread's event loop.
    queueRampStop();
}

void ScanProgressTracker::queueRampStart() {
    QMetaObject::invokeMethod(&m_rampTimer, "start", Qt::QueuedConnection);
}

void ScanProgressTracker::queueRampStop() {
    QMetaObject::invokeMethod(&m_rampTimer, "stop", Qt::QueuedConnection);
}

void ScanProgressTracker::emitPercent(double value, quint64 done, quint64 total) {
    const double x = clampPercent(value);
    // Only a strictly higher percent is emitted, so repeated or lower reports produce no signal.
    if (x > m_lastPercent) {
        m_lastPercent = x;
        emit progressUpdated(x, done, total, m_duplicatesFound, m_matchedBytes);
    }
}

void ScanProgressTracker::emitCounters() {
    // Sends the current percent again, so counter changes reach the page without moving the ring.
    emit progressUpdated(m_lastPercent, 0, 0, m_duplicatesFound, m_matchedBytes);
}

void ScanProgressTracker::onProgress(const ScanProgressUpdate& u) {
    const bool cloudSimilar = m_isCloud && m_isSimilar;
    const QString& phase = u.phase;
    // In a cloud similar scan, once inference reports a total, thumbnail phases are hidden until a
    // late phase arrives.
    if (cloudSimilar && phase == QLatin1String("infer") && u.total != 0)
        m_inferSeen = true;

    bool displayed = true;
    bool changed = false;
    if (cloudSimilar && m_inferSeen &&
        (phase == QLatin1String("fetch_thumbnail_url") || phase == QLatin1String("thumbnail") ||
         isThumbnailPipelineKey(phase))) {
        displayed = false;
    } else if (isThumbnailPipelineKey(phase)) {
        displayed = false;
    } else if (!phase.isEmpty() && phase != m_currentPhase) {
        changed = true;
        queueRampStop();
        m_currentPhase = phase;
        emit phaseChanged(phase);
        emit phaseProgressChanged(phase, u.done, u.total);
    }

    if (cloudSimilar && isLateKey(phase))
        m_inferSeen = false;

    if (phase == QLatin1String("scan")) {
        if (u.done != 0)
            emit scanFileCountUpdated(u.done);
        double percent;
        // The percent comes from the exact value, then the rounded one, then an estimate from the
        // file count. In a local duplicate scan, 200000 files give 200000 / 50000 = 4, capped at
        // 15; a cloud similar scan uses the count itself, capped at 15.
        if (u.percentExact >= 0)
            percent = u.percentExact;
        else if (u.percent >= 0)
            percent = u.percent;
        else if (m_isCloud)
            percent = static_cast<double>(std::min<quint64>(u.done, m_isSimilar ? 15 : 40));
        else
            percent = static_cast<double>(std::min<quint64>(u.done / 50000, m_isSimilar ? 5 : 15));
        emitPercent(percent, u.done, u.total);
        if (displayed)
            emit phaseProgressChanged(QStringLiteral("scan"), u.done, u.total);
        return;
    }
    if (phase == QLatin1String("report"))
        return;
    if (phase == QLatin1String("hash_summary")) {
        // Takes the larger of the old and new values, so hash summaries can only raise the
        // counters.
        m_duplicatesFound = std::max<quint64>(m_duplicatesFound, u.counter(3));
        m_matchedBytes = std::max<quint64>(m_matchedBytes, u.counter(4));
        emitCounters();
        return;
    }
    if (phase == QLatin1String("folder_summary")) {
        // Fills the duplicate count only while no earlier summary has set it.
        if (m_duplicatesFound == 0 && u.counter(7) != 0)
            m_duplicatesFound = u.counter(7);
        emitCounters();
        return;
    }
    if (phase == QLatin1String("result_summary")) {
        // Overwrites both counters; counter 5 is preferred, with counter 7 used when counter 5 is
        // zero.
        m_duplicatesFound = u.counter(5) != 0 ? u.counter(5) : u.counter(7);
        m_matchedBytes = u.counter(6);
        emitCounters();
        return;
    }

    const bool percentGiven = u.percentExact >= 0 || u.percent >= 0;
    if (u.percentExact >= 0)
        emitPercent(u.percentExact, u.done, u.total);
    else if (u.percent >= 0)
        emitPercent(u.percent, u.done, u.total);
    const bool hasCounts = u.done != 0 || u.total != 0;
    // Real counts, or a percent that comes without a message, end any running ramp.
    if (hasCounts || (percentGiven && u.message.isEmpty()))
        queueRampStop();
    if (hasCounts) {
        // A completed report whose done has reached its total forces 100 percent.
        if (phase == QLatin1String("completed") && u.done >= u.total)
            emitPercent(100.0, u.done, u.total);
        if (displayed)
            emit phaseProgressChanged(phase, u.done, u.total);
        return;
    }
    if (changed && isRampEligible(phase)) {
        // The ramp runs to one point above the current whole percent, capped at 99. At 42.6 it
        // runs from 42 to 43, while at 99.2 both ends are 99 and no ramp starts.
        const int32_t whole = static_cast<int32_t>(std::floor(m_lastPercent));
        const int32_t from = std::clamp(whole, 0, 100);
        const int32_t to = std::clamp(whole + 1, 0, 99);
        if (from < to && from < 100) {
            m_rampFrom.store(from);
            m_rampTo.store(to);
            m_rampDurationMs.store(kRampDurationMs);
            m_rampElapsedMs.store(0);
            queueRampStart();
        }
    }
    if (!u.message.isEmpty())
        emitCounters();
}

void ScanProgressTracker::rampTick() {
    // fetch_add returns the old value, so the first tick already counts one interval.
    const int32_t elapsed = m_rampElapsedMs.fetch_add(kRampIntervalMs) + kRampIntervalMs;
    const int32_t duration = m_rampDurationMs.load();
    const int32_t from = m_rampFrom.load();
    const int32_t to = m_rampTo.load();
    if (elapsed < duration) {
        // Moves linearly between the two ends: halfway through a 42-to-43 ramp this gives 42.5.
        const double value = clampPercent(static_cast<double>(elapsed) / duration * (to - from) + from);
        if (value > m_lastPercent) {
            m_lastPercent = value;
            emitCounters();
        }
        return;
    }
    // Once the duration has passed, the ramp ends on its target and the timer stops, so each phase
    // change runs the ramp at most once.
    const double value = clampPercent(to);
    if (value > m_lastPercent) {
        m_lastPercent = value;
        emitCounters();
    }
    m_rampTimer.stop();
}
