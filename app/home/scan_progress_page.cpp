/*
 * Drives the page shown during a scan. `startScan` resets the counters, starts a half-second
 * elapsed-time timer and wires a new ScanServiceFacade to this page's slots, which update the ring
 * while the run is live. `m_lifecycleState` holds the facade's last reported state as a number;
 * once that number marks an end, later count and progress reports are ignored. Stop asks for
 * confirmation before it cancels. `onScanFinished` picks one outcome, sends a telemetry event and
 * passes the results to the holder through `scanCompleted`.
 */
#include "home/scan_progress_page.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <memory>

#include "home/round_progress_bar.h"
#include "home/scan_error_classifier.h"
#include "telemetry_events.h"
#include "ui_log.h"
#include "ui_text.h"

namespace {

constexpr int kTickMs = 500;
// The largest int32_t; duplicate counts above it are clamped to this value for the ring.
constexpr int32_t kMaxDuplicates = 2147483647;

QString stoppingText() {
    return QCoreApplication::translate("UiText", "Stopping...");
}

QString noResultPicturePath() {
    return UiText::localizedAssetPath(QStringLiteral(":/png/noduplicatesfound_bg.png"));
}

}  // namespace

ScanProgressPage::ScanProgressPage(QWidget* parent) : QWidget(parent) {
    UiLog::info("[ScanProgressPage] ctor begin");
    setObjectName(QStringLiteral("ScanProgressPage"));
    setStyleSheet(QStringLiteral("background-color: #F5F7FB;"));
    auto* container = new QWidget(this);
    // The ring set below is centred in this box: 131 + 338 + 131 = 600 across and 31 + 338 + 31 =
    // 400 down.
    container->setFixedSize(600, 400);
    m_ring = new RoundProgressBar(container);
    m_ring->setObjectName(QStringLiteral("ScanProgressRoundWidget"));
    m_ring->setGeometry(131, 31, 338, 338);
    const QPixmap background(QStringLiteral(":/png/folderBrowerBg.png"));
    if (!background.isNull())
        m_ring->setBackgroundPixmap(background);
    m_ring->setNoResultPixmap(noResultPicturePath());
    m_ring->stretchPixmap = false;
    m_ring->update();
    // Stop on the ring goes through the confirmation in `stopScan`, not straight to a cancel.
    connect(m_ring, &RoundProgressBar::stopRequested, this, &ScanProgressPage::stopScan);
    connect(m_ring, &RoundProgressBar::returnRequested, this, [this] {
        UiLog::info("[ScanProgressPage] returnToHomeRequested from NoResult overlay");
        emit returnToHomeRequested();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(container, 0, Qt::AlignCenter);
    UiLog::info("[ScanProgressPage] ctor end");
}

ScanProgressPage::~ScanProgressPage() {
    UiLog::info("[ScanProgressPage] dtor begin");
    // A zero id means no tick timer is running.
    if (m_timerId != 0)
        killTimer(m_timerId);
    delete m_facade;
    m_facade = nullptr;
    UiLog::info("[ScanProgressPage] dtor end");
}

void ScanProgressPage::retranslateUi() {
    if (!m_ring)
        return;
    // Reloaded because the picture's asset path depends on the current language.
    m_ring->setNoResultPixmap(noResultPicturePath());
    m_ring->returnCaptionLabel()->setText(QCoreApplication::translate("UiText", "Back"));
    m_ring->stopCaptionLabel()->setText(QCoreApplication::translate("UiText", "STOP"));
    m_ring->filesCaptionLabel()->setText(QCoreApplication::translate("UiText", "Files Scanned"));
    m_ring->duplicatesCaptionLabel()->setText(QCoreApplication::translate("UiText", "Duplicates Found"));
    m_ring->sizeCaptionLabel()->setText(QCoreApplication::translate("UiText", "Found size"));
}

QString ScanProgressPage::formatByteSize(quint64 bytes) {
    // Built once, so the unit names keep the language that was active at the first call.
    static const QString units[] = {
        QCoreApplication::translate("UiText", "B"), QCoreApplication::translate("UiText", "KB"),
        QCoreApplication::translate("UiText", "MB"), QCoreApplication::translate("UiText", "GB"),
        QCoreApplication::translate("UiText", "TB")};
    double x = static_cast<double>(bytes);
    int i = 0;
    // Divides by 1024 at most four times, so TB is the largest unit and 1536 gives "1.50 KB".
    // Values under 1024 take the integer branch, so 500 gives "500 B".
    while (x >= 1024 && i < 4) {
        x /= 1024;
        ++i;
    }
    if (i > 0)
        return QStringLiteral("%1 %2").arg(x, 0, 'f', 2).arg(units[i]);
    return QStringLiteral("%1 %2").arg(bytes).arg(units[0]);
}

QString ScanProgressPage::elapsedText(qint64 ms) {
    // Minutes do not wrap at the hour: 125000 ms gives "02:05" and 3725000 ms gives "62:05".
    return QStringLiteral("%1:%2")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'));
}

QString ScanProgressPage::currentElapsedText() const {
    // Reads 00:00 until `startScan` starts the clock.
    return elapsedText(m_elapsed.isValid() ? m_elapsed.elapsed() : 0);
}

bool ScanProgressPage::runEnded() const {
    // Three numeric lifecycle states count as the end of a run. The number is the last one stored
    // by `onLifecycleStateChanged`, and `startScan` resets it to 1.
    return m_lifecycleState == 5 || m_lifecycleState == 6 || m_lifecycleState == 7;
}

void ScanProgressPage::startScan(const ScanRequest& request) {
    UiLog::info("[ScanProgressPage] startScan mode={} root={}", request.mode, request.rootPath);
    m_mode = request.mode.toUtf8();
    m_sourceType = request.sourceType.toUtf8();
    m_dbPath = request.dbPath.toUtf8();
    m_rootPath = request.rootPath.toUtf8();
    m_stopRequested = false;
    m_finished = false;
    // Value 1 is outside the ended states, so reports of the new run are accepted again.
    m_lifecycleState = 1;
    m_filesScanned = 0;
    m_duplicatesFound = 0;
    m_matchedBytes = 0;

    m_ring->setMode(RoundProgressBar::Scanning);
    m_ring->setStats(0, 0, formatByteSize(0), elapsedText(0), 0.0);

    // Kills a timer left from an earlier run before starting the new one, so only one tick timer
    // exists.
    if (m_timerId != 0)
        killTimer(m_timerId);
    m_elapsed.start();
    m_timerId = startTimer(kTickMs, Qt::CoarseTimer);

    if (m_facade) {
        // The old facade is cut off before deletion, so none of its signals reach this page's
        // slots while it is destroyed.
        disconnect(m_facade, nullptr, this, nullptr);
        delete m_facade;
    }
    m_facade = new ScanServiceFacade(this);
    connect(m_facade, &ScanServiceFacade::stateChanged, this, &ScanProgressPage::onLifecycleStateChanged);
    connect(m_facade, &ScanServiceFacade::scanFileCountUpdated, this, &ScanProgressPage::onScanFileCountUpdated);
    connect(m_facade, &ScanServiceFacade::progressUpdated, this, &ScanProgressPage::onProgressUpdated);
    // Phase text is forwarded only while the run is live and no stop has been asked for, so a late
    // engine phase cannot overwrite the "Stopping..." text set by `stopScan`.
    connect(m_facade, &ScanServiceFacade::phaseChanged, this, [this](const QString& phase) {
        if (!runEnded() && !m_stopRequested)
            emit phaseChanged(phase);
    });
    connect(m_facade, &ScanServiceFacade::phaseProgressChanged, this,
            [this](const QString& phase, uint64_t current, uint64_t total) {
                if (!runEnded() && !m_stopRequested)
                    emit phaseProgressChanged(phase, current, total);
            });
    connect(m_facade, &ScanServiceFacade::scanFinished, this, &ScanProgressPage::onScanFinished);
    // Started only after every connection is made, so reports emitted while it starts still reach
    // the slots.
    m_facade->start(request);
}

void ScanProgressPage::timerEvent(QTimerEvent* event) {
    // Only this page's tick timer is handled here; any other timer goes to QWidget.
    if (event->timerId() == m_timerId && m_timerId != 0) {
        m_ring->elapsedValueLabel()->setText(currentElapsedText());
        m_ring->update();
        return;
    }
    QWidget::timerEvent(event);
}

void ScanProgressPage::onScanFileCountUpdated(uint64_t fileCount) {
    if (runEnded())
        return;
    m_filesScanned = fileCount;
    m_ring->filesValueLabel()->setText(RoundProgressBar::formatCount(static_cast<qint64>(fileCount)));
}

void ScanProgressPage::onProgressUpdated(double combinedPercent, uint64_t, uint64_t, uint64_t duplicatesFound,
                                         uint64_t matchedBytes) {
    if (runEnded())
        return;
    const QString elapsed = currentElapsedText();
    // Clamps to the int32_t range: 3000000000 becomes 2147483647, while 2147483647 itself passes
    // unchanged.
    m_duplicatesFound = duplicatesFound < 2147483648ULL ? static_cast<int32_t>(duplicatesFound) : kMaxDuplicates;
    m_matchedBytes = matchedBytes;
    // The files counter comes from the last file-count report, not from this update; the processed
    // counts passed in are not used.
    m_ring->setStats(m_filesScanned, m_duplicatesFound, formatByteSize(m_matchedBytes), elapsed, combinedPercent);
}

std::unique_ptr<QMessageBox> ScanProgressPage::makeStopQuestion(QWidget* parent, QPushButton** stop) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QCoreApplication::translate("UiText", "Warning"));
    box->setText(QCoreApplication::translate("UiText", "The scan is in progress. Do you want to stop it?"));
    // Removes every standard button, so only the two added below appear.
    box->setStandardButtons(QMessageBox::NoButton);
    *stop = box->addButton(QCoreApplication::translate("UiText", "Stop"), QMessageBox::DestructiveRole);
    QPushButton* keepGoing = box->addButton(QCoreApplication::translate("UiText", "Continue"), QMessageBox::RejectRole);
    for (QPushButton* button : {*stop, keepGoing})
        button->setProperty("buttonStyle", QStringLiteral("form"));
    // Continue is the default, so pressing Enter keeps the scan running.
    box->setDefaultButton(keepGoing);
    return box;
}

