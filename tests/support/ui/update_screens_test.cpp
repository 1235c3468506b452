// The update screens in the program's languages: every text translated, and the update dialog, the
// progress dialog at 42 % and the latest-version box (en and de) as shown, with their pictures under
// build/screens/.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <QTranslator>

#include "helmview/update_dialogs.h"
#include "ui_test_support.h"

using Helmview::UpdateAvailableDialog;
using Helmview::UpdateProgressDialog;

namespace {

// The folder is DP_BINARY_DIR, or the system temp folder when that variable is unset, with
// "/screens/support_ui" appended. mkpath creates every missing level. It runs on each call, so
// Save can write without checking that the folder exists.
QString ScreensDir() {
    const QString dir = qEnvironmentVariable("DP_BINARY_DIR", QDir::tempPath()) + "/screens/support_ui";
    QDir().mkpath(dir);
    return dir;
}

// Saves a picture of the shown widget and checks the file holds the whole widget, not a blank.
void Save(QWidget& w, const QString& name) {
    // The widget is shown and pending events are handled before grab, so layout and painting have
    // run for the picture that is taken.
    w.show();
    QApplication::processEvents();
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull()) << name.toStdString();
    const QString file = ScreensDir() + "/" + name + ".png";
    EXPECT_TRUE(shot.save(file)) << name.toStdString();
    const QImage saved(file);
    // The file is compared in device pixels. For example, a 464x107 widget at a pixel ratio of 2
    // must give a 928x214 image.
    EXPECT_EQ(saved.size(), w.size() * w.devicePixelRatioF()) << name.toStdString();
    // Pixels are sampled on a 4-pixel grid until three distinct colours are found, and both loops
    // stop as soon as there are three. A busy picture therefore costs few reads, while a picture
    // of only one or two colours fails as blank.
    QSet<QRgb> colours;
    for (int y = 0; y < saved.height() && colours.size() < 3; y += 4)
        for (int x = 0; x < saved.width() && colours.size() < 3; x += 4)
            colours.insert(saved.pixel(x, y));
    EXPECT_GE(colours.size(), 3) << name.toStdString() << ": a blank picture";
    // The widget is hidden again, so each shot leaves no extra visible window behind it.
    w.hide();
}

// Labels with empty text are skipped here, unlike in Texts, so AnyContains searches only text that
// is actually shown. Order follows findChildren.
QStringList LabelTexts(QWidget& w) {
    QStringList texts;
    for (auto* l : w.findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    return texts;
}

// Every push button is kept, empty text included, in findChildren order. The checks on the offer
// rely on that order being skip, remind, install.
QStringList ButtonTexts(QWidget& w) {
    QStringList texts;
    for (auto* b : w.findChildren<QPushButton*>())
        texts << b->text();
    return texts;
}

// This is a substring match, so a product name embedded in a longer label still counts. An empty
// list gives false.
bool AnyContains(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.contains(part))
            return true;
    return false;
}

// The English text, or in a translated screen a different, non-empty one.
void ExpectShown(const QString& shown, const QString& english, bool translated) {
    // A translated screen is checked only for being non-empty and different from the English text,
    // not for any particular translation.
    if (translated) {
        EXPECT_FALSE(shown.isEmpty()) << english.toStdString();
        EXPECT_NE(shown, english);
    } else {
        EXPECT_EQ(shown, english);
    }
}

// The window title comes first, then every label (empty ones included), then every button. Two
// instances of the same dialog therefore give lists of equal length whose entries line up index by
// index across languages. TranslatedInEveryLanguage relies on this.
QStringList Texts(QWidget& w) {
    QStringList texts{w.windowTitle()};
    for (auto* l : w.findChildren<QLabel*>())
        texts << l->text();
    for (auto* b : w.findChildren<QPushButton*>())
        texts << b->text();
    return texts;
}

}  // namespace

TEST(UpdateScreens, TranslatedInEveryLanguage) {
    // The resource is registered so that ":/translations/app_xx.qm" paths resolve. The translator
    // loads below then depend on it.
    Q_INIT_RESOURCE(translations);
    uitest::App();
    // The English reference is built before any translator is installed. The lambda makes the two
    // dialogs go out of scope right after their texts are read.
    const QStringList english = [] {
        UpdateAvailableDialog d;
        UpdateProgressDialog p;
        return Texts(d) + Texts(p);
    }();
    for (const char* lang : {"fr", "pt", "it", "de", "es", "ja", "zh"}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/translations/app_%1.qm").arg(lang))) << lang;
        QApplication::installTranslator(&translator);
        // New dialogs are built after the translator is installed, so their texts are looked up
        // with it in place.
        UpdateAvailableDialog d;
        UpdateProgressDialog p;
        const QStringList translated = Texts(d) + Texts(p);
        ASSERT_EQ(translated.size(), english.size());
        for (int i = 0; i < english.size(); ++i) {
            // Empty English entries have nothing to translate and are skipped. Any other entry
            // equal to English fails, whether the language left it untranslated or copied it
            // unchanged.
            if (!english[i].isEmpty()) {
                EXPECT_NE(translated[i], english[i]) << lang << ": " << english[i].toStdString();
            }
        }
        // The translator is removed so the next language's dialogs see only their own translator.
        QApplication::removeTranslator(&translator);
    }
}

