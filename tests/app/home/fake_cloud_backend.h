/*
 * Stands in for the cloud service backend in page tests. All of its state lives in a
 * FakeBackendState, which the test and the backend share through a shared_ptr. A connect marks
 * itself waiting and then blocks on the condition variable until one of three things happens: the
 * test calls releaseConnect, the facade calls cancelConnect, or five seconds pass. Each of these
 * ends in its own result. Listings can be held the same way while holdListings is set, and each
 * releaseListing lets one through. Answers come from the state's fields, so a test sets them
 * before the backend is used and reads disconnected afterwards.
 */
#pragma once

// A cloud service backend under the test's control: a connect blocks until the test releases it or the
// facade cancels it, a listing can be held the same way, and every answer is set by the test.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "home/cloud_service_facade.h"

namespace hometest {

// Every field is read and written under mutex, and changed is notified after each change that a
// blocked call waits on. Releases are counters, not flags, so a release given before the call
// starts waiting is kept until a call consumes it.
struct FakeBackendState {
    std::mutex mutex;
    std::condition_variable changed;
    int connectsStarted = 0;
    // True only while a connect is inside its wait. cancelConnect and connectIsWaiting depend on
    // it.
    bool connectWaiting = false;
    int connectReleases = 0;  // connects allowed to finish
    // Set only by cancelConnect during a wait, and cleared again by the connect that sees it, so
    // it cannot end a later connect.
    bool cancelled = false;
    // While false, listAccounts answers at once and leaves listingReleases untouched.
    bool holdListings = false;
    int listingsStarted = 0;
    int listingReleases = 0;
    // Answers.
    QString connectedAccountId = QStringLiteral("id-1");
    // The one default entry carries the same id as connectedAccountId. listAccounts filters this
    // list by provider.
    UiCloudAccountList accounts = {{QStringLiteral("dropbox"), QStringLiteral("id-1"), QStringLiteral("One"),
                                    QStringLiteral("one@example.com"), QStringLiteral("connected")}};
    // Gets one "provider/accountId" entry per successful disconnect, in call order.
    QString disconnectError;  // non-empty: the disconnect fails with it
    QStringList disconnected;

    // Each call adds one token, so two releases let two connects finish, one after the other.
    void releaseConnect() {
        std::lock_guard lock(mutex);
        ++connectReleases;
        changed.notify_all();
    }
    void releaseListing() {
        std::lock_guard lock(mutex);
        ++listingReleases;
        changed.notify_all();
    }
    // Lets a test poll until the backend thread is really blocked before it releases or cancels.
    bool connectIsWaiting() {
        std::lock_guard lock(mutex);
        return connectWaiting;
    }
    int listings() {
        std::lock_guard lock(mutex);
        return listingsStarted;
    }
};

class FakeCloudBackend : public CloudServiceBackend {
public:
    explicit FakeCloudBackend(std::shared_ptr<FakeBackendState> state) : s_(std::move(state)) {}

    // The start is counted and announced before the wait, so a test waiting on changed sees
    // connectWaiting. The predicate is checked on each wakeup, so a spurious wakeup does not end
    // the wait.
    CloudConnectResult connectAccount(const QString& provider) override {
        std::unique_lock lock(s_->mutex);
        ++s_->connectsStarted;
        s_->connectWaiting = true;
        s_->changed.notify_all();
        // A bound keeps a test that forgets to release (or to cancel) from hanging.
        const bool ended =
            s_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return s_->cancelled || s_->connectReleases > 0; });
        // Cleared before every return, so a cancelConnect that comes after the wait sets nothing.
        s_->connectWaiting = false;
        CloudConnectResult r;
        // Neither a cancel nor a release came within five seconds.
        if (!ended) {
            r.code = CloudServiceErrorCode::ConnectFailed;
            r.message = QStringLiteral("oauth_timeout");
            return r;
        }
        // A cancel is checked before a release. If both are present, the cancel wins and its flag
        // is reset, while the release token stays for the next connect.
        if (s_->cancelled) {
            s_->cancelled = false;
            r.code = CloudServiceErrorCode::ConnectFailed;
            r.message = QStringLiteral("oauth_cancelled");
            return r;
        }
        // Consumes exactly one release token.
        --s_->connectReleases;
        r.ok = true;
        // The account has the provider as asked, the configured id, empty name and email fields,
        // and the status "connected".
        r.account = {provider, s_->connectedAccountId, {}, {}, QStringLiteral("connected")};
        return r;
    }
    void cancelConnect() override {
        std::lock_guard lock(s_->mutex);
        // A cancel that arrives with nothing waiting is dropped, so it cannot cancel a connect
        // that starts later.
        if (s_->connectWaiting) {
            s_->cancelled = true;
            s_->changed.notify_all();
        }
    }
    CloudAccountListResult listAccounts(const QString& provider) override {
        std::unique_lock lock(s_->mutex);
        // Counted before any hold, so listings() already includes a call that is still held.
        ++s_->listingsStarted;
        if (s_->holdListings) {
            // This wait has no time bound. Each release lets exactly one held listing through.
            s_->changed.wait(lock, [&] { return s_->listingReleases > 0; });
            --s_->listingReleases;
        }
        CloudAccountListResult r;
        r.ok = true;
        r.provider = provider;
        // An empty provider returns every account; otherwise only exact matches are returned. With
        // the default list, "dropbox" gives one entry, and any other provider gives none while ok
        // stays true.
        for (const auto& a : s_->accounts)
            if (provider.isEmpty() || a.provider == provider)
                r.accounts.append(a);
        return r;
    }
    CloudDisconnectResult disconnectAccount(const QString& provider, const QString& accountId) override {
        std::lock_guard lock(s_->mutex);
        CloudDisconnectResult r;
        // With an error set, the disconnect fails with that message and records nothing.
        if (!s_->disconnectError.isEmpty()) {
            r.code = CloudServiceErrorCode::DisconnectFailed;
            r.message = s_->disconnectError;
            return r;
        }
        s_->disconnected << provider + QLatin1Char('/') + accountId;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        return r;
    }
    // Reads no shared state, so it takes no lock, and it always answers "connected".
    CloudAccountStatusResult getAccountStatus(const QString& provider, const QString& accountId) override {
        CloudAccountStatusResult r;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        r.status = QStringLiteral("connected");
        return r;
    }
    CloudFolderListResult browseRoot(const QString& provider, const QString& accountId) override {
        return listing(provider, accountId);
    }
    // The folder id and the last argument are ignored; both browse calls return the same
    // single-folder listing.
    CloudFolderListResult browseFolder(const QString& provider, const QString& accountId, const QString&,
                                       const QString&) override {
        return listing(provider, accountId);
    }

private:
    // The parent id the worker must replace with the one it was asked for.
    static CloudFolderListResult listing(const QString& provider, const QString& accountId) {
        CloudFolderListResult r;
        r.ok = true;
        r.provider = provider;
        r.accountId = accountId;
        r.parentId = QStringLiteral("not-this");
        r.folders = {{QStringLiteral("f1"), QStringLiteral("F1"), QStringLiteral("/F1"), true, true}};
        return r;
    }

    // Shared with the test, which keeps its own pointer to steer and inspect the backend.
    std::shared_ptr<FakeBackendState> s_;
};

}  // namespace hometest
