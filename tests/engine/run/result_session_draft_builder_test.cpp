/*
 * Tests building result-session drafts from grouping output. BuildLocalResultSessionDraft and
 * BuildCloudResultSessionDraft turn similar-image groups and folder duplicate groups into group
 * drafts with items, categories, covers and delete selections. A built draft is then saved through
 * the result database, and its session status is updated afterwards. Record fills a file record
 * with fixed 32×16 dimensions, GroupOf wraps records into a group, and FolderGroup supplies two
 * folders totalling 30 bytes.
 */
#include "run/result_session_draft_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/database_manager.h"
#include "core/result_sessions.h"
#include "core/scans_progress.h"
#include "tests/support/result_db_fixture.h"

namespace {

using DP::CliOptions;
using DP::ResultSessionDraft;
using Rows = std::vector<std::vector<std::string>>;

DPFileRecord Record(const std::string& path, uint64_t size, int64_t mtime, float score = 1.0f) {
    DPFileRecord record;
    record.path = path;
    record.size = size;
    record.mtime = mtime;
    record.score = score;
    record.width = 32;
    record.height = 16;
    return record;
}

SimilarImageGroup GroupOf(std::vector<DPFileRecord> records) {
    SimilarImageGroup group;
    group.files = std::move(records);
    return group;
}

FolderDuplicateGroupInfo FolderGroup() {
    FolderDuplicateGroupInfo group;
    group.folders = {{"/data/set1", 10}, {"/data/set2", 20}};
    group.totalBytes = 30;
    return group;
}

TEST(ResultSessionDraftBuilderTest, LocalDraftHoldsGroupsItemsAndFolders) {
    CliOptions options;
    options.mode = "Duplicate";
    options.root = "/data";
    const std::vector<SimilarImageGroup> groups = {
        GroupOf({Record("/data/single.jpg", 5, 1)}),
        GroupOf({Record("/a/b.JPG", 7, 3), Record("/a.txt", 7, 1), Record("/data/x/c.JPG", 7, 2)}),
        GroupOf({Record("/data/README", 1, 1), Record("/data/README2", 1, 2)}),
    };
    // The single-file group is dropped, and the folder group is appended after the file groups;
    // scan tick and scanned count pass through unchanged, even -5.
    const ResultSessionDraft draft =
        DP::BuildLocalResultSessionDraft(options, groups, {FolderGroup()}, -5, 123);

    EXPECT_EQ(draft.sourceType, "local");
    EXPECT_EQ(draft.mode, "similar");
    EXPECT_EQ(draft.rootPath, "/data");
    EXPECT_EQ(draft.scanTick, -5);
    EXPECT_EQ(draft.scannedFileCount, 123u);
    ASSERT_EQ(draft.groups.size(), 3u);

    const auto& files = draft.groups[0];
    EXPECT_EQ(files.groupType, "similar");
    EXPECT_EQ(files.category, "image");
    // The first item is the representative and gives the cover; uppercase .JPG counts as an image.
    EXPECT_EQ(files.coverPathUtf8, "/a/b.JPG");
    EXPECT_EQ(files.itemCount, 3u);
    // Three files of 7 bytes each, 21 in all.
    EXPECT_EQ(files.totalSizeBytes, 21u);
    ASSERT_EQ(files.items.size(), 3u);
    EXPECT_TRUE(files.items[0].isRepresentative);
    EXPECT_FALSE(files.items[1].isRepresentative);
    EXPECT_EQ(files.items[0].fileName, "b.JPG");
    EXPECT_EQ(files.items[0].folder, "/a");
    // A file at the root keeps "/" as its folder.
    EXPECT_EQ(files.items[1].folder, "/");
    EXPECT_EQ(files.items[0].mtime, 3);
    EXPECT_EQ(files.items[0].width, 32);
    EXPECT_DOUBLE_EQ(files.items[0].score, 1.0);
    // Files without an extension fall into "other".
    EXPECT_EQ(draft.groups[1].category, "other");

    const auto& folders = draft.groups[2];
    EXPECT_EQ(folders.category, "folder");
    EXPECT_EQ(folders.totalSizeBytes, 30u);
    EXPECT_EQ(folders.coverPathUtf8, "/data/set1");
    ASSERT_EQ(folders.items.size(), 2u);
    EXPECT_EQ(folders.items[1].folderNameUtf8, "/data/set2");
    EXPECT_EQ(folders.items[1].sizeBytes, 20u);
    // Folder items carry the path in folderNameUtf8, a score of 0 and no file name.
    EXPECT_EQ(folders.items[1].score, 0.0);
    EXPECT_TRUE(folders.items[1].fileName.empty());
}

// Many groups are built on several threads; the draft keeps their order, skips the single ones and gives
// each group its own members.
TEST(ResultSessionDraftBuilderTest, ManyGroupsKeepTheirOrderAndMembers) {
    CliOptions options;
    options.mode = "duplicate";
    std::vector<SimilarImageGroup> groups;
    // Every tenth group (i % 10 == 3) has one file, so 900 of 9000 are dropped, leaving 8100.
    for (int i = 0; i < 9000; ++i) {
        const std::string base = "/m/" + std::to_string(i);
        if (i % 10 == 3)
            groups.push_back(GroupOf({Record(base + "/single.bin", 1, 1)}));
        else
            groups.push_back(GroupOf({Record(base + "/a.txt", i + 1, 1), Record(base + "/b.txt", i + 1, 2)}));
    }
    const DP::ResultSessionDraft draft = DP::BuildLocalResultSessionDraft(options, groups, {}, 1, 18000);
    ASSERT_EQ(draft.groups.size(), 8100u);
    std::size_t k = 0;
    for (int i = 0; i < 9000; ++i) {
        if (i % 10 == 3)
            continue;
        const DP::ResultGroupDraft& group = draft.groups[k++];
        ASSERT_EQ(group.items.size(), 2u) << i;
        EXPECT_EQ(group.totalSizeBytes, 2u * static_cast<uint64_t>(i + 1)) << i;
        std::vector<std::string> paths = {group.items[0].pathUtf8, group.items[1].pathUtf8};
        // Paths are sorted because item order within a group is not asserted.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"/m/" + std::to_string(i) + "/a.txt",
                                                   "/m/" + std::to_string(i) + "/b.txt"}));
    }
}

