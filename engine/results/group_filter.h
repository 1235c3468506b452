#pragma once

// A group filter as an SQL condition over `result_groups g` with its parameters, and the words and
// flags of a group type.

#include <cstdint>
#include <string>
#include <vector>

#include "deruravad/dpui_result_records.h"

struct sqlite3_stmt;

namespace DP {

struct SqlBinding {
    enum Kind : int32_t { kInt64 = 0, kInt32 = 1, kText = 2 };
    int32_t kind = kInt64;
    int64_t int64Value = 0;
    int32_t intValue = 0;
    std::string text;
};

struct GroupFilterClause {
    std::string whereSql;              // begins "g.session_id = ? AND g.group_type = ? "
    std::vector<SqlBinding> bindings;  // parameters 2, 3, ...; the session id (1) is not listed
};

GroupFilterClause BuildGroupFilterClause(const DpuiGroupFilter& filter, int32_t groupType);
// "%" + the text with '\', '%' and '_' escaped + "%", for LIKE ... ESCAPE '\'.
std::string MakeLikePattern(const std::string& text);
// Binds the session id to parameter 1 and the clause's values from 2 on; returns the next free index.
int32_t BindGroupFilterClause(sqlite3_stmt* stmt, int64_t sessionId, const GroupFilterClause& clause);

// 1 for similar groups, 0 otherwise, as stored in `group_type`.
inline int32_t GroupTypeFlag(int32_t groupType) {
    return groupType == kGroupTypeSimilar ? 1 : 0;
}
// "duplicate" for 0, "similar" for any other value.
inline const char* GroupTypeWord(int32_t groupType) {
    return groupType == kGroupTypeDuplicate ? "duplicate" : "similar";
}

}  // namespace DP
