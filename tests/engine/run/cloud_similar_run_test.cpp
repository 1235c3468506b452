// Cloud similar-image runs end to end through the run interface: generated photos (originals, edited
// copies, exact copies) and documents on the fake OneDrive and Dropbox, whose thumbnails are the photos
// themselves; grouping, the account's feature cache across runs, and the failures that hand back the hash
// groups.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "../core/db_test_support.h"
#include "core/dp_log_manager.h"
#include "deruravad/run_interface.h"
#include "fake_cloud_server.h"
#include "photo_corpus.h"
#include "scoped_fake_cloud.h"

namespace {

namespace fs = std::filesystem;
using GroupSet = std::set<std::set<std::string>>;

// The tests count (kCloudFamilies + 1) / 2 = (3 + 1) / 2 = 2 exact copies under /copies, and the
// cancel test expects those to be the copies of families 0 and 2.
constexpr int kCloudFamilies = 3;
constexpr int kCloudUnrelated = 3;

// Shared between OnSimilarProgress and the test body. The callback takes the mutex before touching
// any field, and the test reads the fields only after Run has returned. A null cancelContext means
// the run is never canceled.
struct SimilarEvents {
    std::mutex mutex;
    std::set<std::string> phases;
    std::string thumbnailCounts;  // the last counters of the thumbnail phase
    DP::DeruravadContext* cancelContext = nullptr;
    std::string cancelOnPhase;
};

// Records each phase name, with a null phase stored as "". Keeps the last thumbnail message that
// starts with "ready=". Asks for a cancel on every event whose phase equals cancelOnPhase, not
// just the first one.
void OnSimilarProgress(const DP::DeruravadProgressInfo* info, void* user) {
    auto* e = static_cast<SimilarEvents*>(user);
    std::lock_guard lock(e->mutex);
    const std::string phase = info->phase ? info->phase : "";
    e->phases.insert(phase);
    const std::string message = info->message ? info->message : "";
    // rfind with position 0 can only match at the start, so this is a prefix test on "ready=".
    if (phase == "thumbnail" && message.rfind("ready=", 0) == 0)
        e->thumbnailCounts = message;
    if (e->cancelContext && phase == e->cancelOnPhase)
        DP::DeruravadRequestCancel(e->cancelContext);
}

// Records of a store file's header: the number of vectors it holds.
std::uint64_t StoredVectors(const fs::path& store) {
    // Reads the first four 64-bit words and returns the third. A missing store, or one shorter
    // than 32 bytes, leaves the stream failed and yields 0.
    std::ifstream in(store, std::ios::binary);
    std::uint64_t header[4] = {};
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    return in ? header[2] : 0;
}

// Each test runs once per provider name, "onedrive" or "dropbox". The photo corpus is built once
// for the whole suite, but every test uploads it to its own fresh fake server and account.
class CloudSimilarRunTest : public ::testing::TestWithParam<const char*> {
protected:
    // The corpus is 320x240 images and documents shared by all tests. It is held through static
    // pointers so it lives from SetUpTestSuite to TearDownTestSuite.
    static void SetUpTestSuite() {
        corpusDir_ = new dptest::TempDir();
        corpus_ = new photocorpus::Corpus(
            photocorpus::MakeCorpus(corpusDir_->path(), kCloudFamilies, kCloudUnrelated, 320, 240));
    }
    static void TearDownTestSuite() {
        delete corpus_;
        delete corpusDir_;
    }

    // scope is built from server, which works only because server is declared before scope and is
    // therefore constructed first. The corpus tree is mirrored under the "root" folder, and the
    // folder map makes sure each parent directory is added once. Only .jpg files get 320x240 and
    // image/jpeg; other files get 0x0 and text/plain. The account is connected only after every
    // file exists.
    CloudSimilarRunTest() : scope(server) {
        server.SetThumbnailsFromContent(true);
        auto& s = server.Scenario();
        std::map<std::string, std::string> folders;
        for (const auto& file : corpus_->files) {
            const fs::path rel = fs::relative(file.path, corpusDir_->path());
            const std::string folder = rel.parent_path().string();
            if (!folders.count(folder))
                folders[folder] = s.AddFolder("root", folder);
            const bool image = rel.extension() == ".jpg";
            const std::string id =
                s.AddFile(folders[folder], rel.filename().string(), dptest::ReadFile(file.path), 1700000000,
                          image ? 320 : 0, image ? 240 : 0, image ? "image/jpeg" : "text/plain");
            // Keys are "/" plus the generic relative path, such as "/family1/brighter.jpg". These
            // are the display paths that SavedGroups reports.
            ids["/" + rel.generic_string()] = id;
            // A negative family marks a file that belongs to no similarity family, such as an
            // unrelated photo or a document.
            if (file.family >= 0)
                families[file.family].insert("/" + rel.generic_string());
        }
        account = scope.ConnectFakeAccount(GetParam());
        db = scope.CloudDbPath().string();
        report = (scope.AppDataDir() / "report.html").string();
        logs = (scope.AppDataDir() / "logs").string();
        cache = (scope.AppDataDir() / "cache").string();
        model = photocorpus::ModelFile().string();
    }

