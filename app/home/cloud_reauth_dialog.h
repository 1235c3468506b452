#pragma once

// Offered before a saved cloud result opens when its account's authorisation has expired: Skip, or
// run the provider's browser sign-in again. The caller opens the result whatever the outcome.
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>

class CloudAccountService;
class QLabel;
class QPushButton;

class CloudReauthDialog : public QDialog {
    Q_OBJECT
public:
    // Makes the account service of one attempt, parented to the dialog (tests give fakes).
    using ServiceFactory = std::function<CloudAccountService*(QObject* parent)>;

    CloudReauthDialog(QString provider, QString accountId, QString email, QWidget* parent = nullptr,
                      ServiceFactory services = {});

    QLabel* iconLabel() const { return m_icon; }
    QLabel* messageLabel() const { return m_message; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* reauthButton() const { return m_reauth; }
    bool isRunning() const { return m_running.load(); }

    void done(int result) override;

private slots:
    void startReauth();

private:
    void onSucceeded();
    void onFailed(const QString& error);
    void setButtonsEnabled(bool enabled);

    QString m_provider;
    QString m_accountId;
    QString m_email;
    ServiceFactory m_services;
    QLabel* m_icon = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_reauth = nullptr;
    QPointer<CloudAccountService> m_pending;
    std::atomic<bool> m_running{false};
};