TEST(ResultSessionDraftBuilderTest, CloudDraftUsesSlashesIdentitiesAndThumbnailCover) {
    CliOptions options;
    options.mode = "duplicate";
    options.cloud_roots_json = "[\"root\"]";
    DPFileRecord a = Record("Photos\\x.png", 4, 1);
    a.provider = "gdrive";
    a.accountId = "acc";
    a.rootId = "root";
    a.fileId = "f1";
    DPFileRecord b = a;
    b.path = "Photos\\y.png";
    b.fileId = "f2";
    b.thumbnailPath = "cache\\thumb-y.jpg";
    const ResultSessionDraft draft = DP::BuildCloudResultSessionDraft(
        options, {GroupOf({a, b}), GroupOf({a, a})}, 9, 2, "/", "gdrive", "acc");
    EXPECT_EQ(draft.sourceType, "cloud");
    EXPECT_EQ(draft.mode, "duplicate");
    EXPECT_EQ(draft.cloudRootsJson, "[\"root\"]");
    EXPECT_EQ(draft.cloudProvider, "gdrive");
    ASSERT_EQ(draft.groups.size(), 2u);
    // Backslashes become slashes in item paths and covers.
    EXPECT_EQ(draft.groups[0].items[0].pathUtf8, "Photos/x.png");
    EXPECT_EQ(draft.groups[0].items[0].fileName, "x.png");
    EXPECT_EQ(draft.groups[0].items[1].cloudFileId, "f2");
    EXPECT_EQ(draft.groups[0].items[1].cloudRootId, "root");
    // A member's thumbnail becomes the cover even when it is not the first item; without any
    // thumbnail the first path is used.
    EXPECT_EQ(draft.groups[0].coverPathUtf8, "cache/thumb-y.jpg");
    EXPECT_EQ(draft.groups[1].coverPathUtf8, "Photos/x.png");
    EXPECT_EQ(draft.groups[0].category, "image");
}

