// Similar-image runs end to end on a generated corpus: through the command-line runner and through the C
// run interface, with the feature cache, cancellation and the run's grouping options.
#include "run/similar_flow.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/database_manager.h"
#include "core/scanned_file.h"
#include "deruravad/command_line.h"
#include "deruravad/run_interface.h"
#include "photo_corpus.h"
#include "run/progress_bridge.h"
#include "run/run_configuration.h"
#include "test_support.h"
#include "xxh3_collision.h"

namespace {

namespace fs = std::filesystem;
using GroupSet = std::set<std::set<std::string>>;

// Passed to MakeCorpus as the family and unrelated counts of the generated corpus.
constexpr int kFamilies = 6;
constexpr int kUnrelated = 8;

// Taken from DP_SOURCE_DIR when that variable is set, otherwise from the working directory, so the
// tests find the model wherever they run from.
fs::path ModelPath() {
    const char* dir = std::getenv("DP_SOURCE_DIR");
    return (dir ? fs::path(dir) : fs::current_path()) / "models" / "model1.onnx";
}

// Every line of every log file under the folder.
std::string ReadLogs(const fs::path& folder) {
    // A missing folder yields an empty string instead of letting recursive_directory_iterator
    // throw, so a run that wrote no logs simply shows no matching lines.
    std::string text;
    if (!fs::exists(folder))
        return text;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            text += dptest::ReadFile(entry.path());
    return text;
}

// Keeps each line that contains needle anywhere, in file order, so callers can count how often a
// log marker appears.
std::vector<std::string> LinesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Read-only SQLite handle on a run's result database, used to check sessions, groups and feature
// rows after a run.
class ResultDatabase {
public:
    explicit ResultDatabase(const fs::path& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    }
    ~ResultDatabase() { sqlite3_close_v2(db_); }

    // Every column comes back as text, with NULL read as an empty string; a statement that fails
    // to prepare yields no rows rather than an error.
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // The newest session: id, status, mode.
    std::vector<std::string> LastSession() {
        // Sorting by session_id in descending order picks the highest id; with no session the
        // vector is empty, which the tests catch by checking for three fields.
        const auto rows =
            Rows("SELECT session_id, status, mode FROM scan_sessions ORDER BY session_id DESC LIMIT 1;");
        return rows.empty() ? std::vector<std::string>{} : rows[0];
    }

