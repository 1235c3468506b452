// What a local delete run refuses to touch, on results made by a real scan, for every policy: targets that
// changed since the scan, paths that lead through a link, kept copies that are gone or are the target
// itself, and the files of duplicate folders that no longer have a copy in the kept folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "delete_test_support.h"
#include "deruravad/dpui_delete_orchestrator.h"
#include "deruravad/dpui_facade_service.h"
#include "scanned_delete_result.h"

namespace {

namespace fs = std::filesystem;
using DP::DeletePolicy;
using Target = DP::DpuiResultMutationService::DeleteTarget;
using Rows = std::vector<std::vector<std::string>>;

const dptest::PrivateTrashHome& g_targetTrashHome = dptest::PrivateTrashHome::Instance();

struct PolicyCase {
    DeletePolicy policy;
    const char* name;
};
const PolicyCase kPolicies[] = {
    {DeletePolicy::MoveToTrash, "trash"},
    {DeletePolicy::Permanent, "permanent"},
    {DeletePolicy::MoveToDesignated, "move"},
};

// Distinct content per group, large enough for every filter.
std::string TargetContent(const std::string& tag, std::size_t size = 40) {
    std::string text;
    while (text.size() < size)
        text += tag + ";";
    return text.substr(0, size);
}

void SetModificationMs(const fs::path& path, std::int64_t ms) {
    const timespec times[2] = {{0, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::int64_t TargetModificationMs(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

class TargetChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_targetTrashHome.InUse());
        fs::remove_all(g_targetTrashHome.trashFolder());
        fs::remove_all(designated_.path() / "moved");
    }

    DP::DeleteResult Run(dptest::ScannedDeleteResult& fx, const std::vector<Target>& targets, DeletePolicy policy) {
        DP::DpuiDeleteOrchestrator o(fx.db.path());
        EXPECT_TRUE(o.StartDelete(targets, policy, fx.sessionId, DP::kGroupTypeDuplicate,
                                  (designated_.path() / "moved").string()));
        EXPECT_TRUE(o.WaitForCompletion(-1));
        return o.GetResult();
    }
    // Journal item of a path: status, category, message.
    static std::vector<std::string> JournalOf(const dptest::ScannedDeleteResult& fx, const std::string& path) {
        const Rows rows = fx.db.Rows(
            "SELECT status, error_category, error_message FROM delete_operation_items WHERE path_utf8 = " +
            dptest::ScannedDeleteResult::Quote(path) +
            " AND delete_op_id = (SELECT MAX(delete_op_id) FROM delete_operations)");
        return rows.empty() ? std::vector<std::string>{} : rows[0];
    }
    // Where a removed file's bytes went: the trash, the designated folder, or nowhere.
    std::multiset<std::string> Removed(DeletePolicy policy) const {
        if (policy == DeletePolicy::MoveToTrash)
            return dptest::ContentsBelow(g_targetTrashHome.trashFolder() / "files");
        if (policy == DeletePolicy::MoveToDesignated)
            return dptest::ContentsBelow(designated_.path() / "moved");
        return {};
    }

    dptest::TempDir designated_;
    dptest::TempDir outside_;
};

// Each selected file of a group whose other copy is kept; after the scan the selected one is changed in
// one way, and the run must touch only the unchanged duplicate.
TEST_F(TargetChecksTest, ChangedTargetsAndLinkedPathsStayUnderEveryPolicy) {
    for (const PolicyCase& pc : kPolicies) {
        SCOPED_TRACE(pc.name);
        SetUp();
        dptest::ScannedDeleteResult fx;
        const char* names[] = {"same_size", "other_size", "folder", "link", "removed", "unchanged",
                               "linked_folder", "kept_relinked"};
        for (const char* n : names) {
            fx.Write(std::string("keep_") + n + "/" + n + ".txt", TargetContent(n));
            fx.Write(std::string("del_") + n + "/" + n + ".txt", TargetContent(n));
        }
        fx.Scan();
        std::vector<std::string> selected;
        for (const char* n : names)
            selected.push_back(fx.PathOf(std::string("del_") + n + "/" + n + ".txt"));
        const auto targets = fx.Targets(selected);
        ASSERT_EQ(targets.size(), 8u);
        const auto del = [&](const std::string& n) { return fx.PathOf("del_" + n + "/" + n + ".txt"); };

        // Same size, other bytes, and another modification time.
        dptest::WriteFile(del("same_size"), TargetContent("SAME_SIZE"));
        SetModificationMs(del("same_size"), TargetModificationMs(fx.PathOf("keep_same_size/same_size.txt")) + 5000);
        dptest::WriteFile(del("other_size"), TargetContent("other_size", 80));
        fs::remove(del("folder"));
        dptest::WriteFile(fs::path(del("folder")) / "inside.txt", TargetContent("inside"));
        fs::remove(del("link"));
        fs::create_symlink(fx.PathOf("keep_link/link.txt"), del("link"));
        fs::remove(del("removed"));
        // The target's folder becomes a link to a folder outside the roots whose file has the recorded
        // name, size and time but bytes of its own.
        const std::int64_t recordedMs = TargetModificationMs(del("linked_folder"));
        fs::remove_all(fx.PathOf("del_linked_folder"));
        dptest::WriteFile(outside_.path() / "linked_folder.txt", TargetContent("UNIQUE"));
        SetModificationMs(outside_.path() / "linked_folder.txt", recordedMs);
        fs::create_directory_symlink(outside_.path(), fx.PathOf("del_linked_folder"));
        // The kept copy's folder becomes a link to the target's folder: the kept copy is the target itself.
        fs::remove_all(fx.PathOf("keep_kept_relinked"));
        fs::create_directory_symlink(fx.PathOf("del_kept_relinked"), fx.PathOf("keep_kept_relinked"));
        std::map<std::string, std::string> before;
        for (const char* n : names)
            before[n] = dptest::Bytes(del(n));

        const DP::DeleteResult r = Run(fx, targets, pc.policy);

        struct Expect {
            const char* name;
            const char* message;  // empty: removed
        };
        const Expect expected[] = {
            {"same_size", "changed since the scan"},
            {"other_size", "changed since the scan"},
            {"folder", "changed since the scan"},
            {"link", "changed since the scan"},
            {"linked_folder", "a folder of the path is a link"},
            {"kept_relinked", "kept copy missing"},
        };
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(JournalOf(fx, del(e.name)), (std::vector<std::string>{"failed", "unknown", e.message}));
            EXPECT_EQ(fx.Ignored(del(e.name)), 0);
            EXPECT_EQ(dptest::Bytes(del(e.name)), before[e.name]);  // nothing of it touched
        }
        EXPECT_EQ(fs::symlink_status(del("folder")).type(), fs::file_type::directory);
        EXPECT_TRUE(fs::is_symlink(del("link")));
        EXPECT_EQ(dptest::Bytes(outside_.path() / "linked_folder.txt"), TargetContent("UNIQUE"));
        EXPECT_EQ(dptest::Bytes(fx.PathOf("del_kept_relinked/kept_relinked.txt")), TargetContent("kept_relinked"));
        for (const char* n : names) {  // every kept copy that was not replaced is as it was
            if (std::string(n) != "kept_relinked") {
                EXPECT_EQ(dptest::Bytes(fx.PathOf(std::string("keep_") + n + "/" + n + ".txt")), TargetContent(n)) << n;
            }
        }

        // The unchanged duplicate goes; the removed one counts as already gone in the trash and permanent
        // runs, a move reports it.
        const bool goneIsDone = pc.policy != DeletePolicy::MoveToDesignated;
        EXPECT_FALSE(fs::exists(del("unchanged")));
        EXPECT_EQ(fx.Ignored(del("unchanged")), 1);
        EXPECT_EQ(JournalOf(fx, del("unchanged")), (std::vector<std::string>{"deleted", "", ""}));
        if (pc.policy != DeletePolicy::Permanent) {
            EXPECT_EQ(Removed(pc.policy), (std::multiset<std::string>{TargetContent("unchanged")}));
        }
        EXPECT_EQ(JournalOf(fx, del("removed"))[0], goneIsDone ? "deleted" : "failed");
        EXPECT_EQ(JournalOf(fx, del("removed"))[1], "not_found");
        EXPECT_EQ(fx.Ignored(del("removed")), goneIsDone ? 1 : 0);

        EXPECT_EQ(r.deletedCount, goneIsDone ? 2u : 1u);
        EXPECT_EQ(r.failedCount, goneIsDone ? 6u : 7u);
        EXPECT_EQ(r.freedBytes, TargetContent("unchanged").size());
        EXPECT_TRUE(r.succeeded);
        EXPECT_EQ(fx.db.Text("SELECT status FROM delete_operations"), "partially_completed");
    }
}

// Every result of a database shares a file's row, which a later scan rewrites: a target and its kept copy
// are checked against what the result being deleted from recorded. d/x/a and d/y/a are scanned as copies;
// d/x/a is rewritten and copied to d/x/b, and d/x is scanned. The true duplicate d/x/b goes from the second
// result; d/x/a, now unique, stays when the first result deletes it, also when the first result was saved
// before results kept the scanned time (the file as the previous version left it, then upgraded).
TEST_F(TargetChecksTest, OlderResultRefusesAFileRewrittenBeforeALaterScan) {
    struct Case {
        const char* name;
        std::size_t rewrittenSize;
        bool savedWithoutTime;
    };
    const Case cases[] = {
        {"same size", 4000, false},
        {"other size", 6000, false},
        {"same size, saved without the scanned time", 4000, true},
        {"other size, saved without the scanned time", 6000, true},
    };
    for (const Case& c : cases) {
        for (const PolicyCase& pc : kPolicies) {
            SCOPED_TRACE(std::string(c.name) + ", " + pc.name);
            SetUp();
            dptest::ScannedDeleteResult fx;
            const std::string copies = TargetContent("first", 4000);
            fx.Write("x/a", copies);
            fx.Write("y/a", copies);
            fx.Scan();
            const std::int64_t first = fx.sessionId;
            if (c.savedWithoutTime) {
                fx.db.Exec("ALTER TABLE result_group_items DROP COLUMN mtime; PRAGMA user_version = 16;");
                ASSERT_TRUE(fx.db.manager().open(fx.db.path()));
                EXPECT_EQ(fx.db.Int("SELECT COUNT(*) FROM result_group_items i JOIN files f ON f.id = "
                                    "i.entity_file_id WHERE i.mtime = f.mtime"),
                          2);
            }
            const std::string unique = TargetContent("second", c.rewrittenSize);
            const std::int64_t scannedMs = TargetModificationMs(fx.PathOf("x/a"));
            dptest::WriteFile(fx.PathOf("x/a"), unique);
            SetModificationMs(fx.PathOf("x/a"), scannedMs + 5000);
            fs::copy_file(fx.PathOf("x/a"), fx.PathOf("x/b"));
            fx.Scan(false, fx.root() / "x");
            ASSERT_EQ(fx.db.Int("SELECT COUNT(*) FROM scan_sessions"), 2);

            const DP::DeleteResult second = Run(fx, fx.Targets({fx.PathOf("x/b")}), pc.policy);
            EXPECT_EQ(second.deletedCount, 1u);
            EXPECT_EQ(second.freedBytes, unique.size());
            EXPECT_FALSE(fs::exists(fx.PathOf("x/b")));

            fx.sessionId = first;
            const DP::DeleteResult older = Run(fx, fx.Targets({fx.PathOf("x/a")}), pc.policy);
            EXPECT_EQ(older.deletedCount, 0u);
            EXPECT_EQ(older.failedCount, 1u);
            EXPECT_EQ(older.freedBytes, 0u);
            EXPECT_EQ(JournalOf(fx, fx.PathOf("x/a")),
                      (std::vector<std::string>{"failed", "unknown", "changed since the scan"}));
            EXPECT_EQ(fx.Ignored(fx.PathOf("x/a")), 0);
            EXPECT_TRUE(dptest::Bytes(fx.PathOf("x/a")) == unique) << "the unique d/x/a is gone";
            EXPECT_TRUE(dptest::Bytes(fx.PathOf("y/a")) == copies);
            if (pc.policy != DeletePolicy::Permanent) {
                EXPECT_TRUE(Removed(pc.policy) == std::multiset<std::string>{unique});
            }
        }
    }
}

// A rescan refreshes what the database holds of a file it already knew: d/x/a, scanned with 4,000 bytes, is
// rewritten with 6,000 and copied to d/x/b, and d is scanned again. The new result shows and sums the scanned
// size after a selection change, and deleting d/x/a, a true duplicate of d/x/b, frees it.
TEST_F(TargetChecksTest, RescanAtAnotherSizeDeletesTheTrueDuplicateWithItsScannedSize) {
    for (const PolicyCase& pc : kPolicies) {
        SCOPED_TRACE(pc.name);
        SetUp();
        dptest::ScannedDeleteResult fx;
        const std::string before = TargetContent("first", 4000);
        fx.Write("x/a", before);
        fx.Write("y/a", before);
        fx.Scan();
        const std::string rewritten = TargetContent("second", 6000);
        dptest::WriteFile(fx.PathOf("x/a"), rewritten);
        fs::copy_file(fx.PathOf("x/a"), fx.PathOf("x/b"));
        fx.Scan();
        const std::string s = std::to_string(fx.sessionId);
        const Rows itemOfA =
            fx.db.Rows("SELECT group_id, item_index FROM result_group_items WHERE session_id = " + s +
                       " AND entity_file_id = (SELECT id FROM files WHERE path = " +
                       dptest::ScannedDeleteResult::Quote(fx.PathOf("x/a")) + ")");
        ASSERT_EQ(itemOfA.size(), 1u);
        const std::int64_t group = std::stoll(itemOfA[0][0]);
        const std::int64_t indexOfA = std::stoll(itemOfA[0][1]);

        // Only d/x/a selected, through the selection writes the result window uses.
        DP::DpuiFacadeService facade;
        DP::DpuiError error;
        ASSERT_TRUE(facade.OpenResultDb(fx.db.path().c_str(), &error)) << error.message;
        ASSERT_TRUE(facade.ApplyGroupSelection({fx.sessionId, DP::kGroupTypeDuplicate, group, DP::kClearAll},
                                               nullptr, &error))
            << error.message;
        ASSERT_TRUE(facade.SetItemSelection({fx.sessionId, DP::kGroupTypeDuplicate, group, indexOfA, true},
                                            nullptr, &error))
            << error.message;
        DP::DpuiGroupListItem row;
        std::vector<DP::DpuiGroupItemView> items;
        ASSERT_TRUE(facade.QueryGroupItems(fx.sessionId, DP::kGroupTypeDuplicate, group, {}, {}, {0, 200},
                                           &row, &items, nullptr, nullptr, &error))
            << error.message;
        std::map<std::string, std::int64_t> sizes;
        for (const DP::DpuiGroupItemView& item : items)
            sizes[item.path] = item.size;
        EXPECT_EQ(sizes,
                  (std::map<std::string, std::int64_t>{{fx.PathOf("x/a"), 6000}, {fx.PathOf("x/b"), 6000}}));
        EXPECT_EQ(row.totalSizeBytes, 12000);
        EXPECT_EQ(row.selectedCount, 1);
        EXPECT_EQ(row.selectedBytes, 6000);
        std::vector<Target> targets;
        ASSERT_TRUE(
            facade.QuerySelectedForDelete(fx.sessionId, DP::kGroupTypeDuplicate, 0, &targets, &error));
        facade.CloseResultDb();
        ASSERT_EQ(targets.size(), 1u);
        EXPECT_EQ(targets[0].sizeBytes, 6000);

        const DP::DeleteResult r = Run(fx, targets, pc.policy);
        EXPECT_EQ(r.deletedCount, 1u);
        EXPECT_EQ(r.failedCount, 0u);
        EXPECT_EQ(r.freedBytes, 6000u);
        EXPECT_EQ(JournalOf(fx, fx.PathOf("x/a")), (std::vector<std::string>{"deleted", "", ""}));
        EXPECT_FALSE(fs::exists(fx.PathOf("x/a")));
        EXPECT_TRUE(dptest::Bytes(fx.PathOf("x/b")) == rewritten);
        EXPECT_TRUE(dptest::Bytes(fx.PathOf("y/a")) == before);
        EXPECT_EQ(fx.db.Int("SELECT deleted_files_bytes FROM scan_sessions WHERE session_id = " + s), 6000);
        if (pc.policy != DeletePolicy::Permanent) {
            EXPECT_TRUE(Removed(pc.policy) == std::multiset<std::string>{rewritten});
        }
    }
}

// A run of 1,000 targets of which 10 changed, 5 were relinked and 5 lost their kept copy: exactly those 20
// fail with their messages, the other 980 go, and the totals count only what went.
TEST_F(TargetChecksTest, MixedRunOfAThousandTargetsFailsExactlyTheTwentyThatMayNotGo) {
    constexpr int kPairs = 1000;
    dptest::ScannedDeleteResult fx;
    const auto rel = [](const char* side, int i) { return std::string(side) + "/" + std::to_string(i) + "/f" + std::to_string(i) + ".txt"; };
    for (int i = 0; i < kPairs; ++i) {
        fx.Write(rel("keep", i), TargetContent("pair " + std::to_string(i)));
        fx.Write(rel("del", i), TargetContent("pair " + std::to_string(i)));
    }
    fx.Scan();
    std::vector<std::string> selected;
    for (int i = 0; i < kPairs; ++i)
        selected.push_back(fx.PathOf(rel("del", i)));
    const auto targets = fx.Targets(selected);
    ASSERT_EQ(targets.size(), static_cast<std::size_t>(kPairs));

    std::map<int, std::string> expected;  // target number -> message of its failure
    for (int i = 0; i < 10; ++i) {
        dptest::WriteFile(fx.PathOf(rel("del", i)), TargetContent("changed " + std::to_string(i), 60));
        expected[i] = "changed since the scan";
    }
    for (int i = 10; i < 15; ++i) {
        const fs::path elsewhere = outside_.path() / std::to_string(i);
        const fs::path file = elsewhere / ("f" + std::to_string(i) + ".txt");
        dptest::WriteFile(file, TargetContent("unique " + std::to_string(i)));
        SetModificationMs(file, TargetModificationMs(fx.PathOf(rel("del", i))));
        fs::remove_all(fx.PathOf("del/" + std::to_string(i)));
        fs::create_directory_symlink(elsewhere, fx.PathOf("del/" + std::to_string(i)));
        expected[i] = "a folder of the path is a link";
    }
    for (int i = 15; i < 20; ++i) {
        fs::remove(fx.PathOf(rel("keep", i)));
        expected[i] = "kept copy missing";
    }

    const DP::DeleteResult r = Run(fx, targets, DeletePolicy::Permanent);

    std::uint64_t removedBytes = 0;
    for (int i = 20; i < kPairs; ++i)
        removedBytes += TargetContent("pair " + std::to_string(i)).size();
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.deletedCount, 980u);
    EXPECT_EQ(r.failedCount, 20u);
    EXPECT_EQ(r.freedBytes, removedBytes);
    std::map<std::string, std::string> failed;
    for (const auto& item : r.items)
        failed[item.path] = item.errorMessage;
    std::map<std::string, std::string> wanted;
    for (const auto& [i, message] : expected)
        wanted[fx.PathOf(rel("del", i))] = message;
    EXPECT_EQ(failed, wanted);
    EXPECT_EQ(fx.db.Rows("SELECT status, deleted_count, failed_count, freed_bytes FROM delete_operations"),
              (Rows{{"partially_completed", "980", "20", std::to_string(removedBytes)}}));
    EXPECT_EQ(fx.db.Int("SELECT COUNT(*) FROM result_group_items WHERE is_ignored = 1"), 980);
    EXPECT_EQ(fx.db.Int("SELECT deleted_files_bytes FROM scan_sessions"), static_cast<std::int64_t>(removedBytes));
    std::map<std::string, std::vector<std::string>> journal;
    for (const auto& row : fx.db.Rows("SELECT path_utf8, status, error_category, error_message FROM "
                                      "delete_operation_items"))
        journal[row[0]] = {row[1], row[2], row[3]};
    ASSERT_EQ(journal.size(), static_cast<std::size_t>(kPairs));
    for (int i = 0; i < kPairs; ++i) {
        const std::string target = fx.PathOf(rel("del", i));
        if (expected.count(i)) {
            ASSERT_EQ(journal[target], (std::vector<std::string>{"failed", "unknown", expected[i]})) << i;
            EXPECT_EQ(fx.Ignored(target), 0) << i;
        } else {
            ASSERT_EQ(journal[target], (std::vector<std::string>{"deleted", "", ""})) << i;
            ASSERT_FALSE(fs::exists(target)) << i;
        }
        if (i < 15 || i >= 20) {  // every kept copy that was not removed is as it was
            ASSERT_EQ(dptest::Bytes(fx.PathOf(rel("keep", i))), TargetContent("pair " + std::to_string(i))) << i;
        }
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(dptest::Bytes(fx.PathOf(rel("del", i))), TargetContent("changed " + std::to_string(i), 60));
    for (int i = 10; i < 15; ++i)
        EXPECT_EQ(dptest::Bytes(outside_.path() / std::to_string(i) / ("f" + std::to_string(i) + ".txt")),
                  TargetContent("unique " + std::to_string(i)));
    for (int i = 15; i < 20; ++i)
        EXPECT_EQ(dptest::Bytes(fx.PathOf(rel("del", i))), TargetContent("pair " + std::to_string(i)));
}

// A trash that cannot be made is a failure: the file stays, and so does its item in the result.
TEST_F(TargetChecksTest, TrashThatCannotBeMadeFailsTheItem) {
    dptest::ScannedDeleteResult fx;
    fx.Write("keep/a.txt", TargetContent("a"));
    fx.Write("del/a.txt", TargetContent("a"));
    fx.Scan();
    dptest::WriteFile(g_targetTrashHome.trashFolder(), "a file where the trash folder belongs");
    const DP::DeleteResult r = Run(fx, fx.Targets({fx.PathOf("del/a.txt")}), DeletePolicy::MoveToTrash);
    fs::remove(g_targetTrashHome.trashFolder());
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.deletedCount, 0u);
    EXPECT_EQ(r.failedCount, 1u);
    EXPECT_EQ(r.freedBytes, 0u);
    const auto journal = JournalOf(fx, fx.PathOf("del/a.txt"));
    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(journal[0], "failed");
    EXPECT_EQ(journal[1], "unknown");
    EXPECT_EQ(fx.db.Text("SELECT status FROM delete_operations"), "partially_completed");
    EXPECT_EQ(fx.Ignored(fx.PathOf("del/a.txt")), 0);
    EXPECT_EQ(dptest::Bytes(fx.PathOf("del/a.txt")), TargetContent("a"));
}

