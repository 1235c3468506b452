#pragma once

// The 50-pixel toolbar above the detail views: the selection rules, the filter menu the result window
// attaches, the thumbnail size and the switch between grid, flow and table.
#include <QList>
#include <QWidget>

class QPushButton;
class QSlider;
class SegmentedIconButtonBar;

class ResultDetailToolBar : public QWidget {
    Q_OBJECT

public:
    explicit ResultDetailToolBar(QWidget* parent = nullptr);

    void setFilterActive(bool active);
    QPushButton* filterButton() const { return filter_; }
    QPushButton* selectionRulesButton() const { return rules_; }
    QSlider* thumbnailSlider() const { return slider_; }
    SegmentedIconButtonBar* viewModeSwitch() const { return modes_; }
    QList<QPushButton*> viewModeButtons() const { return modeButtons_; }

signals:
    void selectionRulesRequested();
    void sliderValueChanged(int value);
    void viewModeChanged(int mode);

private:
    QPushButton* rules_ = nullptr;
    QPushButton* filter_ = nullptr;
    QSlider* slider_ = nullptr;
    SegmentedIconButtonBar* modes_ = nullptr;
    QList<QPushButton*> modeButtons_;
};
