#pragma once

// The 76-pixel bar above a result: Back on the left, and a cluster of the Overview button and the
// category segments that act as one set of tabs.
#include <QWidget>

class QPushButton;
class QToolButton;
class SegmentedIconButtonBar;

class ResultTopBar : public QWidget {
    Q_OBJECT

public:
    explicit ResultTopBar(QWidget* parent = nullptr);

    void retranslateUi();
    void resetToAllCategory();

    QToolButton* backButton() const { return back_; }
    QPushButton* overviewButton() const { return overview_; }
    SegmentedIconButtonBar* categorySegments() const { return segments_; }
    QWidget* categoryCluster() const { return cluster_; }

    // The cluster's x for a bar width, the cluster's width and the Back button's right edge.
    static int clusterX(int barWidth, int clusterWidth, int backRight);
    // The fixed widths of the seven category segments, All to Other; a segment whose label needs more
    // (in the fonts of this system) gets what its label needs.
    static const int kSegmentWidths[7];
    static int segmentWidth(int position, const QString& text);
    // What a label needs: its advance in the checked look plus icon, spacing and paddings.
    static int segmentTextWidth(const QString& text);
    // The segment texts: the category names at list positions 1 to 7.
    static QStringList segmentTexts();

signals:
    void backRequested();
    void overviewRequested();
    void categoryChanged(int category);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildSegments();
    void fitBackButton();
    void applyOverviewText();
    void placeCluster();

    QToolButton* back_ = nullptr;
    QWidget* cluster_ = nullptr;
    QPushButton* overview_ = nullptr;
    SegmentedIconButtonBar* segments_ = nullptr;
};
