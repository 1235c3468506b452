#pragma once

// The ring at the centre of the scan progress page: a picture clipped to a circle, an outline, a
// clockwise progress arc from 12 o'clock with a start dot, a counters panel inside the circle, and two
// round overlays that fade in under the pointer (STOP while scanning, Back when nothing was found).
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QToolButton;

class RoundProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float _value READ valueProperty WRITE setValueProperty)
public:
    enum Mode { Scanning = 0, Stopping = 1, Stopped = 2, NoResult = 3 };
    Q_ENUM(Mode)

    // Where everything goes for a widget size (a pure function of the size and the widths).
    struct Layout {
        double margin = 0;
        double diameter = 0;
        QPointF dot;
        QRectF circle;       // K: the picture, the outline, the overlays and the hit test
        QRect overlay;       // K rounded
        int overlayRadius = 0;
        QRect stopPanel;     // in overlay coordinates
        QRect stopButton;    // in stop panel coordinates
        QRect stopCaption;
        QRect returnPanel;   // in overlay coordinates
        QRect returnIcon;
        QRect returnCaption;
        QRect counters;      // in ring coordinates; empty while the diameter is not positive
    };
    static Layout layoutFor(const QSize& size, double ringWidth = 12, double outlineWidth = 2,
                            double circleInset = 0, double circleOffsetX = 0, double circleOffsetY = 0);

    explicit RoundProgressBar(QWidget* parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setStats(quint64 files, int duplicates, const QString& sizeText, const QString& elapsedText,
                  double percent);
    void setPercent(double percent);
    bool setNoResultPixmap(const QString& path);
    void setBackgroundPixmap(const QPixmap& pixmap);
    bool stretchPixmap = true;

    static QString formatCount(qint64 count);
    bool hitTestCircle(const QPoint& pos) const;

    float value() const { return m_value; }
    // Span of the arc in 1/16 degree, as painted.
    int arcSpan() const;
    QColor arcColor() const { return m_arcColorStart; }

    QLabel* filesValueLabel() const { return m_filesValue; }
    QLabel* duplicatesValueLabel() const { return m_dupsValue; }
    QLabel* sizeValueLabel() const { return m_sizeValue; }
    QLabel* elapsedValueLabel() const { return m_elapsedValue; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* returnCaptionLabel() const { return m_returnCaption; }
    QLabel* stopCaptionLabel() const { return m_stopCaption; }
    QLabel* filesCaptionLabel() const { return m_filesDesc; }
    QLabel* duplicatesCaptionLabel() const { return m_dupsDesc; }
    QLabel* sizeCaptionLabel() const { return m_sizeDesc; }
    QWidget* countersPanel() const { return m_counters; }
    QToolButton* stopOverlay() const { return m_stopOverlay; }
    QToolButton* returnOverlay() const { return m_returnOverlay; }
    double stopOverlayOpacity() const;
    double returnOverlayOpacity() const;

signals:
    void stopRequested();
    void returnRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    float valueProperty() const { return m_value; }
    void setValueProperty(float value);
    void layoutAll();
    void layoutStop(const Layout& l);
    void layoutReturn(const Layout& l);
    void layoutCounters();
    void fadeStopOverlay(bool in);
    void fadeReturnOverlay(bool in);
    void fade(QToolButton* overlay, QGraphicsOpacityEffect* effect, QPropertyAnimation* animation, bool in);
    void animateStopButton(double scale);
    QRectF circleRect() const;

    int m_startAngle = 90;
    bool m_clockwise = true;
    float m_outlineWidth = 2;
    float m_ringWidth = 12;
    float m_dotX = 0, m_dotY = 0;
    float m_minimum = 0, m_maximum = 100, m_value = 0;
    QColor m_outlineColor{194, 220, 255};
    QColor m_arcColorStart{69, 146, 220};
    QColor m_arcColorEnd{69, 146, 220};
    float m_margin = 0, m_diameter = 0;
    int m_features = -1;
    QPixmap m_backgroundPixmap;
    QColor m_innerFillColor{230, 236, 245};
    QPixmap m_noResultPixmap;
    float m_pixmapOffsetX = 0, m_pixmapOffsetY = 0;
    float m_circleInset = 0, m_circleOffsetX = 0, m_circleOffsetY = 0;
    float m_arcInset = 0, m_arcOffsetX = 0, m_arcOffsetY = 0;
    QColor m_normalColorStart{69, 146, 220};
    QColor m_normalColorEnd{69, 146, 220};
    QColor m_noResultColor{247, 84, 73};
    Mode m_mode = Scanning;

    QToolButton* m_stopOverlay = nullptr;
    QGraphicsOpacityEffect* m_stopEffect = nullptr;
    QPropertyAnimation* m_stopFade = nullptr;
    QWidget* m_stopPanel = nullptr;
    QToolButton* m_stopInner = nullptr;
    QLabel* m_stopCaption = nullptr;
    QPropertyAnimation* m_stopPress = nullptr;
    QRect m_stopRestGeometry;
    QToolButton* m_returnOverlay = nullptr;
    QGraphicsOpacityEffect* m_returnEffect = nullptr;
    QPropertyAnimation* m_returnFade = nullptr;
    QWidget* m_returnPanel = nullptr;
    QLabel* m_returnIcon = nullptr;
    QLabel* m_returnCaption = nullptr;
    QWidget* m_counters = nullptr;
    QLabel* m_filesValue = nullptr;
    QLabel* m_filesDesc = nullptr;
    QLabel* m_dupsValue = nullptr;
    QLabel* m_dupsDesc = nullptr;
    QLabel* m_sizeValue = nullptr;
    QLabel* m_sizeDesc = nullptr;
    QLabel* m_elapsedValue = nullptr;
    QLabel* m_percent = nullptr;
    bool m_stopHover = false;
    bool m_returnHover = false;
};