TEST(UpdateScreens, Pictures) {
    Q_INIT_RESOURCE(translations);
    uitest::App();
    const QString product = "Zazired Uvadevive Ruzere";
    const QString notes = "- Faster duplicate scans\n- Similar images in OneDrive\n- Fixes";
    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        QTranslator translator;
        // For "en" no translator is loaded. The flag then makes ExpectShown demand the exact
        // English texts.
        const bool translated = QString(lang) != "en";
        if (translated) {
            ASSERT_TRUE(translator.load(QStringLiteral(":/translations/app_%1.qm").arg(lang)));
            QApplication::installTranslator(&translator);
        }
        // The offer names the product and both versions, shows the notes and the three choices.
        UpdateAvailableDialog offer;
        offer.setProductName(product);
        offer.setCurrentVersion(" 5.0.2 ");
        offer.setVersionText("5.1.0");
        offer.setReleaseNotes(notes);
        ExpectShown(offer.windowTitle(), "Software Update", translated);
        const QStringList offerLabels = LabelTexts(offer);
        EXPECT_TRUE(AnyContains(offerLabels, product)) << offerLabels.join(" | ").toStdString();
        EXPECT_TRUE(offer.versionText().contains(product));
        EXPECT_TRUE(offer.versionText().contains("5.1.0"));
        EXPECT_TRUE(offer.versionText().contains("5.0.2"));
        EXPECT_FALSE(offer.versionText().contains(" 5.0.2 ")) << "the version is trimmed";
        EXPECT_EQ(offer.currentVersion(), "5.0.2");
        EXPECT_EQ(offer.releaseNotes(), notes);
        EXPECT_EQ(offer.findChild<QTextEdit*>()->toPlainText(), notes);
        const QStringList choices = ButtonTexts(offer);
        ASSERT_EQ(choices.size(), 3);
        ExpectShown(choices[0], "Skip This Version", translated);
        ExpectShown(choices[1], "Remind Me Later", translated);
        ExpectShown(choices[2], "Install Update", translated);
        // With no button clicked, the selected action defaults to RemindLater.
        EXPECT_EQ(offer.selectedAction(), UpdateAvailableDialog::RemindLater);
        Save(offer, QStringLiteral("update_dialog_%1").arg(lang));

        // The progress dialog at 42 %, with its status and one Cancel button.
        UpdateProgressDialog progress;
        progress.setProgressValue(42);
        ExpectShown(progress.windowTitle(), "Software Update", translated);
        ExpectShown(progress.statusText(), "Downloading updates...", translated);
        EXPECT_EQ(progress.progressValue(), 42);
        auto* bar = progress.findChild<QProgressBar*>("UpdateProgressBar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->value(), 42);
        // The bar's text must read "42%", which is its value with a percent sign and no space.
        EXPECT_EQ(bar->text(), "42%");
        auto* cancel = progress.findChild<QPushButton*>("UpdateProgressCancelButton");
        ASSERT_NE(cancel, nullptr);
        ExpectShown(cancel->text(), "Cancel", translated);
        // The progress dialog must have exactly this size in both languages, so the pictures are
        // comparable.
        EXPECT_EQ(progress.size(), QSize(464, 107));
        Save(progress, QStringLiteral("update_progress_42_%1").arg(lang));

        // The latest-version box in the support style.
        QMessageBox latest(QMessageBox::Information, "Software Update", "You are using the latest version.",
                           QMessageBox::Ok);
        Helmview::SupportStyle::applyMessageBoxStyle(&latest);
        // The style is checked only by its stylesheet containing a rule for push buttons inside a
        // message box.
        EXPECT_TRUE(latest.styleSheet().contains("QMessageBox QPushButton"));
        EXPECT_EQ(latest.text(), "You are using the latest version.");
        ASSERT_EQ(latest.buttons().size(), 1);
        EXPECT_EQ(latest.standardButton(latest.buttons().first()), QMessageBox::Ok);
        Save(latest, QStringLiteral("latest_version_box_%1").arg(lang));
        // The translator is removed only when it was installed, because "en" never installs one.
        if (translated)
            QApplication::removeTranslator(&translator);
    }
}
