/*
 * Builds the SQL that picks which file item of a group a selection rule keeps. It registers two
 * helper functions on the connection and checks which cloud_files columns exist, so the
 * expressions only name columns that exist. It then turns a rule number into ordered keys.
 * BuildKeepOrderBy renders the keys as text, and two builders wrap that text: a correlated LIMIT 1
 * sub-select for one group, or a windowed CTE ranking many groups.
 */
#include "results/keep_order.h"

#include <sqlite3.h>

#include <string_view>

#include "core/result_db_detail.h"
#include "core/sqlite_access.h"
#include "results/group_items_query.h"
#include "results/scoped_selection.h"
#include "scan/folder_rule_covers.h"
#include "scan/smart_selection.h"

namespace DP {
namespace {

// SQL NULL becomes an empty view. The text is read before the byte count, and the byte count sets
// the length instead of a terminating zero.
std::string_view TextArgument(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(value)))
                : std::string_view();
}

// Backs dp_filename_keep_score; the two arguments are the name and path expressions.
void FilenameKeepScore(sqlite3_context* context, int, sqlite3_value** values) {
    sqlite3_result_int(context, ScoreCopyLikeName(TextArgument(values[0]), TextArgument(values[1])));
}

void FolderRuleCoversPath(sqlite3_context* context, int, sqlite3_value** values) {
    sqlite3_result_int(context, FolderRuleCovers(TextArgument(values[0]), TextArgument(values[1])) ? 1 : 0);
}

// The cloud_files columns the expressions may use; probed on every build.
struct CloudColumns {
    // False when the table is missing, and then every column flag stays false, so no `cf.`
    // reference is generated.
    bool table = false;
    bool fileName = false;
    bool mtime = false;
    bool sizeBytes = false;
    bool width = false;
    bool height = false;
    bool cloudPath = false;
    bool displayPath = false;
};

CloudColumns ProbeCloudColumns(sqlite3* db) {
    CloudColumns columns;
    columns.table = TableExists(db, "cloud_files");
    if (!columns.table)
        return columns;
    columns.fileName = CloudFilesHasColumn(db, "file_name");
    columns.mtime = CloudFilesHasColumn(db, "mtime");
    columns.sizeBytes = CloudFilesHasColumn(db, "size_bytes");
    columns.width = CloudFilesHasColumn(db, "image_width");
    columns.height = CloudFilesHasColumn(db, "image_height");
    columns.cloudPath = CloudFilesHasColumn(db, "cloud_path_utf8");
    columns.displayPath = CloudFilesHasColumn(db, "display_path_utf8");
    return columns;
}

// An absent column is left out of the COALESCE entirely. A reference to an unknown column would
// make the statement fail to prepare.
std::string CloudColumnSuffix(bool present, const char* column) {
    return present ? std::string(", cf.") + column : std::string();
}

std::string PathExpr(const CloudColumns& cloud) {
    return "COALESCE(f.path" + CloudColumnSuffix(cloud.cloudPath, "cloud_path_utf8") +
           CloudColumnSuffix(cloud.displayPath, "display_path_utf8") + ", '')";
}

// The lowest priority among enabled rules whose folder covers the path. Items no rule covers get
// 2147483647 and so sort after covered ones in ascending order. The term is empty when the rules
// table does not exist.
std::string FolderPriorityTerm(sqlite3* db, const std::string& path) {
    if (!TableExists(db, "folder_priority_rules"))
        return {};
    return "COALESCE((SELECT MIN(fpr.priority) FROM folder_priority_rules fpr WHERE fpr.is_enabled = 1 AND "
           "dp_folder_rule_covers(fpr.folder_path_utf8, " +
           path + ")), 2147483647)";
}

}  // namespace

std::string KeepItemJoins(sqlite3* db) {
    std::string joins =
        "LEFT JOIN files f ON (k.source_type IS NULL OR k.source_type='' OR k.source_type='local') AND "
        "f.id=k.entity_file_id ";
    if (TableExists(db, "cloud_files"))
        joins +=
            "LEFT JOIN cloud_files cf ON NOT (k.source_type IS NULL OR k.source_type='' OR "
            "k.source_type='local') AND cf.id=k.entity_file_id ";
    return joins;
}

std::string KeepCandidateCondition(int32_t exactOnly) {
    return std::string("AND k.item_kind = 'file' AND k.is_ignored = 0 ") +
           (exactOnly == 1 ? "AND k.score = 1.0 " : "");
}

bool TableExists(sqlite3* db, const char* table) {
    // A failed prepare reads as "no such table".
    auto stmt = PrepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=? LIMIT 1;");
    if (!stmt)
        return false;
    ResultDbDetail::BindText(stmt.get(), 1, table ? table : "");
    return sqlite3_step(stmt.get()) == SQLITE_ROW;
}

