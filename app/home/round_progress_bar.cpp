/*
 * Draws a progress ring over an optional picture clipped to the circle, with counter labels inside
 * the circle. Two round overlay buttons, Stop while Scanning and Back in NoResult, fade in when
 * the pointer is over the circle. layoutFor() computes every geometry from the size and the ring
 * settings alone; layoutAll() applies it on resize and show and keeps the margin, diameter and dot
 * position for paintEvent. setMode() resets both overlays and chooses the arc colours and whether
 * the counters show; setStats() and setPercent() fill the labels and m_value, which arcSpan()
 * turns into a Qt arc span. mouseMoveEvent, leaveEvent and an event filter on the overlays share
 * the hover flags and the fade animations.
 */
#include "home/round_progress_bar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shell/app_style.h"

namespace {

// The overlay fade duration, in milliseconds.
constexpr int kFadeMs = 220;
// The duration of the stop button's shrink and grow on press and release, in milliseconds.
constexpr int kPressMs = 120;

// The radius is passed as text; the alphas are 0–255 values for the black background, normal and
// hovered. Overlays start with radius 999 and alphas 220/240; layoutStop and layoutReturn replace
// these with the real radius and 130/160.
QString overlaySheet(const char* name, const QString& radius, int normalAlpha, int hoverAlpha) {
    return QStringLiteral("QToolButton#%1 { border: none; border-radius: %2px; color: #FFFFFF; "
                          "background-color: rgba(0, 0, 0, %3); }QToolButton#%1:hover { background-color: "
                          "rgba(0, 0, 0, %4);}")
        .arg(QLatin1String(name), radius)
        .arg(normalAlpha)
        .arg(hoverAlpha);
}

// `font` is the font shorthand's weight and size, for example "500 16px", followed by the app's
// font families.
QString captionSheet(const char* name, const char* font) {
    return QStringLiteral("QLabel#%1 { color: #FFFFFF; font: %2 %3; background: transparent;}")
        .arg(QLatin1String(name), QLatin1String(font), QLatin1String(kAppFontFamiliesCss));
}

// Labels ignore the mouse, so hover and clicks fall through to the overlay button below them.
QLabel* makeLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The overlay starts hidden at opacity 0. The ring filters its events so it sees Enter and Leave;
// the animation drives the opacity effect, not the widget.
QToolButton* makeOverlay(const char* name, QWidget* ring, QGraphicsOpacityEffect** effect,
                         QPropertyAnimation** animation) {
    auto* overlay = new QToolButton(ring);
    overlay->setObjectName(QLatin1String(name));
    overlay->hide();
    overlay->setCursor(Qt::PointingHandCursor);
    overlay->setFocusPolicy(Qt::NoFocus);
    overlay->setAttribute(Qt::WA_TranslucentBackground);
    overlay->setAttribute(Qt::WA_Hover);
    overlay->setAutoRaise(false);
    overlay->installEventFilter(ring);
    overlay->setStyleSheet(overlaySheet(name, QStringLiteral("999"), 220, 240));
    *effect = new QGraphicsOpacityEffect(overlay);
    (*effect)->setOpacity(0.0);
    overlay->setGraphicsEffect(*effect);
    *animation = new QPropertyAnimation(*effect, "opacity", overlay);
    (*animation)->setDuration(kFadeMs);
    (*animation)->setEasingCurve(QEasingCurve::OutCubic);
    // Hides the overlay only when a fade ends near zero, so a finished fade-in leaves it shown.
    QObject::connect(*animation, &QPropertyAnimation::finished, overlay, [overlay, e = *effect] {
        if (e->opacity() <= 0.01)
            overlay->hide();
    });
    return overlay;
}

// Content panels ignore the mouse, so presses reach the overlay button that holds them.
QWidget* makePanel(const char* name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setStyleSheet(QStringLiteral("background: transparent;"));
    return panel;
}

}  // namespace