    // Items are keyed by group_type and group_id together, so groups of different types that share
    // an id stay apart. The keys are then dropped, leaving sets of paths that compare equal
    // regardless of group ids or row order. The session id is pasted into the SQL text as given.
    GroupSet Groups(const std::string& sessionId) {
        std::map<std::string, std::set<std::string>> byGroup;
        for (const auto& row :
             Rows("SELECT i.group_type || ':' || i.group_id, f.path FROM result_group_items i JOIN "
                  "files f ON f.id = i.entity_file_id WHERE i.session_id = " +
                  sessionId + ";"))
            byGroup[row[0]].insert(row[1]);
        GroupSet groups;
        for (auto& [id, paths] : byGroup)
            groups.insert(paths);
        return groups;
    }

private:
    sqlite3* db_ = nullptr;
};

// The corpus is built once for the whole suite and shared through static pointers, while each test
// gets its own temporary folder, database and cache.
class SimilarFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        corpusDir_ = new dptest::TempDir();
        corpus_ = new photocorpus::Corpus(
            photocorpus::MakeCorpus(corpusDir_->path() / "root", kFamilies, kUnrelated));
    }
    static void TearDownTestSuite() {
        delete corpus_;
        delete corpusDir_;
    }

    static std::string Root() { return (corpusDir_->path() / "root").string(); }

    // One group per family (original, edits, exact copy) and the two identical text files.
    static GroupSet ExpectedGroups() {
        std::map<int, std::set<std::string>> families;
        std::set<std::string> texts;
        for (const auto& file : corpus_->files) {
            // Files with a negative family, other than the .txt files, belong to no group.
            if (file.family >= 0)
                families[file.family].insert(file.path.string());
            else if (file.path.extension() == ".txt")
                texts.insert(file.path.string());
        }
        GroupSet expected = {texts};
        for (auto& [family, paths] : families)
            expected.insert(paths);
        return expected;
    }

    // Byte-identical files only.
    static GroupSet ExactGroups() {
        GroupSet expected;
        std::map<int, std::set<std::string>> copies;
        std::set<std::string> texts;
        for (const auto& file : corpus_->files) {
            const std::string name = file.path.filename().string();
            // Only original.jpg and names containing _copy count as byte-identical within a
            // family; the family's other files are left out.
            if (name == "original.jpg" || name.find("_copy") != std::string::npos)
                copies[file.family].insert(file.path.string());
            else if (file.path.extension() == ".txt")
                texts.insert(file.path.string());
        }
        expected.insert(texts);
        // A family whose original has no copy gives a single file and is skipped, since a group
        // needs two members.
        for (auto& [family, paths] : copies)
            if (paths.size() > 1)
                expected.insert(paths);
        return expected;
    }

    // The strings stay alive in args while argv points into them; extra options are appended after
    // the fixed ones, and the runner's return code is handed back.
    int RunCli(const std::vector<std::string>& extra, const fs::path& logDir) {
        std::vector<std::string> args = {"deruravad_cli",
                                         "--mode",
                                         "similar",
                                         "--root",
                                         Root(),
                                         "--model",
                                         ModelPath().string(),
                                         "--db",
                                         db_.string(),
                                         "--report",
                                         (dir_ / "out.html").string(),
                                         "--cache-dir",
                                         (dir_ / "cache").string(),
                                         "--log-dir",
                                         logDir.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        return DP::RunImageCli(static_cast<std::int32_t>(argv.size()), argv.data());
    }

    static inline dptest::TempDir* corpusDir_ = nullptr;
    static inline photocorpus::Corpus* corpus_ = nullptr;
    dptest::TempDir dir_;
    // Declared after dir_, so the temporary folder exists before this path is built from it.
    fs::path db_ = dir_ / "out.db";
};

TEST_F(SimilarFlowTest, CommandLineRunGroupsEditedAndExactCopiesAndReusesTheCache) {
    ASSERT_EQ(RunCli({"--use-cache", "1"}, dir_ / "logs1"), 0);
    ResultDatabase db(db_);
    const auto first = db.LastSession();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[1], "completed");
    EXPECT_EQ(first[2], "similar");
    EXPECT_EQ(db.Groups(first[0]), ExpectedGroups());
    EXPECT_TRUE(fs::exists(dir_ / "out.html"));

    const std::string firstLogs = ReadLogs(dir_ / "logs1");
    // Exactly one pipeline timing line shows that the first run embedded images.
    EXPECT_EQ(LinesWith(firstLogs, "[Perf][pipeline] ").size(), 1u);
    // Exact copies are embedded once: one feature row per image file, one vector per content.
    const std::size_t images = corpus_->files.size() - 2;
    // Every corpus file except the two text files is an image; the (kFamilies + 1) / 2 = 3 byte
    // copies share their content with another file, so contents equals images − 3.
    const std::size_t contents = images - (kFamilies + 1) / 2;
    EXPECT_EQ(db.Rows("SELECT count(*) FROM image_features;")[0][0], std::to_string(images));
    EXPECT_EQ(db.Rows("SELECT count(*) FROM image_feature_entries;")[0][0], std::to_string(contents));

    // The second run takes every feature from the cache and starts no pipeline.
    ASSERT_EQ(RunCli({"--use-cache", "1"}, dir_ / "logs2"), 0);
    const auto second = db.LastSession();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(db.Groups(second[0]), ExpectedGroups());
    // Each run gets its own log folder, so the second run's lines are read apart from the first's.
    const std::string secondLogs = ReadLogs(dir_ / "logs2");
    const auto cacheLines = LinesWith(secondLogs, "[Perf][db_feature_cache]");
    ASSERT_EQ(cacheLines.size(), 1u);
    // The cache log line must report every content as a hit, in the form total=N hits=N misses=0
    // with N = contents.
    const std::string allHits =
        "total=" + std::to_string(contents) + " hits=" + std::to_string(contents) + " misses=0";
    EXPECT_NE(cacheLines[0].find(allHits), std::string::npos) << cacheLines[0];
    EXPECT_TRUE(LinesWith(secondLogs, "[Perf][pipeline]").empty());
    EXPECT_TRUE(LinesWith(secondLogs, "before_infer_stage").empty());
}

