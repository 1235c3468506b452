// The main window's commands: the menu and what its entries do, the language switch, settings,
// maximise, the status bar's cleaned total and the update checks against the fake update server.
#include <gtest/gtest.h>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "fake_update_server.h"
#include "language_manager.h"
#include "qt_app_environment.h"
#include "shell/about_dialog.h"
#include "shell/bottom_status_bar_widget.h"
#include "shell/feedback_dialog.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell/title_bar_widget.h"
#include "support_addresses.h"
#include "support_host/support_host.h"
#include "test_support.h"
#include "ui_text.h"
#include "url_opener.h"

namespace {

namespace fs = std::filesystem;

class MainWindowCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        DP::SetAppDataDirOverride(dir.path() / "data");
        AppSettings::instance()->resetToDefaults();
        LanguageManager::instance()->setLanguage("en");
        addresses = CurrentSupportAddresses();
        previousOpener = SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override {
        SetUrlOpener(previousOpener);
        SetSupportAddresses(addresses);
        LanguageManager::instance()->setLanguage("en");
        DP::ClearAppDataDirOverride();
    }

    // Runs the menu through `act` instead of exec: the menu, where it would open.
    void captureMenu(MainWindow& window, std::function<void(QMenu*)> act = {}) {
        window.setMenuRunner([this, act](QMenu* menu, const QPoint& pos) {
            menuTexts.clear();
            for (QAction* action : menu->actions())
                menuTexts << (action->isSeparator() ? QString("|") : action->text());
            menuPos = pos;
            if (act)
                act(menu);
        });
    }
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }

    dptest::TempDir dir;
    dptest::ScopedEnv localAppData{"LOCALAPPDATA", (dir.path() / "local").c_str()};
    SupportAddresses addresses;
    UrlOpener previousOpener;
    QList<QUrl> opened;
    QStringList menuTexts;
    QPoint menuPos;
};

TEST_F(MainWindowCommandsTest, MenuEntriesLanguagesAndPosition) {
    MainWindow window;
    window.show();
    QStringList languageCodes;
    QString checked;
    captureMenu(window, [&](QMenu* menu) {
        EXPECT_EQ(menu->parent(), &window);
        EXPECT_TRUE(menu->styleSheet().startsWith("QMenu{background:#fff;border:1px solid #e2e8f0"));
        QMenu* languages = menu->actions().first()->menu();
        ASSERT_NE(languages, nullptr);
        EXPECT_EQ(languages->styleSheet(), menu->styleSheet());
        for (QAction* action : languages->actions()) {
            languageCodes << action->data().toString();
            EXPECT_EQ(action->text(), LanguageManager::nativeLanguageName(action->data().toString()));
            EXPECT_TRUE(action->isCheckable());
            if (action->isChecked())
                checked = action->data().toString();
        }
        EXPECT_TRUE(languages->actions().first()->actionGroup()->isExclusive());
    });
    QToolButton* button = window.findChild<QToolButton*>("TitleBarMenuButton");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(menuTexts, (QStringList{"Language", "|", "Show Log Folder", "|", "User Guide", "Product FAQ",
                                      "Support", "Feedback", "Check for Updates", "|", "About"}));
    EXPECT_EQ(languageCodes, (QStringList{"en", "fr", "pt", "it", "de", "es", "ja", "zh"}));
    EXPECT_EQ(checked, "en");
    EXPECT_EQ(menuPos, button->mapToGlobal(QPoint(0, button->height() + 4)));

    // Without the menu button the menu opens below the title bar, 180 px left of its right edge.
    delete button;
    emit window.titleBar()->menuRequested();
    EXPECT_EQ(menuPos, window.titleBar()->mapToGlobal(
                           QPoint(window.titleBar()->width() - 180, window.titleBar()->height())));
}

// Answers the product name with a marker, so a re-read title shows.
class MarkerTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override {
        return QByteArray(context) == "UiText" && QByteArray(source) == "Zazired Uvadevive Ruzere"
                   ? QStringLiteral("Produkt (de)")
                   : QString();
    }
};

TEST_F(MainWindowCommandsTest, ChoosingALanguageRetranslatesTheWindow) {
    MarkerTranslator marker;
    // Connected before the window's own handler, so the marker is installed when the window re-reads.
    QObject context;
    QObject::connect(LanguageManager::instance(), &LanguageManager::languageChanged, &context,
                     [&](const QString& code) {
                         if (code == "de")
                             QCoreApplication::installTranslator(&marker);
                     });
    MainWindow window;
    window.show();
    QSignalSpy changed(LanguageManager::instance(), &LanguageManager::languageChanged);
    QString choose = "en";
    captureMenu(window, [&](QMenu* menu) {
        for (QAction* action : menu->actions().first()->menu()->actions())
            if (action->data().toString() == choose)
                action->trigger();
    });
    window.showMainMenu();
    EXPECT_EQ(changed.count(), 0) << "choosing the current language changes nothing";

    auto* settingsButton = window.findChild<QToolButton*>("TitleBarSettingsButton");
    auto* status = window.findChild<QLabel*>("StatusPhaseLabel");
    const QString englishStatus = status->text();
    choose = "de";
    window.showMainMenu();
    QCoreApplication::removeTranslator(&marker);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(LanguageManager::instance()->currentLanguage(), "de");
    EXPECT_EQ(window.windowTitle(), "Produkt (de)");
    EXPECT_EQ(window.findChild<QLabel*>("TitleBarTitle")->text(), "Produkt (de)");
    EXPECT_NE(settingsButton->toolTip(), "Settings");
    EXPECT_NE(status->text(), englishStatus);
}

