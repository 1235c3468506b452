#pragma once

// A saved local duplicate result over real files in a temporary folder, for the delete tests: file groups
// with selected copies, duplicate folders, and helpers that find an item's group and index by its path.
#include <cstdint>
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

class DeleteResultFixture {
public:
    // Groups (numbered by the save: file groups 1-4, then folder groups 5-7):
    //   1 image:    a/x.jpg keep, b/x.jpg selected
    //   2 document: c/y.txt keep, d/y.txt selected, e/y.txt selected
    //   3 other:    dupA/f.txt keep, dupB/f.txt selected
    //   4 other:    keep/z.txt keep, outer/sub/z.txt selected
    //   5 folder:   dupA keep, dupB selected (holds a selected file directly)
    //   6 folder:   keep keep, outer selected (holds a selected file only in a subfolder)
    //   7 folder:   emptyY keep, emptyX selected (empty, concerns no file of the session)
    DeleteResultFixture() {
        DP::ResultSessionDraft draft;
        draft.sourceType = "local";
        draft.mode = "duplicate";
        draft.rootPath = root().string();
        draft.groups.push_back(Group("image", {File("a/x.jpg", 100, false), File("b/x.jpg", 100, true)}));
        draft.groups.push_back(Group(
            "document", {File("c/y.txt", 7, false), File("d/y.txt", 7, true), File("e/y.txt", 7, true)}));
        draft.groups.push_back(Group("other", {File("dupA/f.txt", 5, false), File("dupB/f.txt", 5, true)}));
        draft.groups.push_back(
            Group("other", {File("keep/z.txt", 3, false), File("outer/sub/z.txt", 3, true)}));
        draft.groups.push_back(Group("folder", {Folder("dupA", 5, false), Folder("dupB", 5, true)}));
        draft.groups.push_back(Group("folder", {Folder("keep", 3, false), Folder("outer", 3, true)}));
        std::filesystem::create_directories(root() / "emptyX");
        std::filesystem::create_directories(root() / "emptyY");
        draft.groups.push_back(Group("folder", {Folder("emptyY", 0, false), Folder("emptyX", 0, true)}));
        DP::SaveResultSessionResult saved;
        if (!DP::ResultDbOps::SaveResultSessionToDb(db.db(), draft, &saved, nullptr, 0))
            throw std::runtime_error("saving the fixture result failed");
        sessionId = saved.sessionId;
    }

    std::filesystem::path root() const { return files_.path() / "root"; }
    std::string PathOf(const std::string& rel) const { return (root() / rel).string(); }

    // (group id, item index) of the item of a file or folder path.
    std::pair<std::int64_t, std::int64_t> ItemOf(const std::string& rel) const {
        const std::string path = PathOf(rel);
        const auto rows = db.Rows(
            "SELECT i.group_id, i.item_index FROM result_group_items i LEFT JOIN files f ON f.id = "
            "i.entity_file_id "
            "WHERE i.session_id = " +
            std::to_string(sessionId) + " AND (f.path = '" + path + "' OR i.folder_name_utf8 = '" + path +
            "')");
        if (rows.size() != 1)
            throw std::runtime_error("no single item for " + path);
        return {std::stoll(rows[0][0]), std::stoll(rows[0][1])};
    }

    // Every selected item of the session as a delete target, in the engine's order.
    std::vector<DP::DpuiResultMutationService::DeleteTarget> SelectedTargets(std::int64_t group = 0) const {
        std::vector<DP::DpuiResultMutationService::DeleteTarget> targets;
        DP::DpuiResultMutationService(db.db()).QuerySelectedForDelete(sessionId, DP::kGroupTypeDuplicate,
                                                                      group, &targets, nullptr);
        return targets;
    }

    ResultDb db;
    std::int64_t sessionId = 0;

private:
    DP::ResultItemDraft File(const std::string& rel, std::uint64_t size, bool selected) {
        WriteFile(root() / rel, std::string(size, 'x'));
        DP::ResultItemDraft item;
        item.pathUtf8 = PathOf(rel);
        item.fileName = std::filesystem::path(rel).filename().string();
        item.folder = (root() / rel).parent_path().string();
        item.sizeBytes = size;
        item.mtime = ModificationMs(root() / rel);
        item.isSelectedForDelete = selected;
        return item;
    }
    static std::int64_t ModificationMs(const std::filesystem::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }
    DP::ResultItemDraft Folder(const std::string& rel, std::uint64_t size, bool selected) {
        DP::ResultItemDraft item;
        item.pathUtf8 = PathOf(rel);
        item.folderNameUtf8 = PathOf(rel);
        item.sizeBytes = size;
        item.isSelectedForDelete = selected;
        return item;
    }
    static DP::ResultGroupDraft Group(const std::string& category, std::vector<DP::ResultItemDraft> items) {
        DP::ResultGroupDraft group;
        group.groupType = "duplicate";
        group.category = category;
        group.items = std::move(items);
        group.items.front().isRepresentative = true;
        group.coverPathUtf8 = group.items.front().pathUtf8;
        group.itemCount = group.items.size();
        for (const auto& item : group.items) {
            group.totalSizeBytes += item.sizeBytes;
            if (item.isSelectedForDelete) {
                ++group.selectedCount;
                group.selectedBytes += item.sizeBytes;
            }
        }
        return group;
    }

    TempDir files_;
};

}  // namespace dptest