void RegisterKeepOrderFunctions(sqlite3* db) {
    // Registration happens on every key build, so the SQL text always runs on a connection that
    // has the functions. Return codes are not checked.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "dp_filename_keep_score", 2, flags, nullptr, FilenameKeepScore, nullptr,
                            nullptr);
    sqlite3_create_function(db, "dp_folder_rule_covers", 2, flags, nullptr, FolderRuleCoversPath, nullptr,
                            nullptr);
}

std::vector<KeepOrderKey> BuildKeepOrderKeys(sqlite3* db, int32_t rule) {
    RegisterKeepOrderFunctions(db);
    const CloudColumns cloud = ProbeCloudColumns(db);
    const std::string name =
        "COALESCE(f.file_name" + CloudColumnSuffix(cloud.fileName, "file_name") + ", '')";
    const std::string path = PathExpr(cloud);
    const std::string mtime = "COALESCE(f.mtime" + CloudColumnSuffix(cloud.mtime, "mtime") + ", 0)";
    const std::string size =
        "COALESCE(f.size" + CloudColumnSuffix(cloud.sizeBytes, "size_bytes") + ", k.total_size_bytes, 0)";
    const std::string pixels = "(COALESCE(f.image_width" + CloudColumnSuffix(cloud.width, "image_width") +
                               ", 0) * COALESCE(f.image_height" +
                               CloudColumnSuffix(cloud.height, "image_height") + ", 0))";
    std::vector<KeepOrderKey> keys;
    // Keys go most significant first, and the first row in this order is the item kept. Example:
    // rule 2 orders by mtime ascending and keeps the earliest time, while rule 3 keeps the latest.
    // Rule 4 keeps the largest size and rule 5 the smallest.
    switch (rule) {
        case 1: {
            std::string folder = FolderPriorityTerm(db, path);
            // Rule 1 without a rules table adds no rule key, so only the name, path and index
            // tie-breakers decide.
            if (!folder.empty())
                keys.push_back({std::move(folder), false});
            break;
        }
        case 2:
        case 3:
            keys.push_back({mtime, rule == 3});
            break;
        case 4:
        case 5:
            keys.push_back({size, rule == 4});
            break;
        case 6:
        case 8:
            keys.push_back({"k.score", rule == 8});
            keys.push_back({size, rule == 8});
            break;
        case 7:
        case 9:
            keys.push_back({pixels, rule == 9});
            break;
        default:
            keys.push_back({"dp_filename_keep_score(" + name + ", " + path + ")", true});
            break;
    }
    // Tie-breakers shared by every rule. The item index comes last and is distinct within a group,
    // so the order is total and LIMIT 1 and ROW_NUMBER pick the same row.
    keys.push_back({name, false});
    keys.push_back({path, false});
    keys.push_back({"k.item_index", false});
    return keys;
}

std::string BuildKeepOrderBy(sqlite3* db, int32_t rule) {
    std::string text;
    for (const KeepOrderKey& key : BuildKeepOrderKeys(db, rule))
        text += (text.empty() ? "" : ", ") + key.expression + (key.descending ? " DESC" : " ASC");
    return text;
}

std::string BuildKeepItemSubselect(sqlite3* db, int32_t rule, int32_t exactOnly) {
    // Alias `k` keeps the inner rows apart from the outer UPDATE's unaliased result_group_items,
    // which the WHERE clause correlates on session, type and group.
    return "(SELECT k.item_index FROM result_group_items k " + KeepItemJoins(db) +
           "WHERE k.session_id = result_group_items.session_id AND k.group_type = "
           "result_group_items.group_type "
           "AND k.group_id = result_group_items.group_id " +
           KeepCandidateCondition(exactOnly) + "ORDER BY " + BuildKeepOrderBy(db, rule) + " LIMIT 1)";
}

std::string BuildKeepItemsByGroup(sqlite3* db, int32_t rule, int32_t exactOnly, size_t groupCount) {
    // ROW_NUMBER restarts per group, and keep_rank = 1 is the row LIMIT 1 would give. MATERIALIZED
    // makes SQLite compute the ranking once instead of inlining it at each use.
    return "WITH keep(group_id, item_index) AS MATERIALIZED (SELECT group_id, item_index FROM (SELECT "
           "k.group_id, "
           "k.item_index, ROW_NUMBER() OVER (PARTITION BY k.group_id ORDER BY " +
           BuildKeepOrderBy(db, rule) + ") AS keep_rank FROM result_group_items k " + KeepItemJoins(db) +
           "WHERE k.session_id = ? AND k.group_type = ? AND k.group_id IN (" + BuildPlaceholders(groupCount) +
           ") " + KeepCandidateCondition(exactOnly) + ") WHERE keep_rank = 1) ";
}

}  // namespace DP
