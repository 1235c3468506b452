/*
 * Runs one scan at a time. start replaces any previous orchestrator and tracker with new ones,
 * forwards the tracker's progress signals as its own and moves the lifecycle state forward. The
 * orchestrator's scanFinished lands in onOrchestratorFinished, which picks the final state from
 * the current state and the exit code. cancel only asks the orchestrator to stop; the final state
 * still arrives with its finished signal.
 */
#include "home/scan_service_facade.h"

#include <cstring>

#include "home/scan_orchestrator.h"
#include "home/scan_progress_tracker.h"

namespace {
constexpr unsigned long kOrchestratorWaitMs = 3000;
}

ScanServiceFacade::ScanServiceFacade(QObject* parent) : QObject(parent) {
    // These types are registered by name so they can travel as arguments of queued signal
    // connections.
    qRegisterMetaType<ScanLifecycleState>("ScanLifecycleState");
    qRegisterMetaType<uint64_t>("uint64_t");
}

ScanServiceFacade::~ScanServiceFacade() {
    // Cancelling first makes sure a running scan is asked to stop before dropOrchestrator waits
    // for it.
    cancel();
    dropOrchestrator();
    delete m_tracker;
    m_tracker = nullptr;
}

void ScanServiceFacade::setState(ScanLifecycleState state) {
    // A repeated state emits nothing, so listeners see each state change once.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void ScanServiceFacade::dropOrchestrator() {
    if (!m_orchestrator)
        return;
    // Disconnecting first keeps a late finish from the dropped orchestrator from reaching
    // onOrchestratorFinished and changing the state of the next scan.
    disconnect(m_orchestrator, nullptr, this, nullptr);
    if (m_orchestrator->isScanActive())
        m_orchestrator->requestCancel();
    m_orchestrator->wait(kOrchestratorWaitMs);
    delete m_orchestrator;  // waits until the engine has returned
    m_orchestrator = nullptr;
}

void ScanServiceFacade::start(const ScanRequest& request) {
    setState(ScanLifecycleState::Starting);
    // The old orchestrator was built with the old tracker, so it is dropped before that tracker is
    // deleted.
    dropOrchestrator();
    if (m_tracker) {
        disconnect(m_tracker, nullptr, this, nullptr);
        delete m_tracker;
    }
    m_tracker = new ScanProgressTracker(this);
    connect(m_tracker, &ScanProgressTracker::scanFileCountUpdated, this, &ScanServiceFacade::scanFileCountUpdated);
    connect(m_tracker, &ScanProgressTracker::progressUpdated, this, &ScanServiceFacade::progressUpdated);
    connect(m_tracker, &ScanProgressTracker::phaseChanged, this, &ScanServiceFacade::phaseChanged);
    connect(m_tracker, &ScanProgressTracker::phaseProgressChanged, this, &ScanServiceFacade::phaseProgressChanged);

    m_orchestrator = new ScanOrchestrator(m_tracker, this);
    connect(m_orchestrator, &ScanOrchestrator::scanFinished, this, &ScanServiceFacade::onOrchestratorFinished);
    emit scanStarted();
    m_orchestrator->start(request);
    // If the orchestrator's start already ended the scan, or left no scan active, the state is
    // left as it is.
    if (m_state == ScanLifecycleState::Starting && m_orchestrator->isScanActive())
        setState(ScanLifecycleState::Running);
}

void ScanServiceFacade::onOrchestratorFinished(int exitCode) {
    const ScanLifecycleState previous = m_state;
    // Every finish passes through Finishing, so listeners see Finishing before the final state.
    setState(ScanLifecycleState::Finishing);
    // A finish that follows cancel counts as Stopped, whatever the exit code.
    if (previous == ScanLifecycleState::Stopping) {
        setState(ScanLifecycleState::Stopped);
        emit scanFinished(exitCode);
    } else if (exitCode == 0) {
        setState(ScanLifecycleState::Completed);
        emit scanFinished(0);
    } else {
        setState(ScanLifecycleState::Failed);
        // scanFailed is emitted before scanFinished and carries the message from the run result.
        emit scanFailed(lastError().message);
        emit scanFinished(exitCode);
    }
}

void ScanServiceFacade::cancel() {
    // In Stopping or Finishing, cancel asks the orchestrator again without changing the state.
    // Idle and the final states ignore it.
    switch (m_state) {
    case ScanLifecycleState::Starting:
    case ScanLifecycleState::Running:
        setState(ScanLifecycleState::Stopping);
        [[fallthrough]];
    case ScanLifecycleState::Stopping:
    case ScanLifecycleState::Finishing:
        if (m_orchestrator && m_orchestrator->isScanActive())
            m_orchestrator->requestCancel();
        break;
    default:
        break;
    }
}

ScanError ScanServiceFacade::lastError() const {
    ScanError out;
    if (!m_orchestrator)
        return out;
    const DP::DeruravadRunResult& r = m_orchestrator->runResult();
    out.status = r.status;
    out.sessionId = r.session_id;
    // Keeps the low 32 bits of the group count and reads them as a signed value.
    out.groupCount = static_cast<int32_t>(static_cast<uint32_t>(r.result_groups & 0xFFFFFFFF));
    out.scannedFiles = r.scanned_files;
    // strnlen stops at the end of the buffer, so a message without a terminating zero is still
    // bounded.
    out.message = QString::fromUtf8(r.message, static_cast<qsizetype>(strnlen(r.message, sizeof(r.message))));
    return out;
}
