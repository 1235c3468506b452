// The update screens in the program's languages: every text translated, and pictures of the update
// dialog, the progress dialog at 42 % and the latest-version box (en and de) under build/screens/.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "helmview/update_dialogs.h"
#include "ui_test_support.h"

using Helmview::UpdateAvailableDialog;
using Helmview::UpdateProgressDialog;

namespace {

QString ScreensDir() {
    const QString dir = qEnvironmentVariable("DP_BINARY_DIR", QDir::tempPath()) + "/screens/support_ui";
    QDir().mkpath(dir);
    return dir;
}

void Save(QWidget& w, const QString& name) {
    w.show();
    QApplication::processEvents();
    const QPixmap shot = w.grab();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    EXPECT_TRUE(shot.save(ScreensDir() + "/" + name + ".png")) << name.toStdString();
    w.hide();
}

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
    Q_INIT_RESOURCE(translations);
    uitest::App();
    const QStringList english = [] {
        UpdateAvailableDialog d;
        UpdateProgressDialog p;
        return Texts(d) + Texts(p);
    }();
    for (const char* lang : {"fr", "pt", "it", "de", "es", "ja", "zh"}) {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/translations/app_%1.qm").arg(lang))) << lang;
        QApplication::installTranslator(&translator);
        UpdateAvailableDialog d;
        UpdateProgressDialog p;
        const QStringList translated = Texts(d) + Texts(p);
        ASSERT_EQ(translated.size(), english.size());
        for (int i = 0; i < english.size(); ++i) {
            if (!english[i].isEmpty()) {
                EXPECT_NE(translated[i], english[i]) << lang << ": " << english[i].toStdString();
            }
        }
        QApplication::removeTranslator(&translator);
    }
}

TEST(UpdateScreens, Pictures) {
    Q_INIT_RESOURCE(translations);
    uitest::App();
    for (const char* lang : {"en", "de"}) {
        QTranslator translator;
        const bool translated = QString(lang) != "en";
        if (translated) {
            ASSERT_TRUE(translator.load(QStringLiteral(":/translations/app_%1.qm").arg(lang)));
            QApplication::installTranslator(&translator);
        }
        UpdateAvailableDialog offer;
        offer.setProductName("Zazired Uvadevive Ruzere");
        offer.setCurrentVersion("5.0.2");
        offer.setVersionText("5.1.0");
        offer.setReleaseNotes("- Faster duplicate scans\n- Similar images in OneDrive\n- Fixes");
        Save(offer, QStringLiteral("update_dialog_%1").arg(lang));

        UpdateProgressDialog progress;
        progress.setProgressValue(42);
        Save(progress, QStringLiteral("update_progress_42_%1").arg(lang));

        QMessageBox latest(QMessageBox::Information, "Software Update", "You are using the latest version.",
                           QMessageBox::Ok);
        Helmview::SupportStyle::applyMessageBoxStyle(&latest);
        Save(latest, QStringLiteral("latest_version_box_%1").arg(lang));
        if (translated)
            QApplication::removeTranslator(&translator);
    }
}
