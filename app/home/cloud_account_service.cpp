/*
 * Runs one account connection at a time through a cloud service facade. connectAccount starts a
 * sign-in. Its accountConnected answer triggers a listing of the provider's accounts, and the
 * listing ends the attempt with connectSucceeded when it holds the signed-in id, or connectFailed
 * when it does not. An errorOccurred answer also ends the attempt with connectFailed, and
 * cancelConnect ends it at once with connectCanceled. Each handler first lets dropOwedAnswer
 * swallow an answer still owed by a cancelled attempt, then ignores answers while idle or for
 * another provider. finish clears the state before any outcome signal, so a slot receiving it may
 * start a new connect.
 */
#include "home/cloud_account_service.h"

CloudAccountService::CloudAccountService(QObject* parent) : CloudAccountService(nullptr, parent) {}

CloudAccountService::CloudAccountService(std::unique_ptr<CloudServiceBackend> backend, QObject* parent)
    : QObject(parent) {
    facade = new CloudServiceFacade(std::move(backend), this);
    connect(facade, &CloudServiceFacade::accountConnected, this, &CloudAccountService::onAccountConnected);
    connect(facade, &CloudServiceFacade::accountsReady, this, &CloudAccountService::onAccountsReady);
    connect(facade, &CloudServiceFacade::errorOccurred, this, &CloudAccountService::onErrorOccurred);
}

void CloudAccountService::connectAccount(const QString& provider) {
    // exchange sets the flag and returns its old value, so a call made while an attempt runs sends
    // no second request.
    if (connecting.exchange(true))
        return;
    pendingProvider = provider;
    connectedAccountId.clear();
    emit connectStarted(provider);
    facade->connectAccount(provider);
}

void CloudAccountService::cancelConnect() {
    if (!connecting.load())
        return;
    const QString provider = pendingProvider;
    facade->cancelConnect();
    ++owedAnswers;  // the sign-in's or the listing's answer is still to come
    finish();
    emit connectCanceled(provider);
}

// Example: a cancel during the sign-in raises the count to 1. That sign-in's late answer is
// dropped here and brings the count back to 0, so the next attempt's answers pass through.
bool CloudAccountService::dropOwedAnswer() {
    if (owedAnswers == 0)
        return false;
    --owedAnswers;
    return true;
}

void CloudAccountService::finish() {
    connecting.store(false);
    pendingProvider.clear();
    connectedAccountId.clear();
}

void CloudAccountService::onAccountConnected(const QString& provider, const QString& accountId) {
    if (dropOwedAnswer())
        return;
    if (!connecting.load() || provider != pendingProvider)
        return;
    connectedAccountId = accountId;
    // The id is kept so onAccountsReady can pick the new account out of the listing. The facade
    // answers in request order, so this listing's answer follows the sign-in's.
    facade->listAccounts(provider);
}

void CloudAccountService::onAccountsReady(const QString& provider, const UiCloudAccountList& accounts) {
    if (dropOwedAnswer())
        return;
    if (!connecting.load() || provider != pendingProvider)
        return;
    const QString wanted = connectedAccountId;
    for (const UiCloudAccountEntry& entry : accounts) {
        if (entry.accountId == wanted) {
            finish();
            emit connectSucceeded(provider, entry.accountId, entry.displayName, entry.email);
            return;
        }
    }
    finish();
    emit connectFailed(provider, QStringLiteral("Connected account was not found."));
}

void CloudAccountService::onErrorOccurred(const QString& provider, CloudServiceErrorCode, const QString& message) {
    if (dropOwedAnswer())
        return;
    if (!connecting.load() || provider != pendingProvider)
        return;
    finish();
    emit connectFailed(provider, message);
}
