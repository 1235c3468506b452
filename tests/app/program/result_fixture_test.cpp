// The result-database fixture that the program's tests and screens use holds every kind of group.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include "result_fixture_builder.h"

namespace {

// Runs the query and returns the first column of its first row as a 64-bit count, or -1 when the
// statement fails to prepare or yields no row, so a missing table fails the expectations below.
std::int64_t count(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return n;
}

TEST(ResultFixture, HoldsExactFolderAndSimilarGroups) {
    dptest::TempDir dir;
    const dptest::ResultFixture f = dptest::BuildResultFixture(dir.path());
    sqlite3* db = nullptr;
    // The database is opened read-only, so these checks cannot change the fixture they examine.
    ASSERT_EQ(sqlite3_open_v2(f.dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::string dup = std::to_string(f.duplicateSession);
    const std::string sim = std::to_string(f.similarSession);
    // Each count is limited to the session the builder reports for that kind of result.
    EXPECT_GE(count(db, "SELECT count(*) FROM result_groups WHERE group_type = 0 AND session_id = " + dup),
              3);
    EXPECT_GE(
        count(db,
              "SELECT count(*) FROM result_group_items WHERE item_kind = 'folder' AND session_id = " + dup),
        2);
    EXPECT_GE(count(db, "SELECT count(*) FROM result_groups WHERE group_type = 1 AND session_id = " + sim),
              2);
    sqlite3_close(db);
}

}  // namespace
