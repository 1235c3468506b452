// The cloud similar-image flow on generated photos (originals, edited copies, exact copies, documents)
// served by a stand-in thumbnail stage: grouping and remap to cloud files, the account's feature cache,
// failures and cancel, and independence from the order in which thumbnails arrive.
#include "run/cloud_similar_flow.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "callback_channel.h"
#include "cloud/cloud_provider.h"
#include "cloudscan/cloud_feature_cache.h"
#include "cloudscan/cloud_similar_grouping.h"
#include "core/cloud_database_manager.h"
#include "core/common_unit.h"
#include "core/database_manager.h"
#include "engine_log_capture.h"
#include "fake_cloud_scenario.h"
#include "photo_corpus.h"
#include "run/run_configuration.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using GroupSet = std::set<std::set<std::string>>;

// One cloud file of the corpus: its snapshot and the picture its thumbnail shows.
struct CloudPhoto {
    // Built in SetUp with a provider hash that is the SHA-1 of the file bytes, so exact copies
    // share a hash.
    DP::CloudFileSnapshot snapshot;
    fs::path picture;  // empty for a document
    // The corpus family the file belongs to; -1 leaves the file out of ExpectedGroups.
    int family = -1;
};

// Stands in for the thumbnail inputs stage: reads the image candidates, runs the records callback, then
// "downloads" the needed thumbnails (copies the picture to the cache path) from worker threads in the
// order given, and collects the results as the real stage does.
class ThumbnailStage {
public:
    // Keyed by file_id; only image files have an entry.
    ThumbnailStage(std::map<std::string, fs::path> pictures) : pictures_(std::move(pictures)) {}

    // Image candidates are taken in database order; images holds their positions in candidates,
    // and records runs parallel to images, so index k is shared by both. The thumbnails are then
    // produced on three threads, and each entry's ready state is written into candidates, which
    // CollectCloudThumbnailResults reads at the end.
    bool operator()(const DP::CloudSimilarInputsRequest& call, DP::CloudSimilarInputs* inputs,
                    std::string* error) {
        auto candidates =
            call.cloudDb->GetImageCandidatesInScopes(call.provider, call.accountId, call.rootIds);
        std::vector<std::size_t> images;
        std::vector<FileEntry> records;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!DP::IsCloudThumbnailCandidate(candidates[i]))
                continue;
            const auto& s = candidates[i];
            images.push_back(i);
            records.push_back({DP::ResolveCloudThumbnailCachePath(*call.options, s),
                               static_cast<std::uint64_t>(s.size_bytes),
                               static_cast<std::uint64_t>(s.mtime),
                               s.provider_hash,
                               {}});
        }
        // The records are handed over before any thumbnail exists, as the real stage hands them
        // over before its downloads.
        if (call.onRecords)
            call.onRecords(records);
        std::vector<std::size_t> wanted;
        for (std::size_t k = 0; k < images.size(); ++k) {
            const std::string path = DP::CommonUnit::PathToUtf8(records[k].path);
            // A null or empty needThumbnail means every image is wanted; otherwise only the images
            // whose cache path it lists.
            if (!call.needThumbnail || call.needThumbnail->empty() || call.needThumbnail->count(path))
                wanted.push_back(k);
        }
        if (reverse)
            std::reverse(wanted.begin(), wanted.end());
        // Each worker claims the next position with fetch_add, so each wanted image is handled by
        // exactly one thread, whatever order the threads finish in.
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t n; (n = next.fetch_add(1)) < wanted.size();) {
                // A reference into candidates, so the ready state applied below stays on the entry
                // that is collected later.
                auto& s = candidates[images[wanted[n]]];
                const fs::path target = records[wanted[n]].path;
                // A thumbnail already in the cache is used as it is; the others are downloaded.
                const bool cached = fs::exists(target);
                if (!cached) {
                    fs::create_directories(target.parent_path());
                    // at() throws if a wanted file has no picture in the map.
                    fs::copy_file(pictures_.at(s.file_id), target, fs::copy_options::overwrite_existing);
                    // The mutex guards downloaded only; the workers never touch candidates at the
                    // same position.
                    std::lock_guard lock(mutex_);
                    downloaded.insert(s.display_path_utf8);
                }
                DP::ApplyCloudThumbnailReadyState(DP::CommonUnit::PathToUtf8(target),
                                                  cached ? "engine_cache" : "cdn_direct", &s);
                if (call.onReady)
                    call.onReady(DP::MakeCloudThumbnailRecord(DP::CommonUnit::PathToUtf8(target), s), s);
                // The cancel is raised by position, not by completion count: with cancelAfter 3,
                // the worker holding position 2 (n + 1 = 3) sets it, and so does every later
                // position.
                if (cancelAfter > 0 && n + 1 >= cancelAfter)
                    cancel->store(true);
                if (delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs * (n % 3)));
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back(work);
        for (auto& t : threads)
            t.join();
        // The failure is reported after the workers have already applied ready states, and nothing
        // is collected into inputs.
        if (failWith) {
            *error = failWith;
            return false;
        }
        DP::CollectCloudThumbnailResults(candidates, *call.options, &inputs->ready, &inputs->byPath);
        inputs->candidates = images.size();
        // Counts every wanted image, both the fetched ones and those found in the cache.
        inputs->readyCount = wanted.size();
        return true;
    }

    // Display paths of the files actually copied during this call; the tests compare it with the
    // image count or with the one changed file.
    std::set<std::string> downloaded;
    bool reverse = false;
    int delayMs = 0;
    std::size_t cancelAfter = 0;
    std::atomic<bool>* cancel = nullptr;
    // When set, the call returns false with this text as its error.
    const char* failWith = nullptr;

