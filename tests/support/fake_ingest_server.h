/*
 * Serves a fake crash-report ingest endpoint on top of the queued-answer server and turns the
 * bodies of the requests it recorded back into envelopes. ParseIngestEnvelope splits one body into
 * a header and length-prefixed items, and envelopes() applies it to every logged request sent to
 * the envelope path.
 */
#pragma once

// A fake crash-report ingest service on 127.0.0.1: project 42, a 32-hex-digit public key, and the
// envelopes it received split into their items.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "queued_answer_server.h"

namespace dptest {

struct IngestItem {
    nlohmann::json header;
    std::string payload;
    // Parses without exceptions, so a payload that is not JSON yields a discarded value instead of
    // throwing.
    nlohmann::json json() const { return nlohmann::json::parse(payload, nullptr, false); }
};

struct IngestEnvelope {
    nlohmann::json header;
    std::vector<IngestItem> items;
    // Returns a pointer into items, or null when no item has that type; it stays valid only while
    // the envelope and its items are unchanged.
    const IngestItem* first(const std::string& type) const {
        for (const IngestItem& item : items)
            if (item.header.value("type", "") == type)
                return &item;
        return nullptr;
    }
};

// Splits an envelope: a header line, then per item a header line with "length" and that many bytes.
inline std::optional<IngestEnvelope> ParseIngestEnvelope(const std::string& text) {
    IngestEnvelope envelope;
    std::size_t pos = text.find('\n');
    if (pos == std::string::npos)
        return std::nullopt;
    envelope.header = nlohmann::json::parse(text.substr(0, pos), nullptr, false);
    ++pos;
    // Example: "{}\n{\"type\":\"event\",\"length\":2}\n{}\n" gives header {} and one item with
    // payload "{}"; the optional newline after each payload is skipped.
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return std::nullopt;
        IngestItem item;
        item.header = nlohmann::json::parse(text.substr(pos, end - pos), nullptr, false);
        if (item.header.is_discarded() || !item.header.contains("length"))
            return std::nullopt;
        const auto length = item.header["length"].get<std::size_t>();
        // A length reaching past the end of the text fails the whole envelope.
        if (end + 1 + length > text.size())
            return std::nullopt;
        item.payload = text.substr(end + 1, length);
        envelope.items.push_back(std::move(item));
        pos = end + 1 + length;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    return envelope;
}

class FakeIngestServer : public QueuedAnswerServer {
public:
    static constexpr const char* kPublicKey = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kEnvelopePath = "/api/42/envelope/";

    std::string dsn() const {
        return "http://" + std::string(kPublicKey) + "@127.0.0.1:" + std::to_string(port()) + "/42";
    }

    std::vector<IngestEnvelope> envelopes() const {
        std::vector<IngestEnvelope> out;
        for (const AnsweredRequest& r : requests()) {
            const auto envelope = ParseIngestEnvelope(r.body);
            // Bodies sent to any other path, or ones that do not parse, are left out.
            if (r.path == kEnvelopePath && envelope)
                out.push_back(*envelope);
        }
        return out;
    }
};

}  // namespace dptest
