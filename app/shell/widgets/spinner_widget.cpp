/*
 * Draws a busy indicator: a QTimer owned by the widget advances the arc's angle on each timeout,
 * and paintEvent draws the arc only while that timer runs, so after stop() the 24 x 24 box stays
 * blank.
 */
#include "shell/widgets/spinner_widget.h"

#include <QPainter>
#include <QPen>

namespace {

constexpr int kSide = 24;
constexpr int kInset = 3;
constexpr int kSpanDegrees = 100;
const QColor kArcColor(52, 152, 219, 255);
constexpr qreal kPenWidth = 2.5;

}  // namespace

SpinnerWidget::SpinnerWidget(QWidget* parent) : QWidget(parent), m_timer(this) {
    setFixedSize(kSide, kSide);
    connect(&m_timer, &QTimer::timeout, this, &SpinnerWidget::tick);
}

void SpinnerWidget::start() {
    m_timer.start(kIntervalMs);
    update();
}

void SpinnerWidget::stop() {
    m_timer.stop();
    update();
}

void SpinnerWidget::tick() {
    // Steps of 30 degrees wrap at 360, so one full turn takes 12 ticks, which is 600 ms.
    m_angle = (m_angle + kStepDegrees) % 360;
    update();
}

void SpinnerWidget::paintEvent(QPaintEvent*) {
    if (!m_timer.isActive()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(kArcColor), kPenWidth, Qt::SolidLine, Qt::RoundCap));
    const QRect arcRect = rect().adjusted(kInset, kInset, -kInset, -kInset);
    // drawArc takes sixteenths of a degree, so angle 30 becomes 480 and the 100-degree span
    // becomes 1600.
    painter.drawArc(arcRect, m_angle * 16, kSpanDegrees * 16);
}
