// The provider interface's base answers, the factory and the thumbnail cache helpers.
#include "cloud/cloud_provider.h"

#include <gtest/gtest.h>

#include "core/run_options.h"

namespace {

// Builds a snapshot with a fixed provider, account and file id, so only the four version fields
// differ between cases.
DP::CloudFileSnapshot Snapshot(const std::string& revision, const std::string& etag, const std::string& hash,
                               const std::string& display) {
    DP::CloudFileSnapshot s;
    s.provider = "dropbox";
    s.account_id = "acct";
    s.file_id = "id:1";
    s.revision = revision;
    s.etag = etag;
    s.provider_hash = hash;
    s.display_path_utf8 = display;
    return s;
}

TEST(CloudProviderFactory, OnlyExactKeys) {
    // Keys are matched case-sensitively and untrimmed; each rejected key, the empty one too, is
    // echoed after the fixed prefix of the error text.
    for (const std::string key : {"Dropbox", " dropbox", "", "OneDrive", "dropbox "}) {
        std::string error;
        EXPECT_EQ(DP::CreateCloudProvider(key, false, &error), nullptr) << key;
        EXPECT_EQ(error, "Unsupported cloud provider: " + key);
    }
    const auto dropbox = DP::CreateCloudProvider("dropbox", true, nullptr);
    ASSERT_NE(dropbox, nullptr);
    EXPECT_STREQ(dropbox->ProviderId(), "dropbox");
    // A null error pointer is accepted on failure.
    EXPECT_EQ(DP::CreateCloudProvider("x", false, nullptr), nullptr);
}

TEST(CloudThumbnailCache, HashKeysPathAndCandidates) {
    // The expected strings pin the hash output as 16 hex digits, so cache file names built from it
    // stay the same across runs.
    EXPECT_EQ(DP::FormatCloudCacheHash(""), "14650fb0739d0383");
    EXPECT_EQ(DP::FormatCloudCacheHash("abc"), "e16801510db89efd");
    // Key parts are joined with a single NUL byte, so neighbouring fields cannot run together into
    // the same byte sequence.
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        DP::CloudFileSnapshot snapshot;
        std::string version;
    };
    // The thumbnail key takes as its version the first non-empty of revision, etag, provider hash
    // and display path, or an empty version when all are empty.
    const std::vector<Case> cases = {
        {"revision first", Snapshot("r1", "e1", "h1", "/a"), "r1"},
        {"then etag", Snapshot("", "e1", "h1", "/a"), "e1"},
        {"then hash", Snapshot("", "", "h1", "/a"), "h1"},
        {"then display path", Snapshot("", "", "", "/a"), "/a"},
        {"else empty", Snapshot("", "", "", ""), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DP::MakeCloudThumbnailKey(c.snapshot),
                  DP::FormatCloudCacheHash("dropbox" + nul + "acct" + nul + "id:1" + nul + c.version))
            << c.name;
    }
    // Once a revision is present the etag does not enter the key, so an etag change alone keeps
    // the cached thumbnail.
    EXPECT_EQ(DP::MakeCloudThumbnailKey(Snapshot("r1", "e1", "", "")),
              DP::MakeCloudThumbnailKey(Snapshot("r1", "e2", "", "")));
    EXPECT_EQ(DP::MakeCloudAccountCacheKey("dropbox", "acct"),
              DP::FormatCloudCacheHash("dropbox" + nul + "acct"));

    DP::CliOptions options;
    options.cache_dir = "/tmp/dp-cache";
    const auto s = Snapshot("r1", "", "", "/a.jpg");
    // The path is <cache_dir>/cloud/<account key>_<thumbnail key>.jpg.
    EXPECT_EQ(
        DP::ResolveCloudThumbnailCachePath(options, s),
        std::filesystem::path("/tmp/dp-cache/cloud") /
            (DP::MakeCloudAccountCacheKey("dropbox", "acct") + "_" + DP::MakeCloudThumbnailKey(s) + ".jpg"));
    options.cache_dir = "rel";
    // A relative cache_dir still yields an absolute path.
    EXPECT_TRUE(DP::ResolveCloudThumbnailCachePath(options, s).is_absolute());

    const auto candidate = [](const std::string& mime, const std::string& ext, const std::string& display,
                              const std::string& name) {
        DP::CloudFileSnapshot c;
        c.mime_type = mime;
        c.extension = ext;
        c.display_path_utf8 = display;
        c.file_name = name;
        return c;
    };
    // MIME types compare case-insensitively; an octet-stream type falls back to the display path's
    // extension, also case-insensitively; the extension field and the file name are used too. A
    // raw format such as .cr2 counts, .svg does not, and an entry with nothing to go on is not a
    // candidate.
    const std::vector<std::pair<DP::CloudFileSnapshot, bool>> candidates = {
        {candidate("IMAGE/JPEG", "", "", ""), true},
        {candidate("application/octet-stream", "", "/x/photo.JPG", ""), true},
        {candidate("application/octet-stream", "", "/x/notes.txt", ""), false},
        {candidate("", ".heic", "", ""), true},
        {candidate("", ".cr2", "", ""), true},
        {candidate("", "", "", "pic.png"), true},
        {candidate("", "", "", ""), false},
        {candidate("", ".svg", "", ""), false},
    };
    std::vector<DP::CloudFileSnapshot> all;
    std::uint64_t want = 0;
    for (const auto& [c, is] : candidates) {
        EXPECT_EQ(DP::IsCloudThumbnailCandidate(c), is) << c.mime_type << c.extension << c.display_path_utf8;
        all.push_back(c);
        want += is ? 1 : 0;
    }
    // The count over the whole list matches the number of true rows, five here.
    EXPECT_EQ(DP::CountCloudThumbnailCandidates(all), want);
}