// A pure function of its arguments. Example: 200×220 size, ring 10, outline 4: p = 10, margin = 6,
// diameter = 200 − 10 − 2 = 188, dot = (100, 6).
RoundProgressBar::Layout RoundProgressBar::layoutFor(const QSize& size, double ringWidth, double outlineWidth,
                                                     double circleInset, double circleOffsetX,
                                                     double circleOffsetY) {
    Layout l;
    const double p = std::max(ringWidth, outlineWidth);
    l.margin = p / 2 + 1;
    l.diameter = std::min(size.width(), size.height()) - p - 2;
    // The dot sits at the top of the ring's stroke path.
    l.dot = QPointF(l.diameter / 2 + l.margin, l.margin);
    // The circle is the ring's outer edge, half a ring width outside the stroke path. In the
    // example x = 1, so the circle is (1, 1, 198, 198) before inset and offset.
    const double x = l.margin - ringWidth / 2;
    l.circle = QRectF(x, x, ringWidth + l.diameter, ringWidth + l.diameter)
                   .adjusted(circleInset, circleInset, -circleInset, -circleInset)
                   .translated(circleOffsetX, circleOffsetY);
    l.overlay = l.circle.toRect();
    const int side = std::min(l.overlay.width(), l.overlay.height());
    // Half the shorter side makes the overlay's style sheet draw it as a circle.
    l.overlayRadius = side / 2;

    // Stop content: a square button over its caption, centred a little below the middle.
    const int s = std::clamp(side / 4, 40, 60);
    const QPoint centre((l.overlay.left() + l.overlay.right()) / 2, (l.overlay.top() + l.overlay.bottom()) / 2);
    // The centre in overlay coordinates, moved down by 5% of the side: 10 px for 198.
    const QPoint local = centre - l.overlay.topLeft() + QPoint(0, static_cast<int>(std::lround(0.05 * side)));
    l.stopPanel = QRect(0, 0, s, s + 56);
    l.stopPanel.moveCenter(local);
    // The panel is s+56 tall, so height − 26 = s+30 and b is always s. The button is square at the
    // top, with the caption 6 px below it and 22 px tall.
    const int b = std::min(l.stopPanel.width(), l.stopPanel.height() - 26);
    l.stopButton = QRect((l.stopPanel.width() - b) / 2, 0, b, b);
    l.stopCaption = QRect(0, b + 6, l.stopPanel.width(), 22);

    // 45% of the overlay width, clamped to 40–80: a width of 198 gives 89, clamped to 80. The 64
    // px panel is centred and holds a 36 px icon over a caption starting at y = 40.
    const int rw = std::clamp(static_cast<int>(std::lround(0.45 * l.overlay.width())), 40, 80);
    l.returnPanel = QRect(0, 0, rw, 64);
    l.returnPanel.moveCenter(centre - l.overlay.topLeft());
    l.returnIcon = QRect(0, 0, rw, 36);
    l.returnCaption = QRect(0, 40, rw, 24);

    // Counters are placed only for a positive diameter. The box is 72% × 88% of the circle, raised
    // by 2% of its height: 198 gives about 143×174, raised by 4.
    if (l.diameter > 0) {
        const QRectF k = l.circle;
        QRectF c(0, 0, 0.72 * k.width(), 0.88 * k.height());
        c.moveCenter(k.center() - QPointF(0, 0.02 * k.height()));
        l.counters = c.toRect();
    }
    return l;
}

