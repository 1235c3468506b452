// Duplicate groups and image candidates from cloud_files, their conversion to result groups, and the
// result-group writer, on database files of the engine's schema.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "cloud_store_fixture.h"
#include "core/result_group_records.h"
#include "scan/result_group_assembly.h"

namespace {

using cloudtest::CloudStoreTest;

// Collects member paths in the order the query returned them, so tests can assert both membership
// and ordering.
std::vector<std::string> Paths(const DP::DPSimilarGroup& group) {
    std::vector<std::string> out;
    for (const auto& item : group.files)
        out.push_back(item.path_utf8);
    return out;
}

// Only rows with the same non-empty hash, the same hash kind, a non-zero size and the same root
// form a group. Of the eleven rows in root "r", only the three-copy and two-copy sets qualify.
TEST_F(CloudStoreTest, DuplicateGroupsByHashKindAndSize) {
    ASSERT_TRUE(manager_->UpsertScannedFileBatch(
        {
            File("r", "1", "/b/three.jpg", "T", 5), File("r", "2", "/a/three.jpg", "T", 5),
            File("r", "3", "/c/three.jpg", "T", 5),                                       // three copies
            File("r", "4", "/x/two.jpg", "W", 7), File("r", "5", "/y/two.jpg", "W", 7),  // two copies
            File("r", "6", "/k1.jpg", "K", 9, "sha1"), File("r", "7", "/k2.jpg", "K", 9, "sha256"),  // kinds
            File("r", "8", "/e1.jpg", "", 9), File("r", "9", "/e2.jpg", "", 9),                    // no hash
            File("r", "10", "/z1.jpg", "Z", 0), File("r", "11", "/z2.jpg", "Z", 0),                // size 0
            File("other", "12", "/x/two.jpg", "W", 7),  // another root never joins
        },
        1));
    // error starts non-empty so the expected "" proves the call clears it on success.
    std::string error = "stale";
    const auto groups = manager_->GetDuplicateGroupsInScope("dropbox", "acc", "r", 1, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(groups.size(), 2u);
    // Within a group, paths come out sorted: /a/three.jpg (file_id "2") comes first though it was
    // listed second.
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/a/three.jpg", "/b/three.jpg", "/c/three.jpg"}));
    EXPECT_EQ(Paths(groups[1]), (std::vector<std::string>{"/x/two.jpg", "/y/two.jpg"}));
    const auto& item = groups[0].files[0];
    EXPECT_EQ(item.root_id, "r");
    EXPECT_EQ(item.file_id, "2");
    EXPECT_EQ(item.provider + item.account_id, "dropboxacc");
    EXPECT_EQ(item.size_bytes, 5);
    EXPECT_FLOAT_EQ(groups[0].score, 1.0f);

    // With these arguments the session-wide query merges roots, so /x/two.jpg from root "other"
    // joins its pair. The expected empty root_id shows this query does not fill in the root.
    const auto session = manager_->GetDuplicateGroups(1, 1);
    ASSERT_EQ(session.size(), 2u);
    EXPECT_EQ(session[1].files.size(), 3u) << "the session query spans roots";
    EXPECT_EQ(session[0].files[0].root_id, "");

    // Missing rows drop out of both groups and candidates; an empty list of roots yields no
    // candidates.
    check_->Exec("UPDATE cloud_files SET file_state='missing';");
    EXPECT_TRUE(manager_->GetDuplicateGroupsInScope("dropbox", "acc", "r", 1).empty());
    EXPECT_TRUE(manager_->GetImageCandidatesInScope("dropbox", "acc", "r").empty());
    EXPECT_TRUE(manager_->GetImageCandidatesInScopes("dropbox", "acc", {}).empty());
}

// A file_path rule excludes only the exact path. '/q' and '/q/' do not act as prefixes, a 'folder'
// rule naming a file path has no effect here, and a rule with is_enabled 0 is skipped. Dropping
// /p/a.jpg leaves hash A with one member, so only group B remains.
TEST_F(CloudStoreTest, IgnoreRulesMatchExactPathsOnly) {
    ASSERT_TRUE(manager_->UpsertScannedFileBatch(
        {File("r", "1", "/p/a.jpg", "A"), File("r", "2", "/p/b.jpg", "A"), File("r", "3", "/q/a.jpg", "B"),
         File("r", "4", "/q/b.jpg", "B")},
        1));
    check_->Exec("INSERT INTO ignore_rules(rule_type, match_value) VALUES('file_path', '/p/a.jpg'), "
                 "('file_path', '/q'), ('file_path', '/q/'), ('folder', '/q/a.jpg');");
    check_->Exec("INSERT INTO ignore_rules(rule_type, match_value, is_enabled) VALUES('file_path', '/q/b.jpg', 0);");
    const auto groups = manager_->GetDuplicateGroupsInScope("dropbox", "acc", "r", 1);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(Paths(groups[0]), (std::vector<std::string>{"/q/a.jpg", "/q/b.jpg"}));
    const auto candidates = manager_->GetImageCandidatesInScopes("dropbox", "acc", {"r"});
    // Three candidates are left once /p/a.jpg is ignored, and the first is /p/b.jpg.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].display_path_utf8, "/p/b.jpg");
    EXPECT_EQ(candidates[0].root_id, "r");
    EXPECT_EQ(candidates[0].provider_hash, "A");
}

// Worked from the cases: bit value 1 selects every type, 2 the .jpg pair, 4 the .pdf pair, and 8
// none of these. So 6 gives images plus documents, and 3 behaves like 1.
TEST_F(CloudStoreTest, TypeMaskSelectsGroupedFiles) {
    ASSERT_TRUE(manager_->UpsertScannedFileBatch(
        {File("r", "i1", "/i1.jpg", "I"), File("r", "i2", "/i2.jpg", "I"), File("r", "d1", "/d1.pdf", "D"),
         File("r", "d2", "/d2.pdf", "D"), File("r", "o1", "/o1.xyz", "O"), File("r", "o2", "/o2.xyz", "O")},
        1));
    struct Case {
        std::uint32_t mask;
        std::vector<std::string> firstPaths;
    };
    const Case cases[] = {
        {1, {"/d1.pdf", "/i1.jpg", "/o1.xyz"}},
        {2, {"/i1.jpg"}},
        {3, {"/d1.pdf", "/i1.jpg", "/o1.xyz"}},  // bit value 1 set: every file
        {6, {"/d1.pdf", "/i1.jpg"}},
        {8, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const auto& g : manager_->GetDuplicateGroupsInScope("dropbox", "acc", "r", c.mask))
            got.push_back(g.files[0].path_utf8);
        // The first paths are sorted before comparison because this test does not fix the order of
        // groups.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.firstPaths) << "mask " << c.mask;
    }
    // The image-candidate query with 2 returns the two .jpg files; with 4 it returns nothing, as
    // no image is also a document.
    EXPECT_EQ(manager_->GetDuplicateImageCandidates(1, 2).size(), 2u);
    EXPECT_TRUE(manager_->GetDuplicateImageCandidates(1, 4).empty());
}

// Building result groups drops the one-member group and copies each member's path (non-ASCII bytes
// intact), size, thumbnail path and identity. The initializer order, as the asserts read it, is
// path, size, score, provider, account, root, file id, thumbnail path.
TEST(CloudDuplicateGroups, BuildKeepsIdentityAndDropsSingles) {
    DP::DPSimilarGroup pair;
    pair.score = 1.0f;
    pair.files.resize(2);
    pair.files[0] = {"/ä/a.jpg", 12, 1.0f, "onedrive", "acc", "root", "F1", "/cache/t1.jpg"};
    pair.files[1] = {"/b.jpg", 12, 1.0f, "onedrive", "acc", "root2", "F2", ""};
    DP::DPSimilarGroup single;
    single.files.resize(1);
    const auto groups = DP::BuildCloudDuplicateGroups({single, pair});
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].files.size(), 2u);
    const auto& first = groups[0].files[0];
    EXPECT_EQ(first.path, "/ä/a.jpg");
    EXPECT_EQ(first.size, 12u);
    EXPECT_EQ(first.thumbnailPath, "/cache/t1.jpg");
    EXPECT_EQ(first.provider + "|" + first.accountId + "|" + first.rootId + "|" + first.fileId, "onedrive|acc|root|F1");
    EXPECT_TRUE(groups[0].files[1].thumbnailPath.empty());
    EXPECT_EQ(groups[0].files[1].rootId, "root2");
}