    // The options are rebuilt from the fixture fields on every call, so a test can change model or
    // cache between runs. useCache 0 turns the feature cache off. A null context runs without any
    // way to cancel. The result is zeroed first so no field from an earlier run survives.
    std::int32_t Run(SimilarEvents* events, DP::DeruravadRunResult* result, int useCache = 1,
                     DP::DeruravadContext* context = nullptr) {
        DP::DeruravadRunOptions options;
        DP::DeruravadInitRunOptions(&options);
        options.mode = "similar";
        options.source_type = "cloud";
        options.cloud_provider = GetParam();
        options.cloud_account = account.account_id.c_str();
        options.cloud_roots_json = roots.c_str();
        options.db_path = db.c_str();
        options.report_path = report.c_str();
        options.log_dir = logs.c_str();
        options.cache_dir = cache.c_str();
        options.use_feature_cache = useCache;
        options.model_path = model.c_str();
        options.console_output = 0;
        options.cloud_thumbnail_threads = 4;
        *result = DP::DeruravadRunResult{};
        const std::int32_t code = DP::DeruravadRunWithContext(context, &options, result, &OnSimilarProgress, events);
        DP::DPLogManager::shutdown();  // the run log is written asynchronously
        return code;
    }

    // Opens a fresh connection for each query and returns no rows if the SQL fails to prepare.
    // NULL columns come back as "".
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        dbtest::Connection c(db);
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* text = sqlite3_column_text(st, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
        return rows;
    }

    // The saved groups in order, each member as "display path|size|provider|account|file id".
    std::vector<std::vector<std::string>> SavedGroups(std::int64_t sessionId) {
        // byGroup is a std::map, so iterating it would sort group ids as strings. The order vector
        // instead keeps the order in which the query first returned each group.
        std::map<std::string, std::vector<std::string>> byGroup;
        std::vector<std::string> order;
        for (const auto& row :
             Rows("SELECT i.group_id, f.display_path_utf8 || '|' || i.total_size_bytes || '|' || "
                  "f.provider || '|' || f.account_id || '|' || f.file_id FROM result_group_items "
                  "i JOIN cloud_files f ON f.id = i.entity_file_id WHERE i.session_id = " +
                  std::to_string(sessionId) + " ORDER BY i.group_id, i.item_index;")) {
            if (!byGroup.count(row[0]))
                order.push_back(row[0]);
            byGroup[row[0]].push_back(row[1]);
        }
        std::vector<std::vector<std::string>> groups;
        for (const auto& id : order)
            groups.push_back(byGroup[id]);
        return groups;
    }
    // Keeps each member's text up to the first '|', which is its display path. The result is a set
    // of sets, so the comparison ignores the order of groups and of members.
    static GroupSet PathsOf(const std::vector<std::vector<std::string>>& groups) {
        GroupSet set;
        for (const auto& g : groups) {
            std::set<std::string> paths;
            for (const auto& m : g)
                paths.insert(m.substr(0, m.find('|')));
            set.insert(paths);
        }
        return set;
    }
    // The two documents share content and so form one hash group; each family adds one group
    // holding all its paths.
    GroupSet Expected() const {
        GroupSet expected = {{"/notes/a.txt", "/notes/b.txt"}};
        for (const auto& [family, paths] : families)
            expected.insert(paths);
        return expected;
    }
    std::string Log(const DP::DeruravadRunResult& result) { return dptest::ReadFile(result.run_log_path); }
    // Sums the requests on every thumbnail route of both providers. A result of 0 means no
    // thumbnail was fetched by any means.
    std::size_t ThumbnailRequests() {
        std::size_t n = 0;
        for (const char* route : {"cdn.thumbnail", "graph.thumbnail_content", "graph.batch",
                                  "dropbox.get_thumbnail", "dropbox.get_thumbnail_batch"})
            n += server.Http().CountRequests(route);
        return n;
    }
    // Returns the first .dpfs file in the cache folder, or an empty path when there is none.
    fs::path Store() const {
        for (const auto& e : fs::directory_iterator(cache))
            if (e.path().extension() == ".dpfs")
                return e.path();
        return {};
    }

