#pragma once

// The page shown while a scan runs: the ring with the engine's live progress and counters, the elapsed
// time, Stop with a confirmation, and the outcome of the run handed to the holder in `scanCompleted`.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "home/scan_service_facade.h"
#include "scan_request.h"

class QMessageBox;
class QPushButton;
class RoundProgressBar;

class ScanProgressPage : public QWidget {
    Q_OBJECT
public:
    explicit ScanProgressPage(QWidget* parent = nullptr);
    ~ScanProgressPage() override;

    void startScan(const ScanRequest& request);
    void retranslateUi();

    static QString formatByteSize(quint64 bytes);
    static QString elapsedText(qint64 ms);
    // The stop question: "Stop" (returned through `stop`) and the default "Continue".
    static std::unique_ptr<QMessageBox> makeStopQuestion(QWidget* parent, QPushButton** stop);

    RoundProgressBar* ring() const { return m_ring; }
    ScanServiceFacade* facade() const { return m_facade; }

public slots:
    void stopScan();

signals:
    void scanCompleted(qlonglong sessionId, QString dbPath, int groupCount, uint64_t scannedFiles, QString mode,
                       bool wasStopped, QString rootPath, uint64_t matchedItems, uint64_t matchedBytes, int exitCode,
                       QString errorMessage);
    void returnToHomeRequested();
    void phaseChanged(QString phase);
    void phaseProgressChanged(QString phase, uint64_t current, uint64_t total);

private slots:
    void onScanFileCountUpdated(uint64_t fileCount);
    void onProgressUpdated(double combinedPercent, uint64_t processedCurrent, uint64_t processedTotal,
                           uint64_t duplicatesFound, uint64_t matchedBytes);
    void onScanFinished(int exitCode);
    void onLifecycleStateChanged(ScanLifecycleState state);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool runEnded() const;
    QString currentElapsedText() const;

    RoundProgressBar* m_ring = nullptr;
    ScanServiceFacade* m_facade = nullptr;
    QElapsedTimer m_elapsed;
    QByteArray m_mode;
    QByteArray m_sourceType;
    QByteArray m_dbPath;
    QByteArray m_rootPath;
    bool m_stopRequested = false;
    quint64 m_filesScanned = 0;
    int32_t m_duplicatesFound = 0;
    quint64 m_matchedBytes = 0;
    int m_timerId = 0;
    int m_lifecycleState = 0;
    bool m_finished = false;  // the current run has reported its end
};
