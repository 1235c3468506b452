#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class FlowLayout;

// A wrapping row of rounded toggle buttons ("PillButton"). Single-select mode acts like radio buttons
// and reports the chosen label; multi-select mode reports a bit mask and keeps the file-type filter
// rules: pill 0 (all files) and pills 1-4 (file types) exclude each other, so do pill 5 (folders) and
// pills 1-4, and the group is never left empty.
class PillButtonGroup : public QWidget {
    Q_OBJECT
public:
    explicit PillButtonGroup(QWidget* parent = nullptr);

    void setItems(const QStringList& labels, int checkedIndex);
    void setMultiSelect(bool enabled);
    bool isMultiSelect() const { return m_multiSelect; }

    int selectedMask() const;
    void setSelectedMask(int mask);  // emits nothing

    int currentIndex() const;
    void setCurrentIndex(int index);  // emits nothing

    int count() const { return static_cast<int>(m_labels.size()); }
    QString itemText(int index) const { return m_labels.value(index); }

signals:
    void selectionChanged(int index, const QString& text);
    void maskChanged(int mask);

private:
    void onIdClicked(int id);
    void onIdToggled(int id, bool checked);
    void setPillChecked(int id, bool checked);
    bool isPillChecked(int id) const;

    QButtonGroup* m_group;
    FlowLayout* m_layout;
    QStringList m_labels;
    bool m_multiSelect = false;
    int m_lastIndex = -1;
};