// A root given through a link keeps the link in the saved paths: that is not a link below the root.
TEST_F(TargetChecksTest, RootGivenThroughALinkIsFollowed) {
    dptest::ScannedDeleteResult fx;
    fx.Write("keep/a.txt", TargetContent("a"));
    fx.Write("del/a.txt", TargetContent("a"));
    const fs::path viaLink = outside_.path() / "root-link";
    fs::create_directory_symlink(fx.root(), viaLink);
    fx.Scan(false, viaLink);
    const std::string target = (viaLink / "del/a.txt").string();
    const DP::DeleteResult r = Run(fx, fx.Targets({target}), DeletePolicy::Permanent);
    EXPECT_EQ(r.deletedCount, 1u);
    EXPECT_EQ(r.failedCount, 0u);
    EXPECT_FALSE(fs::exists(fx.PathOf("del/a.txt")));
    EXPECT_EQ(dptest::Bytes(fx.PathOf("keep/a.txt")), TargetContent("a"));
}

// A kept copy that is the target itself by device and inode (its folder is the target's, mounted over it)
// is no kept copy.
TEST_F(TargetChecksTest, KeptCopyThatIsTheTargetItselfIsNoKeptCopy) {
    dptest::ScannedDeleteResult fx;
    fx.Write("keep/a.txt", TargetContent("a"));
    fx.Write("del/a.txt", TargetContent("a"));
    fx.Scan();
    const auto targets = fx.Targets({fx.PathOf("del/a.txt")});
    fs::remove(fx.PathOf("keep/a.txt"));
    if (::mount(fx.PathOf("del").c_str(), fx.PathOf("keep").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "this process may not mount";
    const DP::DeleteResult r = Run(fx, targets, DeletePolicy::Permanent);
    ::umount2(fx.PathOf("keep").c_str(), MNT_DETACH);
    EXPECT_EQ(r.failedCount, 1u);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].errorMessage, "kept copy missing");
    EXPECT_EQ(dptest::Bytes(fx.PathOf("del/a.txt")), TargetContent("a"));
}