// Mouse tracking sends mouseMoveEvent without a pressed button, which hover detection needs.
RoundProgressBar::RoundProgressBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);

    m_stopOverlay = makeOverlay("RoundProgressStopOverlay", this, &m_stopEffect, &m_stopFade);
    m_returnOverlay = makeOverlay("RoundProgressReturnOverlay", this, &m_returnEffect, &m_returnFade);

    m_returnPanel = makePanel("RoundProgressReturnContentPanel", m_returnOverlay);
    m_returnIcon = makeLabel("RoundProgressReturnIcon", QString(QChar(0x21A9)), m_returnPanel);
    m_returnIcon->setStyleSheet(captionSheet("RoundProgressReturnIcon", "28px"));
    m_returnCaption = makeLabel("RoundProgressReturnCaption", QCoreApplication::translate("UiText", "Back"), m_returnPanel);
    m_returnCaption->setStyleSheet(captionSheet("RoundProgressReturnCaption", "500 16px"));

    m_stopPanel = makePanel("RoundProgressStopContentPanel", m_stopOverlay);
    // The inner button ignores the mouse, so presses land on the overlay, whose pressed and
    // released signals drive the shrink animation.
    m_stopInner = new QToolButton(m_stopPanel);
    m_stopInner->setObjectName(QStringLiteral("RoundProgressStopInnerButton"));
    m_stopInner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stopInner->setFocusPolicy(Qt::NoFocus);
    m_stopInner->setAutoRaise(false);
    m_stopInner->setStyleSheet(QStringLiteral("QToolButton#RoundProgressStopInnerButton { border: none; "
                                              "border-radius: 10px; background-color: rgba(255, 255, 255, 242);}"));
    m_stopCaption = makeLabel("RoundProgressStopCaption", QCoreApplication::translate("UiText", "STOP"), m_stopPanel);
    m_stopCaption->setStyleSheet(captionSheet("RoundProgressStopCaption", "500 16px"));
    m_stopPress = new QPropertyAnimation(m_stopInner, "geometry", this);
    m_stopPress->setDuration(kPressMs);
    m_stopPress->setEasingCurve(QEasingCurve::OutCubic);

    // Press shrinks the button to 92% of its resting size; release brings it back to 100%.
    connect(m_stopOverlay, &QToolButton::pressed, this, [this] { animateStopButton(0.92); });
    connect(m_stopOverlay, &QToolButton::released, this, [this] { animateStopButton(1.0); });
    connect(m_stopOverlay, &QToolButton::clicked, this, &RoundProgressBar::stopRequested);
    connect(m_returnOverlay, &QToolButton::clicked, this, &RoundProgressBar::returnRequested);

    // The stretches above and below centre the counter stack vertically in its box.
    m_counters = makePanel("ScanProgressInfoPanel", this);
    auto* layout = new QVBoxLayout(m_counters);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(1);
    layout->setAlignment(Qt::AlignHCenter);
    m_filesValue = makeLabel("ScanFilesValue", QCoreApplication::translate("UiText", "0"), m_counters);
    m_filesDesc = makeLabel("ScanFilesDesc", QCoreApplication::translate("UiText", "Files Scanned"), m_counters);
    m_dupsValue = makeLabel("ScanDupsValue", QCoreApplication::translate("UiText", "0"), m_counters);
    m_dupsDesc = makeLabel("ScanDupsDesc", QCoreApplication::translate("UiText", "Duplicates Found"), m_counters);
    m_sizeValue = makeLabel("ScanSizeValue", QCoreApplication::translate("UiText", "0 B"), m_counters);
    m_sizeDesc = makeLabel("ScanSizeDesc", QCoreApplication::translate("UiText", "Found size"), m_counters);
    m_elapsedValue = makeLabel("ScanElapsedValue", QCoreApplication::translate("UiText", "00:00"), m_counters);
    m_percent = makeLabel("ScanProgressPercent", QStringLiteral("0.00%"), m_counters);
    layout->addStretch();
    layout->addWidget(m_filesValue, 0, Qt::AlignHCenter);
    layout->addWidget(m_filesDesc, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_dupsValue, 0, Qt::AlignHCenter);
    layout->addWidget(m_dupsDesc, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_sizeValue, 0, Qt::AlignHCenter);
    layout->addWidget(m_sizeDesc, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(m_elapsedValue, 0, Qt::AlignHCenter);
    layout->addSpacing(2);
    layout->addWidget(m_percent, 0, Qt::AlignHCenter);
    layout->addStretch();
}

// Computes the whole layout each time, so it always matches the current size and settings.
QRectF RoundProgressBar::circleRect() const {
    return layoutFor(size(), m_ringWidth, m_outlineWidth, m_circleInset, m_circleOffsetX, m_circleOffsetY).circle;
}

// Keeps float copies for paintEvent, so painting does not compute the layout again for the arc.
void RoundProgressBar::layoutAll() {
    const Layout l = layoutFor(size(), m_ringWidth, m_outlineWidth, m_circleInset, m_circleOffsetX, m_circleOffsetY);
    m_margin = static_cast<float>(l.margin);
    m_diameter = static_cast<float>(l.diameter);
    m_dotX = static_cast<float>(l.dot.x());
    m_dotY = static_cast<float>(l.dot.y());
    layoutStop(l);
    layoutReturn(l);
    layoutCounters();
}

// Stops any press animation so it cannot undo the new geometry, and records the resting rect that
// animateStopButton scales. Raising the overlay keeps it above the counter panel.
void RoundProgressBar::layoutStop(const Layout& l) {
    m_stopOverlay->setGeometry(l.overlay);
    m_stopOverlay->setStyleSheet(
        overlaySheet("RoundProgressStopOverlay", QString::number(l.overlayRadius), 130, 160));
    m_stopPanel->setGeometry(l.stopPanel);
    m_stopPanel->raise();
    m_stopPress->stop();
    m_stopInner->setGeometry(l.stopButton);
    m_stopRestGeometry = l.stopButton;
    m_stopCaption->setGeometry(l.stopCaption);
    m_stopOverlay->raise();
}