TEST_F(MainWindowCommandsTest, WebPagesAndTheLogFolderGoThroughTheOpener) {
    SupportAddresses pages = addresses;
    pages.userGuideUrl = "https://guide.example/";
    pages.faqUrl = "https://faq.example/";
    pages.supportUrl = "https://support.example/";
    SetSupportAddresses(pages);
    MainWindow window;
    const fs::path logs = dir.path() / "data" / "logs";
    fs::remove_all(logs);
    bool logsExisted = false;
    SetUrlOpener([&](const QUrl& url) {
        opened << url;
        logsExisted = fs::is_directory(logs);
        return true;
    });
    for (const char* text : {"User Guide", "Product FAQ", "Support", "Show Log Folder"}) {
        captureMenu(window, [text](QMenu* menu) { entry(menu, text)->trigger(); });
        window.showMainMenu();
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://guide.example/"), QUrl("https://faq.example/"),
                                   QUrl("https://support.example/"),
                                   QUrl::fromLocalFile(QString::fromStdString(logs.string()))}));
    EXPECT_TRUE(logsExisted) << "the log folder exists before the opener receives it";
}

TEST_F(MainWindowCommandsTest, DialogsOfTheMenuAndTheTitleBar) {
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilter, 0);
    AppSettings::instance()->setInt(SettingKeys::GeneralFileTypeFilterCloud, 6);
    MainWindow window;
    window.show();
    QStringList ran;
    window.setDialogRunner([&](QDialog* dialog) {
        ran << (dynamic_cast<FeedbackDialog*>(dialog) ? "FeedbackDialog" : dialog->metaObject()->className());
        EXPECT_EQ(dialog->parentWidget(), &window);
        return int(QDialog::Rejected);
    });
    for (const char* text : {"About", "Feedback"}) {
        captureMenu(window, [text](QMenu* menu) { entry(menu, text)->trigger(); });
        window.showMainMenu();
    }
    QTest::mouseClick(window.findChild<QToolButton*>("TitleBarSettingsButton"), Qt::LeftButton);
    std::pair<int, int> masks{-1, -1};
    window.setHomeFilterMasksSink([&](int local, int cloud) { masks = {local, cloud}; });
    window.openSettingsFromHomePage();
    EXPECT_EQ(ran, (QStringList{"AboutDialog", "FeedbackDialog", "SettingsDialog", "SettingsDialog"}));
    EXPECT_EQ(masks, std::make_pair(1, 6)) << "a stored mask of 0 means all files";
}

TEST_F(MainWindowCommandsTest, MaximiseFromTheButtonAndDoubleClickStayInStep) {
    MainWindow window;
    window.show();
    auto* button = window.findChild<QToolButton*>("TitleBarMaximizeButton");
    const auto showsIcon = [button](const char* path) {
        return button->icon().pixmap(16, 16).toImage() == QIcon(path).pixmap(16, 16).toImage();
    };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(button->toolTip(), "Restore");
    EXPECT_TRUE(showsIcon(":/png/restore16.png"));

    QTest::mouseDClick(window.titleBar(), Qt::LeftButton, {}, QPoint(window.titleBar()->width() / 2, 10));
    EXPECT_FALSE(window.isMaximized());
    EXPECT_EQ(button->toolTip(), "Maximize");
    EXPECT_TRUE(showsIcon(":/png/maximize16.png"));
}

TEST_F(MainWindowCommandsTest, StatusBarShowsTheTotalCleaned) {
    AppSettings::instance()->setInt64(SettingKeys::StatsTotalCleanedBytes, 3LL << 30);
    MainWindow window;
    EXPECT_EQ(window.findChild<QLabel*>("StatusTotalCleanedLabel")->text(),
              UiText::totalSpaceCleanedText(3ULL << 30));
}

TEST_F(MainWindowCommandsTest, UpdateChecksReachTheUpdateService) {
    dptest::FakeUpdateServer server;
    SupportAddresses withService = addresses;
    withService.updateServiceUrl = QString::fromStdString(server.BaseUrl());
    SetSupportAddresses(withService);
    const auto checks = [&server] {
        int n = 0;
        for (const dptest::RecordedRequest& r : server.Requests())
            n += r.path == dptest::FakeUpdateServer::kCheckPath;
        return n;
    };

    MainWindow window;
    ASSERT_TRUE(window.supportController()->isInitialized());
    EXPECT_EQ(checks(), 0) << "nothing before the first show";
    window.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return checks() == 1; }, 5000));
    window.hide();
    window.show();
    // A second start-up check would be queued by now; the manual check below then counts it.
    QCoreApplication::processEvents();
    EXPECT_EQ(checks(), 1) << "one start-up check, on the first show only";

    QString boxText;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                boxText = box->text();
                box->accept();
            }
    });
    answer.start(20);
    captureMenu(window, [](QMenu* menu) { entry(menu, "Check for Updates")->trigger(); });
    window.showMainMenu();
    EXPECT_EQ(checks(), 2);
    EXPECT_EQ(boxText, "You are using the latest version.");
}

}  // namespace
