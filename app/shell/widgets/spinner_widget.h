#pragma once

#include <QTimer>
#include <QWidget>

// A 24 x 24 busy indicator: a rotating arc while started, nothing (but its place) while stopped.
class SpinnerWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 50;
    static constexpr int kStepDegrees = 30;

    explicit SpinnerWidget(QWidget* parent = nullptr);

    void start();
    void stop();
    bool isSpinning() const { return m_timer.isActive(); }
    int angle() const { return m_angle; }
    const QTimer& timer() const { return m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    QTimer m_timer;
    int m_angle = 0;
};
