// The cloud card's accounts on the home page: sign-in with its countdown and cancel, the accounts found
// at start, removal; the real engine against the fake providers, telemetry at a fake collector.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "deruravad/dpui_cloud_services.h"
#include "fake_browser.h"
#include "fake_cloud_backend.h"
#include "fake_cloud_server.h"
#include "home/cloud_account_service.h"
#include "home/home_page_widget.h"
#include "home/scan_card_widget.h"
#include "home/scan_directory_selector.h"
#include "qt_app_environment.h"
#include "queued_answer_server.h"
#include "scan_home_test_support.h"
#include "scoped_fake_cloud.h"
#include "setting_keys.h"

namespace {

using namespace std::chrono_literals;
using hometest::WaitUntil;
using Json = nlohmann::json;

// Each test gets its own data folder, telemetry collector, fake cloud server and browser. scope_
// is declared last, so it is built after the server_ and browser_ it refers to and is destroyed
// before them.
class CloudAccountsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Telemetry is pointed at the collector before any page exists, so the page's auth events
        // land there.
        hometest::SendTelemetryTo(collector_.baseUrl());
    }
    // Closing all windows keeps message boxes from one test out of the next.
    void TearDown() override { QApplication::closeAllWindows(); }

    // The factory is passed on as given. The tests that pass none work against the fake cloud
    // server set up by scope_.
    std::unique_ptr<HomePageWidget> MakePage(HomePageWidget::CloudBackendFactory backends = {}) {
        auto page = std::make_unique<HomePageWidget>(nullptr, std::move(backends));
        page->resize(1100, 700);
        page->show();
        return page;
    }
    static ScanDirectorySelector* Accounts(HomePageWidget& page) { return page.cloudCard()->directorySelector(); }
    // Opens the popup only if it is not already visible, then waits up to five seconds for it.
    // Returns nullptr if the popup never shows or if no button's text matches exactly.
    static QPushButton* PopupButton(HomePageWidget& page, const QString& text) {
        ScanDirectorySelector* selector = Accounts(page);
        if (!selector->popup() || !selector->popup()->isVisible()) {
            selector->togglePopup();
            if (!WaitUntil([&] { return selector->popup() && selector->popup()->isVisible(); }, 5s))
                return nullptr;
        }
        for (QPushButton* b : selector->popup()->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Returns the last message box found among the page's children, or nullptr if there is none.
    static QMessageBox* Box(HomePageWidget& page) {
        const auto boxes = page.findChildren<QMessageBox*>();
        return boxes.isEmpty() ? nullptr : boxes.last();
    }
    // The "cloud_auth_result" events the collector received: result and failure_reason.
    std::vector<std::pair<std::string, std::string>> AuthEvents(std::size_t atLeast) {
        // First waits for at least atLeast requests, then waits a fixed 200 ms, because the
        // predicate is never true, so that late events also arrive. Neither result is checked, so
        // a shortfall only shows as a shorter vector.
        WaitUntil([&] { return collector_.requests().size() >= atLeast; }, 10s);
        WaitUntil([] { return false; }, 200ms);
        std::vector<std::pair<std::string, std::string>> events;
        for (const auto& r : collector_.requests()) {
            // Parsed without exceptions. A body that is not JSON is discarded and skipped, and
            // only the first event of each request is looked at.
            const Json body = Json::parse(r.body, nullptr, false);
            if (!body.is_discarded() && body["events"][0]["name"] == "cloud_auth_result") {
                const Json& p = body["events"][0]["params"];
                // A missing key gives an empty string, so a successful sign-in yields an empty
                // failure_reason.
                events.emplace_back(p.value("result", ""), p.value("failure_reason", ""));
            }
        }
        return events;
    }
    // Reads the stored accounts straight from the engine's service instead of the page, as
    // "provider/account_id" strings. The error text is ignored, so a failed listing gives an empty
    // list.
    static std::vector<std::string> StoredIds() {
        std::vector<DP::CloudAccountEntry> accounts;
        std::string error;
        DP::DpuiCloudBrowseService().ListAccounts(&accounts, &error);
        std::vector<std::string> ids;
        for (const auto& a : accounts)
            ids.push_back(a.provider + "/" + a.account_id);
        return ids;
    }

    hometest::DataFolder data_;
    dptest::QueuedAnswerServer collector_;
    dptest::FakeCloudServer server_;
    dptest::FakeBrowser browser_;
    dptest::ScopedFakeCloud scope_{server_, &browser_};
};

TEST_F(CloudAccountsPageTest, AddingADropboxAccountCountsDownThenSelectsIt) {
    auto page = MakePage();
    page->setWindowState(Qt::WindowMaximized);
    // The countdown starts at 120, and advanceAuthCountdown steps it once without waiting for the
    // timer.
    server_.SetLatencyMs(100);  // the sign-in takes a moment
    QPushButton* add = PopupButton(*page, "Add Dropbox Account");
    ASSERT_NE(add, nullptr);
    add->click();
    QPushButton* scan = page->cloudCard()->primaryButton();
    EXPECT_EQ(scan->text(), "Cancel Auth (120)");
    EXPECT_EQ(Accounts(*page)->button()->text(), "Authorizing Dropbox...");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(PopupButton(*page, "Add OneDrive Account")->isEnabled());
    page->advanceAuthCountdown();
    EXPECT_EQ(scan->text(), "Cancel Auth (119)");

    // The connect has to finish before the browser thread is joined and the final state is
    // checked.
    ASSERT_TRUE(WaitUntil([&] { return !page->accountService()->isConnecting(); }, 10s));
    browser_.Join();
    EXPECT_EQ(scan->text(), "Cloud Scan");
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(page->authTimer()->isActive());
    EXPECT_EQ(Accounts(*page)->currentCloudKey(), "fake.user@example.com|dropbox");
    const UiCloudAccountEntry chosen = page->selectedCloudAccount();
    EXPECT_EQ(chosen.provider, "dropbox");
    EXPECT_EQ(chosen.accountId, "dbid:acct-1");
    EXPECT_EQ(chosen.displayName, "Fake User");
    EXPECT_EQ(Box(*page), nullptr);
    EXPECT_TRUE(page->windowState() & Qt::WindowMaximized);  // brought forward, not restored
    EXPECT_EQ(AppSettings::instance()->getStringList(SettingKeys::HomeCloudAccounts),
              QStringList{"fake.user@example.com|dropbox"});
    // A successful sign-in sends exactly one auth event, with the result "success".
    const auto events = AuthEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "success");
}