TEST(ResultSessionDraftBuilderTest, SelectionRulesFallBackOnlyForDuplicates) {
    CliOptions options;
    options.mode = "similar";
    options.selection_rule = 2;  // oldest
    const std::vector<SimilarImageGroup> groups = {
        GroupOf({Record("/p/new.jpg", 9, 20), Record("/p/old.jpg", 9, 10)}),
        GroupOf({Record("/p/s1.jpg", 9, 20, 0.9f), Record("/p/s2.jpg", 9, 10, 0.8f)}),
    };
    const ResultSessionDraft draft = DP::BuildLocalResultSessionDraft(options, groups, {}, 1, 4);
    // Only the group scored 1.0 gets a selection; under "oldest" the mtime-10 file is kept and the
    // mtime-20 one is marked, 9 bytes.
    EXPECT_TRUE(draft.groups[0].items[0].isSelectedForDelete);
    EXPECT_FALSE(draft.groups[0].items[1].isSelectedForDelete);
    EXPECT_EQ(draft.groups[0].selectedCount, 1u);
    EXPECT_EQ(draft.groups[0].selectedBytes, 9u);
    // The group scored 0.9 and 0.8 gets no selection at all.
    EXPECT_EQ(draft.groups[1].selectedCount, 0u);
}

TEST(ResultSessionDraftBuilderTest, BuiltDraftSavesAsCompletedSession) {
    dptest::ResultDb rdb;
    CliOptions options;
    options.mode = "duplicate";
    options.root = "/data";
    options.duplicate_selection_rule = 0;  // best file name, then the name and path tie-break
    const std::vector<SimilarImageGroup> groups = {
        GroupOf({Record("/data/b/photo.jpg", 300, 1), Record("/data/a/photo.jpg", 300, 2)}),
        GroupOf({Record("/data/doc.txt", 40, 1), Record("/data/doc (2).txt", 40, 2),
                 Record("/data/x/doc.txt", 40, 3)}),
    };
    const ResultSessionDraft draft =
        DP::BuildLocalResultSessionDraft(options, groups, {FolderGroup()}, 77, 10);
    DP::SaveResultSessionResult result;
    ScansProgress noCallbacks;
    ASSERT_TRUE(rdb.manager().SaveResultSessionToDb(draft, &result, &noCallbacks, 0));

    EXPECT_EQ(result.groupCount, 3);
    EXPECT_EQ(result.itemCount, 7);
    EXPECT_EQ(result.matchedFileCount, 7);
    // Item counts are 2 + 3 + 2 = 7; bytes are 2 × 300 + 3 × 40 + the folder group's 30.
    EXPECT_EQ(result.matchedTotalBytes, 600 + 120 + 30);
    EXPECT_EQ(
        rdb.Rows("SELECT status, mode, root_path, scan_tick, result_group_count, matched_file_count, "
                 "current_selected_files, current_selected_bytes, scanned_file_count FROM scan_sessions "
                 "WHERE session_id = " +
                 std::to_string(result.sessionId) + ";"),
        (Rows{{"completed", "duplicate", "/data", "77", "3", "7", "3", "380", "10"}}));
    // Group ids start at 1 in draft order; ".txt" files give "document".
    EXPECT_EQ(rdb.Rows("SELECT group_id, category FROM result_groups ORDER BY group_id;"),
              (Rows{{"1", "image"}, {"2", "document"}, {"3", "folder"}}));
    EXPECT_EQ(rdb.Rows("SELECT i.group_id, i.item_index, f.path, f.size, i.is_selected_for_delete FROM "
                       "result_group_items i JOIN files f ON f.id = i.entity_file_id ORDER BY i.group_id, "
                       "i.item_index;"),
              (Rows{{"1", "0", "/data/b/photo.jpg", "300", "1"},
                    {"1", "1", "/data/a/photo.jpg", "300", "0"},
                    {"2", "0", "/data/doc.txt", "40", "0"},
                    {"2", "1", "/data/doc (2).txt", "40", "1"},
                    {"2", "2", "/data/x/doc.txt", "40", "1"}}));

    // Session id 0 changes nothing, since a single row follows; status 5 stores "interrupted" with
    // the elapsed time, and status 1 stores "canceled".
    DP::SetResultSessionStatus(&rdb.manager(), 0, 0, 5);
    DP::SetResultSessionStatus(&rdb.manager(), result.sessionId, 5, 1234);
    EXPECT_EQ(rdb.Rows("SELECT status, elapsed_ms FROM scan_sessions;"), (Rows{{"interrupted", "1234"}}));
    DP::SetResultSessionStatus(&rdb.manager(), result.sessionId, 1, 9);
    EXPECT_EQ(rdb.Text("SELECT status FROM scan_sessions;"), "canceled");
}

}  // namespace