    static inline dptest::TempDir* corpusDir_ = nullptr;
    static inline photocorpus::Corpus* corpus_ = nullptr;
    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    DP::CloudAccountRecord account;
    std::map<std::string, std::string> ids;  // display path -> fake item id
    std::map<int, std::set<std::string>> families;
    std::string db, report, logs, cache, model;
    // One root at "/" whose id "root" is the parent the constructor gives every folder.
    const std::string roots = R"([{"root_id":"root","root_path":"/","display_name":"Root","is_root":true}])";
};

TEST_P(CloudSimilarRunTest, GroupsEditedAndExactCopiesAndReusesTheAccountsFeatureStore) {
    SimilarEvents events;
    DP::DeruravadRunResult result;
    ASSERT_EQ(Run(&events, &result), 0) << result.message;
    // The documents' group is expected last here, while the failure test expects it first.
    auto groups = SavedGroups(result.session_id);
    EXPECT_EQ(PathsOf(groups), Expected());
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(PathsOf({groups.back()}), (GroupSet{{"/notes/a.txt", "/notes/b.txt"}}))
        << "the documents' hash group follows the similar groups";
    // Each member must read "path|size|provider". The substring after the path and '|' spans the
    // size digits, a '|' and the provider name, and the size is taken from the bytes the fake
    // server holds.
    for (const auto& group : groups)
        for (const auto& member : group) {
            const std::string path = member.substr(0, member.find('|'));
            const std::string size = std::to_string(server.Scenario().Find(ids.at(path))->bytes.size());
            EXPECT_EQ(member.substr(path.size() + 1, size.size() + 1 + std::strlen(GetParam())),
                      size + "|" + GetParam());
        }
    // The session row must record the "similar" mode.
    EXPECT_EQ(Rows("SELECT mode FROM scan_sessions WHERE session_id=" + std::to_string(result.session_id) +
                   ";")[0][0],
              "similar");
    std::string log = Log(result);
    EXPECT_NE(log.find("match_rate=100.0%"), std::string::npos);
    EXPECT_NE(log.find("[FeatureStore] cloud_new_generation_ready"), std::string::npos);
    EXPECT_TRUE(events.phases.count("infer"));
    // Thumbnail URLs are fetched ahead of the downloads (Dropbox has none to fetch).
    if (std::string(GetParam()) == "onedrive")
        EXPECT_NE(log.find("fallback=true"), std::string::npos);
    else
        EXPECT_NE(log.find("[fetch_thumbnail_urls] skipped provider=dropbox"), std::string::npos);

    // One vector per distinct content, one cache row per copy.
    const std::size_t images = ids.size() - 2;
    // Exact copies share one vector, so the store holds images - copies vectors while
    // image_features holds one row per image.
    const std::size_t copies = (kCloudFamilies + 1) / 2;
    const fs::path store = Store();
    ASSERT_FALSE(store.empty());
    EXPECT_EQ(StoredVectors(store), images - copies);
    EXPECT_EQ(Rows("SELECT count(*) FROM image_features;")[0][0], std::to_string(images));

    // Nothing changed: every embedding is cached, nothing is inferred or downloaded.
    server.Http().ClearLog();
    SimilarEvents second;
    ASSERT_EQ(Run(&second, &result), 0) << result.message;
    EXPECT_EQ(PathsOf(SavedGroups(result.session_id)), Expected());
    EXPECT_FALSE(second.phases.count("infer"));
    EXPECT_EQ(ThumbnailRequests(), 0u);
    EXPECT_EQ(StoredVectors(store), images - copies);

    // One photo changes at the provider (new content, version and time): only it is fetched and inferred.
    const photocorpus::VImage photo = photocorpus::MakePhoto(320, 240, 2);
    const fs::path edited = scope.AppDataDir() / "edited.jpg";
    // Brightening the family 1 photo by 14 and saving it at quality 80 gives new bytes that still
    // look like family 1, so the groups stay the same. The store keeps the old vector and gains
    // one, giving images - copies + 1.
    photocorpus::SaveJpeg(photocorpus::Brightened(photo, 14), edited, 80);
    ASSERT_TRUE(server.Scenario().ChangeFile(ids.at("/family1/brighter.jpg"), dptest::ReadFile(edited)));
    server.Http().ClearLog();
    SimilarEvents third;
    ASSERT_EQ(Run(&third, &result), 0) << result.message;
    EXPECT_EQ(PathsOf(SavedGroups(result.session_id)), Expected());
    EXPECT_EQ(StoredVectors(store), images - copies + 1);
    log = Log(result);
    EXPECT_NE(log.find("need_thumbnail=1 "), std::string::npos);
    // Only the changed photo is ready. Every other image counts as skipped, so skipped is images -
    // 1 and total is images.
    EXPECT_EQ(third.thumbnailCounts, "ready=1 failed=0 skipped=" + std::to_string(images - 1) +
                                         " total=" + std::to_string(images))
        << "images whose embedding is cached are skipped, not failed";
    if (std::string(GetParam()) == "onedrive") {
        // OneDrive fetches the one thumbnail from the CDN route, and the request path carries the
        // item id.
        const auto fetched = server.Http().RequestsTo("cdn.thumbnail");
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_NE(fetched[0].path.find(ids.at("/family1/brighter.jpg")), std::string::npos);
    } else {
        const auto batches = server.Http().RequestsTo("dropbox.get_thumbnail_batch");
        ASSERT_EQ(batches.size(), 1u);
        EXPECT_NE(batches[0].body.find(ids.at("/family1/brighter.jpg")), std::string::npos);
        // The first and last positions of "\"path\"" coincide, so the batch body names at most one
        // entry.
        EXPECT_EQ(batches[0].body.find("\"path\""), batches[0].body.rfind("\"path\"")) << "one entry";
    }
}

// With the cache off, no .dpfs store may appear, no image_features rows may be written, and the
// log must give store_unavailable as the reason.
TEST_P(CloudSimilarRunTest, WithoutTheCacheNothingIsPersisted) {
    SimilarEvents events;
    DP::DeruravadRunResult result;
    ASSERT_EQ(Run(&events, &result, 0), 0) << result.message;
    EXPECT_EQ(PathsOf(SavedGroups(result.session_id)), Expected());
    EXPECT_TRUE(Store().empty());
    EXPECT_EQ(Rows("SELECT count(*) FROM image_features;")[0][0], "0");
    EXPECT_NE(Log(result).find("[FeatureStore] cache_persistence_skipped records=0 reason=store_unavailable "
                               "source=cloud"),
              std::string::npos);
}

// Both failures must still save the exact-content groups. These are only the two documents and the
// two exact copies, because the similar families need embeddings. The failed session's status must
// also be recorded.
TEST_P(CloudSimilarRunTest, ABrokenModelOrACancelHandsBackTheHashGroups) {
    // The exact copies of families 0 and 2 and the two documents, documents first.
    const auto check = [&](std::int64_t sessionId) {
        const auto groups = SavedGroups(sessionId);
        ASSERT_EQ(groups.size(), 3u);
        EXPECT_EQ(PathsOf({groups[0]}), (GroupSet{{"/notes/a.txt", "/notes/b.txt"}}));
        EXPECT_EQ(PathsOf(groups), (GroupSet{{"/notes/a.txt", "/notes/b.txt"},
                                             {"/family0/original.jpg", "/copies/family0_copy.jpg"},
                                             {"/family2/original.jpg", "/copies/family2_copy.jpg"}}));
    };
    const fs::path broken = scope.AppDataDir() / "broken.onnx";
    // A text file in place of a model makes engine initialisation fail, and Run returns 3.
    dptest::WriteFile(broken, "not a model");
    model = broken.string();
    SimilarEvents events;
    DP::DeruravadRunResult result;
    EXPECT_EQ(Run(&events, &result), 3);
    EXPECT_STREQ(result.message, "DPImagePipelineEngine init failed");
    check(result.session_id);
    EXPECT_EQ(Rows("SELECT status FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;")[0][0],
              "failed");

    // The real model is restored so that the second run can fail only through the cancel.
    model = photocorpus::ModelFile().string();
    SimilarEvents canceling;
    // The same context is passed to the run and stored for the callback. The callback cancels once
    // the "infer" phase reports, and Run then returns 11. The context is destroyed only after Run
    // has returned.
    canceling.cancelContext = DP::DeruravadCreateContext();
    canceling.cancelOnPhase = "infer";
    EXPECT_EQ(Run(&canceling, &result, 1, canceling.cancelContext), 11);
    DP::DeruravadDestroyContext(canceling.cancelContext);
    EXPECT_STREQ(result.message, "canceled");
    check(result.session_id);
    EXPECT_EQ(Rows("SELECT status FROM cloud_scan_sessions ORDER BY session_id DESC LIMIT 1;")[0][0],
              "canceled");
}

TEST_P(CloudSimilarRunTest, ThumbnailsArrivingInAnotherOrderGiveTheSameGroups) {
    // Each run delays every thumbnail answer by its own amount (more than the pacing of OneDrive's CDN
    // requests), so downloads finish in another order.
    std::vector<std::vector<std::vector<std::string>>> runs;
    // Both runs have the cache off, so each run downloads and embeds every thumbnail.
    for (const int flip : {0, 1}) {
        server.SetThumbnailDelay([flip](const std::string& id) {
            // Each id gets a fixed delay spread from 0 to 299. With flip set, 300 - spread
            // reverses the order: an id with spread 10 waits 10 in the first run and 290 in the
            // second.
            const int spread = static_cast<int>(std::hash<std::string>{}(id) % 300);
            return flip ? 300 - spread : spread;
        });
        SimilarEvents events;
        DP::DeruravadRunResult result;
        ASSERT_EQ(Run(&events, &result, 0), 0) << result.message;
        runs.push_back(SavedGroups(result.session_id));
    }
    EXPECT_EQ(PathsOf(runs[0]), Expected());
    // The comparison covers full member strings in saved order, so group order, member order,
    // sizes and ids must all match.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_P(CloudSimilarRunTest, ThumbnailsKeptFromAnEarlierCacheFolderAreStillEmbedded) {
    // The first run's thumbnails stay ready in the cloud tables under the first cache folder; a run with
    // another cache folder takes them from there instead of downloading them again.
    SimilarEvents events;
    DP::DeruravadRunResult result;
    ASSERT_EQ(Run(&events, &result, 0), 0) << result.message;
    EXPECT_EQ(PathsOf(SavedGroups(result.session_id)), Expected());

    // Only the cache folder changes between the two runs. Both runs keep the feature cache off.
    cache = (scope.AppDataDir() / "other-cache").string();
    SimilarEvents second;
    ASSERT_EQ(Run(&second, &result, 0), 0) << result.message;
    EXPECT_EQ(PathsOf(SavedGroups(result.session_id)), Expected());
}

TEST_P(CloudSimilarRunTest, WithoutExactCopiesTheUrlsOfEveryImageAreFetched) {
    // Every copy and the second document get content of their own: no hash group is left.
    for (const auto& [path, id] : ids) {
        // Appending 16 zero bytes gives each copy and /notes/b.txt content of its own. The test
        // asserts that the server accepts each change.
        if (path.rfind("/copies/", 0) == 0 || path == "/notes/b.txt") {
            ASSERT_TRUE(server.Scenario().ChangeFile(id, server.Scenario().Find(id)->bytes + std::string(16, '\0')));
        }
    }
    SimilarEvents events;
    DP::DeruravadRunResult result;
    ASSERT_EQ(Run(&events, &result, 0), 0) << result.message;
    const std::string log = Log(result);
    if (std::string(GetParam()) == "onedrive")
        EXPECT_NE(log.find("fallback=true"), std::string::npos);
    else
        EXPECT_NE(log.find("[fetch_thumbnail_urls] skipped provider=dropbox"), std::string::npos);
}

// The provider string becomes each test name's suffix, for example ".../onedrive".
INSTANTIATE_TEST_SUITE_P(Providers, CloudSimilarRunTest, ::testing::Values("onedrive", "dropbox"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