void RoundProgressBar::layoutReturn(const Layout& l) {
    m_returnOverlay->setGeometry(l.overlay);
    m_returnOverlay->setStyleSheet(
        overlaySheet("RoundProgressReturnOverlay", QString::number(l.overlayRadius), 130, 160));
    m_returnPanel->setGeometry(l.returnPanel);
    m_returnPanel->raise();
    m_returnIcon->setGeometry(l.returnIcon);
    m_returnCaption->setGeometry(l.returnCaption);
    m_returnOverlay->raise();
}

// Does nothing while the widget is too small for a positive diameter.
void RoundProgressBar::layoutCounters() {
    const Layout l = layoutFor(size(), m_ringWidth, m_outlineWidth, m_circleInset, m_circleOffsetX, m_circleOffsetY);
    if (l.diameter <= 0)
        return;
    m_counters->setGeometry(l.counters);
}

// The minimum is eight times the thicker stroke: ring 10 gives 80×80.
void RoundProgressBar::resizeEvent(QResizeEvent* event) {
    const int minimum = static_cast<int>(8 * std::max(m_ringWidth, m_outlineWidth));
    setMinimumSize(minimum, minimum);
    layoutAll();
    QWidget::resizeEvent(event);
}

void RoundProgressBar::showEvent(QShowEvent* event) {
    layoutAll();
    QWidget::showEvent(event);
}

// Qt measures angles in sixteenths of a degree. Example: range 0–100 with value 25 gives 0.25 ×
// 5760 = 1440, which is 90°. NoResult uses the maximum for a full circle. Qt's positive direction
// is counter-clockwise, so clockwise arcs are negated.
int RoundProgressBar::arcSpan() const {
    const float v = m_mode == NoResult ? m_maximum : m_value;
    const int span = static_cast<int>((v - m_minimum) / (m_maximum - m_minimum) * 360 * 16);
    return m_clockwise ? -span : span;
}

