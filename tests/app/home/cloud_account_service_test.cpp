// The cloud service facade (worker thread, answer order, shutdown) and the one-connect-at-a-time account
// service, with a controllable backend and with the engine against the fake providers.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <thread>

#include "fake_browser.h"
#include "fake_cloud_backend.h"
#include "fake_cloud_server.h"
#include "home/cloud_account_service.h"
#include "home/cloud_service_facade.h"
#include "qt_app_environment.h"
#include "scan_home_test_support.h"
#include "scoped_fake_cloud.h"

namespace {

using namespace std::chrono_literals;
using hometest::FakeBackendState;
using hometest::FakeCloudBackend;
using hometest::WaitUntil;

// A destroyed facade cancels its sign-in instead of waiting for it (the fake backend waits until
// cancelled, the engine up to two minutes); the bound leaves room for a loaded machine.
constexpr auto kFarBelowTheSignInWait = 20s;

// The test keeps state so it can steer the backend after the facade owns it.
std::unique_ptr<CloudServiceBackend> Fake(const std::shared_ptr<FakeBackendState>& state) {
    return std::make_unique<FakeCloudBackend>(state);
}

// True once the fake's connect is blocked waiting for release, within five seconds.
bool WaitForConnect(FakeBackendState& state) {
    return WaitUntil([&] { return state.connectIsWaiting(); }, 5s);
}

// Lets queued answers arrive for a moment.
void Settle() {
    // The predicate is never true, so the full 100ms always passes and the result is ignored.
    WaitUntil([] { return false; }, 100ms);
}

// A blocked sign-in holds the worker, so later requests queue behind it; answers are collected in
// arrival order and each must arrive on the GUI thread.
TEST(CloudServiceFacade, AnswersInRequestOrderOnTheGuiThread) {
    auto state = std::make_shared<FakeBackendState>();
    CloudServiceFacade facade(Fake(state));
    QStringList answers;
    QObject::connect(&facade, &CloudServiceFacade::accountConnected, [&](QString p, QString id) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        answers << "connected " + p + " " + id;
    });
    QObject::connect(&facade, &CloudServiceFacade::accountsReady,
                     [&](QString p, UiCloudAccountList list) { answers << "accounts '" + p + "' " + QString::number(list.size()); });
    QObject::connect(&facade, &CloudServiceFacade::browseReady,
                     [&](QString, QString, QString parent, UiCloudFolderList f) {
                         answers << "browse '" + parent + "' " + f.value(0).name;
                     });
    QObject::connect(&facade, &CloudServiceFacade::accountStatusReady,
                     [&](QString, QString id, QString status) { answers << "status " + id + " " + status; });
    QObject::connect(&facade, &CloudServiceFacade::accountDisconnected,
                     [&](QString p, QString id) { answers << "disconnected " + p + " " + id; });
    QObject::connect(&facade, &CloudServiceFacade::errorOccurred,
                     [&](QString p, CloudServiceErrorCode code, QString message) {
                         answers << QStringLiteral("error %1 %2 %3").arg(p).arg(int(code)).arg(message);
                     });

    facade.cancelConnect();  // nothing runs: nothing happens
    facade.connectAccount("dropbox");
    facade.listAccounts("");
    ASSERT_TRUE(WaitForConnect(*state));
    Settle();
    EXPECT_TRUE(answers.isEmpty()) << answers.join(" | ").toStdString();  // the list waits behind the sign-in
    state->releaseConnect();
    // "Dropbox" does not match the provider "dropbox", so this listing is empty.
    facade.refreshAccounts("Dropbox");  // the filter is exact
    facade.browseRoot("dropbox", "id-1");
    // An empty parent id is reported as '', the same as browsing the root.
    facade.browseFolder("dropbox", "id-1", "", "/x");
    facade.browseFolder("dropbox", "id-1", "f7", "/x");
    facade.getAccountStatus("dropbox", "id-1");
    // The failing disconnect must surface through errorOccurred instead of accountDisconnected.
    state->disconnectError = "locked";
    facade.disconnectAccount("dropbox", "id-1");
    // One answer for each of the eight requests after cancelConnect.
    ASSERT_TRUE(WaitUntil([&] { return answers.size() == 8; }, 5s)) << answers.join(" | ").toStdString();
    EXPECT_EQ(answers, (QStringList{"connected dropbox id-1", "accounts '' 1", "accounts 'Dropbox' 0",
                                    "browse '' F1", "browse '' F1", "browse 'f7' F1", "status id-1 connected",
                                    "error dropbox 6 locked"}));
}