TEST_F(CloudAccountsPageTest, ARefusedSignInShowsWhy) {
    auto page = MakePage();
    server_.SetAuthorizeError("access_denied");
    PopupButton(*page, "Add OneDrive Account")->click();
    ASSERT_TRUE(WaitUntil([&] { return Box(*page) != nullptr; }, 10s));
    browser_.Join();
    EXPECT_EQ(Box(*page)->windowTitle(), "Connection Failed");
    // The box names the provider on the first line, then the failure code together with the
    // server's error.
    EXPECT_EQ(Box(*page)->text(), "Unable to connect OneDrive:\ncallback_provider_error: access_denied");
    EXPECT_EQ(page->cloudCard()->primaryButton()->text(), "Cloud Scan");
    EXPECT_TRUE(Accounts(*page)->directories().isEmpty());
    const auto events = AuthEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "failed");
}

TEST_F(CloudAccountsPageTest, TheCardButtonCancelsASignInEvenAtZero) {
    // In this mode the browser opens the URL but never completes the sign-in, so only a cancel
    // ends it.
    browser_.SetMode(dptest::FakeBrowserMode::Never);
    auto page = MakePage();
    QPushButton* scan = page->cloudCard()->primaryButton();
    QSignalSpy scans(page.get(), &HomePageWidget::cloudScanRequested);
    for (int round = 0; round < 2; ++round) {
        const std::size_t opened = browser_.OpenedUrls().size();
        PopupButton(*page, "Add Dropbox Account")->click();
        // Waiting for a new opened URL makes sure this round's connect has really started before
        // it is cancelled.
        ASSERT_TRUE(WaitUntil([&] { return browser_.OpenedUrls().size() > opened; }, 5s));
        // The second round runs the countdown down to zero first. The timer stops there, but the
        // connect stays active and the button still cancels it.
        if (round == 1) {
            for (int i = 0; i < 120; ++i)
                page->advanceAuthCountdown();
            EXPECT_EQ(scan->text(), "Cancel Auth (0)");
            EXPECT_FALSE(page->authTimer()->isActive());
            EXPECT_TRUE(page->accountService()->isConnecting());
        }
        scan->click();
        EXPECT_FALSE(page->accountService()->isConnecting());
        EXPECT_EQ(scan->text(), "Cloud Scan");
        EXPECT_EQ(Accounts(*page)->button()->text(), "Add account");
    }
    // Clicking the card's primary button during a sign-in never starts a cloud scan.
    EXPECT_EQ(scans.size(), 0);
    // A short pause, so that a message box shown late would still be caught.
    WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(Box(*page), nullptr);
    const auto events = AuthEvents(2);
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events)
        EXPECT_EQ(e, (std::pair<std::string, std::string>{"cancelled", "oauth_cancelled"}));
}