// Result groups written from cloud groups into result session 5.
class CloudResultGroupsTest : public CloudStoreTest {
protected:
    // Result groups need a scan_sessions row to belong to, so session 5 is created as a cloud
    // session before each test.
    void SetUp() override {
        CloudStoreTest::SetUp();
        check_->Exec("INSERT INTO scan_sessions(session_id, source_type) VALUES(5, 'cloud');");
    }

    // Without an id the member carries only path, size and score, so it must be resolved by path;
    // with an id it carries the full identity.
    static DPFileRecord Member(const std::string& path, std::uint64_t size, const std::string& root = "",
                               const std::string& id = "") {
        DPFileRecord r;
        r.path = path;
        r.size = size;
        r.score = 0.5f;
        if (!id.empty()) {
            r.provider = "dropbox";
            r.accountId = "acc";
            r.rootId = root;
            r.fileId = id;
        }
        return r;
    }
    static SimilarImageGroup Group(std::vector<DPFileRecord> files) { return SimilarImageGroup{std::move(files), 1.0f}; }

    // Each item becomes "group_type:group_id:item_index:file_id", mapping entity_file_id back
    // through cloud_files.id. In these tests "duplicate" writes group_type 0 and "similar" writes
    // 1.
    std::vector<std::string> Items() {
        return check_->Column("SELECT group_type || ':' || group_id || ':' || item_index || ':' || "
                              "(SELECT file_id FROM cloud_files WHERE id = entity_file_id) FROM result_group_items "
                              "WHERE session_id = 5 ORDER BY group_type, group_id, item_index;");
    }
};

