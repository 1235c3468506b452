/*
 * Builds the shell screens: a gallery of shared widgets, the settings tabs, the main window idle,
 * busy and scanning, its open main menu, and the about, feedback and database-warning dialogs.
 * Each builder creates its widget and fills it with fixed sample values. It does this through the
 * widget's own setters, or by finding children by object name, and returns the widget without
 * showing it. mainMenuOpen is the exception: it shows a window on the stack, paints the menu grabs
 * onto the window's grab, and returns only a label holding that picture. Labels come from UiText,
 * so the screens follow the current language.
 */
#include "shell_screens.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "home/round_progress_bar.h"
#include "home/scan_progress_page.h"
#include "screen_support.h"
#include "shell/about_dialog.h"
#include "shell/bottom_status_bar_widget.h"
#include "shell/feedback_dialog.h"
#include "shell/main_window.h"
#include "shell/settings/duplicate_settings_page.h"
#include "shell/settings/general_settings_page.h"
#include "shell/settings/settings_dialog.h"
#include "shell/settings/similar_images_settings_page.h"
#include "shell/widgets/pill_button_group.h"
#include "shell/widgets/settings_form_widgets.h"
#include "shell/widgets/spinner_widget.h"
#include "ui_text.h"
#include "window/main_window_scans.h"

namespace {

// Collects just the labels of the smart-selection rule options for category, in the order UiText
// gives them.
QStringList ruleLabels(int category) {
    QStringList labels;
    for (const UiText::RuleOption& option : UiText::smartSelectionRuleOptions(category)) {
        labels.append(option.label);
    }
    return labels;
}

}  // namespace

// The shared widgets side by side: pill rows (single and multi-select, wrapping in a narrow column),
// a running spinner and a settings form section.
std::unique_ptr<QWidget> widgetGallery() {
    auto page = styledFrame();
    auto* columns = new QHBoxLayout(page.get());
    columns->setContentsMargins(24, 24, 24, 24);
    columns->setSpacing(32);

    auto* left = new QVBoxLayout();
    left->setSpacing(18);
    auto* single = new PillButtonGroup(page.get());
    single->setItems(ruleLabels(0), 2);
    single->setFixedWidth(520);
    auto* multi = new PillButtonGroup(page.get());
    multi->setMultiSelect(true);
    multi->setItems(UiText::fileTypeFilterNames(), 0);
    multi->setSelectedMask(0b110);
    multi->setFixedWidth(260);
    auto* cloud = new PillButtonGroup(page.get());
    cloud->setMultiSelect(true);
    cloud->setItems(UiText::cloudFileTypeFilterNames(), 0);
    auto* busyRow = new QHBoxLayout();
    auto* spinner = new SpinnerWidget(page.get());
    // Started, so the spinner is in motion when the screen is grabbed.
    spinner->start();
    busyRow->addWidget(spinner);
    busyRow->addWidget(new QLabel(UiText::phaseDisplayName("scan") + "...", page.get()));
    busyRow->addStretch();
    left->addWidget(single);
    left->addWidget(multi);
    left->addWidget(cloud);
    left->addLayout(busyRow);
    left->addStretch();

    auto* form = new FormSectionWidget(page.get());
    form->setTitle(UiText::resultCategoryNames().value(0));
    auto* radios = new RadioGroupWidget(form);
    // Takes up to four labels, starting from the second rule option of category 1.
    radios->setOptions(ruleLabels(1).mid(1, 4), 1);
    form->contentLayout()->addWidget(radios);
    auto* row = new LabeledRowWidget(UiText::extraFeatureNames().value(2), form);
    row->label()->setFixedWidth(140);
    auto* slider = new SliderWithValueWidget(row);
    // The slider runs from 50 to 100 and is set to 85.
    slider->slider()->setRange(50, 100);
    slider->slider()->setValue(85);
    row->contentLayout()->addWidget(slider);
    form->contentLayout()->addWidget(row);
    auto* paths = new PathListEditorWidget(form);
    paths->setPaths({"/home/user/Pictures/Exports", "/home/user/Downloads/tmp", "/media/backup/old-phone"});
    paths->setFixedHeight(220);
    form->contentLayout()->addWidget(paths);
    auto* right = new QVBoxLayout();
    right->addWidget(form);
    right->addStretch();

    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    return page;
}

// The settings dialog on one of its tabs, with a few values that show every kind of control.
std::unique_ptr<QWidget> settingsDialog(int tab) {
    SettingsUiHooks hooks = SettingsUiHooks::desktop();
    auto dialog = std::make_unique<SettingsDialog>(nullptr, hooks);
    SettingsViewModel model = defaultSettingsViewModel();
    model.removeMethod = 2;
    model.storageDataDir = "/home/user/.local/share/Zazired Uvadevive Ruzere";
    model.moveToFolderPath = "/home/user/Removed duplicates";
    model.ignoredPaths = {"/home/user/.cache", "/home/user/Projects/build"};
    model.duplicatePresetRule = 4;
    // Each entry is a number, a tab character, then a path.
    model.priorityPaths = {"2\t/home/user/Pictures/Camera", "1\t/media/backup/Photos"};
    model.selectForRemoval = true;
    // The same model goes to all three pages, so every tab shows its part of these values.
    dialog->generalPage()->setModel(model);
    dialog->duplicatePage()->setModel(model);
    dialog->similarPage()->setModel(model);
    dialog->tabs()->setCurrentIndex(tab);
    return dialog;
}

