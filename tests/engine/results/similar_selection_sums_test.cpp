// On a real similar-image scan, the selection summary, the group sums and the delete targets agree with the
// items left selected after every selection rule, with and without the similar images included.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "deruravad/dpui_facade_service.h"
#include "deruravad/run_interface.h"
#include "photo_corpus.h"
#include "result_db_fixture.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Each test runs on its own copy of one shared similar-mode scan. The facade applies selections
// and reports totals, and a separate raw sqlite handle on the same file recomputes those totals
// straight from the rows.
class SimilarSelectionSumsTest : public ::testing::Test {
protected:
    // Three families of edited copies (two with a byte-identical copy) and two unrelated photos, scanned once.
    static void SetUpTestSuite() {
        // The directory is a static pointer, created here and deleted in TearDownTestSuite, so the
        // scanned tree and its database outlive every test in the suite.
        tree_ = new dptest::TempDir();
        photocorpus::EnsureVips();
        photocorpus::MakeCorpus(tree_->path() / "root", 3, 2, 320, 240);
        // These strings are locals because the options keep only their c_str() pointers, so they
        // must stay alive until DeruravadRunWithContext returns.
        const std::string root = (tree_->path() / "root").string(), db = (tree_->path() / "scan.db").string(),
                          model = photocorpus::ModelFile().string(), logs = (tree_->path() / "logs").string(),
                          cache = (tree_->path() / "cache").string();
        DP::DeruravadRunOptions o;
        // Init fills the defaults first, so it must come before the field assignments below, or it
        // would overwrite them.
        DP::DeruravadInitRunOptions(&o);
        o.mode = "similar";
        o.root = root.c_str();
        o.db_path = db.c_str();
        o.report_path = "";
        o.model_path = model.c_str();
        o.cache_dir = cache.c_str();
        o.log_dir = logs.c_str();
        o.console_output = 0;
        DP::DeruravadRunResult result{};
        // A nonzero return throws with the scan's message, so the suite fails with the cause
        // rather than with empty-database assertions later.
        if (DP::DeruravadRunWithContext(nullptr, &o, &result, nullptr, nullptr) != 0)
            throw std::runtime_error(std::string("similar scan failed: ") + result.message);
        // The session id is read once, and every test reuses it, because each per-test copy of the
        // database holds the same session.
        session_ = result.session_id;
    }
    static void TearDownTestSuite() { delete tree_; }

