#pragma once

// One cloud account connection at a time, from the request to exactly one outcome: the sign-in, then a
// listing of the provider's accounts that names the new account.
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "home/cloud_service_facade.h"

class CloudAccountService : public QObject {
    Q_OBJECT
public:
    explicit CloudAccountService(QObject* parent = nullptr);
    // A backend other than the engine's (tests).
    explicit CloudAccountService(std::unique_ptr<CloudServiceBackend> backend, QObject* parent = nullptr);

    // Ignored while a connect runs.
    void connectAccount(const QString& provider);
    // Ends the running connect at once with connectCanceled; nothing while idle.
    void cancelConnect();
    bool isConnecting() const { return connecting.load(); }

signals:
    void connectStarted(QString provider);
    void connectSucceeded(QString provider, QString accountId, QString displayName, QString email);
    void connectFailed(QString provider, QString error);
    void connectCanceled(QString provider);

private:
    void onAccountConnected(const QString& provider, const QString& accountId);
    void onAccountsReady(const QString& provider, const UiCloudAccountList& accounts);
    void onErrorOccurred(const QString& provider, CloudServiceErrorCode code, const QString& message);
    // True when the answer belongs to a cancelled attempt (and is used up by it).
    bool dropOwedAnswer();
    void finish();

    std::atomic<bool> connecting{false};
    CloudServiceFacade* facade = nullptr;
    QString pendingProvider;
    QString connectedAccountId;
    // The facade answers in request order; a cancelled attempt still owes the answer of its running
    // request (the sign-in or the listing), which must not be taken for the next attempt's.
    int owedAnswers = 0;
};
