/*
 * Writes N groups of two copies with identical bytes to a temporary tree and saves them as one
 * duplicate session, so delete tests work on database rows that match real files. The constructor
 * takes each stored size and mtime from the file just written, marks the "one" copy as
 * representative and the "two" copy as selected. TargetsOf reads targets back from the saved rows,
 * so group ids, item indexes and file ids are the ones the database assigned. After a delete, the
 * two Expect checks compare the ignored flags with the disk and check each group's surviving
 * bytes.
 */
#pragma once

// A saved duplicate result of N groups of two copies, "one/fNNNN" and "two/fNNNN" (4 KiB of distinct
// bytes per group), with the copies under "two" selected; delete targets for either side, and the check
// that the database agrees with the disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/result_saving.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "result_db_fixture.h"
#include "test_support.h"

namespace dptest {

class PairResultFixture {
public:
    using Target = DP::DpuiResultMutationService::DeleteTarget;

    // Throws if saving fails, so a fixture never exists without a session.
    explicit PairResultFixture(int groups) : groups_(groups) {
        DP::ResultSessionDraft draft;
        draft.sourceType = "local";
        draft.mode = "duplicate";
        draft.rootPath = root().string();
        for (int i = 0; i < groups; ++i) {
            DP::ResultGroupDraft group;
            group.groupType = "duplicate";
            group.category = "other";
            for (const char* side : {"one", "two"}) {
                const std::filesystem::path path = PathOf(side, i);
                WriteFile(path, Content(i));
                DP::ResultItemDraft item;
                item.pathUtf8 = path.string();
                item.fileName = Name(i);
                item.folder = path.parent_path().string();
                item.sizeBytes = static_cast<std::int64_t>(Content(i).size());
                // Taken from the file on disk, so the stored mtime equals what stat reports for
                // the file as written.
                item.mtime = ModificationMs(path);
                // Only the "two" copy is selected, so TargetsOf("two") matches the saved selection
                // and one copy per group is left.
                item.isSelectedForDelete = std::string(side) == "two";
                group.items.push_back(item);
            }
            group.items.front().isRepresentative = true;
            group.itemCount = 2;
            group.selectedCount = 1;
            draft.groups.push_back(group);
        }
        DP::SaveResultSessionResult saved;
        if (!DP::ResultDbOps::SaveResultSessionToDb(db.db(), draft, &saved, nullptr, 0))
            throw std::runtime_error("saving the pair result failed");
        sessionId = saved.sessionId;
    }

    // For example, i = 7 gives "f0007"; 16 bytes hold the name with room to spare.
    static std::string Name(int i) {
        char name[16];
        std::snprintf(name, sizeof(name), "f%04d", i);
        return name;
    }
    // Content(i) is called again for every check, so the comparisons rely on RandomBytes giving
    // the same bytes for the same seed; the seed depends only on i, so both copies of a group are
    // equal.
    static std::string Content(int i) { return RandomBytes(4096, static_cast<std::uint64_t>(i) + 1); }
    std::filesystem::path root() const { return files_.path() / "root"; }
    std::filesystem::path PathOf(const std::string& side, int i) const { return root() / side / Name(i); }
    int groups() const { return groups_; }

    // The copies of one side ("one" or "two") as delete targets, in group order.
    std::vector<Target> TargetsOf(const std::string& side) const {
        std::vector<Target> targets;
        // LIKE '%/two/%' matches the side as a whole folder name; ordering by group id keeps
        // targets in group order.
        for (const auto& row :
             db.Rows("SELECT i.group_id, i.item_index, i.entity_file_id, f.path, f.size FROM "
                     "result_group_items i JOIN files f ON f.id = i.entity_file_id WHERE i.session_id = " +
                     std::to_string(sessionId) + " AND f.path LIKE '%/" + side + "/%' ORDER BY i.group_id")) {
            Target t;
            t.groupId = std::stoll(row[0]);
            t.itemIndex = std::stoll(row[1]);
            t.entityFileId = std::stoll(row[2]);
            t.path = row[3];
            t.sizeBytes = std::stoll(row[4]);
            // Every target is local, matching the session's source type.
            t.sourceType = "local";
            targets.push_back(t);
        }
        return targets;
    }

    // Every item is listed (not marked deleted) exactly when its file is still in its place.
    void ExpectListedMatchesDisk() const {
        for (const auto& row :
             db.Rows("SELECT f.path, i.is_ignored FROM result_group_items i JOIN files f ON "
                     "f.id = i.entity_file_id WHERE i.session_id = " +
                     std::to_string(sessionId))) {
            // lstat looks at the path itself without following links, so a link left in place
            // counts as present.
            struct stat st {};
            const bool present = ::lstat(row[0].c_str(), &st) == 0;
            // Listed means is_ignored = 0; a file still on disk must be listed and a file gone
            // must be marked.
            EXPECT_EQ(present, row[1] == "0") << row[0] << (present ? " is on disk" : " is gone");
        }
    }

    // Every group still has one copy in its place with its bytes.
    void ExpectEveryGroupKeepsACopy() const {
        for (int i = 0; i < groups_; ++i) {
            int copies = 0;
            for (const char* side : {"one", "two"})
                if (std::filesystem::exists(PathOf(side, i))) {
                    EXPECT_EQ(ReadFile(PathOf(side, i)), Content(i)) << PathOf(side, i);
                    ++copies;
                }
            // Either copy may be the survivor, or both; only losing both fails the check.
            EXPECT_GE(copies, 1) << "group " << i << " lost both copies";
        }
    }

    ResultDb db;
    std::int64_t sessionId = 0;

private:
    static std::int64_t ModificationMs(const std::filesystem::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        // For example, 5 s and 123456789 ns give 5123 ms; nanoseconds are truncated, not rounded.
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }

    TempDir files_;
    int groups_;
};

}  // namespace dptest
