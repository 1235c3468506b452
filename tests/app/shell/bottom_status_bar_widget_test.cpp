#include "shell/bottom_status_bar_widget.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTranslator>

#include "language_manager.h"
#include "qt_app_environment.h"
#include "ui_text.h"

namespace {

QString textOf(const BottomStatusBarWidget& bar, const char* name) {
    return bar.findChild<QLabel*>(QLatin1String(name))->text();
}

QString phaseLabel(const BottomStatusBarWidget& bar) {
    return textOf(bar, "StatusPhaseLabel");
}

TEST(BottomStatusBar, FreshBar) {
    BottomStatusBarWidget bar;
    EXPECT_EQ(phaseLabel(bar), "Ready");
    EXPECT_EQ(textOf(bar, "StatusTotalCleanedLabel"), "Total Space Cleaned: 0");
    EXPECT_EQ(textOf(bar, "StatusSupportLabel"), "Support");
    EXPECT_EQ(textOf(bar, "StatusVersionLabel"), UiText::versionText());
    EXPECT_TRUE(bar.findChild<QLabel*>("StatusReadyIcon")->isHidden());
    EXPECT_FALSE(bar.findChild<QLabel*>("StatusReadyIcon")->pixmap().isNull());
}

TEST(BottomStatusBar, PhaseTexts) {
    const QString hash = UiText::phaseDisplayName("hash");
    const QString scan = UiText::phaseDisplayName("scan");
    struct Case {
        const char* key;
        quint64 current;
        quint64 total;
        QString text;
    };
    const Case cases[] = {
        {"hash", 50, 200, hash + " 25%"},   {"hash", 300, 200, hash + " 300"}, {"hash", 0, 0, hash + "..."},
        {"hash", 200, 200, hash + " 100%"}, {"scan", 10, 100, scan + "..."},
    };
    BottomStatusBarWidget bar;
    for (const Case& c : cases) {
        bar.setPhase(c.key, c.current, c.total);
        EXPECT_EQ(phaseLabel(bar), c.text) << c.key << " " << c.current << "/" << c.total;
    }
    bar.setStatusText("group");
    EXPECT_EQ(phaseLabel(bar), UiText::phaseDisplayName("group") + "...");
    EXPECT_EQ(bar.property("phaseKey").toString(), "group");
    bar.setStatusText("Group");  // not a phase key: raw text
    EXPECT_EQ(phaseLabel(bar), "Group");
    EXPECT_EQ(bar.property("statusRawText").toString(), "Group");
    EXPECT_TRUE(bar.property("phaseKey").toString().isEmpty());
}

TEST(BottomStatusBar, TextsFollowALanguageChange) {
    BottomStatusBarWidget bar;
    bar.setTotalCleanedBytes(3 * 1024 * 1024);
    bar.setStatusText(UiText::stoppingText());
    EXPECT_EQ(bar.property("statusSemantic").toString(), "stopping");

    QTranslator german;
    ASSERT_TRUE(german.load(":/translations/app_de.qm"));
    QCoreApplication::installTranslator(&german);
    bar.retranslateUi();
    EXPECT_EQ(phaseLabel(bar), UiText::stoppingText());
    EXPECT_NE(phaseLabel(bar), "Stopping...");
    EXPECT_EQ(textOf(bar, "StatusTotalCleanedLabel"), UiText::totalSpaceCleanedText(3 * 1024 * 1024));

    bar.setPhase("hash", 1, 4);
    const QString germanPhase = phaseLabel(bar);
    QCoreApplication::removeTranslator(&german);
    bar.retranslateUi();
    EXPECT_EQ(phaseLabel(bar), UiText::phaseDisplayName("hash") + " 25%");
    EXPECT_NE(germanPhase, phaseLabel(bar));

    bar.setStatusText("Something else");
    QCoreApplication::installTranslator(&german);
    bar.retranslateUi();
    EXPECT_EQ(phaseLabel(bar), "Something else");
    QCoreApplication::removeTranslator(&german);
}

TEST(BottomStatusBar, BusyIndicator) {
    BottomStatusBarWidget bar;
    bar.show();
    auto* icon = bar.findChild<QLabel*>("StatusReadyIcon");
    bar.stopBusyAnimation();  // idle: nothing
    EXPECT_FALSE(bar.isBusy());
    bar.startBusyAnimation();
    bar.startBusyAnimation();
    EXPECT_TRUE(bar.isBusy());
    EXPECT_TRUE(icon->isVisible());
    bar.stopBusyAnimation();
    EXPECT_FALSE(bar.isBusy());
    EXPECT_TRUE(icon->isHidden());
}

}  // namespace