private:
    std::map<std::string, fs::path> pictures_;
    std::mutex mutex_;
};

class CloudSimilarFlowTest : public ::testing::Test {
protected:
    // The corpus is generated once for the whole suite and kept through raw pointers;
    // TearDownTestSuite deletes the corpus before the directory that holds its files.
    static void SetUpTestSuite() {
        corpusDir_ = new dptest::TempDir();
        corpus_ = new photocorpus::Corpus(photocorpus::MakeCorpus(corpusDir_->path(), 3, 3, 320, 240));
    }
    static void TearDownTestSuite() {
        delete corpus_;
        delete corpusDir_;
    }

    // Each test gets its own database and cache directory, and the cloud manager shares the
    // results database's connection, so both write to one file.
    void SetUp() override {
        ASSERT_TRUE(database_.open((dir_ / "results.db").string()));
        std::string error;
        ASSERT_TRUE(DP::InitializeCloudSchema(database_.connectionHandle(), &error)) << error;
        cloud_ = std::make_unique<DP::DpCloudDatabaseManager>(database_.connectionHandle());
        options_.cache_dir = (dir_ / "cache").string();
        const auto performance = DP::BuildRunPerformanceConfig(2, options_);
        settings_.modelPath = photocorpus::ModelFile().string();
        settings_.threshold = options_.threshold;
        settings_.pipeline = performance.pipeline;
        settings_.pipeline.batchSize = 4;
        settings_.grouping = performance.similarity;
        // Files are numbered f1, f2, … in corpus order; the display path is the path relative to
        // the corpus directory with a leading slash.
        int id = 0;
        for (const auto& file : corpus_->files) {
            const std::string display = "/" + fs::relative(file.path, corpusDir_->path()).generic_string();
            const std::string bytes = dptest::ReadFile(file.path);
            const bool image = file.path.extension() == ".jpg";
            CloudPhoto photo;
            // JPEGs get width 320 and height -1, so the remap test can check that a negative
            // height reads 0; other files get 0 by 0 and text/plain.
            photo.snapshot =
                DP::MakeCloudFileSnapshot("onedrive", "acc", "root", "f" + std::to_string(++id), "", "",
                                          display, static_cast<std::int64_t>(bytes.size()), image ? 320 : 0,
                                          image ? -1 : 0, 1700000000, image ? "image/jpeg" : "text/plain",
                                          dptest::Sha1Hex(bytes), "sha1Hash", "etag-1", "", "", "", "");
            photo.picture = image ? file.path : fs::path();
            photo.family = file.family;
            photos_.push_back(photo);
        }
        Store();
    }