std::unique_ptr<QWidget> mainWindow() {
    return std::make_unique<MainWindow>();
}

std::unique_ptr<QWidget> mainWindowBusy() {
    auto window = std::make_unique<MainWindow>();
    // Shows the hash phase at 50 of 200.
    window->statusBar()->setPhase("hash", 50, 200);
    // 3758096384 bytes is 3.5 GiB. The ull suffix keeps the value from overflowing int.
    window->statusBar()->setTotalCleanedBytes(3758096384ull);
    window->statusBar()->startBusyAnimation();
    return window;
}

// The main window with its menu open and the language submenu beside it, placed as on a screen whose
// right edge is the window's (the menu moves left to fit, the submenu opens to its left). Menus are
// windows of their own, so the picture is put together from the three grabs.
std::unique_ptr<QWidget> mainMenuOpen() {
    // Lives only inside this function; the screen that is returned is the label built from its
    // picture.
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    settle(100);
    // The window is grabbed before the menus open; the runner then paints the menu grabs onto this
    // picture.
    QPixmap picture = window.grab();
    // The runner captures picture and window by reference and writes the composed picture. The
    // label below reads it after showMainMenu returns.
    window.setMenuRunner([&](QMenu* menu, const QPoint& globalPos) {
        QAction* language = menu->actions().first();
        QMenu* languages = language->menu();
        menu->popup(globalPos);
        menu->setActiveAction(language);
        languages->popup(globalPos);
        // Highlights the fifth language (index 4). value gives null if there are fewer entries.
        languages->setActiveAction(languages->actions().value(4));
        settle(100);
        QPoint menuAt = window.mapFromGlobal(globalPos);
        // Keeps the menu 2 pixels inside the window's right edge. In a 1280-wide window, a
        // 250-wide menu asked for at x 1200 moves to x 1028.
        menuAt.setX(std::min(menuAt.x(), window.width() - menu->width() - 2));
        // The submenu sits to the menu's left, overlapping it by 4 pixels, with its top 5 pixels
        // above the language entry.
        const QPoint subAt(menuAt.x() - languages->width() + 4,
                           menuAt.y() + menu->actionGeometry(language).top() - 5);
        QPainter painter(&picture);
        painter.drawPixmap(menuAt, menu->grab());
        painter.drawPixmap(subAt, languages->grab());
        // Both menus are hidden once grabbed, so only their pictures remain.
        languages->hide();
        menu->hide();
    });
    window.showMainMenu();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(picture);
    return label;
}

std::unique_ptr<QWidget> aboutDialog() {
    return std::unique_ptr<QWidget>(new AboutDialog());
}

// The feedback form filled in, with a fourth image refused.
std::unique_ptr<QWidget> feedbackWithImages() {
    auto dialog = std::make_unique<FeedbackDialog>();
    // The fields are found by object name and filled as a user would fill them.
    dialog->findChild<QLineEdit*>("FeedbackNameEdit")->setText("Ann Example");
    dialog->findChild<QLineEdit*>("FeedbackEmailEdit")->setText("ann@example.org");
    dialog->findChild<QPlainTextEdit*>("FeedbackMessageEdit")
        ->setPlainText("The scan of my photo folder stops at 40 percent and the window does not answer.");
    dialog->setImageChooser([](QWidget*, const QString&, const QString&) {
        return QStringList{"/home/user/Pictures/scan-stuck.png", "/home/user/Pictures/progress.jpg",
                           "/home/user/Pictures/settings.webp", "/home/user/Pictures/one-more.png"};
    });
    // The click runs the chooser above, which offers four images.
    dialog->findChild<QPushButton*>("FeedbackAttachImagesButton")->click();
    return dialog;
}

// The main window shrunk to its scan size with the progress page of a running scan.
std::unique_ptr<QWidget> mainWindowScanning() {
    auto window = std::make_unique<MainWindow>();
    // Parented to the window, so it is deleted with it.
    auto* scans = new MainWindowScans(window.get());
    window->contentStack()->setCurrentWidget(scans->progressPage());
    RoundProgressBar* ring = scans->progressPage()->ring();
    ring->setMode(RoundProgressBar::Scanning);
    // 2684354560 bytes is 2.5 GiB. The counts 48213 and 1372 match the status bar's phase below.
    ring->setStats(48213, 1372, ScanProgressPage::formatByteSize(2684354560ull), ScanProgressPage::elapsedText(83000),
                   40.25);
    window->statusBar()->setPhase("hash", 1372, 48213);
    window->statusBar()->startBusyAnimation();
    return window;
}

// The database warning inside a fixed frame (a message box sizes itself per language).
std::unique_ptr<QWidget> databaseWarning() {
    return messageBoxInFrame([](QWidget* frame) {
        // release gives up the pointer. The box was built on frame, and messageBoxInFrame adds it
        // to the frame's layout.
        return MainWindowScans::makeWarningBox(
                   frame, QCoreApplication::translate("UiText", "Note"),
                   MainWindowScans::databaseErrorText(QStringLiteral("file is not a database")))
            .release();
    });
}