void ScanProgressPage::stopScan() {
    if (!m_facade || m_stopRequested || runEnded())
        return;
    // Stop is offered only while the facade's state lies in the numeric range 1 to 4.
    const int facadeState = static_cast<int>(m_facade->state());
    if (facadeState < 1 || facadeState > 4)
        return;
    // Kept because exec below runs a nested event loop, during which the run can finish or
    // `startScan` can replace the facade.
    ScanServiceFacade* asked = m_facade;

    QPushButton* stop = nullptr;
    const std::unique_ptr<QMessageBox> question = makeStopQuestion(this, &stop);
    QMessageBox& box = *question;
    box.exec();

    // Closing the box without pressing a button also counts as Continue, because clickedButton
    // then differs from stop.
    if (box.clickedButton() != stop) {
        UiLog::info("[ScanProgressPage] stopScan canceled by user");
        return;
    }
    // The run may have ended (or another started) while the question was open: nothing to stop then.
    if (m_facade != asked || m_finished || runEnded()) {
        UiLog::info("[ScanProgressPage] stopScan confirmed after the scan had ended; nothing to stop");
        return;
    }
    UiLog::info("[ScanProgressPage] stopScan requested");
    // Set before the cancel, so the phase lambdas and `onScanFinished` treat the run as stopped
    // whatever states the facade reports next.
    m_stopRequested = true;
    m_ring->setMode(RoundProgressBar::Stopping);
    emit phaseChanged(stoppingText());
    m_facade->cancel();
}