    // Upserts every snapshot again, so a snapshot changed in photos_ reaches the database only
    // after this is called.
    void Store() {
        std::vector<DP::CloudFileSnapshot> rows;
        for (const auto& p : photos_)
            rows.push_back(p.snapshot);
        ASSERT_TRUE(cloud_->UpsertFileBatch(rows));
    }

    // Documents have no picture, so they are left out of the map.
    ThumbnailStage MakeStage() const {
        std::map<std::string, fs::path> pictures;
        for (const auto& p : photos_)
            if (!p.picture.empty())
                pictures[p.snapshot.file_id] = p.picture;
        return ThumbnailStage(pictures);
    }

    // Only the path is filled in, which is all the hash groups passed to the flow carry.
    SimilarImageGroup Group(const std::vector<std::string>& displayPaths) const {
        SimilarImageGroup group;
        for (const auto& path : displayPaths) {
            DPFileRecord member;
            member.path = path;
            group.files.push_back(member);
        }
        return group;
    }
    // What the cloud run hands over: the exact copies of family 0, the two documents, and a lone file.
    std::vector<SimilarImageGroup> HashGroups() const {
        // The lone file is handed over as a one-member group; the failure test shows it is gone
        // from the hash groups that come back.
        return {Group({"/family0/original.jpg", "/copies/family0_copy.jpg"}),
                Group({"/notes/a.txt", "/notes/b.txt"}), Group({"/family1/original.jpg"})};
    }

    // Every run uses session 7 and the same account and root. The stage is passed through
    // std::ref, so the flow calls this object and its downloaded set is visible to the test
    // afterwards.
    bool Run(ThumbnailStage& stage, DP::CloudSimilarOutput* output, std::string* error,
             std::vector<std::string>* phases = nullptr) {
        DP::CloudSimilarRequest request;
        request.database = &database_;
        request.cloudDb = cloud_.get();
        request.sessionId = 7;
        request.provider = "onedrive";
        request.accountId = "acc";
        request.rootIds = {"root"};
        request.accessToken = &token_;
        request.options = &options_;
        request.settings = settings_;
        request.inputsStage = std::ref(stage);
        dptest::CallbackChannel progress;
        // The flow polls cancel_, which the stage sets from its worker threads.
        progress.isCanceled = [this] { return cancel_.load(); };
        std::mutex mutex;
        // Phases are appended under a local mutex so that calls from several threads append one at
        // a time.
        progress.beginStage = [&](DP::RunPhase phase, const std::string&) {
            std::lock_guard lock(mutex);
            if (phases)
                phases->push_back(DP::RunPhaseName(phase));
        };
        return DP::RunCloudSimilarFlow(request, progress, output, error, HashGroups());
    }

    // Each group as the set of its members' display paths.
    static GroupSet Paths(const std::vector<SimilarImageGroup>& groups) {
        GroupSet set;
        for (const auto& g : groups) {
            std::set<std::string> members;
            for (const auto& m : g.files)
                members.insert(m.path);
            set.insert(members);
        }
        return set;
    }

    // Each corpus family becomes one group, and the two documents form one more, the group their
    // matching provider hashes give.
    GroupSet ExpectedGroups() const {
        std::map<int, std::set<std::string>> families;
        for (const auto& p : photos_)
            if (p.family >= 0)
                families[p.family].insert(p.snapshot.display_path_utf8);
        GroupSet expected = {{"/notes/a.txt", "/notes/b.txt"}};
        for (auto& [family, paths] : families)
            expected.insert(paths);
        return expected;
    }

