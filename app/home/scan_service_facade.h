/*
 * Declares the scan facade, its lifecycle states and the outcome record that lastError fills from
 * the orchestrator's run result.
 */
#pragma once

// The one object through which a page runs a scan: owns the scan's tracker and orchestrator thread,
// keeps the lifecycle state, forwards progress and reports the outcome.
#include <QObject>
#include <QString>
#include <cstdint>

#include "scan_request.h"

class ScanOrchestrator;
class ScanProgressTracker;

// Idle holds only before the first start. start moves to Starting, then to Running once a scan is
// active. cancel moves Starting or Running to Stopping. Each finish passes through Finishing and
// ends in Completed, Failed or Stopped.
enum class ScanLifecycleState : int {
    Idle = 0,
    Starting = 1,
    Running = 2,
    Stopping = 3,
    Finishing = 4,
    Completed = 5,
    Failed = 6,
    Stopped = 7,
};
Q_DECLARE_METATYPE(ScanLifecycleState)

// The outcome of the last run.
struct ScanError {
    int32_t status = 0;
    int64_t sessionId = 0;
    // Holds the low 32 bits of the run's group count.
    int32_t groupCount = 0;
    int64_t scannedFiles = 0;
    QString message;
};

class ScanServiceFacade : public QObject {
    Q_OBJECT
public:
    explicit ScanServiceFacade(QObject* parent = nullptr);
    ~ScanServiceFacade() override;

    void start(const ScanRequest& request);
    void cancel();
    ScanLifecycleState state() const { return m_state; }
    ScanError lastError() const;

    // Null before the first start; each later start replaces it.
    ScanOrchestrator* orchestrator() const { return m_orchestrator; }

signals:
    void scanStarted();
    void progressUpdated(double combinedPercent, uint64_t processedCurrent, uint64_t processedTotal,
                         uint64_t duplicatesFound, uint64_t matchedBytes);
    void scanFileCountUpdated(uint64_t fileCount);
    void phaseChanged(QString phase);
    void phaseProgressChanged(QString phase, uint64_t current, uint64_t total);
    // Emitted for every outcome; on a failure it follows scanFailed.
    void scanFinished(int exitCode);
    void scanFailed(QString message);
    void stateChanged(ScanLifecycleState state);

private:
    void setState(ScanLifecycleState state);
    void onOrchestratorFinished(int exitCode);
    void dropOrchestrator();

    // Both objects are created anew by each start and deleted by the next start or the destructor.
    ScanProgressTracker* m_tracker = nullptr;
    ScanOrchestrator* m_orchestrator = nullptr;
    ScanLifecycleState m_state = ScanLifecycleState::Idle;
};