// Duplicate folders: a folder goes only with a kept counterpart, and only its files that have a copy in it.
TEST_F(TargetChecksTest, FolderTargetsTakeOnlyFilesWithACopyInTheKeptFolder) {
    for (const PolicyCase& pc : kPolicies) {
        SCOPED_TRACE(pc.name);
        SetUp();
        dptest::ScannedDeleteResult fx;
        for (const std::string side : {"keep", "del"}) {
            fx.Write(side + "_added/p.txt", TargetContent("added-p"));
            fx.Write(side + "_added/q.txt", TargetContent("added-q", 60));
            fx.Write(side + "_lost/r.txt", TargetContent("lost-r"));
            fx.Write(side + "_same/s.txt", TargetContent("same-s"));
            fx.Write(side + "_same/t.txt", TargetContent("same-t", 50));
            fx.Write(side + "_sub/u.txt", TargetContent("sub-u"));
            fx.Write(side + "_sub/inner/v.txt", TargetContent("sub-v"));
        }
        fx.Scan(true);
        const auto targets = fx.Targets(
            {fx.PathOf("del_added"), fx.PathOf("del_lost"), fx.PathOf("del_same"), fx.PathOf("del_sub")});
        ASSERT_EQ(targets.size(), 4u);
        fx.Write("del_added/new.txt", TargetContent("new, unique"));  // added after the scan
        fs::remove_all(fx.PathOf("keep_lost"));                 // the kept folder deleted outside the program

        const DP::DeleteResult r = Run(fx, targets, pc.policy);

        // A file added after the scan stays, and so does its folder; the matched files go.
        EXPECT_EQ(JournalOf(fx, fx.PathOf("del_added")),
                  (std::vector<std::string>{"failed", "unknown",
                                            "changed since the scan: 1 file has no copy in the kept folder"}));
        EXPECT_EQ(dptest::ContentsBelow(fx.PathOf("del_added")),
                  (std::multiset<std::string>{TargetContent("new, unique")}));
        EXPECT_EQ(fx.Ignored(fx.PathOf("del_added")), 0);
        // Without its kept counterpart nothing of the folder goes.
        EXPECT_EQ(JournalOf(fx, fx.PathOf("del_lost")),
                  (std::vector<std::string>{"failed", "unknown", "kept copy missing"}));
        EXPECT_EQ(dptest::Bytes(fx.PathOf("del_lost/r.txt")), TargetContent("lost-r"));
        // Unchanged: every file goes, and the emptied folder with them.
        EXPECT_EQ(JournalOf(fx, fx.PathOf("del_same")), (std::vector<std::string>{"deleted", "", ""}));
        EXPECT_FALSE(fs::exists(fx.PathOf("del_same")));
        EXPECT_EQ(fx.Ignored(fx.PathOf("del_same")), 1);
        // Sub-folders stay, and so does the folder that holds them.
        EXPECT_EQ(JournalOf(fx, fx.PathOf("del_sub")), (std::vector<std::string>{"deleted", "", ""}));
        EXPECT_EQ(dptest::ContentsBelow(fx.PathOf("del_sub")),
                  (std::multiset<std::string>{TargetContent("sub-v")}));

        for (const std::string kept : {"keep_added", "keep_same", "keep_sub"})
            EXPECT_FALSE(dptest::ContentsBelow(fx.PathOf(kept)).empty()) << kept;
        EXPECT_EQ(dptest::ContentsBelow(fx.PathOf("keep_same")),
                  (std::multiset<std::string>{TargetContent("same-s"), TargetContent("same-t", 50)}));
        if (pc.policy != DeletePolicy::Permanent) {
            EXPECT_EQ(Removed(pc.policy),
                      (std::multiset<std::string>{TargetContent("added-p"), TargetContent("added-q", 60), TargetContent("same-s"),
                                                  TargetContent("same-t", 50), TargetContent("sub-u")}));
        }
        EXPECT_EQ(r.deletedCount, 2u);
        EXPECT_EQ(r.failedCount, 2u);
    }
}

}  // namespace