// A provider with only the required operations; its thumbnails fail for file ids starting "bad".
class MinimalProvider : public DP::DpCloudProvider {
public:
    const char* ProviderId() const override { return "minimal"; }
    bool ListFolder(const std::string&, const std::string&, DP::DpCloudListResult*, std::string*) override {
        return true;
    }
    bool ListFolderContinue(const std::string&, const std::string&, DP::DpCloudListResult*,
                            std::string*) override {
        return true;
    }
    // Counts every call, so the batch test can show each item is attempted even after another
    // fails.
    bool DownloadThumbnail(const std::string&, const DP::CloudFileSnapshot& item,
                           const std::filesystem::path&, std::string* error) override {
        ++calls;
        // rfind with position 0 only matches at the start, which makes this a prefix test for
        // "bad".
        if (item.file_id.rfind("bad", 0) == 0)
            return DP::FailWith(error, "failed " + item.file_id);
        return true;
    }
    DP::CloudFileSnapshot ParseEntry(const std::string&, const std::string&, const std::string&, std::int64_t,
                                     std::int64_t, const std::string&, const std::string&,
                                     const std::string&) const override {
        return {};
    }
    bool IsFolderEntry(const std::string&) const override { return false; }
    bool IsFileEntry(const std::string&) const override { return true; }
    std::string EntryPath(const std::string&, const std::string&) const override { return {}; }
    // Calls made to DownloadThumbnail across all batches.
    int calls = 0;
};

TEST(CloudProviderBase, OptionalSlotsAndBatchLoop) {
    MinimalProvider p;
    DP::DpCloudListResult page;
    std::string url;
    std::string cursor;
    // Each optional operation the base provides must fail with its exact text, and must fail the
    // same way when given a null error pointer.
    const std::vector<std::pair<std::function<bool(std::string*)>, std::string>> slots = {
        {[&](std::string* e) { return p.ListThumbnailUrls("t", "f", &page, e); },
         "ListThumbnailUrls not supported for this provider"},
        {[&](std::string* e) { return p.ListThumbnailUrlsContinue("t", "c", &page, e); },
         "ListThumbnailUrlsContinue not supported for this provider"},
        {[&](std::string* e) { return p.FetchItemThumbnailUrl("t", "i", &url, e); },
         "FetchItemThumbnailUrl not supported for this provider"},
        {[&](std::string* e) { return p.ListDelta("t", "c", &page, e); }, "not implemented"},
        {[&](std::string* e) { return p.GetDeltaCursor("t", "/", &cursor, e); }, "not implemented"},
        {[&](std::string* e) { return p.SearchAllFiles("t", &page, e); }, "not implemented"},
        {[&](std::string* e) { return p.SearchAllFilesContinue("t", "c", &page, e); }, "not implemented"},
        {[&](std::string* e) {
             return p.DeleteItem("t", DP::CloudDeleteItem{"a", "/a"}, e);
         },
         "DeleteItem not supported for this provider"},
        {[&](std::string* e) {
             // The batch delete returns a count, so any non-zero result would count as success
             // here.
             return p.DeleteItemsBatch("t", {DP::CloudDeleteItem{"a", ""}}, nullptr, e) != 0;
         },
         "DeleteItemsBatch not supported for this provider"},
    };
    for (const auto& [call, text] : slots) {
        std::string error;
        EXPECT_FALSE(call(&error)) << text;
        EXPECT_EQ(error, text);
        EXPECT_FALSE(call(nullptr)) << text;
    }
    // The base accepts a search query; nothing below depends on it.
    p.SetSearchQuery("ignored");
    // Without a configured cloud database the stored-account lookup fails with its own text.
    DP::CloudAccessTokenRecord record;
    std::string tokenError;
    EXPECT_FALSE(p.AcquireAccessToken("a", &record, &tokenError));
    EXPECT_FALSE(tokenError.empty());

    DP::CloudFileSnapshot good;
    good.file_id = "ok";
    DP::CloudFileSnapshot bad;
    bad.file_id = "bad1";
    const std::vector<const DP::CloudFileSnapshot*> items = {&good, &bad, &good};
    const std::vector<std::filesystem::path> targets = {"a", "b", "c"};
    std::vector<std::string> errors = {"keep"};
    // Three items with one failing give two successes, each item going through DownloadThumbnail.
    EXPECT_EQ(p.DownloadThumbnailsBatch("t", items, targets, &errors, nullptr), 2u);
    // errors grows to one slot per item: the failed item gets its text, a new slot for a success
    // is empty, and the existing "keep" of the successful first item is left as it was.
    EXPECT_EQ(errors, (std::vector<std::string>{"keep", "failed bad1", ""}));
    // A null errors vector still downloads every item.
    EXPECT_EQ(p.DownloadThumbnailsBatch("t", items, targets, nullptr, nullptr), 2u);
    // Six calls: three per batch, the failing item included.
    EXPECT_EQ(p.calls, 6);
}

}  // namespace
