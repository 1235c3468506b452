#pragma once

// The client of the update service: the update check and the install report, or the mock transport.
#include <string>

#include "helmkit/services.h"
#include "http_transport.h"

namespace helmkit {

inline constexpr char kInstallPath[] = "/API/v2/sdk/install/";
inline constexpr char kUpdateCheckPath[] = "/API/v2/sdk/update/check/";

enum class MockMode { kNormal = 0, kReject = 1, kOffline = 2, kInvalid = 3 };

class DefaultNetworkClient : public INetworkClient {
public:
    explicit DefaultNetworkClient(std::string server_base_url = {});

    Result<ServerResult> ReportInstall(const std::string& product_id, const std::string& device_id,
                                       const std::string& version) override;
    Result<UpdateInfo> CheckForUpdate(const UpdateCheckRequest& request) override;

    // One GET of path under the base address; the body of a 2xx answer.
    Result<std::string> HttpGet(const std::string& path, const QueryParameters& parameters) const;

    const std::string& server_base_url() const { return server_base_url_; }
    void set_server_base_url(std::string url) { server_base_url_ = std::move(url); }

private:
    bool UsesMock() const;
    Error MakeTransportUnavailableError() const;

    std::string server_base_url_;
};

MockMode ClassifyMockBaseUrl(const std::string& base);
Result<ServerResult> ParseInstallResponse(const std::string& body);
Result<UpdateInfo> ParseUpdateResponse(const std::string& body);
Result<ServerResult> MockReportInstall(MockMode mode, const std::string& product_id,
                                       const std::string& device_id, const std::string& version);
Result<UpdateInfo> MockCheckForUpdate(MockMode mode, const UpdateCheckRequest& request);
std::int64_t NowUnixSeconds();

// Payload and digest shared by the mock update answer and the mock package download.
inline constexpr char kMockPackagePayload[] = "mock update package payload";
inline constexpr char kMockAltPackagePayload[] = "alternate mock update payload";
inline constexpr char kMockDownloadUrl[] = "https://downloads.example.invalid/mock-update.bin";
std::string MockPackageSha256();

}  // namespace helmkit
