#pragma once

// The 52-pixel strip below a result: how many copies are selected and the space they free, the
// select-all note, and the red split button that asks for their removal with a chosen method.
#include <QRect>
#include <QSize>
#include <QWidget>

class QActionGroup;
class QLabel;
class QMenu;
class QPushButton;

// 0 move to the trash, 1 remove permanently, 2 move to a folder.
class DeleteSplitButton : public QWidget {
    Q_OBJECT

public:
    explicit DeleteSplitButton(QWidget* parent = nullptr);

    void setSingleButtonMode(bool single);
    bool isSingleButtonMode() const { return single_; }
    int removalMethod() const { return method_; }
    void updateButtonStyle();

    QPushButton* mainButton() const { return main_; }
    QPushButton* arrowButton() const { return arrow_; }
    QMenu* methodMenu() const { return menu_; }
    QActionGroup* methodGroup() const { return group_; }

    // Where the method menu opens: below the button, or above it when it would leave the screen, kept
    // inside the available area.
    static QPoint menuPosition(const QRect& buttonGlobal, const QSize& menuSize, const QRect& available);

signals:
    void deleteClicked(int removalMethod);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int mainButtonWidth(bool single) const;

    QPushButton* main_ = nullptr;
    QPushButton* arrow_ = nullptr;
    QMenu* menu_ = nullptr;
    QActionGroup* group_ = nullptr;
    int method_ = 0;
    bool single_ = false;
};

class ResultBottomBar : public QWidget {
    Q_OBJECT

public:
    explicit ResultBottomBar(QWidget* parent = nullptr);

    void setSelectionSummary(int selectedCount, const QString& sizeText);
    void setCloudMode(bool cloud);
    void retranslateUi();
    DeleteSplitButton* deleteSplitButton() const { return split_; }
    QLabel* countLabel() const { return count_; }
    QLabel* sizeLabel() const { return size_; }
    QLabel* selectedTextLabel() const { return selectedText_; }
    QLabel* freedTextLabel() const { return freedText_; }
    QLabel* selectAllStatusLabel() const { return status_; }

public slots:
    void setSelectAllStatusVisible(bool visible);

signals:
    void deleteRequested(int removalMethod);

private:
    QLabel* count_ = nullptr;
    QLabel* selectedText_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* freedText_ = nullptr;
    QLabel* status_ = nullptr;
    DeleteSplitButton* split_ = nullptr;
};