// Shared with the progress callback through its user pointer: it holds the context to cancel and
// records whether cancelling happened.
struct CancelAtEndOfHashing {
    DP::DeruravadContext* context = nullptr;
    bool cancelled = false;
};

// Cancels once the hash phase reports done at or past total; requiring total > 0 keeps a 0-of-0
// report from cancelling. Later reports may request cancel again, which leaves cancelled true.
void CancelWhenHashingEnds(const DP::DeruravadProgressInfo* info, void* user) {
    auto* state = static_cast<CancelAtEndOfHashing*>(user);
    if (info->phase && std::string(info->phase) == "hash" && info->total > 0 && info->done >= info->total) {
        DP::DeruravadRequestCancel(state->context);
        state->cancelled = true;
    }
}

TEST_F(SimilarFlowTest, CancelAfterHashingSavesTheExactGroups) {
    // The options hold only c_str pointers, so these strings must outlive the run.
    const std::string dbText = db_.string(), report = (dir_ / "r.html").string(),
                      logs = (dir_ / "logs").string();
    const std::string root = Root(), model = ModelPath().string(), cache = (dir_ / "cache").string();
    DP::DeruravadRunOptions options;
    DP::DeruravadInitRunOptions(&options);
    options.mode = "similar";
    options.root = root.c_str();
    options.db_path = dbText.c_str();
    options.report_path = report.c_str();
    options.log_dir = logs.c_str();
    options.model_path = model.c_str();
    options.cache_dir = cache.c_str();
    options.console_output = 0;
    CancelAtEndOfHashing state;
    // A context of its own is needed so the callback has something to cancel; it is destroyed once
    // the run returns.
    state.context = DP::DeruravadCreateContext();
    DP::DeruravadRunResult result{};
    const std::int32_t status =
        DP::DeruravadRunWithContext(state.context, &options, &result, CancelWhenHashingEnds, &state);
    DP::DeruravadDestroyContext(state.context);
    ASSERT_TRUE(state.cancelled);
    ASSERT_EQ(status, DP::RunStatus::Canceled) << result.message;
    EXPECT_STREQ(result.message, "canceled");

    ResultDatabase db(db_);
    const auto session = db.LastSession();
    ASSERT_EQ(session.size(), 3u);
    EXPECT_EQ(session[1], "canceled");
    // Saved as exact-duplicate groups.
    EXPECT_EQ(db.Rows("SELECT DISTINCT group_type FROM result_groups WHERE session_id = " + session[0] + ";"),
              (std::vector<std::vector<std::string>>{{"0"}}));
    // Only group type 0 is present, and the groups hold exactly the byte-identical files, since
    // hashing had finished before the cancel.
    EXPECT_EQ(db.Groups(session[0]), ExactGroups());
    // No pipeline line means inference never started before the cancel took effect.
    EXPECT_TRUE(LinesWith(ReadLogs(dir_ / "logs"), "[Perf][pipeline] ").empty());
}

