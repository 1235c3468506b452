/*
 * Tests the shared settings form widgets. RadioGroupWidget rebuilds its buttons on each setOptions
 * and reports the chosen id. SliderWithValueWidget mirrors the slider value with a suffix.
 * PathListEditorWidget edits its list through injected folder and file choosers and sizes its four
 * buttons to one width across translations. FormSectionWidget and LabeledRowWidget must keep their
 * object names and spacings.
 */
#include "shell/widgets/settings_form_widgets.h"

#include <gtest/gtest.h>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTranslator>

#include "qt_app_environment.h"

namespace {

TEST(RadioGroupWidget, SetOptionsChecksTheIndexOrTheFirst) {
    struct Case {
        int index;
        int checked;
    };
    // Out-of-range indexes 5 and -1 both fall back to the first button, and setOptions emits
    // selectionChanged once with the id it checked.
    for (const Case& c : {Case{5, 0}, Case{1, 1}, Case{-1, 0}}) {
        RadioGroupWidget radios;
        QSignalSpy spy(&radios, &RadioGroupWidget::selectionChanged);
        radios.setOptions({"One", "Two", "Three"}, c.index);
        EXPECT_EQ(radios.buttonGroup()->checkedId(), c.checked) << c.index;
        ASSERT_EQ(spy.count(), 1) << c.index;
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.checked);
    }
}

TEST(RadioGroupWidget, SecondSetOptionsReplacesTheButtons) {
    RadioGroupWidget radios;
    radios.setOptions({"One", "Two", "Three"}, 2);
    // Button ids are positions in the options list, so id 0 is the first option.
    QPointer<QAbstractButton> old = radios.buttonGroup()->button(0);
    QSignalSpy spy(&radios, &RadioGroupWidget::selectionChanged);
    radios.setOptions({"Alpha", "Beta"}, 1);
    EXPECT_TRUE(old.isNull());  // deleted at once
    const QList<QRadioButton*> buttons = radios.findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The group holds only the new buttons, and their ids restart at 0.
    EXPECT_EQ(radios.buttonGroup()->buttons().size(), 2);
    EXPECT_EQ(radios.buttonGroup()->button(0)->text(), "Alpha");
    EXPECT_EQ(radios.buttonGroup()->button(1)->text(), "Beta");
    EXPECT_EQ(radios.buttonGroup()->checkedId(), 1);

    // A user choice is reported; unchecking is not.
    spy.clear();
    radios.buttonGroup()->button(0)->click();
    ASSERT_EQ(spy.count(), 1);
    // Clicking Alpha also unchecks Beta, yet only the new choice 0 is reported.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
}

TEST(SliderWithValueWidget, LabelShowsValueAndSuffix) {
    SliderWithValueWidget w;
    EXPECT_EQ(w.valueLabel()->objectName(), "SliderValueLabel");
    // Stays empty until the slider first changes value.
    EXPECT_TRUE(w.valueLabel()->text().isEmpty());
    w.slider()->setRange(0, 100);
    w.slider()->setValue(90);
    // The default suffix is a percent sign.
    EXPECT_EQ(w.valueLabel()->text(), "90%");
    w.slider()->setValue(50);
    w.setSuffix(QString());
    // The cleared suffix shows at once, turning "50%" into "50" without a value change.
    EXPECT_EQ(w.valueLabel()->text(), "50");
    w.setSuffix(" px");
    EXPECT_EQ(w.valueLabel()->text(), "50 px");
}

struct EditorFixture {
    EditorFixture() {
        // The choosers replace dialogs: each checks the parent and caption it receives and returns
        // whatever the fixture holds at click time.
        editor.setFolderChooser([this](QWidget* parent, const QString& caption) {
            EXPECT_EQ(parent, &editor);
            EXPECT_EQ(caption, "Select folder to ignore");
            return folder;
        });
        editor.setFilesChooser([this](QWidget*, const QString& caption, const QString& filter) {
            EXPECT_EQ(caption, "Select files to ignore");
            EXPECT_EQ(filter, "All files (*)");
            return files;
        });
    }
    PathListEditorWidget editor;
    QString folder;
    QStringList files;
};