    std::size_t ImageCount() const {
        return std::count_if(photos_.begin(), photos_.end(),
                             [](const CloudPhoto& p) { return !p.picture.empty(); });
    }

    static inline dptest::TempDir* corpusDir_ = nullptr;
    static inline photocorpus::Corpus* corpus_ = nullptr;
    dptest::TempDir dir_;
    DP::DPDatabaseManager database_;
    std::unique_ptr<DP::DpCloudDatabaseManager> cloud_;
    DP::CliOptions options_;
    DP::CloudSimilarSettings settings_;
    std::vector<CloudPhoto> photos_;
    std::string token_ = "token";
    std::atomic<bool> cancel_{false};
};

// Three runs of the flow: a cold one, one with nothing changed and one after a single file
// changes. Each later run must fetch and embed only what is new.
TEST_F(CloudSimilarFlowTest, GroupsEditedAndExactCopiesAndReusesTheAccountsStore) {
    dptest::EngineLogCapture log;
    ThumbnailStage first = MakeStage();
    DP::CloudSimilarOutput output;
    std::string error;
    std::vector<std::string> phases;
    ASSERT_TRUE(Run(first, &output, &error, &phases)) << error;
    EXPECT_EQ(Paths(output.groups), ExpectedGroups());
    // The last group must be the documents' group, after all similar-image groups.
    EXPECT_EQ(Paths({output.groups.back()}), (GroupSet{{"/notes/a.txt", "/notes/b.txt"}}))
        << "the documents' group follows the similar groups";
    for (const auto& group : output.groups) {
        for (const auto& m : group.files) {
            if (std::filesystem::path(m.path).extension() != ".jpg")
                continue;
            const auto it = std::find_if(photos_.begin(), photos_.end(), [&](const CloudPhoto& p) {
                return p.snapshot.display_path_utf8 == m.path;
            });
            ASSERT_NE(it, photos_.end());
            EXPECT_EQ(m.provider, "onedrive");
            EXPECT_EQ(m.accountId, "acc");
            EXPECT_EQ(m.rootId, "root");
            EXPECT_EQ(m.fileId, it->snapshot.file_id);
            EXPECT_EQ(m.size, static_cast<std::uint64_t>(it->snapshot.size_bytes));
            EXPECT_EQ(m.width, 320);
            // The snapshot height is -1, and the remapped member reports it as 0.
            EXPECT_EQ(m.height, 0) << "a negative height reads 0";
            EXPECT_TRUE(fs::exists(m.thumbnailPath)) << m.thumbnailPath;
        }
    }
    EXPECT_EQ(first.downloaded.size(), ImageCount());
    EXPECT_NE(std::find(phases.begin(), phases.end(), "infer"), phases.end());
    // The first run finds nothing in the store; the store file goes in the cache directory, and
    // its name starts with the account key and the model tag.
    EXPECT_EQ(output.report.cacheHits, 0u);
    const fs::path store = output.report.settings.featureStorePath;
    EXPECT_EQ(store.parent_path(), fs::path(options_.cache_dir));
    EXPECT_EQ(store.filename().string().rfind(
                  DP::MakeCloudAccountCacheKey("onedrive", "acc") + "_features_model1-", 0),
              0u)
        << store;
    EXPECT_TRUE(fs::exists(store));
    // One row per copy: the exact copy shares the original's vector.
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(database_.connectionHandle(),
                           "SELECT count(*), count(DISTINCT feature_id) FROM image_features;", -1, &st,
                           nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // The test expects one feature row per image but ImageCount() - 2 distinct feature ids, so
        // two rows reuse another row's vector.
        EXPECT_EQ(sqlite3_column_int64(st, 0), static_cast<std::int64_t>(ImageCount()));
        EXPECT_EQ(sqlite3_column_int64(st, 1), static_cast<std::int64_t>(ImageCount() - 2));
        sqlite3_finalize(st);
    }

    // Nothing changed: every embedding comes from the store, nothing is downloaded or inferred.
    ThumbnailStage second = MakeStage();
    DP::CloudSimilarOutput again;
    phases.clear();
    ASSERT_TRUE(Run(second, &again, &error, &phases)) << error;
    EXPECT_EQ(Paths(again.groups), ExpectedGroups());
    EXPECT_TRUE(second.downloaded.empty());
    EXPECT_EQ(std::find(phases.begin(), phases.end(), "infer"), phases.end());
    // ImageCount() - 2 hits, the number of distinct vectors in the store, and no "infer" phase is
    // begun.
    EXPECT_EQ(again.report.cacheHits, ImageCount() - 2);

    // One file changes at the provider: only it is fetched and embedded again.
    auto& changed = photos_[1].snapshot;
    changed.provider_hash = "changed";
    changed.etag = "etag-2";
    changed.mtime += 60;
    Store();
    ThumbnailStage third = MakeStage();
    DP::CloudSimilarOutput after;
    ASSERT_TRUE(Run(third, &after, &error)) << error;
    EXPECT_EQ(third.downloaded, std::set<std::string>{changed.display_path_utf8});
    EXPECT_EQ(Paths(after.groups), ExpectedGroups());

    // The log must show a new store generation, a remap where every member matched, and no report
    // of unmatched items.
    const std::string text = log.Finish();
    EXPECT_NE(text.find("[FeatureStore] cloud_new_generation_ready"), std::string::npos);
    EXPECT_NE(text.find("[Phase2][cloud_remap] matched="), std::string::npos);
    EXPECT_NE(text.find("match_rate=100.0%"), std::string::npos);
    EXPECT_EQ(text.find("items unmatched"), std::string::npos);
}

