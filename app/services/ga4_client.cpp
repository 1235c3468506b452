/*
 * Sends analytics events as fire-and-forget Measurement Protocol POSTs. sendEvent re-posts itself
 * to the application thread when called elsewhere, then checks that analytics is on and that the
 * measurement id and api secret are set. It builds the collect URL with both as query items and
 * posts buildPayload's JSON through one process-wide network manager. The reply is only logged, by
 * status and error enum name, and then freed; nothing is retried or reported to the caller.
 */
#include "ga4_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

#include "app_settings.h"
#include "gui_thread.h"
#include "telemetry_identity.h"
#include "ui_log.h"

namespace {

QNetworkAccessManager* NetworkManager() {
    // Created on first use by sendEvent, which runs after the hop to the application thread
    // whenever an application object exists.
    static QNetworkAccessManager* manager = new QNetworkAccessManager();  // lives to the end of the process
    return manager;
}

// The reply's error as its enum name and number: Qt's error text quotes the address, whose query holds
// the api secret, so it never reaches the log.
std::string ErrorCode(QNetworkReply::NetworkError error) {
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    // Example: a cancelled request logs "OperationCanceledError(5)"; a value outside the enum has
    // no name and logs "UnknownError(n)".
    return std::string(name ? name : "UnknownError") + "(" + std::to_string(int(error)) + ")";
}

}  // namespace

namespace Ga4Client {

QByteArray buildPayload(const std::string& eventName, const std::string& clientId,
                        const std::map<std::string, std::string>& params) {
    QJsonObject paramObject;
    // The map yields params in key order, and every value is inserted as a JSON string, so numbers
    // arrive as text.
    for (const auto& [key, value] : params)
        paramObject.insert(QString::fromStdString(key), QString::fromStdString(value));
    const QJsonObject event{{"name", QString::fromStdString(eventName)}, {"params", paramObject}};
    const QJsonObject root{{"client_id", QString::fromStdString(clientId)}, {"events", QJsonArray{event}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void sendEvent(const std::string& eventName, const std::map<std::string, std::string>& params) {
    // The lambda holds its own copies of the name and params, so the caller's map may be gone
    // before the queued call runs.
    if (PostToGuiThread([eventName, params] { sendEvent(eventName, params); }))
        return;
    if (!Telemetry::ga4Enabled()) {
        UiLog::debug("[Ga4Client] upload disabled, skip event={}", eventName);
        return;
    }
    AppSettings* settings = AppSettings::instance();
    // Read from the settings on every event, so changed credentials apply to the next send.
    const QString measurementId = settings->getString(SettingKeys::TelemetryGa4MeasurementId);
    const QString apiSecret = settings->getString(SettingKeys::TelemetryGa4ApiSecret);
    if (measurementId.isEmpty() || apiSecret.isEmpty()) {
        UiLog::warn("[Ga4Client] config missing, skip event={} measurement_id_empty={} api_secret_empty={}",
                    eventName, measurementId.isEmpty(), apiSecret.isEmpty());
        return;
    }
    const std::string clientId = AnonymousInstallId();
    UiLog::info("[Ga4Client] sending event={} client_id={}", eventName, clientId);

    QString endpoint = settings->getString(SettingKeys::TelemetryGa4Endpoint);
    // Every trailing slash is removed, so "<endpoint>/" and "<endpoint>//" both give
    // "<endpoint>/mp/collect".
    while (endpoint.endsWith(QLatin1Char('/')))
        endpoint.chop(1);
    QUrl url(endpoint + QStringLiteral("/mp/collect"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("measurement_id"), measurementId);
    query.addQueryItem(QStringLiteral("api_secret"), apiSecret);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));

    QNetworkReply* reply = NetworkManager()->post(request, buildPayload(eventName, clientId, params));
    // The reply is the context object, so the handler is dropped together with the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, eventName] {
        // The status is 0 when no HTTP response arrived, which falls into the failure branch.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 200 && status <= 299)
            UiLog::debug("[Ga4Client] sent ok event={} status={}", eventName, status);
        else
            UiLog::warn("[Ga4Client] send failed event={} status={} error={}", eventName, status,
                        ErrorCode(reply->error()));
        reply->deleteLater();
    });
}

}  // namespace Ga4Client
