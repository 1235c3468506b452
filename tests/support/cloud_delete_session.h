#pragma once

// A saved cloud duplicate result for the cloud delete tests: one group per selected cloud file, each with a
// kept copy, and the journal and result rows the tests look at.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_rows.h"
#include "core/result_saving.h"
#include "deruravad/dpui_result_mutation_service.h"
#include "result_db_fixture.h"

namespace dptest {

struct CloudFileSpec {
    std::string provider;
    std::string accountId;
    std::string fileId;
    std::int64_t size = 10;
    std::string rootId = "root";  // the listed folder whose row the item stands for
};

// One item of a saved group: the provider file and whether it is selected for deletion.
struct CloudItemSpec {
    CloudFileSpec file;
    bool selected = false;
};

class CloudDeleteSession {
public:
    using Target = DP::DpuiResultMutationService::DeleteTarget;

    // One group per selected file, each with a kept copy of its own.
    explicit CloudDeleteSession(const std::vector<CloudFileSpec>& selected) {
        std::vector<std::vector<CloudItemSpec>> groups;
        for (std::size_t i = 0; i < selected.size(); ++i) {
            CloudFileSpec kept = selected[i];
            kept.fileId = "kept-" + std::to_string(i);
            groups.push_back({{kept, false}, {selected[i], true}});
        }
        Save(groups);
    }
    // The groups as given.
    explicit CloudDeleteSession(const std::vector<std::vector<CloudItemSpec>>& groups) { Save(groups); }

    std::vector<Target> Targets() const {
        std::vector<Target> targets;
        DP::DpuiResultMutationService(db.db()).QuerySelectedForDelete(sessionId, DP::kGroupTypeDuplicate, 0,
                                                                      &targets, nullptr);
        return targets;
    }

    // (provider file id, status, category, message) of the last operation's items, by provider file id.
    std::vector<std::vector<std::string>> JournalItems() const {
        return db.Rows(
            "SELECT c.file_id, i.status, i.error_category, i.error_message FROM delete_operation_items i "
            "JOIN cloud_files c ON c.id = i.file_id WHERE i.delete_op_id = (SELECT MAX(delete_op_id) FROM "
            "delete_operations) ORDER BY c.file_id");
    }
    std::vector<std::string> Operation() const {
        const auto rows = db.Rows(
            "SELECT status, source_type, deleted_count, failed_count, rate_limited_count, "
            "last_error_category "
            "FROM delete_operations ORDER BY delete_op_id DESC LIMIT 1");
        return rows.empty() ? std::vector<std::string>{} : rows.front();
    }
    // Provider file ids whose cloud row is marked deleted and whose item is no longer selected.
    std::vector<std::string> RemovedInResults() const {
        std::vector<std::string> ids;
        for (const auto& row :
             db.Rows("SELECT c.file_id FROM cloud_files c JOIN result_group_items i ON i.entity_file_id = "
                     "c.id AND "
                     "i.source_type = 'cloud' WHERE c.file_state = 'deleted' AND i.is_ignored = 1 AND "
                     "i.is_selected_for_delete = 0 ORDER BY c.file_id"))
            ids.push_back(row[0]);
        return ids;
    }

    ResultDb db;
    std::int64_t sessionId = 0;

private:
    void Save(const std::vector<std::vector<CloudItemSpec>>& groups) {
        std::vector<DP::CloudScannedFile> files;
        DP::ResultSessionDraft draft;
        draft.sourceType = "cloud";
        draft.mode = "duplicate";
        draft.rootPath = "/";
        for (std::size_t i = 0; i < groups.size(); ++i) {
            DP::ResultGroupDraft group;
            group.groupType = "duplicate";
            group.category = "other";
            for (const CloudItemSpec& spec : groups[i]) {
                const CloudFileSpec& s = spec.file;
                DP::CloudScannedFile f;
                f.provider = s.provider;
                f.accountId = s.accountId;
                f.rootId = s.rootId;
                f.fileId = s.fileId;
                f.fileName = "f" + std::to_string(i) + (spec.selected ? ".bin" : ".keep");
                f.displayPathUtf8 = "/" + s.accountId + "/" + f.fileName;
                f.sizeBytes = s.size;
                files.push_back(f);
                DP::ResultItemDraft item;
                item.pathUtf8 = f.displayPathUtf8;
                item.fileName = f.fileName;
                item.cloudProviderId = s.provider;
                item.cloudAccount = s.accountId;
                item.cloudRootId = s.rootId;
                item.cloudFileId = f.fileId;
                item.sizeBytes = static_cast<std::uint64_t>(s.size);
                item.isSelectedForDelete = spec.selected;
                group.items.push_back(item);
                group.totalSizeBytes += item.sizeBytes;
                if (spec.selected) {
                    ++group.selectedCount;
                    group.selectedBytes += item.sizeBytes;
                }
            }
            group.items.front().isRepresentative = true;
            group.coverPathUtf8 = group.items.front().pathUtf8;
            group.itemCount = group.items.size();
            draft.groups.push_back(std::move(group));
        }
        std::vector<DP::SavedFileMapping> mappings;
        DP::SaveResultSessionResult saved;
        if (!DP::ResultDbOps::upsertCloudFilesAndReturnIds(db.db(), files, 0, &mappings, nullptr) ||
            !DP::ResultDbOps::SaveResultSessionToDb(db.db(), draft, &saved, nullptr, 0))
            throw std::runtime_error("saving the cloud result failed");
        sessionId = saved.sessionId;
    }
};

}  // namespace dptest
