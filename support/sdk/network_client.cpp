#include "network_client.h"

#include "crypto_provider.h"
#include "json_reader.h"
#include "time_provider.h"

namespace helmkit {
namespace {

constexpr char kNotConfigured[] = "Network client is not configured with server_base_url";
constexpr char kTransportUnavailable[] = "Network request failed because the transport is unavailable";
constexpr char kInvalidInstallAnswer[] = "invalid JSON or install response schema";
constexpr char kInvalidUpdateAnswer[] = "invalid JSON or update response schema";
// The answers are a few small fields: a longer body is not read any further.
constexpr std::size_t kMaxAnswerBytes = std::size_t(4) << 20;

// Linear search that returns the first member with this key, so with a duplicate key the earlier
// one wins; null when the key is absent.
const JsonMember* FindMember(const std::vector<JsonMember>& members, std::string_view key) {
    for (const auto& m : members)
        if (m.key == key)
            return &m;
    return nullptr;
}

// A text field of the update answer: a JSON string of UTF-8 text; absent or null gives an empty text.
// False for any other type or for bytes that are not UTF-8.
bool ReadTextField(const std::vector<JsonMember>& members, std::string_view key, std::string* out) {
    // The output is cleared first, so earlier contents of out never survive an absent or null
    // field.
    out->clear();
    const JsonMember* m = FindMember(members, key);
    // A bare null arrives with is_string false and text "null"; a quoted "null" is a string and is
    // kept as that word.
    if (!m || (!m->is_string && m->text == "null"))
        return true;
    if (!m->is_string || !IsValidUtf8(m->text))
        return false;
    *out = m->text;
    return true;
}

// True for a non-string value whose raw text opens an array or object. ParseUpdateResponse uses
// this to reject such a force_update, which IsTrueText alone would only read as false.
bool IsContainer(const JsonMember& m) {
    return !m.is_string && !m.text.empty() && (m.text.front() == '[' || m.text.front() == '{');
}

}  // namespace

DefaultNetworkClient::DefaultNetworkClient(std::string server_base_url)
    : server_base_url_(std::move(server_base_url)) {}

bool DefaultNetworkClient::UsesMock() const {
    return server_base_url_.rfind("mock://", 0) == 0;
}

Error DefaultNetworkClient::MakeTransportUnavailableError() const {
    // Both callers reach this only with an empty base, so they get the not-configured text.
    return MakeError(kNetworkError, server_base_url_.empty() ? kNotConfigured : kTransportUnavailable);
}

Result<std::string> DefaultNetworkClient::HttpGet(const std::string& path,
                                                  const QueryParameters& parameters) const {
    auto url = BuildRequestUrl(server_base_url_, path, parameters);
    if (!url.ok())
        return url;
    std::string body;
    // Set by the sink when a chunk would push the body past the cap; the sink then returns false,
    // so the transfer stops.
    bool tooLarge = false;
    const FetchOutcome outcome =
        FetchUrl(url.value, FetchOptions{RequestLimits()}, [&](const char* data, std::size_t n) {
            // Written as a subtraction so the sum cannot overflow; body.size() never exceeds the
            // cap, so the difference cannot wrap. With 4,194,000 bytes held, a 500-byte chunk
            // exceeds the 304 remaining and stops the read.
            if (n > kMaxAnswerBytes - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, n);
            return true;
        });
    // Checked before the curl code because a refused chunk also ends the transfer with a write
    // error, and the size reason is the more precise one.
    if (tooLarge)
        return Fail<std::string>(kInvalidResponse,
                                 "HTTP response body exceeds " + std::to_string(kMaxAnswerBytes) + " bytes");
    if (outcome.handle_failed)
        return Fail<std::string>(kNetworkError, "Failed to initialize libcurl");
    if (outcome.code != CURLE_OK)
        return Fail<std::string>(kNetworkError,
                                 std::string("HTTP request failed: ") + curl_easy_strerror(outcome.code));
    // FetchUrl returns a 3xx answer it does not follow, so such answers fail here along with 4xx
    // and 5xx.
    if (outcome.status < 200 || outcome.status > 299)
        return Fail<std::string>(kNetworkError,
                                 "HTTP status is not successful: " + std::to_string(outcome.status));
    if (body.empty())
        return Fail<std::string>(kInvalidResponse, "HTTP response body is empty");
    return {std::move(body), {}};
}

Result<ServerResult> DefaultNetworkClient::ReportInstall(const std::string& product_id,
                                                         const std::string& device_id,
                                                         const std::string& version) {
    // The empty-base check comes before the mock test, so an unset address never reaches HttpGet.
    if (server_base_url_.empty())
        return {ServerResult{}, MakeTransportUnavailableError()};
    if (UsesMock())
        return MockReportInstall(ClassifyMockBaseUrl(server_base_url_), product_id, device_id, version);
    const auto body =
        HttpGet(kInstallPath, {{"product_id", product_id}, {"device_id", device_id}, {"version", version}});
    if (!body.ok())
        return {ServerResult{}, body.error};
    return ParseInstallResponse(body.value);
}

Result<UpdateInfo> DefaultNetworkClient::CheckForUpdate(const UpdateCheckRequest& request) {
    if (server_base_url_.empty())
        return {UpdateInfo{}, MakeTransportUnavailableError()};
    if (UsesMock())
        return MockCheckForUpdate(ClassifyMockBaseUrl(server_base_url_), request);
    const auto body = HttpGet(
        kUpdateCheckPath,
        {{"product_id", request.product_id}, {"version", request.version}, {"device_id", request.device_id}});
    if (!body.ok())
        return {UpdateInfo{}, body.error};
    return ParseUpdateResponse(body.value);
}

Result<ServerResult> ParseInstallResponse(const std::string& body) {
    const ServerResponseFields f = ParseServerResponse(body);
    // An absent msg counts as valid; a present msg must be UTF-8, or the whole answer is invalid.
    const bool utf8 = !f.msg || IsValidUtf8(*f.msg);
    // Both code and allowed must be present, allowed must be true exactly for codes 400 and 401,
    // and a present success must agree with allowed. For example, code 401 with allowed true
    // passes, while code 202 with allowed true fails.
    const bool valid = f.parsed && f.has_code && f.has_allowed &&
                       f.allowed == (f.code == 400 || f.code == 401) &&
                       (!f.success || *f.success == f.allowed) && utf8;
    // The result is filled even when the answer is invalid, so callers still get the code, message
    // and time along with the error.
    ServerResult r;
    r.code = f.code;
    r.allowed = f.allowed;
    r.success = f.success.value_or(f.allowed);
    if (utf8)
        r.message = f.msg.value_or(std::string());
    // server_time defaults to the current local Unix time when the answer omits it.
    r.server_time = f.server_time.value_or(NowUnixSeconds());
    // An invalid answer never reports success or permission, whatever its fields said.
    if (!valid) {
        r.success = false;
        r.allowed = false;
        return {r, MakeError(kInvalidResponse, kInvalidInstallAnswer)};
    }
    // The default wording is used only for a valid answer without a message: code 202 with allowed
    // false gives "Server rejected install tracking request".
    if (r.message.empty())
        r.message = r.success ? "Success" : "Server rejected install tracking request";
    return {r, {}};
}

// The fields are the top-level members of a valid JSON object. "code" and "force_update" may be quoted or
// bare; the texts must be JSON strings of UTF-8 text. Any other type makes the answer invalid.
Result<UpdateInfo> ParseUpdateResponse(const std::string& body) {
    // Any text that is not one whole valid object fails here, before any field is looked at.
    const auto members = ReadTopLevelMembers(body);
    if (!members)
        return Fail<UpdateInfo>(kInvalidResponse, kInvalidUpdateAnswer);
    // An absent code counts as 400, the value that marks an accepted check below.
    std::int32_t code = 400;
    if (const JsonMember* m = FindMember(*members, "code")) {
        const auto v = JsonTextToInt(m->text);
        if (!v)
            return Fail<UpdateInfo>(kInvalidResponse, kInvalidUpdateAnswer);
        code = *v;
    }
    UpdateInfo info;
    const JsonMember* force = FindMember(*members, "force_update");
    // A scalar force_update is read leniently and is true only when IsTrueText accepts it; an
    // array or object rejects the whole answer.
    if (force && IsContainer(*force))
        return Fail<UpdateInfo>(kInvalidResponse, kInvalidUpdateAnswer);
    info.force_update = force && IsTrueText(force->text);
    std::string msg;
    // Each key maps to the field it fills. One bad entry fails the whole answer, so every text is
    // checked even when the code reports a rejection.
    const std::pair<const char*, std::string*> texts[] = {
        {"version", &info.latest_version},
        {"min_supported_version", &info.min_supported_version},
        {"publish_time", &info.publish_time},
        {"update_content", &info.update_content},
        {"download_url", &info.download_url},
        {"sha256", &info.sha256},
        {"msg", &msg},
    };
    for (const auto& [key, out] : texts) {
        if (!ReadTextField(*members, key, out))
            return Fail<UpdateInfo>(kInvalidResponse, kInvalidUpdateAnswer);
    }
    // Only code 400 is an accepted check: {"code":202} with no msg yields last_error "Server
    // rejected update request" and update_available false.
    if (code != 400) {
        info.last_error = msg.empty() ? "Server rejected update request" : msg;
    } else {
        // Any non-empty version counts as available here; CheckForUpdate in the support service
        // recomputes this against the current version.
        info.update_available = !info.latest_version.empty();
    }
    return {info, {}};
}

MockMode ClassifyMockBaseUrl(const std::string& base) {
    // The substrings are tested in this order, so an address containing both "offline" and
    // "reject" is offline, and a mock address with none of the words behaves normally.
    if (base.find("offline") != std::string::npos)
        return MockMode::kOffline;
    if (base.find("reject") != std::string::npos)
        return MockMode::kReject;
    if (base.find("invalid") != std::string::npos)
        return MockMode::kInvalid;
    return MockMode::kNormal;
}

Result<ServerResult> MockReportInstall(MockMode mode, const std::string& product_id,
                                       const std::string& device_id, const std::string& version) {
    ServerResult r;
    switch (mode) {
        case MockMode::kOffline:
            return {r, MakeError(kNetworkError, kTransportUnavailable)};
        case MockMode::kInvalid:
            return {r, MakeError(kInvalidResponse, "Mock install response is invalid")};
        // A reject answer is a successful call carrying code 202 and a rejection message; success
        // and allowed are not set here.
        case MockMode::kReject:
            r.code = 202;
            r.message = "Mock server rejected install tracking request";
            break;
        case MockMode::kNormal:
            // The normal mock succeeds only when all three fields are non-empty, and then reports
            // code 400 with allowed equal to success.
            r.success = !product_id.empty() && !device_id.empty() && !version.empty();
            r.code = 400;
            r.message = r.success ? "Success" : "Missing mock install fields";
            r.allowed = r.success;
            break;
    }
    r.server_time = NowUnixSeconds();
    return {r, {}};
}

Result<UpdateInfo> MockCheckForUpdate(MockMode mode, const UpdateCheckRequest& request) {
    if (mode == MockMode::kOffline)
        return Fail<UpdateInfo>(kNetworkError, kTransportUnavailable);
    if (mode == MockMode::kInvalid)
        return Fail<UpdateInfo>(kInvalidResponse, "Mock update response is invalid");
    // Unlike the install mock, missing fields here are an argument error; the device id is not
    // required.
    if (request.product_id.empty() || request.version.empty())
        return Fail<UpdateInfo>(kInvalidArgument, "Mock update request is missing required fields");
    UpdateInfo info;
    info.update_available = true;
    info.latest_version = "9.9.9";
    // The minimum equals the caller's own version, and the digest comes from the shared mock
    // payload, so a mock download can be checked against it.
    info.min_supported_version = request.version;
    info.publish_time = "2026-01-20 10:48:48";
    info.update_content = "Mock update payload";
    info.download_url = kMockDownloadUrl;
    info.sha256 = MockPackageSha256();
    return {info, {}};
}

std::string MockPackageSha256() {
    return DefaultCryptoProvider().Sha256Hex(kMockPackagePayload).value;
}

std::int64_t NowUnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace helmkit
