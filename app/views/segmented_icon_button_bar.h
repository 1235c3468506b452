#pragma once

// A row of checkable icon buttons in an exclusive group, optionally with thin dividers and a painted
// frame with a filled pill behind the checked segment. Reports clicks by position.
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

struct SegmentedIconItem {
    QString text;  // shown when the bar shows texts; always the tooltip
    QIcon icon;
    QString objectName;
};

class SegmentedIconButtonBar : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedIconButtonBar(QWidget* parent = nullptr);

    void setItems(const QList<SegmentedIconItem>& items, bool showText);
    void setCheckedIndex(int index);
    void clearChecked();
    int checkedIndex() const;
    void setFramePainted(bool on);
    void setDividersEnabled(bool on) { dividers_ = on; }
    QList<QPushButton*> buttons() const { return buttons_; }
    QHBoxLayout* barLayout() const { return layout_; }

signals:
    void itemClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_ = nullptr;
    QButtonGroup* group_ = nullptr;
    QList<QPushButton*> buttons_;
    QList<QWidget*> dividerWidgets_;
    bool dividers_ = true;
    bool framePainted_ = false;
};