    // Every case starts from a copy of the scanned database.
    void SetUp() override {
        // A new fixture object is built for each test, so dir_ is fresh and the copy never
        // collides; selections made in one test cannot reach another or the shared scan.db.
        fs::copy_file(tree_->path() / "scan.db", dir_.path() / "local.db");
        ASSERT_TRUE(facade_.OpenResultDb((dir_.path() / "local.db").c_str(), nullptr));
        // The second connection reads what the facade has written, giving an independent check of
        // its cached totals.
        ASSERT_EQ(sqlite3_open((dir_.path() / "local.db").c_str(), &db_), SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_close(db_);
        facade_.CloseResultDb();
    }

    // Returns column 0 of the first row, or -1 when the query yields no row. A prepare error
    // throws with the SQLite message instead.
    std::int64_t Int(const std::string& sql) const {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        const std::int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return value;
    }

    // Applies one selection operation to the session's active similar groups; exactOnly is passed
    // straight through as the request's exactDuplicatesOnly flag.
    void Apply(std::int32_t op, std::int32_t rule, std::int32_t exactOnly) {
        DP::DpuiScopedSelectionRequest request;
        request.sessionId = session_;
        request.groupType = DP::kGroupTypeSimilar;
        request.scope = DP::kScopeActiveGroups;
        request.exactDuplicatesOnly = exactOnly;
        request.op = op;
        request.rule = rule;
        DP::DpuiError error;
        ASSERT_TRUE(facade_.ApplyScopedSelection(request, nullptr, &error)) << error.message << " " << error.detail;
    }

    // Suite-wide state, shared by every test; set in SetUpTestSuite.
    static inline dptest::TempDir* tree_ = nullptr;
    static inline std::int64_t session_ = 0;
    // Per-test state: a fresh folder, the facade, and the raw handle opened in SetUp.
    dptest::TempDir dir_;
    DP::DpuiFacadeService facade_;
    sqlite3* db_ = nullptr;
};

// One shared FROM/WHERE tail, so the count and the byte sum cover the same rows: file items that
// are not ignored and are marked for delete. It does not filter by group type, which is why the
// delete targets below are gathered from both types.
constexpr const char* kSelectedItems =
    " FROM result_group_items i JOIN files f ON f.id = i.entity_file_id WHERE i.item_kind = 'file' AND "
    "i.is_ignored = 0 AND i.is_selected_for_delete = 1";

TEST_F(SimilarSelectionSumsTest, SummaryGroupSumsAndDeleteTargetsMatchTheSelectedItems) {
    // Preconditions on the scan: the checks need groups, inexact items (score below 1.0), and at
    // least one group with two exact items, so that the exactOnly variants can differ.
    ASSERT_GT(Int("SELECT COUNT(*) FROM result_groups WHERE group_type = 1"), 0);
    ASSERT_GT(Int("SELECT COUNT(*) FROM result_group_items WHERE group_type = 1 AND score < 1.0"), 0)
        << "the scan found no similar (inexact) copies";
    // When no group has two exact items, the HAVING clause leaves no row and Int returns -1, so
    // this assertion fails. Otherwise the first row counts one group and gives 1.
    ASSERT_GT(Int("SELECT COUNT(DISTINCT group_id) FROM result_group_items WHERE group_type = 1 AND score = 1.0 "
                  "GROUP BY group_id HAVING COUNT(*) >= 2"),
              0)
        << "the scan found no exact copies among the similar images";

    struct Case {
        const char* name;
        std::int32_t op;
        std::int32_t rule;
    };
    // Every case runs after a select-all, so "clear" must end with zero files and zero bytes; five
    // cases times two exactOnly values give ten checks.
    const Case cases[] = {
        {"select all", DP::kSelectAll, 0},
        {"keep the first rule's copy", DP::kApplyRule, 0},
        {"keep the second rule's copy", DP::kApplyRule, 1},
        {"smart selection", DP::kApplyRule, DP::kSmartSelectionRule},
        {"clear", DP::kClearAll, 0},
    };
    for (const Case& c : cases) {
        for (const std::int32_t exactOnly : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (exactOnly ? ", exact copies only" : ", similar included"));
            // Everything selected first, so that a rule shows what it leaves selected.
            Apply(DP::kSelectAll, 0, 0);
            Apply(c.op, c.rule, exactOnly);

            DP::DpuiSelectionSummary summary;
            DP::DpuiError error;
            ASSERT_TRUE(facade_.GetSelectionSummary(session_, &summary, &error)) << error.message;
            const std::int64_t count = Int(std::string("SELECT COUNT(*)") + kSelectedItems);
            // COALESCE turns an empty selection's NULL sum into 0, so the clear case compares
            // against 0.
            const std::int64_t bytes = Int(std::string("SELECT COALESCE(SUM(f.size), 0)") + kSelectedItems);
            EXPECT_EQ(summary.selectedFiles, count);
            EXPECT_EQ(summary.selectedBytes, bytes);
            // The per-group cached totals, summed over all groups, must match the item-level
            // recount.
            EXPECT_EQ(Int("SELECT COALESCE(SUM(selected_count), 0) FROM result_groups"), count);
            EXPECT_EQ(Int("SELECT COALESCE(SUM(selected_bytes), 0) FROM result_groups"), bytes);
            // Counts groups whose cached selected_count differs from their own recount. It must be
            // 0, which catches errors in opposite directions that cancel out in the overall sum.
            EXPECT_EQ(Int("SELECT COUNT(*) FROM result_groups g WHERE g.selected_count <> (SELECT COUNT(*) FROM "
                          "result_group_items i WHERE i.session_id = g.session_id AND i.group_type = g.group_type "
                          "AND i.group_id = g.group_id AND i.item_kind = 'file' AND i.is_ignored = 0 AND "
                          "i.is_selected_for_delete = 1)"),
                      0);

            std::vector<DP::DpuiResultMutationService::DeleteTarget> targets;
            // The facade is queried for both group types and the results concatenated, because
            // kSelectedItems counts selected items of every type.
            for (const DP::DpuiGroupType type : {DP::kGroupTypeDuplicate, DP::kGroupTypeSimilar}) {
                std::vector<DP::DpuiResultMutationService::DeleteTarget> ofType;
                ASSERT_TRUE(facade_.QuerySelectedForDelete(session_, type, 0, &ofType, &error)) << error.message;
                targets.insert(targets.end(), ofType.begin(), ofType.end());
            }
            // The delete targets must agree with the summary both in number and in total
            // sizeBytes.
            EXPECT_EQ(static_cast<std::int64_t>(targets.size()), summary.selectedFiles);
            EXPECT_EQ(std::accumulate(targets.begin(), targets.end(), std::int64_t{0},
                                      [](std::int64_t sum, const auto& t) { return sum + t.sizeBytes; }),
                      summary.selectedBytes);
        }
    }
}

}  // namespace
