#pragma once

// The crash-report service's envelope format: the DSN, and envelopes made of a header line and items
// (an event, a user feedback, attachments), each item a header line and its payload.
#include <QJsonObject>
#include <optional>
#include <string>
#include <vector>

struct SentryDsn {
    std::string publicKey;
    std::string envelopeUrl;  // <scheme>://<host>[:port][/path]/api/<project>/envelope/
    std::string authHeader;   // "X-Sentry-Auth: Sentry sentry_version=7, sentry_key=..., sentry_client=..."
};

// Parses "<scheme>://<public key>@<host>[:port][/path]/<project>"; none when malformed.
std::optional<SentryDsn> ParseSentryDsn(const std::string& dsn);

struct EnvelopeAttachment {
    std::string filename;
    std::string contentType;
    std::string data;
};

// A new event id: 32 lower-case hexadecimal digits.
std::string NewSentryEventId();

// One envelope: the header, the event or feedback item (its "type" decides which), then the attachments.
std::string BuildEnvelope(const std::string& dsn, const std::string& eventId, const std::string& itemType,
                          const QJsonObject& payload, const std::vector<EnvelopeAttachment>& attachments);
