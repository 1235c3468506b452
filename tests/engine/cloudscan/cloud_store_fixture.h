#pragma once

// A result database file of the engine's schema with the cloud tables, a manager over it and a file
// snapshot maker.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "../core/db_test_support.h"
#include "core/cloud_database_manager.h"
#include "core/database_schema.h"
#include "test_support.h"

namespace cloudtest {

class CloudStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(DP::OpenCloudConnection(DbPath(), &db_, &error)) << error;
        ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db_));
        ASSERT_TRUE(DP::InitializeCloudSchema(db_, &error));
        sqlite3_exec(db_, "PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);  // test speed only
        manager_ = std::make_unique<DP::DpCloudDatabaseManager>(db_);
        check_ = std::make_unique<dbtest::Connection>(dir_ / "local.db");
    }
    void TearDown() override {
        check_.reset();
        manager_.reset();
        DP::CloseCloudConnection(&db_);
    }

    std::string DbPath() const { return (dir_ / "local.db").string(); }

    // A listed file of dropbox account "acc"; the extension comes from the path.
    static DP::CloudFileSnapshot File(const std::string& root, const std::string& id, const std::string& path,
                                      const std::string& hash = "h", std::int64_t size = 10,
                                      const std::string& kind = "content_hash") {
        return DP::MakeCloudFileSnapshot("dropbox", "acc", root, id, "", "", path, size, 0, 0, 0, "", hash, kind, "",
                                         "", "", "", "");
    }

    std::string Q(const std::string& sql) { return check_->Scalar(sql); }
    std::string StateOf(const std::string& id) {
        return Q("SELECT file_state FROM cloud_files WHERE file_id='" + id + "';");
    }

    dptest::TempDir dir_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<DP::DpCloudDatabaseManager> manager_;
    std::unique_ptr<dbtest::Connection> check_;
};

}  // namespace cloudtest