// Paints from back to front: the picture clipped to the circle over the fill colour, then the
// outline, the arc and the dot.
void RoundProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF k = circleRect();

    // NoResult uses its own picture if one is loaded, otherwise the background picture.
    const QPixmap& picture = (m_mode == NoResult && !m_noResultPixmap.isNull()) ? m_noResultPixmap : m_backgroundPixmap;
    if (!picture.isNull()) {
        painter.save();
        QPainterPath clip;
        clip.addEllipse(k);
        painter.setClipPath(clip);
        painter.fillPath(clip, m_innerFillColor);
        // Stretching scales the whole picture into the circle. Otherwise an unscaled part of the
        // picture, at most the circle's size, is cut from its centre, shifted by the offsets and
        // kept inside the picture. Example: width 300, circle 198: sx = 51 + offsetX, clamped to
        // 0–102.
        if (stretchPixmap) {
            painter.drawPixmap(k, picture, QRectF(picture.rect()));
        } else {
            const double cw = std::min(k.width(), static_cast<double>(picture.width()));
            const double ch = std::min(k.height(), static_cast<double>(picture.height()));
            const double sx = std::clamp((picture.width() - cw) / 2 + m_pixmapOffsetX, 0.0, picture.width() - cw);
            const double sy = std::clamp((picture.height() - ch) / 2 + m_pixmapOffsetY, 0.0, picture.height() - ch);
            QRectF target(0, 0, cw, ch);
            target.moveCenter(k.center());
            painter.drawPixmap(target, picture, QRectF(sx, sy, cw, ch));
        }
        painter.restore();
    }

    if (m_features & (2 | 4 | 8)) {
        painter.setPen(QPen(m_outlineColor, static_cast<int>(m_outlineWidth)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(k);
    }

    // The arc sits in a square inset on each side; the gradient runs from top to bottom over that
    // square's height.
    const double side = m_diameter - 2 * m_arcInset;
    QPen arcPen;
    arcPen.setWidth(static_cast<int>(m_ringWidth));
    arcPen.setStyle(Qt::SolidLine);
    arcPen.setCapStyle(Qt::RoundCap);
    arcPen.setJoinStyle(Qt::RoundJoin);
    if (m_mode == NoResult) {
        arcPen.setColor(m_noResultColor);
    } else if (m_features & 4) {
        QLinearGradient gradient(0, 0, 0, side);
        gradient.setColorAt(0, m_arcColorStart);
        gradient.setColorAt(1, m_arcColorEnd);
        arcPen.setBrush(gradient);
    } else {
        arcPen.setColor(m_arcColorStart);
    }
    painter.setPen(arcPen);
    painter.setBrush(Qt::NoBrush);
    const QRectF arcRect(m_margin + m_arcInset + m_arcOffsetX, m_margin + m_arcInset + m_arcOffsetY, side, side);
    // The start angle is stored in degrees, so it is multiplied by 16 like the span.
    painter.drawArc(arcRect, m_startAngle * 16, arcSpan());

    // The dot is a third of the ring width across, centred on the stored dot point (ring/6 = d/2).
    // A ring under 3 would give a zero-size dot, so it is skipped.
    if ((m_features & 8) && m_ringWidth >= 3) {
        painter.setPen(Qt::white);
        painter.setBrush(Qt::white);
        const int d = static_cast<int>(m_ringWidth / 3);
        painter.drawEllipse(static_cast<int>(m_dotX - m_ringWidth / 6), static_cast<int>(m_dotY - m_ringWidth / 6), d, d);
    }
}

// Both overlays are hidden at once and the hover flags cleared, so the next mouse move decides
// again which overlay to show. Scanning sets m_value back to 0; Stopping and Stopped keep the arc
// where it was. NoResult calls setPercent after m_mode is set, so it is forced to 100%.
void RoundProgressBar::setMode(Mode mode) {
    m_mode = mode;
    m_stopHover = false;
    m_returnHover = false;
    m_stopFade->stop();
    m_returnFade->stop();
    m_stopOverlay->hide();
    m_returnOverlay->hide();
    m_stopEffect->setOpacity(0.0);
    m_returnEffect->setOpacity(0.0);
    switch (mode) {
    case Scanning:
        m_arcColorStart = m_normalColorStart;
        m_arcColorEnd = m_normalColorEnd;
        m_value = 0;
        m_counters->show();
        break;
    case Stopping:
    case Stopped:
        m_arcColorStart = m_normalColorStart;
        m_arcColorEnd = m_normalColorEnd;
        m_counters->show();
        break;
    case NoResult:
        m_arcColorStart = m_noResultColor;
        m_arcColorEnd = m_noResultColor;
        setPercent(100.0);
        m_counters->hide();
        break;
    }
    update();
}

// Counts go through formatCount; the counters are placed again because the new texts can change
// the content.
void RoundProgressBar::setStats(quint64 files, int duplicates, const QString& sizeText, const QString& elapsedText,
                                double percent) {
    m_filesValue->setText(formatCount(static_cast<qint64>(files)));
    m_dupsValue->setText(formatCount(duplicates));
    m_sizeValue->setText(sizeText);
    m_elapsedValue->setText(elapsedText);
    setPercent(percent);
    layoutCounters();
}

// Stopped freezes both the label and the arc. A NaN still updates the label but leaves m_value and
// the arc as they were.
void RoundProgressBar::setPercent(double percent) {
    if (m_mode == Stopped)
        return;
    if (m_mode == NoResult)
        percent = 100.0;
    m_percent->setText(QStringLiteral("%1%").arg(percent, 0, 'f', 2));
    if (!std::isnan(static_cast<float>(percent))) {
        m_value = static_cast<float>(percent);
        update();
    }
}

// repaint() paints at once instead of queuing like update(), so each animated value is drawn as it
// is set.
void RoundProgressBar::setValueProperty(float value) {
    if (std::isnan(value))
        return;
    m_value = value;
    repaint();
}

// A path that does not load returns false and keeps the previous picture.
bool RoundProgressBar::setNoResultPixmap(const QString& path) {
    const QPixmap pixmap(path);
    if (pixmap.isNull())
        return false;
    m_noResultPixmap = pixmap;
    if (m_mode == NoResult)
        update();
    return true;
}

void RoundProgressBar::setBackgroundPixmap(const QPixmap& pixmap) {
    m_backgroundPixmap = pixmap;
    update();
}

// Values above 99999 are shown in units of ten thousand with one decimal and a "W" suffix: 123456
// becomes "12.3W", while 99999 stays "99999".
QString RoundProgressBar::formatCount(qint64 count) {
    if (count > 99999)
        return QStringLiteral("%1W").arg(static_cast<double>(count) / 10000.0, 0, 'f', 1);
    return QString::number(count);
}

// Tests against the ellipse, so points in the circle's bounding-box corners do not count as
// inside.
bool RoundProgressBar::hitTestCircle(const QPoint& pos) const {
    QPainterPath ellipse;
    ellipse.addEllipse(circleRect());
    return ellipse.contains(QPointF(pos));
}

double RoundProgressBar::stopOverlayOpacity() const {
    return m_stopEffect->opacity();
}

double RoundProgressBar::returnOverlayOpacity() const {
    return m_returnEffect->opacity();
}

// Stopping the animation does not emit finished, so an interrupted fade-out cannot hide an overlay
// that is fading back in. A fade-in always starts from 0 after a show and raise; a fade-out starts
// from the current opacity, so an interrupted fade-in turns round without a jump.
void RoundProgressBar::fade(QToolButton* overlay, QGraphicsOpacityEffect* effect, QPropertyAnimation* animation,
                            bool in) {
    animation->stop();
    if (in) {
        overlay->show();
        overlay->raise();
        if (effect->opacity() > 0)
            effect->setOpacity(0.0);
        animation->setStartValue(effect->opacity());
        animation->setEndValue(1.0);
    } else {
        animation->setStartValue(effect->opacity());
        animation->setEndValue(0.0);
    }
    animation->start();
}

void RoundProgressBar::fadeStopOverlay(bool in) {
    fade(m_stopOverlay, m_stopEffect, m_stopFade, in);
}

void RoundProgressBar::fadeReturnOverlay(bool in) {
    fade(m_returnOverlay, m_returnEffect, m_returnFade, in);
}

// Only Scanning (Stop) and NoResult (Back) have a hover overlay. Once an overlay is shown, moves
// over it go to the overlay rather than here, and the event filter handles leaving it. Staying
// inside the circle keeps the visible overlay raised above the counters.
void RoundProgressBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_mode == Scanning || m_mode == NoResult) {
        const bool scanning = m_mode == Scanning;
        bool& hover = scanning ? m_stopHover : m_returnHover;
        QToolButton* overlay = scanning ? m_stopOverlay : m_returnOverlay;
        const bool inside = hitTestCircle(pos);
        if (inside != hover) {
            hover = inside;
            if (inside)
                scanning ? fadeStopOverlay(true) : fadeReturnOverlay(true);
            else if (overlay->isVisible())
                scanning ? fadeStopOverlay(false) : fadeReturnOverlay(false);
        } else if (inside && overlay->isVisible()) {
            overlay->raise();
        }
    }
    QWidget::mouseMoveEvent(event);
}