TEST_F(CloudSimilarFlowTest, WithoutTheCacheNothingIsPersisted) {
    dptest::EngineLogCapture log;
    // With the cache off, the store file is never created, and the log gives the reason with zero
    // records.
    settings_.useCache = false;
    ThumbnailStage stage = MakeStage();
    DP::CloudSimilarOutput output;
    std::string error;
    ASSERT_TRUE(Run(stage, &output, &error)) << error;
    EXPECT_EQ(Paths(output.groups), ExpectedGroups());
    EXPECT_FALSE(fs::exists(output.report.settings.featureStorePath));
    const std::string text = log.Finish();
    EXPECT_NE(
        text.find("[FeatureStore] cache_persistence_skipped records=0 reason=store_unavailable source=cloud"),
        std::string::npos);
}

TEST_F(CloudSimilarFlowTest, ThumbnailArrivalOrderDoesNotChangeTheGroups) {
    // The cache is off so both runs embed every thumbnail themselves, rather than the second run
    // reading the first one's vectors.
    settings_.useCache = false;
    std::vector<std::vector<SimilarImageGroup>> results;
    for (const bool reverse : {false, true}) {
        ThumbnailStage stage = MakeStage();
        stage.reverse = reverse;
        // The runs differ in thumbnail order and delays, yet the groups must match by position and
        // member order, not only as sets.
        stage.delayMs = reverse ? 7 : 3;
        DP::CloudSimilarOutput output;
        std::string error;
        ASSERT_TRUE(Run(stage, &output, &error)) << error;
        results.push_back(output.groups);
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (std::size_t g = 0; g < results[0].size(); ++g) {
        ASSERT_EQ(results[0][g].files.size(), results[1][g].files.size());
        for (std::size_t m = 0; m < results[0][g].files.size(); ++m)
            EXPECT_EQ(results[0][g].files[m].path, results[1][g].files[m].path);
    }
}

TEST_F(CloudSimilarFlowTest, FailuresAndCancelHandBackTheHashGroups) {
    // Hash groups restored: documents first, then the image copies; the lone file is gone.
    const GroupSet restored = {{"/notes/a.txt", "/notes/b.txt"},
                               {"/family0/original.jpg", "/copies/family0_copy.jpg"}};
    const auto check = [&](const DP::CloudSimilarOutput& output) {
        ASSERT_EQ(output.groups.size(), 2u);
        EXPECT_EQ(output.groups[0].files[0].path, "/notes/a.txt");
        EXPECT_EQ(Paths(output.groups), restored);
    };
    std::string error;
    {
        // Without a model path, the flow fails before the stage runs: no groups are returned and
        // nothing is downloaded.
        settings_.modelPath.clear();
        ThumbnailStage stage = MakeStage();
        DP::CloudSimilarOutput output;
        EXPECT_FALSE(Run(stage, &output, &error));
        EXPECT_EQ(error, "--model is required for cloud similar mode");
        EXPECT_TRUE(output.groups.empty());
        EXPECT_TRUE(stage.downloaded.empty());
    }
    {
        // A model file that holds plain text fails the engine start, and the hash groups are
        // handed back.
        const fs::path bad = dir_ / "broken.onnx";
        dptest::WriteFile(bad, "not a model");
        settings_.modelPath = bad.string();
        ThumbnailStage stage = MakeStage();
        DP::CloudSimilarOutput output;
        EXPECT_FALSE(Run(stage, &output, &error));
        EXPECT_EQ(error, "DPImagePipelineEngine init failed");
        check(output);
    }
    // settings_ persists across these blocks, so the real model is restored before the
    // stage-failure and cancel cases.
    settings_.modelPath = photocorpus::ModelFile().string();
    {
        ThumbnailStage stage = MakeStage();
        stage.failWith = "Failed to persist cloud thumbnail states";
        DP::CloudSimilarOutput output;
        EXPECT_FALSE(Run(stage, &output, &error));
        EXPECT_EQ(error, "Failed to persist cloud thumbnail states");
        check(output);
    }
    {
        ThumbnailStage stage = MakeStage();
        // The cancel is raised by the stage's workers while thumbnails are still being produced,
        // and the flow reports it as "canceled".
        stage.cancelAfter = 3;
        stage.cancel = &cancel_;
        DP::CloudSimilarOutput output;
        EXPECT_FALSE(Run(stage, &output, &error));
        EXPECT_EQ(error, "canceled");
        check(output);
    }
}

// Index keys are cache paths. Of five members, three match (a twice, b once) and two do not:
// gone.jpg and other.jpg. That is the 60.0% match rate. The second group keeps only a, so it is
// dropped.
TEST(CloudSimilarRemapTest, MembersTakeTheirCloudFileAndUnmatchedOnesAreDropped) {
    dptest::EngineLogCapture log;
    DP::CloudThumbnailPathIndex index;
    DP::CloudFileSnapshot a =
        DP::MakeCloudFileSnapshot("dropbox", "acc", "r", "id-a", "", "", "/A.jpg", 10, 640, -5, 0, "", "h",
                                  "content_hash", "", "", "", "", "");
    DP::CloudFileSnapshot b = a;
    b.file_id = "id-b";
    b.display_path_utf8 = "/B.jpg";
    index["/cache/cloud/a.jpg"] = a;
    index["C:/cache/b.jpg"] = b;
    const auto member = [](const std::string& path) {
        DPFileRecord r;
        r.path = path;
        r.score = 0.9f;
        return r;
    };
    std::vector<SimilarImageGroup> groups(2);
    // b is looked up with backslashes while its key uses slashes, so the lookup must treat the two
    // separators alike.
    groups[0].files = {member("/cache/cloud/a.jpg"), member("C:\\cache\\b.jpg"),
                       member("/cache/cloud/gone.jpg")};
    groups[1].files = {member("/cache/cloud/a.jpg"), member("/cache/cloud/other.jpg")};
    DP::RemapGroupedPathsToCloudDisplay(index, &groups);
    ASSERT_EQ(groups.size(), 1u) << "a group left with one member is dropped";
    ASSERT_EQ(groups[0].files.size(), 2u);
    EXPECT_EQ(groups[0].files[0].path, "/A.jpg");
    EXPECT_EQ(groups[0].files[0].thumbnailPath, "/cache/cloud/a.jpg");
    EXPECT_EQ(groups[0].files[0].fileId, "id-a");
    EXPECT_EQ(groups[0].files[0].width, 640);
    // The snapshot height is -5, which the remap turns into 0.
    EXPECT_EQ(groups[0].files[0].height, 0);
    EXPECT_EQ(groups[0].files[1].path, "/B.jpg") << "a backslash path finds its slash key";
    // The remap replaces only the cloud fields; the member's score comes through unchanged.
    EXPECT_FLOAT_EQ(groups[0].files[1].score, 0.9f);

    // An empty group list is accepted, and it adds no log line that matches the checks below.
    std::vector<SimilarImageGroup> none;
    DP::RemapGroupedPathsToCloudDisplay(index, &none);
    const std::string text = log.Finish();
    EXPECT_NE(text.find("matched=3 total=5 match_rate=60.0%"), std::string::npos) << text;
    EXPECT_NE(text.find("2 items unmatched"), std::string::npos);
    EXPECT_EQ(SimilarityAlgorithmName(2), std::string("HNSW"));
    EXPECT_EQ(SimilarGroupModeName(7), std::string("Loose Connected"));
}

// The store name depends on the account and on the model file's content, not its name, and a
// missing model gets a fixed "missing" tag.
TEST(CloudFeatureStoreTest, TheStoreNameFollowsTheModelsContentAndANewGenerationDropsOldRows) {
    dptest::TempDir dir;
    const fs::path model = dir / "model.onnx";
    dptest::WriteFile(model, "first model");
    const fs::path first = DP::BuildCloudFeatureStorePath("/c", "onedrive", "acc", model.string());
    EXPECT_EQ(first.parent_path(), fs::path("/c"));
    EXPECT_NE(first, DP::BuildCloudFeatureStorePath("/c", "onedrive", "other", model.string()));
    dptest::WriteFile(model, "replaced model of the same name");
    EXPECT_NE(first, DP::BuildCloudFeatureStorePath("/c", "onedrive", "acc", model.string()))
        << "a replaced model must not read the old model's vectors";
    EXPECT_EQ(
        DP::BuildCloudFeatureStorePath("/c", "onedrive", "acc", (dir / "missing.onnx").string()).filename(),
        DP::MakeCloudAccountCacheKey("onedrive", "acc") + "_features_missing.dpfs");

    DP::DPDatabaseManager database;
    ASSERT_TRUE(database.open((dir / "r.db").string()));
    const fs::path store = dir / "store.dpfs";
    ImageEmbeddingRecord record;
    record.path = "/thumb.jpg";
    record.size = 5;
    record.embedding = {1.0f};
    // One entry row is written for this store path, so the preparation calls below have a row to
    // keep or drop.
    ASSERT_TRUE(database.upsertImageFeatures({record}, store.string(), {0}, nullptr));
    const auto rows = [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(database.connectionHandle(), "SELECT count(*) FROM image_feature_entries;", -1,
                           &st, nullptr);
        sqlite3_step(st);
        const auto n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    // With its last argument false, the preparation returns false and leaves the existing row in
    // place.
    EXPECT_FALSE(DP::PrepareCloudFeatureStoreForWrite(database, store, false));
    EXPECT_EQ(rows(), 1);
    dptest::WriteFile(store, "x");
    // The store file now exists, so it is appended to, and the row stays.
    EXPECT_TRUE(DP::PrepareCloudFeatureStoreForWrite(database, store, true))
        << "an existing store is appended to";
    EXPECT_EQ(rows(), 1);
    fs::remove(store);
    // Once the store file is gone, the preparation succeeds and deletes the rows that pointed at
    // it.
    EXPECT_TRUE(DP::PrepareCloudFeatureStoreForWrite(database, store, true));
    EXPECT_EQ(rows(), 0) << "rows of a store that is gone are removed";
}

}  // namespace
