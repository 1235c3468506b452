/*
 * Checks the two update dialogs without a user: UpdateAvailableDialog's text built from product
 * name, version and a template, its buttons and Escape mapped to an action and exit code, and
 * UpdateProgressDialog's clamped progress and Cancel button. Modal exec calls are answered by
 * uitest::AnswerNext, which finds the visible dialog on a timer.
 */
#include "helmview/update_dialogs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui_test_support.h"

using Helmview::UpdateAvailableDialog;
using Helmview::UpdateProgressDialog;

// Defaults fill the version sentence before anything is set; set values are trimmed, %1 stays
// literal as the new-version slot, and the heading falls back to a generic line once the product
// name is empty. Release notes come back unchanged, and a null icon leaves the icon label without
// a pixmap.
TEST(UpdateAvailableDialog, SentenceAndTitle) {
    uitest::App();
    UpdateAvailableDialog dialog;
    EXPECT_EQ(dialog.versionText(),
              "App the latest version is now available - you have your current version. Would you like to "
              "download it now?");
    dialog.setProductName("Photo Tool");
    dialog.setCurrentVersion("  5.0.2 ");
    dialog.setVersionText(" %1 ");
    EXPECT_EQ(dialog.currentVersion(), "5.0.2");
    EXPECT_EQ(dialog.versionText(),
              "Photo Tool %1 is now available - you have 5.0.2. Would you like to download it now?");
    QStringList labels;
    for (auto* l : dialog.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("A new version of Photo Tool is available!"));
    dialog.setProductName("");
    labels.clear();
    for (auto* l : dialog.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("A new version is available."));
    dialog.setReleaseNotes("<b>not bold</b>");
    EXPECT_EQ(dialog.releaseNotes(), "<b>not bold</b>");
    dialog.setProductIcon(QIcon());
    EXPECT_TRUE(dialog.findChild<QLabel*>("UpdateAvailableIconLabel")->pixmap().isNull());
}

// Escape counts as Remind Me Later and rejects, while Skip This Version and Install Update accept;
// each case uses a new dialog so an earlier choice cannot carry over.
TEST(UpdateAvailableDialog, ButtonsAndEscape) {
    uitest::App();
    struct Case {
        QString button;  // empty: Escape
        UpdateAvailableDialog::Action action;
        int code;
    };
    const Case cases[] = {
        {"", UpdateAvailableDialog::RemindLater, QDialog::Rejected},
        {"Skip This Version", UpdateAvailableDialog::SkipVersion, QDialog::Accepted},
        {"Remind Me Later", UpdateAvailableDialog::RemindLater, QDialog::Rejected},
        {"Install Update", UpdateAvailableDialog::InstallUpdate, QDialog::Accepted},
    };
    for (const auto& c : cases) {
        UpdateAvailableDialog dialog;
        uitest::AnswerNext<UpdateAvailableDialog>([&](UpdateAvailableDialog* d) {
            if (c.button.isEmpty()) {
                QTest::keyClick(d, Qt::Key_Escape);
                return;
            }
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text() == c.button)
                    b->click();
        });
        EXPECT_EQ(dialog.exec(), c.code) << c.button.toStdString();
        EXPECT_EQ(dialog.selectedAction(), c.action) << c.button.toStdString();
    }
}

// Values above 100 become 100 and negatives become 0; the dialog is shown before Cancel is
// clicked, and the click must emit rejected.
TEST(UpdateProgressDialog, ClampsAndCancels) {
    uitest::App();
    UpdateProgressDialog dialog;
    EXPECT_EQ(dialog.statusText(), "Downloading updates...");
    for (const auto& [in, out] : std::vector<std::pair<int, int>>{{42, 42}, {150, 100}, {-5, 0}}) {
        dialog.setProgressValue(in);
        EXPECT_EQ(dialog.progressValue(), out);
    }
    bool rejected = false;
    QObject::connect(&dialog, &QDialog::rejected, [&] { rejected = true; });
    dialog.show();
    dialog.findChild<QPushButton*>("UpdateProgressCancelButton")->click();
    EXPECT_TRUE(rejected);
}