TEST_F(SimilarFlowTest, GroupingOptionsOfTheRunReachTheGrouping) {
    const std::string dbText = db_.string(), report = (dir_ / "r.html").string(),
                      logs = (dir_ / "logs").string();
    const std::string root = Root(), model = ModelPath().string(), cache = (dir_ / "cache").string();
    DP::DeruravadRunOptions options;
    DP::DeruravadInitRunOptions(&options);
    options.mode = "similar";
    options.root = root.c_str();
    options.db_path = dbText.c_str();
    options.report_path = report.c_str();
    options.log_dir = logs.c_str();
    options.model_path = model.c_str();
    options.cache_dir = cache.c_str();
    options.console_output = 0;
    options.group_mode = 1;  // the grouping option 1 asks for Medium Representative (mode 0)
    DP::DeruravadRunResult result{};
    // A null context and a null callback are accepted for a run that is neither cancelled nor
    // watched.
    ASSERT_EQ(DP::DeruravadRunWithContext(nullptr, &options, &result, nullptr, nullptr), 0) << result.message;
    EXPECT_EQ(result.image_files, static_cast<std::int64_t>(corpus_->files.size() - 2));
    EXPECT_EQ(result.processed_files, result.image_files);
    EXPECT_EQ(result.failed_files, 0);

    // The run logs its grouping configuration once, and that line must show the mode the run
    // option mapped to.
    const auto lines = LinesWith(ReadLogs(dir_ / "logs"), "[Perf][group_config]");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("group_mode=0"), std::string::npos) << lines[0];
    ResultDatabase db(db_);
    EXPECT_EQ(db.Groups(db.LastSession()[0]), ExpectedGroups());
    // No file is listed in two groups.
    const auto repeated =
        db.Rows("SELECT entity_file_id FROM result_group_items WHERE session_id = " + db.LastSession()[0] +
                " GROUP BY entity_file_id HAVING count(*) > 1;");
    // Any file id listed more than once in the session would appear in this result.
    EXPECT_TRUE(repeated.empty());
}

