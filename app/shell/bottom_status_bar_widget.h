#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// The strip along the bottom of the main window: a busy indicator while a scan runs, the current phase
// or status, the total space cleaned, "Support" and the version. It keeps what it shows (phase key and
// counts, status key or raw text) so that every text can be rebuilt after a language change.
class BottomStatusBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit BottomStatusBarWidget(QWidget* parent = nullptr);

    // A phase key behaves as setPhase(key, 0, 0); other texts are shown as they are, and remembered by
    // their status key when they are one of the recognised (translated) statuses.
    void setStatusText(const QString& text);
    void setPhase(const QString& phaseKey, quint64 current, quint64 total);
    void setTotalCleanedBytes(quint64 bytes);
    void startBusyAnimation();
    // The phase or status text as shown.
    QString shownStatusText() const;
    void stopBusyAnimation();
    bool isBusy() const { return m_busy; }
    void retranslateUi();

    // The phase text for (key, current, total) in the current language.
    static QString phaseText(const QString& key, quint64 current, quint64 total);
    static bool isPhaseKey(const QString& text);

private:
    QPixmap indicatorAt(double angle) const;

    QLabel* m_indicator = nullptr;
    QLabel* m_phase = nullptr;
    QLabel* m_cleanedIcon = nullptr;
    QLabel* m_cleaned = nullptr;
    QLabel* m_support = nullptr;
    QLabel* m_version = nullptr;
    QPixmap m_indicatorSource;
    int m_iconSide = 0;
    bool m_busy = false;
    QVariantAnimation* m_rotation = nullptr;
};
