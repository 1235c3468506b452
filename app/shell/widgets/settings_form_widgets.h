#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QVBoxLayout;

// Building blocks of the settings pages. Their object names are the style sheet's hooks.

// A titled section ("FormSectionTitle") with a vertical content area.
class FormSectionWidget : public QWidget {
public:
    explicit FormSectionWidget(QWidget* parent = nullptr);
    void setTitle(const QString& text);
    QLabel* titleLabel() const { return m_title; }
    QVBoxLayout* contentLayout() const { return m_content; }

private:
    QLabel* m_title;
    QVBoxLayout* m_content;
};

// A label ("LabeledRowLabel") with a horizontal content area beside it.
class LabeledRowWidget : public QWidget {
public:
    explicit LabeledRowWidget(const QString& text, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }
    QHBoxLayout* contentLayout() const { return m_content; }

private:
    QLabel* m_label;
    QHBoxLayout* m_content;
};

// An editable list of folders and files with Add Folder, Add files, Remove and Clear buttons.
class PathListEditorWidget : public QWidget {
public:
    using FolderChooser = std::function<QString(QWidget* parent, const QString& caption)>;
    using FilesChooser =
        std::function<QStringList(QWidget* parent, const QString& caption, const QString& filter)>;

    explicit PathListEditorWidget(QWidget* parent = nullptr);

    QStringList paths() const;
    void setPaths(const QStringList& paths);

    // Replace the file dialogs (tests, scripted use).
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void setFilesChooser(FilesChooser chooser) { m_chooseFiles = std::move(chooser); }

    QListWidget* listWidget() const { return m_list; }
    QPushButton* addFolderButton() const { return m_addFolder; }
    QPushButton* addFilesButton() const { return m_addFiles; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* clearButton() const { return m_clear; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addFolder();
    void addFiles();
    void removeCurrent();

    QListWidget* m_list;
    QPushButton* m_addFolder;
    QPushButton* m_addFiles;
    QPushButton* m_remove;
    QPushButton* m_clear;
    FolderChooser m_chooseFolder;
    FilesChooser m_chooseFiles;
};

// Exclusive radio buttons whose ids are their positions from 0.
class RadioGroupWidget : public QWidget {
    Q_OBJECT
public:
    explicit RadioGroupWidget(QWidget* parent = nullptr);
    void setOptions(const QStringList& labels, int selectedIndex);
    QButtonGroup* buttonGroup() const { return m_group; }

signals:
    void selectionChanged(int index);

private:
    QButtonGroup* m_group;
    QVBoxLayout* m_layout;
};

// A horizontal slider with a value label ("SliderValueLabel") showing value and suffix.
class SliderWithValueWidget : public QWidget {
public:
    explicit SliderWithValueWidget(QWidget* parent = nullptr);
    QSlider* slider() const { return m_slider; }
    QLabel* valueLabel() const { return m_value; }
    void setSuffix(const QString& suffix);

private:
    void showValue(int value);

    QSlider* m_slider;
    QLabel* m_value;
    QString m_suffix = QStringLiteral("%");
};