// A 24-bit bottom-up BMP of an 8-bit RGB picture.
void SaveBmp(const photocorpus::VImage& image, const fs::path& path) {
    const int w = vips_image_get_width(image.get()), h = vips_image_get_height(image.get());
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image.get(), &size);
    ASSERT_NE(memory, nullptr);
    const auto* rgb = static_cast<const std::uint8_t*>(memory);
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded up to (15
    // + 3) & ~3 = 16.
    const std::uint32_t stride = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
    std::string out;
    // Writes the value's low byte first, the little-endian order the BMP header uses.
    const auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    out += "BM";
    // File size is 54 header bytes (14 for the file header, 40 for the info header) plus the
    // padded pixel rows.
    put(54 + stride * h, 4);
    put(0, 4);
    put(54, 4);
    // Info header: its size 40, width, a positive height for bottom-up rows, one plane, 24 bits
    // per pixel, no compression, pixel data size, resolution and zero palette counts.
    put(40, 4);
    put(w, 4);
    put(h, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(stride * h, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    // Rows go out bottom row first, and 2 - c swaps each pixel's RGB into the BGR order BMP
    // stores.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = static_cast<char>(rgb[(static_cast<std::size_t>(y) * w + x) * 3 + 2 - c]);
        out += row;
    }
    // The caller owns the buffer that vips_image_write_to_memory returns.
    g_free(memory);
    dptest::WriteFile(path, out);
}

// Off an SSD the reader takes the pictures folder by folder, each folder's by path, also where the paths are
// as long as a deep temporary folder makes them.
TEST(SimilarReaderOrder, FolderByFolderThenByPath) {
    // The root is never created; only path strings are sorted, made long the way a deep temporary
    // folder would make them.
    const std::string root = "/" + std::string(48, 't') + "/dptest-XXXXXX";
    const std::string deep = "a/" + std::string(200, 'd');
    // Expected order: the root's own files, then folder a, then a's subfolders by name, where the
    // 200-letter d folder sorts before sub. Plain path order would instead put a/b.jpg before
    // b.jpg.
    const std::vector<std::string> sorted = {"b.jpg",         "z.jpg",         "a/b.jpg",     "a/z.jpg",
                                             deep + "/a.jpg", deep + "/b.jpg", "a/sub/a.jpg", "a/sub/b.jpg"};
    std::vector<FileEntry> entries;
    // Fed in shuffled, so the result depends on the comparator and not on the input order.
    for (const std::size_t i : {7, 3, 4, 0, 6, 2, 5, 1})
        entries.push_back(FileEntry{root + "/" + sorted[i]});
    std::stable_sort(entries.begin(), entries.end(), DP::FolderThenPathLess);
    std::vector<std::string> order;
    for (const FileEntry& e : entries)
        order.push_back(e.path.string().substr(root.size() + 1));
    EXPECT_EQ(order, sorted);
}

// One picture in each common format forms a single similar group.
TEST(SimilarFormatsTest, OnePictureInEightFormatsFormsOneGroup) {
    dptest::TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root);
    const photocorpus::VImage photo = photocorpus::MakePhoto(256, 192, 74);
    std::set<std::string> expected;
    // Each save's return code is checked together with the vips error text; the path joins the
    // expected group even when a save fails.
    const auto saved = [&](const fs::path& path, int rc) {
        EXPECT_EQ(rc, 0) << path << ": " << vips_error_buffer();
        expected.insert(path.string());
    };

    saved(root / "photo.png", vips_pngsave(photo.get(), (root / "photo.png").c_str(), nullptr));
    photocorpus::VImage scaled, wide;
    // Scaling by 257 maps 0..255 onto 0..65535 (255 × 257 = 65535); after the cast to unsigned
    // short and tagging as RGB16, pngsave writes a 16-bit PNG.
    photocorpus::Check(vips_linear1(photo.get(), scaled.out(), 257.0, 0.0, nullptr));
    photocorpus::Check(vips_cast_ushort(scaled.get(), wide.out(), nullptr));
    photocorpus::VImage wide16;
    photocorpus::Check(
        vips_copy(wide.get(), wide16.out(), "interpretation", VIPS_INTERPRETATION_RGB16, nullptr));
    saved(root / "photo16.png",
          vips_pngsave(wide16.get(), (root / "photo16.png").c_str(), "bitdepth", 16, nullptr));
    saved(root / "photo.webp", vips_webpsave(photo.get(), (root / "photo.webp").c_str(), nullptr));
    saved(root / "photo.tif", vips_tiffsave(photo.get(), (root / "photo.tif").c_str(), nullptr));
    saved(root / "photo.heic", vips_heifsave(photo.get(), (root / "photo.heic").c_str(), nullptr));
    saved(root / "photo.gif", vips_gifsave(photo.get(), (root / "photo.gif").c_str(), nullptr));
    // Even at a low JPEG quality of 40, the picture still has to land in the same group.
    photocorpus::SaveJpeg(photo, root / "photo.jpg", 40);
    expected.insert((root / "photo.jpg").string());
    SaveBmp(photo, root / "photo.bmp");
    expected.insert((root / "photo.bmp").string());
    // All eight formats gave distinct paths.
    ASSERT_EQ(expected.size(), 8u);

    const std::string rootText = root.string(), db = (dir.path() / "out.db").string(),
                      report = (dir.path() / "r.html").string(), logs = (dir.path() / "logs").string(),
                      model = ModelPath().string(), cache = (dir.path() / "cache").string();
    DP::DeruravadRunOptions options;
    DP::DeruravadInitRunOptions(&options);
    options.mode = "similar";
    options.root = rootText.c_str();
    options.db_path = db.c_str();
    options.report_path = report.c_str();
    options.log_dir = logs.c_str();
    options.model_path = model.c_str();
    options.cache_dir = cache.c_str();
    options.console_output = 0;
    DP::DeruravadRunResult result{};
    ASSERT_EQ(DP::DeruravadRunWithContext(nullptr, &options, &result, nullptr, nullptr), 0) << result.message;
    EXPECT_EQ(result.image_files, 8);
    EXPECT_EQ(result.processed_files, 8);
    EXPECT_EQ(result.failed_files, 0);

    ResultDatabase results(db);
    const auto session = results.LastSession();
    ASSERT_EQ(session.size(), 3u);
    EXPECT_EQ(session[1], "completed");
    // All eight files must form one group; the logs are printed if they do not.
    EXPECT_EQ(results.Groups(session[0]), GroupSet{expected}) << ReadLogs(dir.path() / "logs");
}

// Direct calls of the flow on hand-made scan lists.
class SimilarFlowCallTest : public ::testing::Test {
protected:
    // Builds by hand the run context that a full run would fill: open database, scan roots, model
    // and cache paths, performance config and a progress bridge. The grouping settings are copied
    // from the performance settings, so a test can change them between runs.
    void SetUp() override {
        ASSERT_TRUE(database_.open((dir_ / "flow.db").string()));
        ctx_.options.root = (dir_ / "root").string();
        ctx_.roots = DP::ParseScanRoots(ctx_.options.root);
        ctx_.options.model_path = ModelPath().string();
        ctx_.options.cache_dir = (dir_ / "cache").string();
        ctx_.options.console_output = false;
        ctx_.performance = DP::BuildRunPerformanceConfig(2, ctx_.options);
        ctx_.grouping = ctx_.performance.similarity;
        ctx_.database = &database_;
        ctx_.result = &result_;
        ctx_.startTime = std::chrono::steady_clock::now();
        bridge_.reset(DP::CreateProgressBridge(ctx_.options, nullptr, ctx_.observer, &ctx_.scannedFileCount));
    }

