#pragma once

// The thread of one scan. `start` (GUI thread) turns a ScanRequest into the engine's run options, writes
// the user's ignore and folder-priority rules into the result database and creates the run context;
// `run` makes the engine's blocking call. Every engine report is copied and posted to the GUI thread,
// where the tracker receives it (a report still queued when the orchestrator is deleted is dropped).
#include <QByteArray>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

#include "deruravad/run_interface.h"
#include "scan_request.h"

class ScanProgressTracker;
struct ScanProgressUpdate;

class ScanOrchestrator : public QThread {
    Q_OBJECT
public:
    // Creates the engine's run context; replaceable so that tests can make the creation fail.
    using ContextFactory = DP::DeruravadContext* (*)();
    static void setContextFactory(ContextFactory factory);

    explicit ScanOrchestrator(ScanProgressTracker* tracker, QObject* parent = nullptr);
    ~ScanOrchestrator() override;

    void start(const ScanRequest& request);
    void requestCancel();
    bool isScanActive() const { return m_scanActive.load(); }

    // The engine's result record of the last run (all zero before a run).
    const DP::DeruravadRunResult& runResult() const;
    // The options handed to the engine (valid while the orchestrator lives).
    const DP::DeruravadRunOptions& runOptions() const;

    static void engineProgressCallback(const DP::DeruravadProgressInfo* info, void* user);

signals:
    void scanFinished(int exitCode);

protected:
    void run() override;
    bool event(QEvent* event) override;

private:
    struct RunState;
    void deliver(const ScanProgressUpdate& update);
    void syncRulesToDb(const QString& dbPath);

    ScanProgressTracker* m_tracker;
    std::unique_ptr<RunState> m_state;
    QByteArray m_mode, m_sourceType, m_rootPath, m_dbPath, m_reportPath, m_modelDir, m_fileFormatText,
        m_decodeMode, m_cloudProvider, m_cloudAccountId, m_cloudRootId, m_cloudRootPath, m_cloudRootsJson,
        m_folderPriorityRules, m_modelName, m_logDir, m_cacheDir;
    std::atomic<bool> m_scanActive{false};
    std::mutex m_contextMutex;  // the run context between a cancel request and its release
};