TEST_F(CloudAccountsPageTest, StoredAccountsAreListedAtStartAndRemoved) {
    // Both accounts are stored before the page exists. The second gets its own email and id, so
    // the two keys differ.
    scope_.ConnectFakeAccount("onedrive");
    server_.accountEmail = "second@example.com";
    server_.accountId = "acct-2";
    scope_.ConnectFakeAccount("dropbox");
    std::vector<DP::CloudAccountEntry> stored;
    std::string error;
    ASSERT_TRUE(DP::DpuiCloudBrowseService().ListAccounts(&stored, &error));
    ASSERT_EQ(stored.size(), 2u);

    auto page = MakePage();
    // The page lists stored accounts asynchronously, so the list is empty until events run.
    EXPECT_TRUE(Accounts(*page)->directories().isEmpty());  // not before the event loop runs
    ASSERT_TRUE(WaitUntil([&] { return Accounts(*page)->directories().size() == 2; }, 5s));
    const QString lastKey = QString::fromStdString(stored.back().email + "|" + stored.back().provider);
    // The last stored account becomes the current one, keyed as "email|provider".
    EXPECT_EQ(Accounts(*page)->currentCloudKey(), lastKey);
    EXPECT_EQ(page->selectedCloudAccount().accountId.toStdString(), stored.back().account_id);

    Accounts(*page)->removeDirectory("fake.user@example.com|onedrive");
    ASSERT_TRUE(WaitUntil([&] { return StoredIds().size() == 1; }, 5s));
    EXPECT_EQ(StoredIds(), std::vector<std::string>{"dropbox/dbid:acct-2"});

    // Removed before the page knew it (a fresh page, before its start-up listing arrives): listed first,
    // then disconnected; an account that is not stored at all is dropped.
    page.reset();
    page = MakePage();
    // A fresh page gets both removals before its first listing arrives. The unknown email is
    // dropped, and the stored account is disconnected once it has been listed.
    emit Accounts(*page)->cloudAccountRemoved("dropbox", "nobody@example.com");
    emit Accounts(*page)->cloudAccountRemoved("dropbox", "second@example.com");
    ASSERT_TRUE(WaitUntil([&] { return StoredIds().empty(); }, 5s));
    EXPECT_EQ(server_.Http().CountRequests("dropbox.account"), 1u);  // only the sign-in's
}

TEST_F(CloudAccountsPageTest, AFailedRemovalPutsTheAccountBackAndSaysWhy) {
    auto state = std::make_shared<hometest::FakeBackendState>();
    state->disconnectError = "database is locked";
    // The factory captures the shared state, so every backend the page makes answers from it. Its
    // disconnect fails with the given error.
    auto page = MakePage([state] { return std::make_unique<hometest::FakeCloudBackend>(state); });
    ASSERT_TRUE(WaitUntil([&] { return Accounts(*page)->directories().size() == 1; }, 5s));
    const QString key = "one@example.com|dropbox";
    Accounts(*page)->removeDirectory(key);
    // The key leaves the selector at once, before the backend answers. The failure then puts it
    // back in the list and in the settings, and selects its account again.
    EXPECT_TRUE(Accounts(*page)->directories().isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return Box(*page) != nullptr; }, 5s));
    EXPECT_EQ(Box(*page)->windowTitle(), "Unable to remove account");
    EXPECT_TRUE(Box(*page)->text().contains("database is locked"));
    EXPECT_EQ(Accounts(*page)->directories(), QStringList{key});
    EXPECT_EQ(AppSettings::instance()->getStringList(SettingKeys::HomeCloudAccounts), QStringList{key});
    EXPECT_EQ(page->selectedCloudAccount().accountId, "id-1");
}

}  // namespace