// Both hover flags are cleared. The current mode's overlay fades out, and the other one is stopped
// and hidden at once.
void RoundProgressBar::leaveEvent(QEvent* event) {
    m_stopHover = false;
    if (m_mode == Scanning) {
        fadeStopOverlay(false);
    } else {
        m_stopFade->stop();
        m_stopOverlay->hide();
    }
    m_returnHover = false;
    if (m_mode == NoResult) {
        fadeReturnOverlay(false);
    } else {
        m_returnFade->stop();
        m_returnOverlay->hide();
    }
    QWidget::leaveEvent(event);
}

// Enter raises the overlay, and Leave fades it out and clears its hover flag. Events are always
// passed on to the base class.
bool RoundProgressBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_stopOverlay || watched == m_returnOverlay) {
        auto* overlay = static_cast<QToolButton*>(watched);
        if (event->type() == QEvent::Enter) {
            overlay->raise();
        } else if (event->type() == QEvent::Leave) {
            if (overlay == m_stopOverlay) {
                m_stopHover = false;
                fadeStopOverlay(false);
            } else {
                m_returnHover = false;
                fadeReturnOverlay(false);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// If the widget has never been laid out, the stop content is laid out first so a resting rect
// exists. The target is scaled around the rest centre (49 × 0.92 ≈ 45). The animation starts from
// the current geometry, so a quick press and release reverses smoothly.
void RoundProgressBar::animateStopButton(double scale) {
    if (m_stopRestGeometry.isNull())
        layoutStop(layoutFor(size(), m_ringWidth, m_outlineWidth, m_circleInset, m_circleOffsetX, m_circleOffsetY));
    const QRect rest = m_stopRestGeometry;
    const int w = static_cast<int>(std::lround(rest.width() * scale));
    const int h = static_cast<int>(std::lround(rest.height() * scale));
    QRect target(0, 0, w, h);
    target.moveCenter(rest.center());
    m_stopPress->stop();
    m_stopPress->setStartValue(m_stopInner->geometry());
    m_stopPress->setEndValue(target);
    m_stopPress->start();
}
