#pragma once

// A provider's look-up of folders given by id over a table of cases: whether each id names a folder, and
// the folder's place in the drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/cloud_clock.h"
#include "cloud/cloud_provider.h"
#include "fake_cloud_server.h"

namespace dptest {

struct FolderPathCase {
    const char* name;
    std::string id;
    bool found;
    std::string path;  // empty: not below the drive's root, or no folder
};

using FolderPathLookUp = bool (*)(const DP::CloudRequestSender&, const std::string&, std::string*, std::string*);

inline void ExpectFolderPaths(FolderPathLookUp lookUp, const std::string& token,
                              const std::vector<FolderPathCase>& cases) {
    for (const FolderPathCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "stale";
        std::string error;
        EXPECT_EQ(lookUp(DP::SendEachRequestOnce(token), c.id, &path, &error), c.found) << error;
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(error.empty(), c.found) << error;
    }
}

// An answer a look-up's read may meet in place of the provider's own: whether it says the account cannot
// reach the item, and what the failure it leaves names.
struct LookUpAnswer {
    const char* name;
    FakeFault fault;
    bool outOfReach;
    std::string named;  // in the look-up's failure text ("" when not checked)
};

inline std::vector<LookUpAnswer> LookUpAnswers(FakeProvider provider) {
    const auto answer = [](int status, std::string body) {
        FakeFault fault;
        fault.status = status;
        fault.body = std::move(body);
        return fault;
    };
    const auto reason = [](int status, const std::string& domain, const std::string& why) {
        return R"({"error":{"code":)" + std::to_string(status) + R"(,"message":"m","errors":[{"domain":")" +
               domain + R"(","reason":")" + why + R"("}]}})";
    };
    FakeFault cut;
    cut.status = 200;
    cut.closeMidReply = true;
    return {
        {"not found", answer(404, reason(404, "global", "notFound")), true, "http_status=404"},
        {"no access", answer(403, reason(403, "global", "insufficientFilePermissions")), true,
         "http_status=403"},
        {"403 rate limit", answer(403, reason(403, "usageLimits", "userRateLimitExceeded")), false,
         "http_status=403"},
        {"429", answer(429, reason(429, "usageLimits", "rateLimitExceeded")), false, "http_status=429"},
        {"503", answer(503, reason(503, "global", "backendError")), false, "http_status=503"},
        {"expired token", answer(401, TokenRefusalBody(provider, true)), false, "http_status=401"},
        {"connection cut", cut, false, ""},
        {"answer that is no object", answer(200, "[]"), false, "malformed_response"},
    };
}

// A read a look-up makes: the item it names, and whether an answer that the item is out of reach leaves
// the folder without a known place (a parent, the drive's root) or names no folder (the folder's own).
struct LookUpRead {
    const char* name;
    std::string id;
    bool above;
};

// Every answer of LookUpAnswers met by each read of the look-up of folderId (the route's requests for that
// item; sent once each, the client's own repeats of a cut connection included): a read above the folder out
// of reach leaves its place unknown, anything else fails the look-up with what the answer named.
inline void ExpectLookUpAnswers(FolderPathLookUp lookUp, FakeCloudServer& server, FakeProvider provider,
                                const std::string& route, const std::string& folderId,
                                const std::vector<LookUpRead>& reads) {
    DP::ScopedVirtualCloudClock clock;  // the client's pauses between repeats
    for (const LookUpRead& read : reads) {
        for (const LookUpAnswer& a : LookUpAnswers(provider)) {
            SCOPED_TRACE(std::string(read.name) + ": " + a.name);
            FakeFault fault = a.fault;
            fault.when = [suffix = "/" + read.id](const FakeRequest& r) {
                return r.path.size() >= suffix.size() &&
                       r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0;
            };
            for (int i = 0; i < 3; ++i)
                server.Http().PushFault(route, fault);
            std::string path = "stale";
            std::string error;
            const bool unknownPlace = read.above && a.outOfReach;
            EXPECT_EQ(lookUp(DP::SendEachRequestOnce(kFakeAccessToken), folderId, &path, &error),
                      unknownPlace)
                << error;
            EXPECT_EQ(path, "");
            EXPECT_EQ(error.empty(), unknownPlace) << error;
            if (!unknownPlace) {
                EXPECT_NE(error.find(a.named), std::string::npos) << error;
            }
            server.Http().ClearFaults();
        }
    }
}

}  // namespace dptest