    // Records the file the way the scanner would, with its folder, name, size and extension
    // without the dot, and flags only jpg files as images. Each path passed needs an extension,
    // since substr(1) on an empty one throws.
    void AddFile(const fs::path& path) {
        DP::ScannedFile file;
        file.SetPath(path.parent_path().string(), path.filename().string());
        file.size = fs::file_size(path);
        file.file_ext = path.extension().string().substr(1);
        file.flagtype = file.file_ext == "jpg" ? DP::kFlagTypeImage : DP::kFlagTypeOther;
        ctx_.files.push_back(file);
        // Kept in step with files because the progress bridge was given a pointer to this count.
        ctx_.scannedFileCount = ctx_.files.size();
    }

    // Results land in output_, which a test must reset before running again.
    std::int32_t Run() { return DP::RunSimilarFlow(&ctx_, bridge_.get(), &output_); }

    bool HasStage(const std::string& stage) const {
        for (const auto& timing : ctx_.stageTimings)
            if (timing.stage == stage)
                return true;
        return false;
    }

    // Lets unique_ptr release the bridge through DestroyProgressBridge.
    struct BridgeDeleter {
        void operator()(DP::ProgressBridge* bridge) const { DP::DestroyProgressBridge(bridge); }
    };

    // Declared first so it is destroyed last, after the database and bridge that use files inside
    // it.
    dptest::TempDir dir_;
    DP::DPDatabaseManager database_;
    DP::DeruravadRunResult result_{};
    DP::RunTaskContext ctx_;
    DP::RunFlowOutput output_;
    std::unique_ptr<DP::ProgressBridge, BridgeDeleter> bridge_;
};

// The two files written by WriteXxh3CollisionPair, both flagged as images, must not be joined: no
// group may hold both, and no group is expected at all.
TEST_F(SimilarFlowCallTest, HashTwinsThatDifferAreNotFoldedAsCopies) {
    ASSERT_TRUE(dptest::WriteXxh3CollisionPair(dir_ / "root" / "pair_a.jpg", dir_ / "root" / "pair_b.jpg"));
    AddFile(dir_ / "root" / "pair_a.jpg");
    AddFile(dir_ / "root" / "pair_b.jpg");
    EXPECT_EQ(Run(), 0) << result_.message;
    for (const SimilarImageGroup& group : output_.groups)
        EXPECT_LT(group.files.size(), 2u);
    EXPECT_TRUE(output_.groups.empty());
}

// Ten byte copies form one exact group with score 1.0; only one canonical image goes through
// inference, yet all ten count as processed.
TEST_F(SimilarFlowCallTest, TenCopiesOfOneImageGiveOneExactGroup) {
    const photocorpus::VImage photo = photocorpus::MakePhoto(320, 240, 42);
    photocorpus::SaveJpeg(photo, dir_ / "root" / "copy0.jpg", 90);
    AddFile(dir_ / "root" / "copy0.jpg");
    for (int i = 1; i < 10; ++i) {
        const fs::path copy = dir_ / "root" / ("copy" + std::to_string(i) + ".jpg");
        fs::copy_file(dir_ / "root" / "copy0.jpg", copy);
        AddFile(copy);
    }
    ASSERT_EQ(Run(), DP::RunStatus::Ok) << result_.message;
    ASSERT_EQ(output_.groups.size(), 1u);
    EXPECT_EQ(output_.groups[0].files.size(), 10u);
    EXPECT_FLOAT_EQ(output_.groups[0].score, 1.0f);
    EXPECT_TRUE(output_.completeForPartial);
    EXPECT_TRUE(ctx_.pipelineRan);
    EXPECT_EQ(ctx_.pipelineStats.counters.infer_items, 1u) << "one canonical image is embedded";
    EXPECT_EQ(output_.report.processedFiles, 10u);
    EXPECT_EQ(output_.report.failedFiles, 0u);
}