// The fake backend waits until cancelled, so staying under the bound shows that the destructor
// cancels instead of waiting.
TEST(CloudServiceFacade, DestroyingTheFacadeCancelsARunningSignIn) {
    auto state = std::make_shared<FakeBackendState>();
    auto facade = std::make_unique<CloudServiceFacade>(Fake(state));
    facade->connectAccount("dropbox");
    ASSERT_TRUE(WaitForConnect(*state));
    const auto begin = std::chrono::steady_clock::now();
    facade.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kFarBelowTheSignInWait);

    // A connect that had not reached the backend yet when the destructor began is caught too.
    auto state2 = std::make_shared<FakeBackendState>();
    auto second = std::make_unique<CloudServiceFacade>(Fake(state2));
    // The listing is queued first, so the connect is still queued when the reset begins.
    second->listAccounts("");
    second->connectAccount("dropbox");
    const auto begin2 = std::chrono::steady_clock::now();
    second.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin2, kFarBelowTheSignInWait);
}

// Runs the real engine against the fake server and browser; scope_ is declared last, so it is
// built after both and destroyed first.
class EngineCloudTest : public ::testing::Test {
protected:
    dptest::FakeCloudServer server_;
    dptest::FakeBrowser browser_;
    dptest::ScopedFakeCloud scope_{server_, &browser_};
};

// A facade built without a backend uses the engine.
TEST_F(EngineCloudTest, ListsDisconnectsAndStopsASignInOnDestruction) {
    const std::string dropboxId = scope_.ConnectFakeAccount("dropbox").account_id;
    CloudServiceFacade facade;
    QSignalSpy accounts(&facade, &CloudServiceFacade::accountsReady);
    QSignalSpy errors(&facade, &CloudServiceFacade::errorOccurred);
    facade.listAccounts("");
    facade.listAccounts("Dropbox");
    facade.listAccounts("onedrive");
    ASSERT_TRUE(WaitUntil([&] { return accounts.size() == 3; }, 5s));
    // Index 0 of the signal arguments is the provider filter and index 1 is the list.
    const auto all = accounts[0][1].value<UiCloudAccountList>();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].accountId.toStdString(), dropboxId);
    EXPECT_EQ(all[0].email, "fake.user@example.com");
    EXPECT_EQ(accounts[1][0].toString(), "Dropbox");
    EXPECT_TRUE(accounts[1][1].value<UiCloudAccountList>().isEmpty());
    EXPECT_TRUE(accounts[2][1].value<UiCloudAccountList>().isEmpty());

    QSignalSpy status(&facade, &CloudServiceFacade::accountStatusReady);
    QSignalSpy gone(&facade, &CloudServiceFacade::accountDisconnected);
    facade.getAccountStatus("dropbox", QString::fromStdString(dropboxId));
    facade.disconnectAccount("dropbox", QString::fromStdString(dropboxId));
    // After the disconnect this status request fails with "Account not found", and browsing an
    // unknown account fails too, giving two errors.
    facade.getAccountStatus("dropbox", QString::fromStdString(dropboxId));
    facade.browseRoot("dropbox", "nobody");
    ASSERT_TRUE(WaitUntil([&] { return errors.size() == 2; }, 5s));
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][2].toString(), "connected");
    EXPECT_EQ(gone.size(), 1);
    EXPECT_EQ(errors[0][1].value<CloudServiceErrorCode>(), CloudServiceErrorCode::AccountStatusFailed);
    EXPECT_EQ(errors[0][2].toString(), "Account not found");
    EXPECT_EQ(errors[1][1].value<CloudServiceErrorCode>(), CloudServiceErrorCode::BrowseFailed);

    // In Never mode the browser sign-in never completes, so only cancellation can end it; an
    // opened URL shows the engine reached that step.
    browser_.SetMode(dptest::FakeBrowserMode::Never);
    auto signingIn = std::make_unique<CloudServiceFacade>();
    const std::size_t opened = browser_.OpenedUrls().size();
    signingIn->connectAccount("onedrive");
    ASSERT_TRUE(WaitUntil([&] { return browser_.OpenedUrls().size() > opened; }, 5s));
    const auto begin = std::chrono::steady_clock::now();
    signingIn.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kFarBelowTheSignInWait);
}