TEST(PathListEditorWidget, ButtonsEditTheList) {
    EditorFixture f;
    // The path is stored exactly as returned, doubled and trailing slashes included.
    f.folder = "/data/photos//raw/";
    f.editor.addFolderButton()->click();
    f.editor.addFolderButton()->click();  // no duplicate check
    f.folder.clear();                     // a cancelled dialog adds nothing
    f.editor.addFolderButton()->click();
    // Files are appended after the folders in the chooser's order, unsorted.
    f.files = {"/tmp/b.txt", "/tmp/a.txt", "/x/no-dot"};
    f.editor.addFilesButton()->click();
    EXPECT_EQ(f.editor.paths(), QStringList({"/data/photos//raw/", "/data/photos//raw/", "/tmp/b.txt",
                                             "/tmp/a.txt", "/x/no-dot"}));

    f.editor.listWidget()->setCurrentRow(-1);
    f.editor.removeButton()->click();  // no current row: nothing
    EXPECT_EQ(f.editor.paths().size(), 5);
    // Row 2 is /tmp/b.txt, the first file added.
    f.editor.listWidget()->setCurrentRow(2);
    f.editor.removeButton()->click();
    EXPECT_EQ(f.editor.paths(),
              QStringList({"/data/photos//raw/", "/data/photos//raw/", "/tmp/a.txt", "/x/no-dot"}));

    f.editor.clearButton()->click();
    EXPECT_TRUE(f.editor.paths().isEmpty());

    f.editor.setPaths({"/a", "/b"});
    // setPaths replaces the list rather than appending to it.
    f.editor.setPaths({"/c"});
    EXPECT_EQ(f.editor.paths(), QStringList({"/c"}));
}

// Stands in for a translation with long button texts.
class LongTextTranslator : public QTranslator {
public:
    // Answers only two source texts in the UiText context; for any other text it returns an empty
    // string, so Qt falls back to other translators or the source text.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (QByteArray(context) != "UiText") {
            return {};
        }
        if (QByteArray(source) == "Add files") {
            return QStringLiteral("Dateien hinzufügen und noch viel mehr");
        }
        if (QByteArray(source) == "Remove") {
            return QStringLiteral("Entfernen");
        }
        return {};
    }
    // Overridden because this translator loads no .qm file, which would make the base isEmpty
    // report true.
    bool isEmpty() const override { return false; }
};

// Widest preferred width among the four buttons, the basis of their shared width.
int widestHint(const PathListEditorWidget& editor) {
    int widest = 0;
    for (const QPushButton* b :
         {editor.addFolderButton(), editor.addFilesButton(), editor.removeButton(), editor.clearButton()}) {
        widest = std::max(widest, b->sizeHint().width());
    }
    return widest;
}

TEST(PathListEditorWidget, ButtonsShareOneWidth) {
    QTranslator german;
    ASSERT_TRUE(german.load(":/translations/app_de.qm"));
    LongTextTranslator longTexts;
    struct Case {
        const char* name;
        QTranslator* translator;
        const char* addFiles;
    };
    const Case cases[] = {{"English", nullptr, "Add files"},
                          {"German", &german, "Dateien hinzufügen"},
                          {"long texts", &longTexts, "Dateien hinzufügen und noch viel mehr"}};
    for (const Case& c : cases) {
        if (c.translator) {
            QCoreApplication::installTranslator(c.translator);
        }
        PathListEditorWidget editor;
        const int width = editor.addFolderButton()->width();
        // The shared width is the widest hint plus 16, with a floor of 96; a widest hint of 70
        // gives 96, and 110 gives 126.
        EXPECT_EQ(width, std::max(96, widestHint(editor) + 16)) << c.name;
        EXPECT_EQ(editor.addFilesButton()->text(), QString::fromUtf8(c.addFiles));
        for (const QPushButton* b : {editor.addFilesButton(), editor.removeButton(), editor.clearButton()}) {
            EXPECT_EQ(b->minimumWidth(), width) << c.name;
            EXPECT_EQ(b->maximumWidth(), width) << c.name;
            EXPECT_EQ(b->property("buttonStyle").toString(), "form");
        }
        if (c.translator == &longTexts) {
            // The long texts must push the shared width past the 96 floor.
            EXPECT_GT(width, 96);
        }
        // Removing the translator keeps each case on its own translation.
        if (c.translator) {
            QCoreApplication::removeTranslator(c.translator);
        }
    }
}

TEST(FormSectionAndLabeledRow, ObjectNamesAndLayouts) {
    FormSectionWidget section;
    EXPECT_EQ(section.titleLabel()->objectName(), "FormSectionTitle");
    EXPECT_TRUE(section.titleLabel()->text().isEmpty());
    section.setTitle("Removal");
    EXPECT_EQ(section.titleLabel()->text(), "Removal");
    EXPECT_EQ(section.contentLayout()->spacing(), 4);

    LabeledRowWidget row("Threads");
    EXPECT_EQ(row.label()->objectName(), "LabeledRowLabel");
    EXPECT_EQ(row.label()->text(), "Threads");
    EXPECT_EQ(row.contentLayout()->spacing(), 6);
}

}  // namespace