// Trace: group 1 resolves by identity to a2 then a, though both have path /p/a.jpg. Group 2 drops
// /nowhere.jpg, matches /elsewhere/thumb_clip.jpg to "v" by thumbnail file name and /p/x_y.jpg to
// "u". The lone miss yields no group, so numbering continues at 3.
TEST_F(CloudResultGroupsTest, MembersResolveToTheirOwnRows) {
    auto movie = File("r", "v", "/m/clip.mp4", "V");
    movie.thumbnail_cache_path_utf8 = "/cache/thumb_clip.jpg";
    // Rows get thumbnail names chosen as traps: xzy.jpg would match x_y.jpg if "_" were a
    // wildcard, and 5000.jpg would match 50%.jpg if "%" were one.
    auto thumbed = [&](const std::string& id, const std::string& name) {
        auto f = File("r", id, "/p/" + name);
        f.thumbnail_cache_path_utf8 = "/cache/" + name;
        return f;
    };
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "a", "/p/a.jpg"), File("r2", "a2", "/p/a.jpg"),
                                                  File("r", "u", "/p/x_y.jpg"), thumbed("w", "xzy.jpg"),
                                                  thumbed("k", "5000.jpg"), movie, thumbed("pct", "50%.jpg")},
                                                 9));
    // Same display path in two roots; "_" and "%" in names; a thumbnail-name fallback; a miss.
    const std::vector<SimilarImageGroup> groups = {
        Group({Member("/p/a.jpg", 1, "r2", "a2"), Member("/p/a.jpg", 2, "r", "a")}),
        Group({Member("/nowhere.jpg", 4), Member("/elsewhere/thumb_clip.jpg", 8), Member("/p/x_y.jpg", 16)}),
        Group({Member("/missing-1.jpg", 1)}),
        Group({Member("/elsewhere/x_y.jpg", 1), Member("/q/50%.jpg", 2)}),  // literal file-name match
        Group({Member("/q/5000-none.jpg", 1), Member("/p/a.jpg", 3, "r2", "nope")}),
    };
    ASSERT_TRUE(manager_->ReplaceResultGroups(5, "duplicate", 0.9f, groups, 9));
    // Group 3 holds only pct: /elsewhere/x_y.jpg matched neither u's path nor w's thumbnail. The
    // last group is absent because /q/5000-none.jpg misses, and an identity naming file "nope" is
    // not resolved by its path.
    EXPECT_EQ(Items(), (std::vector<std::string>{"0:1:0:a2", "0:1:1:a", "0:2:0:v", "0:2:1:u", "0:3:0:pct"}));
    // Group 2's totals come from its two resolved members: 8 + 16 = 24 bytes. The cover is the
    // video's thumbnail cache path, titled with its file name.
    EXPECT_EQ(Q("SELECT category || '|' || item_count || '|' || total_size_bytes || '|' || cover_path_utf8 || '|' "
                "|| cover_title || '|' || group_state FROM result_groups WHERE session_id=5 AND group_id=2;"),
              "video|2|24|/cache/thumb_clip.jpg|clip.mp4|active");
    // Items store each member's own score (0.5 from Member), not the group score of 1.0.
    EXPECT_EQ(Q("SELECT score FROM result_group_items WHERE group_id=1 AND item_index=0;"), "0.5");
    // Cloud rows are stored as such: a delete must never take their row ids for local files.
    EXPECT_EQ(Q("SELECT group_concat(DISTINCT source_type) FROM result_group_items WHERE session_id=5;"),
              "cloud");
    // The cover file id is the row of the first resolved member, a2.
    EXPECT_EQ(Q("SELECT cover_file_id = (SELECT id FROM cloud_files WHERE file_id='a2') FROM result_groups "
                "WHERE group_id=1;"),
              "1");
}