class AccountServiceTest : public ::testing::Test {
protected:
    // A spy on a signal that does not exist is invalid, so every test stops here in that case.
    void SetUp() override {
        for (auto* spy : {&started_, &succeeded_, &failed_, &canceled_})
            ASSERT_TRUE(spy->isValid());
    }
    // state_ is declared before service_ because service_ is built from it; the spies come after
    // service_ for the same reason.
    std::shared_ptr<FakeBackendState> state_ = std::make_shared<FakeBackendState>();
    CloudAccountService service_{Fake(state_)};
    QSignalSpy started_{&service_, &CloudAccountService::connectStarted};
    QSignalSpy succeeded_{&service_, &CloudAccountService::connectSucceeded};
    QSignalSpy failed_{&service_, &CloudAccountService::connectFailed};
    QSignalSpy canceled_{&service_, &CloudAccountService::connectCanceled};
};

// A second connect while one runs is ignored, so only one start, one backend connect and one
// outcome occur.
TEST_F(AccountServiceTest, OneConnectAtATimeWithOneOutcome) {
    service_.cancelConnect();  // idle: nothing
    service_.connectAccount("dropbox");
    service_.connectAccount("onedrive");
    EXPECT_TRUE(service_.isConnecting());
    ASSERT_TRUE(WaitForConnect(*state_));
    state_->releaseConnect();
    ASSERT_TRUE(WaitUntil([&] { return succeeded_.size() == 1; }, 5s));
    Settle();
    EXPECT_EQ(started_.size(), 1);
    EXPECT_EQ(started_[0][0].toString(), "dropbox");
    // Arguments are provider, account id, name and email from the fake's defaults.
    EXPECT_EQ(succeeded_[0], (QVariantList{"dropbox", "id-1", "One", "one@example.com"}));
    EXPECT_EQ(failed_.size() + canceled_.size(), 0);
    EXPECT_EQ(state_->connectsStarted, 1);
    EXPECT_FALSE(service_.isConnecting());

    // Signed in, but the listing lacks the account.
    state_->connectedAccountId = "id-2";
    service_.connectAccount("dropbox");
    ASSERT_TRUE(WaitForConnect(*state_));
    state_->releaseConnect();
    ASSERT_TRUE(WaitUntil([&] { return failed_.size() == 1; }, 5s));
    EXPECT_EQ(failed_[0][1].toString(), "Connected account was not found.");
}

TEST_F(AccountServiceTest, ACancelledSignInsLateAnswerIsNotTakenForTheNextOne) {
    service_.connectAccount("dropbox");
    ASSERT_TRUE(WaitForConnect(*state_));
    service_.cancelConnect();
    EXPECT_EQ(canceled_.size(), 1);  // at once, before the engine answers
    EXPECT_FALSE(service_.isConnecting());
    service_.connectAccount("dropbox");  // right after: the cancelled sign-in's failure is still on its way
    // Waits until the second attempt has reached the backend and is blocked.
    ASSERT_TRUE(WaitUntil([&] { return state_->connectsStarted == 2 && state_->connectIsWaiting(); }, 5s));
    Settle();
    // The cancelled attempt's late failure must not be counted against the new one.
    EXPECT_EQ(failed_.size(), 0);
    EXPECT_TRUE(service_.isConnecting());
    state_->releaseConnect();
    ASSERT_TRUE(WaitUntil([&] { return succeeded_.size() == 1; }, 5s));
    EXPECT_EQ(failed_.size(), 0);
    EXPECT_EQ(started_.size(), 2);
}

TEST_F(AccountServiceTest, ACancelDuringTheListingDropsThatListing) {
    // Held listings block after sign-in, so the cancel lands while the listing is pending.
    state_->holdListings = true;
    service_.connectAccount("dropbox");
    ASSERT_TRUE(WaitForConnect(*state_));
    state_->releaseConnect();
    ASSERT_TRUE(WaitUntil([&] { return state_->listings() == 1; }, 5s));
    service_.cancelConnect();
    EXPECT_EQ(canceled_.size(), 1);
    service_.connectAccount("dropbox");
    // Only the new attempt's listing can contain id-9.
    state_->connectedAccountId = "id-9";
    state_->accounts.append({"dropbox", "id-9", "Nine", "nine@example.com", "connected"});
    state_->releaseListing();  // the cancelled attempt's listing (without id-9) arrives first
    ASSERT_TRUE(WaitForConnect(*state_));
    Settle();
    // The stale listing lacks id-9, but it must not fail the new attempt.
    EXPECT_EQ(failed_.size(), 0);
    state_->releaseConnect();
    state_->releaseListing();
    ASSERT_TRUE(WaitUntil([&] { return succeeded_.size() == 1; }, 5s));
    // Success comes from the new attempt's own listing.
    EXPECT_EQ(succeeded_[0][1].toString(), "id-9");
    EXPECT_EQ(failed_.size(), 0);
}

}  // namespace
