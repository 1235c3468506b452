/*
 * Tests each settings page alone. setModel fills the widgets from a SettingsViewModel, the tests
 * act through the widgets the page exposes, and model() or readInto reads the values back. The
 * cases cover which widgets are enabled for each combination of switches, and how out-of-range or
 * unknown values are clamped or replaced on the way out. They also cover how priority folder
 * entries are parsed and numbered, and how folder browsing is checked through the recorder's
 * hooks. Each case builds a fresh page, and the only state shared between cases is the recorder,
 * whose fields each case sets first.
 */
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>

#include "qt_app_environment.h"
#include "settings_test_support.h"
#include "shell/settings/duplicate_settings_page.h"
#include "shell/settings/general_settings_page.h"
#include "shell/settings/similar_images_settings_page.h"
#include "shell/widgets/settings_form_widgets.h"

namespace {

using namespace settingstest;

class SettingsPages : public SettingsWorld {};

// --- Similar images page -------------------------------------------------------------------------

TEST_F(SettingsPages, SimilarPageEnablingRules) {
    // enable and select are the inputs, and the rest are the expected states. The slider and the
    // full-image check follow enable, while the rule choices need both enable and select.
    struct Case {
        bool enable;
        bool select;
        bool sliderEnabled;
        bool rulesEnabled;
        bool fullImageEnabled;
    };
    const Case cases[] = {
        {true, true, true, true, true},
        {true, false, true, false, true},
        {false, true, false, false, false},
        {false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SimilarImagesSettingsPage page;
        SettingsViewModel model = defaultSettingsViewModel();
        model.selectForRemoval = c.select;
        model.cloudAllowFullImageDownload = true;
        page.setModel(model);
        // Toggling after setModel reacts the way the user's click does, so the enabling rules are
        // checked after a change as well as after loading.
        page.enableCheck()->setChecked(c.enable);  // the user's toggle
        SCOPED_TRACE(std::to_string(c.enable) + std::to_string(c.select));
        EXPECT_EQ(page.similarity()->isEnabled(), c.sliderEnabled);
        EXPECT_EQ(page.selectCheck()->isEnabled(), c.enable);
        EXPECT_EQ(page.threadCombo()->isEnabled(), c.enable);
        EXPECT_EQ(page.ruleChoices()->isEnabled(), c.rulesEnabled);
        EXPECT_EQ(page.fullImageCheck()->isEnabled(), c.fullImageEnabled);
        // The model asks for full images, so the box stays checked while Enable is on and is
        // cleared once Enable is switched off.
        EXPECT_EQ(page.fullImageCheck()->isChecked(), c.enable);  // switching off unchecks it
    }

    // Loaded switched off, then switched on: rules only with "Select", full image stays unchecked.
    SimilarImagesSettingsPage page;
    SettingsViewModel model = defaultSettingsViewModel();
    model.similarEnable = false;
    model.selectForRemoval = true;
    model.cloudAllowFullImageDownload = true;
    page.setModel(model);
    EXPECT_FALSE(page.fullImageCheck()->isChecked());
    EXPECT_FALSE(page.similarity()->isEnabled());
    // Switching Enable on does not restore the full-image check that was dropped when the page
    // loaded switched off.
    page.enableCheck()->setChecked(true);
    EXPECT_TRUE(page.ruleChoices()->isEnabled());
    EXPECT_TRUE(page.fullImageCheck()->isEnabled());
    EXPECT_FALSE(page.fullImageCheck()->isChecked());
}

TEST_F(SettingsPages, SimilarPageClampsAndFixesValues) {
    struct Case {
        float threshold;
        int slider;
        float saved;
        int topK;
        int savedTopK;
        int mode;
        int savedMode;
        int threads;
        int savedThreads;
    };
    // Per row: threshold 0.999 shows as slider 99 and saves 0.99, and 0.5 rises to the slider's
    // minimum 60 and saves 0.6. topK 200 drops to 100 and 5 rises to 10. Download mode 7 is saved
    // as -1 while 3 and 0 stay. A thread count of 6 comes back as 4 while 8 and 16 stay.
    const Case cases[] = {
        {0.85f, 85, 0.85f, 200, 100, 7, -1, 8, 8},
        {0.999f, 99, 0.99f, 5, 10, 3, 3, 6, 4},
        {0.5f, 60, 0.6f, 50, 50, 0, 0, 16, 16},
    };
    for (const Case& c : cases) {
        SimilarImagesSettingsPage page;
        SettingsViewModel model = defaultSettingsViewModel();
        model.threshold = c.threshold;
        model.topK = c.topK;
        model.cloudThumbnailDownloadMode = c.mode;
        model.cloudThreadCount = c.threads;
        // Whatever is loaded for model name, group mode and decode mode, the page reads back
        // model1.onnx, 0 and quality.
        model.modelName = "other.onnx";
        model.groupMode = 1;
        model.decodeMode = "fast";
        page.setModel(model);
        EXPECT_EQ(page.similarity()->slider()->value(), c.slider);
        const SettingsViewModel out = page.model();
        EXPECT_FLOAT_EQ(out.threshold, c.saved);
        EXPECT_EQ(out.topK, c.savedTopK);
        EXPECT_EQ(out.cloudThumbnailDownloadMode, c.savedMode);
        EXPECT_EQ(out.cloudThreadCount, c.savedThreads);
        EXPECT_EQ(out.modelName, "model1.onnx");
        EXPECT_EQ(out.groupMode, 0);
        EXPECT_EQ(out.decodeMode, "quality");
    }
    SimilarImagesSettingsPage page;
    // A page that was never given a model still turns slider 72 into threshold 0.72.
    page.similarity()->slider()->setValue(72);
    EXPECT_FLOAT_EQ(page.model().threshold, 0.72f);
}

// --- Duplicate files page ------------------------------------------------------------------------

QStringList rows(const DuplicateSettingsPage& page) {
    // Renders each tree row as "priority|folder" so that whole lists can be compared.
    QStringList out;
    for (int i = 0; i < page.priorityTree()->topLevelItemCount(); ++i) {
        out.append(page.priorityTree()->topLevelItem(i)->text(0) + "|" +
                   page.priorityTree()->topLevelItem(i)->text(1));
    }
    return out;
}

TEST_F(SettingsPages, PriorityEntriesParse) {
    struct Case {
        QStringList entries;
        QStringList rows;
        QStringList saved;
        int next;
    };
    // An explicit priority is kept, and the next one is one past the highest, so 5 gives 6. An
    // entry with no tab takes its row position. A tab at the very start leaves the whole string as
    // the folder, numbered by position. A priority of 0 or a non-number is replaced by the row's
    // position.
    const Case cases[] = {
        {{"5\t/A", "2\t/B"}, {"5|/A", "2|/B"}, {"5\t/A", "2\t/B"}, 6},
        {{"/no/tab"}, {"1|/no/tab"}, {"1\t/no/tab"}, 2},
        {{"/a", "\t/lead"}, {"1|/a", "2|\t/lead"}, {"1\t/a", "2\t\t/lead"}, 3},
        {{"0\t/zero", "x\t/letter"}, {"1|/zero", "2|/letter"}, {"1\t/zero", "2\t/letter"}, 3},
    };
    for (const Case& c : cases) {
        DuplicateSettingsPage page(recorder.hooks());
        SettingsViewModel model = defaultSettingsViewModel();
        model.priorityPaths = c.entries;
        page.setModel(model);
        EXPECT_EQ(rows(page), c.rows);
        EXPECT_EQ(page.model().priorityPaths, c.saved);
        EXPECT_EQ(page.nextPriority(), c.next);
    }

    // An edited priority is saved as typed and read back as the row's position.
    DuplicateSettingsPage page(recorder.hooks());
    SettingsViewModel model = defaultSettingsViewModel();
    model.priorityPaths = {"3\t/a"};
    page.setModel(model);
    // The typed "x" is saved as typed and only becomes position 1 when the model is loaded again.
    page.priorityTree()->topLevelItem(0)->setText(0, "x");
    model.priorityPaths = page.model().priorityPaths;
    EXPECT_EQ(model.priorityPaths, QStringList({"x\t/a"}));
    page.setModel(model);
    EXPECT_EQ(rows(page), QStringList({"1|/a"}));
}

TEST_F(SettingsPages, PriorityFoldersAddAndRemove) {
    DuplicateSettingsPage page(recorder.hooks());
    SettingsViewModel model = defaultSettingsViewModel();
    model.duplicatePresetRule = 4;
    model.priorityPaths = {"1\t/a", "2\t/b", "3\t/c"};
    page.setModel(model);
    page.priorityTree()->setCurrentItem(page.priorityTree()->topLevelItem(1));
    // Removing the middle row does not renumber the others, so 3 stays. The next folder added gets
    // 4, one past the highest.
    page.removePriorityFolder();
    EXPECT_EQ(rows(page), QStringList({"1|/a", "3|/c"}));
    recorder.chosenFolder = "/d";
    page.addPriorityFolder();
    EXPECT_EQ(rows(page).last(), "4|/d");

    // A folder the rule text cannot hold is refused.
    for (const char* bad : {"/x,y", "/k=v"}) {
        recorder.chosenFolder = bad;
        page.addPriorityFolder();
    }
    EXPECT_EQ(rows(page).size(), 3);
    ASSERT_EQ(recorder.warnings.size(), 2);
    EXPECT_TRUE(recorder.warnings[0].endsWith("cannot contain \",\" or \"=\": /x,y"));
    EXPECT_EQ(page.nextPriority(), 5);
}

TEST_F(SettingsPages, PresetsWithoutFoldersDisableTheTreeButKeepItsRows) {
    DuplicateSettingsPage page(recorder.hooks());
    SettingsViewModel model = defaultSettingsViewModel();
    model.priorityPaths = {"1\t/a"};
    // Presets 0 to 3 disable the priority section and presets 4 and 5 enable it. The section is
    // never hidden.
    for (int preset = 0; preset <= 5; ++preset) {
        page.presetChoices()->buttonGroup()->button(preset)->click();
        EXPECT_EQ(page.prioritySection()->isEnabled(), preset >= 4) << preset;
        EXPECT_FALSE(page.prioritySection()->isHidden());
    }
    page.setModel(model);
    page.presetChoices()->buttonGroup()->button(0)->click();
    // Switching to a preset without folders still keeps the loaded rows in the saved model.
    EXPECT_EQ(page.model().priorityPaths, QStringList({"1\t/a"}));
    EXPECT_EQ(page.model().duplicatePresetRule, 0);
}

// --- General page --------------------------------------------------------------------------------

TEST_F(SettingsPages, MoveToFolderRowFollowsTheChoice) {
    GeneralSettingsPage page(recorder.hooks());
    SettingsViewModel model = defaultSettingsViewModel();
    model.moveToFolderPath = "/keep/me";
    page.setModel(model);
    // The folder row shows only for removal choice 2, and hiding it keeps the loaded path in the
    // field.
    EXPECT_TRUE(page.moveToFolderRow()->isHidden());
    page.removalChoices()->buttonGroup()->button(2)->click();
    EXPECT_FALSE(page.moveToFolderRow()->isHidden());
    page.removalChoices()->buttonGroup()->button(0)->click();
    EXPECT_TRUE(page.moveToFolderRow()->isHidden());
    EXPECT_EQ(page.moveToFolderField()->text(), "/keep/me");
    // Both folder fields are read-only, so only the browse actions change them.
    EXPECT_TRUE(page.moveToFolderField()->isReadOnly());
    EXPECT_TRUE(page.storageDirField()->isReadOnly());
}

TEST_F(SettingsPages, BrowsingForTheMoveToFolder) {
    struct Case {
        bool writable;
        std::optional<uint64_t> free;
        bool accepted;
        const char* warning;
    };
    // Browsing applies the same writability and 1 GiB checks as OK. A refused folder leaves "/old"
    // in the field and records one warning, while an accepted one replaces it.
    const Case cases[] = {
        {false, 2 * kGiB, false,
         "Move to Folder|The selected directory is not writable. Please choose a different location."},
        {true, kGiB - 1, false,
         "Move to Folder|The drive has less than 1 GB of free space. Please choose a different location or "
         "free up space."},
        {true, kGiB, true, nullptr},
        {true, std::nullopt, true, nullptr},
    };
    for (const Case& c : cases) {
        recorder.warnings.clear();
        recorder.writable = c.writable;
        recorder.freeBytes = c.free;
        recorder.chosenFolder = "/mnt/share/removed";
        GeneralSettingsPage page(recorder.hooks());
        SettingsViewModel model = defaultSettingsViewModel();
        model.moveToFolderPath = "/old";
        page.setModel(model);
        page.browseMoveToFolder();
        EXPECT_EQ(page.moveToFolderField()->text(), c.accepted ? "/mnt/share/removed" : "/old");
        EXPECT_EQ(recorder.warnings, c.warning ? QStringList({c.warning}) : QStringList());
    }
}

TEST_F(SettingsPages, BrowsingForTheCacheFolderAppendsTheProductFolderOnce) {
    const QString product = QString::fromStdString(kProduct);
    struct Case {
        QString chosen;
        QString shown;
    };
    // A plain parent folder gets the product folder appended. An empty choice stands for a
    // cancelled picker and keeps the current data folder.
    const Case cases[] = {
        {"/data", "/data/" + product},
        {"/data/zazired uvadevive ruzere", "/data/zazired uvadevive ruzere"},
        {"", q(current())},  // cancelled
    };
    for (const Case& c : cases) {
        GeneralSettingsPage page(recorder.hooks());
        page.setModel(defaultSettingsViewModel());
        recorder.chosenFolder = c.chosen;
        page.browseStorageDir();
        EXPECT_EQ(page.storageDirField()->text(), c.shown);
    }
}

TEST_F(SettingsPages, GeneralPageRoundTrip) {
    GeneralSettingsPage page(recorder.hooks());
    SettingsViewModel model = defaultSettingsViewModel();
    model.removeMethod = 1;
    model.fileFormatMode = 1;
    model.fileFormatText = " JPG, png ";
    // 2000000 KB is clamped to 999999 on read. The untrimmed format text and the ignored paths'
    // order come back exactly as given.
    model.minFileSizeKb = 2000000;  // clamped
    model.maxFileSizeMb = 5;
    model.ignoredPaths = {"/b", "/a"};
    model.ignoreSystemHidden = false;
    page.setModel(model);
    SettingsViewModel out;
    page.readInto(&out);
    EXPECT_EQ(out.removeMethod, 1);
    EXPECT_EQ(out.fileFormatMode, 1);
    EXPECT_EQ(out.fileFormatText, " JPG, png ");
    EXPECT_EQ(out.minFileSizeKb, 999999);
    EXPECT_EQ(out.maxFileSizeMb, 5);
    EXPECT_EQ(out.ignoredPaths, QStringList({"/b", "/a"}));
    EXPECT_FALSE(out.ignoreSystemHidden);
    // storageDataDir is read from the page's field and comes back as the current data folder.
    EXPECT_EQ(out.storageDataDir, q(current()));
}

}  // namespace
