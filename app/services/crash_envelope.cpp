/*
 * Builds the pieces of a Sentry crash upload. ParseSentryDsn turns a DSN into the envelope URL and
 * auth header, NewSentryEventId makes the event id, and BuildEnvelope writes the newline-delimited
 * envelope body: a header line, then each item as a header line followed by its data.
 */
#include "crash_envelope.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include "app_version.h"

namespace {

std::string CompactJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::optional<SentryDsn> ParseSentryDsn(const std::string& dsn) {
    const QUrl url(QString::fromStdString(dsn), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.userName().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString project = path.mid(slash + 1);
    bool numeric = false;
    project.toULongLong(&numeric);
    if (slash < 0 || !numeric)
        return std::nullopt;
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    // port() is -1 when the DSN has no port, and setPort(-1) then leaves the endpoint without one.
    endpoint.setPort(url.port());
    endpoint.setPath(path.left(slash) + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));

    SentryDsn parsed;
    parsed.publicKey = url.userName().toStdString();
    parsed.envelopeUrl = endpoint.toString().toStdString();
    parsed.authHeader = "X-Sentry-Auth: Sentry sentry_version=7, sentry_key=" + parsed.publicKey +
                        ", sentry_client=zazired-crash-reporter/" + kAppVersion;
    return parsed;
}

std::string NewSentryEventId() {
    // Id128 gives 32 hex digits with no braces or hyphens.
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

std::string BuildEnvelope(const std::string& dsn, const std::string& eventId, const std::string& itemType,
                          const QJsonObject& payload, const std::vector<EnvelopeAttachment>& attachments) {
    QJsonObject header{
        {"event_id", QString::fromStdString(eventId)},
        {"dsn", QString::fromStdString(dsn)},
        {"sent_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
    };
    std::string out = CompactJson(header) + "\n";
    const std::string body = CompactJson(payload);
    // The length is the byte count of the compact UTF-8 body on the next line.
    out += CompactJson({{"type", QString::fromStdString(itemType)}, {"length", qint64(body.size())}}) + "\n";
    out += body + "\n";
    for (const EnvelopeAttachment& a : attachments) {
        out += CompactJson({{"type", "attachment"},
                            {"length", qint64(a.data.size())},
                            {"filename", QString::fromStdString(a.filename)},
                            {"content_type", QString::fromStdString(a.contentType)}}) +
               "\n";
        // Attachment bytes are written raw, and the length in the header above counts them.
        out += a.data + "\n";
    }
    return out;
}