void ScanProgressPage::onLifecycleStateChanged(ScanLifecycleState state) {
    // Stored as a number for `runEnded` and for the stopped check in `onScanFinished`.
    m_lifecycleState = static_cast<int>(state);
    switch (state) {
    case ScanLifecycleState::Starting:
    case ScanLifecycleState::Running:
        m_ring->setMode(RoundProgressBar::Scanning);
        break;
    case ScanLifecycleState::Stopping:
        m_ring->setMode(RoundProgressBar::Stopping);
        emit phaseChanged(stoppingText());
        break;
    case ScanLifecycleState::Finishing:
        m_ring->setMode(RoundProgressBar::Stopping);
        // A normal end also passes through finishing: only a stop reads "Stopping...".
        if (m_stopRequested)
            emit phaseChanged(stoppingText());
        break;
    case ScanLifecycleState::Failed:
    case ScanLifecycleState::Stopped:
        m_ring->setMode(RoundProgressBar::Stopped);
        break;
    default:
        break;
    }
}

void ScanProgressPage::onScanFinished(int exitCode) {
    UiLog::info("[ScanProgressPage] scanFinished exitCode={}", exitCode);
    if (m_timerId != 0) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // Without a facade there is no error record to read, so nothing is reported.
    if (!m_facade)
        return;
    // `stopScan` reads this after its dialog closes to learn that the run has already ended.
    m_finished = true;
    const ScanError err = m_facade->lastError();
    // Whether the run found anything comes from the facade's group count, not from the page's
    // duplicate counter.
    const bool hasResults = err.groupCount > 0;
    const QString mode = QString::fromUtf8(m_mode);
    const QString sourceType = QString::fromUtf8(m_sourceType);
    const QString dbPath = QString::fromUtf8(m_dbPath);
    const QString rootPath = QString::fromUtf8(m_rootPath);

    bool wasStopped = false;
    // A stop wins over a nonzero exit code. A run the user stopped, or one whose stored state is
    // 7, is reported as stopped even if the engine returned an error.
    if (m_lifecycleState == 7 || m_stopRequested) {
        m_ring->setMode(RoundProgressBar::Stopped);
        UiLog::info("[ScanProgressPage] stopped by user hasResults={} groupCount={}", hasResults, err.groupCount);
        wasStopped = true;
    } else if (exitCode != 0) {
        m_ring->setMode(RoundProgressBar::Stopped);
        UiLog::error("[ScanProgressPage] scan failed exitCode={} error={} mode={} root={} dbPath={} sessionId={} "
                     "scannedFiles={} groupCount={} wasStopped={} lifecycleState={}",
                     exitCode, err.message, mode, rootPath, dbPath, err.sessionId, err.scannedFiles, err.groupCount,
                     false, m_lifecycleState);
    } else if (hasResults) {
        // Fills the ring on success; the other outcomes switch its mode instead.
        m_ring->setPercent(100.0);
        UiLog::info("[ScanProgressPage] scan complete groupCount={} scannedFiles={}", err.groupCount,
                    err.scannedFiles);
    } else {
        m_ring->setMode(RoundProgressBar::NoResult);
        UiLog::info("[ScanProgressPage] no duplicates found");
    }

    Telemetry::ScanResultEvent event;
    event.sourceType = sourceType == QLatin1String("cloud") ? Telemetry::SourceCloud : Telemetry::SourceLocal;
    event.scanMode = mode == QLatin1String("similar") ? Telemetry::ScanSimilar : Telemetry::ScanDuplicate;
    // Follows the same order as the branches above: cancelled, then failed, then success, then no
    // result.
    event.result = wasStopped        ? Telemetry::ScanCancelled
                   : exitCode != 0   ? Telemetry::ScanFailed
                   : hasResults      ? Telemetry::ScanSuccess
                                     : Telemetry::ScanNoResult;
    event.fileCount = static_cast<quint64>(err.scannedFiles);
    event.groupCount = static_cast<quint64>(static_cast<qint64>(err.groupCount));
    event.exitCode = exitCode;
    event.failureReason = "unknown";
    // The class key comes from the error text, and the raw text is sent along with it.
    event.failureReason = ScanErrorClassifier::classify(err.message).toStdString();
    event.rawError = err.message.toStdString();
    Telemetry::trackScanResult(event);

    // The group count is passed as 0 when there are no results, and matchedItems carries the
    // page's clamped duplicate counter.
    emit scanCompleted(err.sessionId, dbPath, hasResults ? err.groupCount : 0, static_cast<uint64_t>(err.scannedFiles),
                       mode, wasStopped, rootPath, static_cast<uint64_t>(m_duplicatesFound), m_matchedBytes, exitCode,
                       err.message);
}
