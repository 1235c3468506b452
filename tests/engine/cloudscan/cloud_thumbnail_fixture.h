#pragma once

// Cloud images on the fake providers as snapshots, a cache folder and the fake token source, for the
// thumbnail phase and pipeline tests.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "../cloud/fake_token_source.h"
#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_thumbnail_phase.h"
#include "core/run_options.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"
#include "test_support.h"

namespace dptest {

struct FakeImage {
    DP::CloudFileSnapshot file;
    std::string id;  // the fake's item id
};

class CloudThumbnailFixture : public ::testing::Test {
protected:
    CloudThumbnailFixture() : scope(server), tokens(server) {
        options.cache_dir = (dir / "cache").string();
        options.cloud_thumbnail_threads = 4;
        static std::atomic<int> accounts{0};
        account = "thumb-acc-" + std::to_string(++accounts);  // its own pacing keys
    }

    // An image on the fake under the provider's id form. thumbWidth 0: the fake has no thumbnail for it.
    FakeImage Add(const std::string& provider, const std::string& name, int thumbWidth = 40, std::string bytes = {}) {
        if (bytes.empty())
            bytes = SmallJpeg(40, 30);
        const auto size = static_cast<std::int64_t>(bytes.size());
        const std::string id = server.Scenario().AddFile("root", name, std::move(bytes), 1700000000, thumbWidth,
                                                         thumbWidth ? 30 : 0, "image/jpeg");
        const std::string fileId = provider == "dropbox" ? "id:" + id : id;
        auto s = DP::MakeCloudFileSnapshot(provider, account, "root", fileId, "", "/" + name, "/" + name, size,
                                           thumbWidth, 30, 1700000000, "image/jpeg", "h-" + id, "hash",
                                           "etag-" + id, "", "supported", "", "");
        return {s, id};
    }
    // The fake's CDN link of an item (what a listing stores as the large thumbnail URL).
    std::string CdnUrl(const std::string& id) { return server.Url(std::string(kFakeCdn) + "/thumb/" + id); }
    std::filesystem::path CachePath(const DP::CloudFileSnapshot& s) {
        return DP::ResolveCloudThumbnailCachePath(options, s);
    }
    static std::vector<std::uint64_t> All(const std::vector<DP::CloudFileSnapshot>& files) {
        std::vector<std::uint64_t> all;
        for (std::uint64_t i = 0; i < files.size(); ++i)
            all.push_back(i);
        return all;
    }
    // Files in the cache folder whose name contains part (temporary downloads).
    std::size_t CacheFilesContaining(const std::string& part) {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "cache", ec))
            n += e.path().filename().string().find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    FakeCloudServer server;
    ScopedFakeCloud scope;
    ScopedFakeTokens tokens;
    TempDir dir;
    DP::CliOptions options;
    std::string account;
    std::string token = kFakeAccessToken;
};

}  // namespace dptest