// Under the default settings, an original and its half-size version join one group.
TEST_F(SimilarFlowCallTest, RunsGroupWithTheRunsOwnGroupingSettings) {
    const photocorpus::VImage photo = photocorpus::MakePhoto(320, 240, 7);
    photocorpus::SaveJpeg(photo, dir_ / "root" / "original.jpg", 92);
    photocorpus::SaveJpeg(photocorpus::Resized(photo, 0.5), dir_ / "root" / "resized.jpg", 90);
    AddFile(dir_ / "root" / "original.jpg");
    AddFile(dir_ / "root" / "resized.jpg");
    ASSERT_EQ(Run(), DP::RunStatus::Ok) << result_.message;
    EXPECT_EQ(output_.groups.size(), 1u);

    // One neighbour per image is the image itself: the run's top-k leaves nothing to join.
    ctx_.grouping.topk = 1;
    // output_ is reset so the second run's groups are not mixed with the first run's.
    output_ = DP::RunFlowOutput();
    ASSERT_EQ(Run(), DP::RunStatus::Ok) << result_.message;
    EXPECT_TRUE(output_.groups.empty());
}

// With only text files, the exact group of the two identical files is kept and the pipeline never
// runs. The hash and infer_wall timings are still recorded, but there is no group stage and no
// file counts as processed.
TEST_F(SimilarFlowCallTest, RunWithoutImagesKeepsOnlyExactGroups) {
    dptest::WriteFile(dir_ / "root" / "a.txt", "same");
    dptest::WriteFile(dir_ / "root" / "b.txt", "same");
    AddFile(dir_ / "root" / "a.txt");
    AddFile(dir_ / "root" / "b.txt");
    ASSERT_EQ(Run(), DP::RunStatus::Ok);
    ASSERT_EQ(output_.groups.size(), 1u);
    EXPECT_FALSE(ctx_.pipelineRan);
    EXPECT_TRUE(HasStage("hash"));
    EXPECT_TRUE(HasStage("infer_wall"));
    EXPECT_FALSE(HasStage("group"));
    EXPECT_EQ(output_.report.processedFiles, 0u);
    EXPECT_EQ(output_.report.failedFiles, 0u);
}

TEST_F(SimilarFlowCallTest, PreconditionsAndMissingModel) {
    dptest::WriteFile(dir_ / "root" / "a.txt", "same");
    dptest::WriteFile(dir_ / "root" / "b.txt", "same");
    AddFile(dir_ / "root" / "a.txt");
    AddFile(dir_ / "root" / "b.txt");
    // A null context or a null bridge fails outright.
    EXPECT_EQ(DP::RunSimilarFlow(nullptr, bridge_.get(), &output_), DP::RunStatus::Failed);
    EXPECT_EQ(DP::RunSimilarFlow(&ctx_, nullptr, &output_), DP::RunStatus::Failed);

    // A folder is no model file: the exact groups are still handed over.
    fs::create_directories(dir_ / "models-folder");
    ctx_.options.model_path = (dir_ / "models-folder").string();
    EXPECT_EQ(Run(), DP::RunStatus::ModelFileNotFound);
    EXPECT_EQ(std::string(result_.message), "model file not found: " + ctx_.options.model_path);
    // The text files' exact group is still in output_ despite the failure.
    EXPECT_EQ(output_.groups.size(), 1u);

    // An empty model path is reported as missing rather than as not found.
    ctx_.options.model_path.clear();
    EXPECT_EQ(Run(), DP::RunStatus::ModelMissing);
    EXPECT_STREQ(result_.message, "--model is required for similar mode");

    ctx_.options.model_path = ModelPath().string();
    // With the model restored, a null database fails with its own message.
    ctx_.database = nullptr;
    EXPECT_EQ(Run(), DP::RunStatus::Failed);
    EXPECT_STREQ(result_.message, "scan database is not initialized");
}

}  // namespace