// A replace removes only groups of its own type: the 'folder' row of type 0 and the "similar"
// groups survive. A failed replace keeps the previous groups.
TEST_F(CloudResultGroupsTest, ReplacesOnlyItsGroupTypeAndKeepsOldGroupsOnFailure) {
    ASSERT_TRUE(manager_->UpsertScannedFileBatch({File("r", "a", "/a.jpg"), File("r", "b", "/b.jpg")}, 9));
    check_->Exec("INSERT INTO result_groups(session_id, group_type, group_id, category) VALUES(5, 0, 77, 'folder');");
    const std::vector<SimilarImageGroup> pair = {Group({Member("/a.jpg", 1), Member("/b.jpg", 1)})};
    ASSERT_TRUE(manager_->ReplaceResultGroups(5, "duplicate", 0, pair, 9));
    ASSERT_TRUE(manager_->ReplaceResultGroups(5, "similar", 0, pair, 9));
    ASSERT_TRUE(manager_->ReplaceResultGroups(5, "duplicate", 0, {Group({Member("/b.jpg", 1)})}, 9));
    EXPECT_EQ(Items(), (std::vector<std::string>{"0:1:0:b", "1:1:0:a", "1:1:1:b"}));
    EXPECT_EQ(Q("SELECT count(*) FROM result_groups WHERE category='folder';"), "1");
    // No cloud session given: the result session's id is the lookup session.
    EXPECT_TRUE(manager_->ReplaceResultGroups(5, "duplicate", 0, pair, 0));
    EXPECT_EQ(Q("SELECT count(*) FROM result_group_items WHERE group_type=0;"), "0");

    ASSERT_TRUE(manager_->ReplaceResultGroups(5, "duplicate", 0, pair, 9));
    // The trigger fails only the second item, after the first has been inserted. The unchanged
    // Items list shows the whole replace, including its deletion of old groups, was rolled back.
    check_->Exec("CREATE TRIGGER refuse_item BEFORE INSERT ON result_group_items WHEN NEW.item_index = 1 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(manager_->ReplaceResultGroups(5, "duplicate", 0, pair, 9));
    EXPECT_EQ(Items(), (std::vector<std::string>{"0:1:0:a", "0:1:1:b", "1:1:0:a", "1:1:1:b"}));
    EXPECT_NE(sqlite3_get_autocommit(db_), 0);
    // An empty list is a valid replace that clears this type's groups, except the 'folder' row.
    EXPECT_TRUE(manager_->ReplaceResultGroups(5, "duplicate", 0, {}, 9)) << "empty list: the old groups go";
    EXPECT_EQ(Q("SELECT count(*) FROM result_groups WHERE group_type=0 AND category <> 'folder';"), "0");
}

}  // namespace
