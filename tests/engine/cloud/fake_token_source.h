#pragma once

// Account services for provider tests: a refresh hands out a token the fake server accepts (or, when
// asked, one it treats as expired) and counts the refreshes.
#include "cloud/cloud_provider.h"
#include "fake_cloud_server.h"

namespace dptest {

struct FakeTokenSource {
    FakeCloudServer* server = nullptr;
    int refreshes = 0;
    bool handOutExpired = false;
    bool fail = false;
};

inline FakeTokenSource& TokenSource() {
    static FakeTokenSource source;
    return source;
}

inline bool FakeAccessToken(const std::string&, const std::string&, DP::CloudAccessTokenRecord* record,
                            std::string* error) {
    auto& s = TokenSource();
    ++s.refreshes;
    if (s.fail) {
        if (error)
            *error = "invalid_grant: refresh token revoked";
        return false;
    }
    record->access_token = "refreshed-" + std::to_string(s.refreshes);
    if (!s.handOutExpired)
        s.server->AddAccessToken(record->access_token);
    return true;
}

// Installs the fake token source for the scope.
class ScopedFakeTokens {
public:
    explicit ScopedFakeTokens(FakeCloudServer& server) {
        TokenSource() = FakeTokenSource{&server};
        DP::SetCloudAccountServices({nullptr, &FakeAccessToken});
    }
    ~ScopedFakeTokens() { DP::SetCloudAccountServices({}); }
    ScopedFakeTokens(const ScopedFakeTokens&) = delete;
    ScopedFakeTokens& operator=(const ScopedFakeTokens&) = delete;
};

}  // namespace dptest
