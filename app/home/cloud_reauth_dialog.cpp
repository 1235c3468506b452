/*
 * Shows the account's email and an expiry message with Skip and Re-authorize buttons. Skip rejects
 * the dialog. Re-authorize makes a CloudAccountService through the factory, starts a connect for
 * the provider and disables both buttons. Success accepts the dialog, and failure re-enables the
 * buttons with the error shown; both outcomes are logged and sent as telemetry. m_pending names
 * the service of the attempt in progress, and done cancels and detaches it if the dialog closes
 * while a sign-in runs.
 */
#include "home/cloud_reauth_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "home/cloud_account_service.h"
#include "telemetry_events.h"
#include "telemetry_text.h"
#include "ui_log.h"

namespace {

constexpr int kReauthLeastWidth = 120;
constexpr int kReauthTextMargin = 12;

// failureReason stays "unknown" on success; on failure the raw error text is classified into a
// reason.
void trackReauth(const QString& provider, int result, const QString& error) {
    Telemetry::CloudAuthResultEvent event;
    event.provider = provider.toStdString();
    event.flow = Telemetry::AuthReauth;
    event.result = result;
    event.failureReason = "unknown";
    if (result != Telemetry::AuthSuccess) {
        event.rawError = error.toStdString();
        event.failureReason = Telemetry::classifyCloudAuthFailure(event.rawError);
    }
    Telemetry::trackCloudAuthResult(event);
}

}  // namespace

CloudReauthDialog::CloudReauthDialog(QString provider, QString accountId, QString email, QWidget* parent,
                                     ServiceFactory services)
    : QDialog(parent),
      m_provider(std::move(provider)),
      m_accountId(std::move(accountId)),
      m_email(std::move(email)),
      m_services(std::move(services)) {
    // With no factory given, each attempt uses a real service owned by the dialog.
    if (!m_services)
        m_services = [](QObject* owner) { return new CloudAccountService(owner); };
    setWindowTitle(QCoreApplication::translate("UiText", "Cloud Authorization"));
    setFixedSize(400, 220);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);

    auto* heading = new QHBoxLayout;
    m_icon = new QLabel(this);
    m_icon->setFixedSize(32, 32);
    const QString icon = m_provider == QLatin1String("dropbox") ? QStringLiteral(":/icons/dropbox.svg")
                                                                : QStringLiteral(":/icons/onedrive.svg");
    m_icon->setPixmap(QPixmap(icon).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_icon->setProperty("iconPath", icon);
    m_heading = new QLabel(m_email, this);
    m_heading->setStyleSheet(QStringLiteral("font: 12pt; font-weight: bold; color: #071B3A;"));
    heading->addWidget(m_icon);
    heading->addWidget(m_heading, 1);
    layout->addLayout(heading);

    m_message = new QLabel(QCoreApplication::translate("UiText", "Authorization has expired. Re-authorize to enable online preview."), this);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("font: 10pt; color: #64748B;"));
    layout->addWidget(m_message);
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_skip = new QPushButton(QCoreApplication::translate("UiText", "Skip"), this);
    m_skip->setFixedSize(100, 32);
    m_skip->setStyleSheet(QStringLiteral(
        "QPushButton { background: #F1F5F9; border: 1px solid #E2E8F0; border-radius: 6px; font: 10pt; "
        "color: #475569; }QPushButton:hover { background: #E2E8F0; }"));
    m_reauth = new QPushButton(QCoreApplication::translate("UiText", "Re-authorize"), this);
    m_reauth->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3B82F6; border: none; border-radius: 6px; font: 10pt; color: #FFFFFF; }"
        "QPushButton:hover { background: #2563EB; }QPushButton:disabled { background: #93C5FD; }"));
    // 120 x 32, wider where the language's text needs it (measured in the style sheet's font).
    m_reauth->ensurePolished();
    const int textWidth = m_reauth->fontMetrics().horizontalAdvance(m_reauth->text());
    // Example: text 80 px wide gives max(120, 80 + 24) = 120, and text 110 px wide gives 134.
    m_reauth->setFixedSize(std::max(kReauthLeastWidth, textWidth + 2 * kReauthTextMargin), 32);
    buttons->addWidget(m_skip);
    buttons->addSpacing(12);
    buttons->addWidget(m_reauth);
    layout->addLayout(buttons);

    connect(m_skip, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reauth, &QPushButton::clicked, this, &CloudReauthDialog::startReauth);
}

void CloudReauthDialog::setButtonsEnabled(bool enabled) {
    m_skip->setEnabled(enabled);
    m_reauth->setEnabled(enabled);
}

void CloudReauthDialog::startReauth() {
    // exchange returns the old value, so a second click while an attempt runs does nothing.
    if (m_running.exchange(true))
        return;
    setButtonsEnabled(false);
    m_message->setText(QCoreApplication::translate("UiText", "Opening browser for authorization..."));
    // Each attempt gets a new service, with the dialog passed to the factory as its owner.
    CloudAccountService* service = m_services(this);
    m_pending = service;
    // The lambdas compare against m_pending, so an answer from a service that is no longer pending
    // is ignored. This covers one cleared by done or by an earlier outcome, and m_pending becomes
    // null on its own if the service is destroyed.
    connect(service, &CloudAccountService::connectSucceeded, this, [this, service] {
        if (service == m_pending)
            onSucceeded();
    });
    connect(service, &CloudAccountService::connectFailed, this,
            [this, service](const QString&, const QString& error) {
                if (service == m_pending)
                    onFailed(error);
            });
    service->connectAccount(m_provider);
}

void CloudReauthDialog::onSucceeded() {
    UiLog::info("[CloudReauthDialog] reauth succeeded provider={} email={}", m_provider, m_email);
    trackReauth(m_provider, Telemetry::AuthSuccess, {});
    // m_pending is cleared before accept, so done, which accept calls, finds nothing to cancel.
    m_pending = nullptr;
    m_running = false;
    accept();
}

void CloudReauthDialog::onFailed(const QString& error) {
    UiLog::info("[CloudReauthDialog] reauth failed provider={} email={} err={}", m_provider, m_email, error);
    trackReauth(m_provider, Telemetry::AuthFailed, error);
    m_pending = nullptr;
    // Clearing the flag lets the next click start a fresh attempt with a new service.
    m_running = false;
    setButtonsEnabled(true);
    m_message->setText(QCoreApplication::translate("UiText", "Authorization failed: %1\nPlease try again or click Skip.").arg(error));
}

void CloudReauthDialog::done(int result) {
    // A sign-in still pending is cancelled, so destroying its service does not wait for the browser, and
    // its late answer is dropped.
    if (m_pending != nullptr) {
        CloudAccountService* pending = m_pending;
        m_pending = nullptr;
        // All connections from the service to the dialog are dropped first, so no late success or
        // failure reaches onSucceeded or onFailed after the cancel.
        disconnect(pending, nullptr, this, nullptr);
        pending->cancelConnect();
        m_running = false;
    }
    QDialog::done(result);
}
