/*
 * Checks DP::DPDatabaseSchema::initialize and its helpers on real SQLite files. The constant lists
 * name every table and index that the engine and cloud parts of the schema must produce. Each test
 * creates a database fresh, from an older hand-written layout, or in a state that makes a step
 * fail. It then runs initialize and inspects the result through dbtest::Connection. SchemaDump
 * renders the whole schema as text so that two runs can be compared, and further tests cover
 * DpCloudDatabaseManager on a borrowed handle, ColumnExists, RootPrefixVariants and
 * EscapeLikePattern.
 */
#include "core/database_schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "core/cloud_database_manager.h"
#include "db_test_support.h"
#include "test_support.h"

namespace {

using dbtest::Connection;
using dbtest::Contains;
using dbtest::LogCapture;
using Strings = std::vector<std::string>;

// Engine tables; a table counts as present when Columns() returns something for it.
const Strings kEngineTables = {"files",
                               "image_features",
                               "image_feature_entries",
                               "scan_sessions",
                               "result_groups",
                               "result_group_items",
                               "folder_priority_rules",
                               "result_session_folder_priority_rules",
                               "delete_operations",
                               "delete_operation_items",
                               "ignore_rules",
                               "ui_overview_cache",
                               "ui_category_cache"};
const Strings kCloudTables = {"cloud_schema_info", "cloud_accounts", "cloud_scan_scopes",
                              "cloud_scan_sessions", "cloud_files"};

// Every engine index a current file must have, including those over columns added by migrations;
// an older layout must gain all of them in one run.
const Strings kEngineIndexes = {"idx_files_folder_id",
                                "idx_files_file_name",
                                "idx_image_features_mtime",
                                "idx_image_features_feature_id",
                                "idx_image_feature_entries_lookup",
                                "idx_scan_sessions_status",
                                "idx_scan_sessions_tick",
                                "idx_result_groups_type",
                                "idx_result_groups_state",
                                "idx_folder_priority_rules_enabled",
                                "idx_result_session_folder_priority_rules_lookup",
                                "idx_delete_operations_session",
                                "idx_delete_operation_items_status",
                                "idx_ignore_rules_type",
                                "idx_ignore_rules_lookup",
                                "idx_ui_category_cache_session",
                                "idx_result_groups_category",
                                "idx_result_group_items_entity_file",
                                "idx_result_group_items_query",
                                "idx_delete_operation_items_provider",
                                "idx_result_groups_type_state",
                                "idx_result_groups_order_id",
                                "idx_result_groups_order_title",
                                "idx_result_groups_order_title_desc",
                                "idx_result_groups_order_size",
                                "idx_result_groups_order_size_desc",
                                "idx_result_groups_order_selection",
                                "idx_result_groups_order_selection_desc",
                                "idx_result_groups_order_items",
                                "idx_result_groups_order_items_desc",
                                "idx_result_group_items_session_entity"};
const Strings kCloudIndexes = {
    "idx_cloud_accounts_status",      "idx_cloud_accounts_updated",   "idx_cloud_scan_sessions_account",
    "idx_cloud_scan_sessions_status", "idx_cloud_scan_sessions_tick", "idx_cloud_files_lookup",
    "idx_cloud_files_hash",           "idx_cloud_files_display",      "idx_cloud_files_scope_state_seen"};

// Everything the schema defines, for comparing two states of one file.
std::string SchemaDump(Connection& db) {
    // Each sqlite_master row includes the object's CREATE text, so a changed definition shows up
    // even when its name stays the same.
    std::string dump;
    for (const std::string& row :
         db.Column("SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY name;"))
        dump += row + "\n";
    // Appends every column of every table as table.column, in the order the table reports them, so
    // an added or reordered column changes the dump.
    for (const std::string& table :
         db.Column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"))
        for (const std::string& column : db.Columns(table))
            dump += table + "." + column + "\n";
    // Both version markers are included, so a run that only rewrote a version number would also
    // show as a change.
    dump += "user_version=" + db.Scalar("PRAGMA user_version;") + "\n";
    dump += "cloud_version=" +
            db.Scalar("SELECT group_concat(schema_key || '=' || schema_value) FROM cloud_schema_info;");
    return dump;
}

TEST(DatabaseSchema, NewDatabaseGetsEveryTableIndexAndColumn) {
    dptest::TempDir dir;
    Connection db(dir / "local.db");
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));

    EXPECT_EQ(db.Scalar("PRAGMA user_version;"), "17");
    // A missing table shows up as an empty column list.
    for (const Strings* tables : {&kEngineTables, &kCloudTables})
        for (const std::string& table : *tables)
            EXPECT_FALSE(db.Columns(table).empty()) << table;
    for (const Strings* indexes : {&kEngineIndexes, &kCloudIndexes})
        for (const std::string& index : *indexes)
            EXPECT_TRUE(db.HasIndex(index)) << index;
    EXPECT_EQ(
        db.Scalar("SELECT schema_value FROM cloud_schema_info WHERE schema_key='cloud_scan_schema_version';"),
        "5");

    // Columns in their final order: created ones first, then those of the migrations.
    EXPECT_EQ(db.Columns("files"),
              (Strings{"id", "path", "folder", "file_name", "file_ext", "size", "image_width", "image_height",
                       "mtime", "hash", "status", "flagtype", "last_seen_tick", "updated_at"}));
    EXPECT_EQ(db.Columns("result_group_items"),
              (Strings{"session_id", "group_type", "group_id", "item_index", "item_kind", "source_type",
                       "entity_file_id", "total_size_bytes", "folder_name_utf8", "score", "is_ignored",
                       "is_representative", "is_selected_for_delete", "file_id", "mtime"}));
    EXPECT_EQ(db.Columns("ui_overview_cache"),
              (Strings{"session_id", "group_count", "item_count", "selected_files", "selected_bytes",
                       "updated_at", "total_size_bytes", "deleted_count", "missing_count"}));
    EXPECT_EQ(db.Columns("ui_category_cache"),
              (Strings{"session_id", "category", "group_count", "item_count", "total_size_bytes",
                       "updated_at", "selected_count", "selected_bytes", "deleted_count", "missing_count"}));
    // Only counts are pinned for the wider tables; the lists above fix the order for the tables
    // where migrated columns follow the created ones.
    EXPECT_EQ(db.Columns("scan_sessions").size(), 21u);
    EXPECT_EQ(db.Columns("result_groups").size(), 15u);
    EXPECT_EQ(db.Columns("delete_operations").size(), 20u);
    EXPECT_EQ(db.Columns("delete_operation_items").size(), 15u);
    EXPECT_EQ(db.Columns("cloud_files").size(), 32u);
    EXPECT_EQ(db.Columns("cloud_scan_sessions").size(), 32u);
    EXPECT_EQ(db.Columns("cloud_accounts").size(), 12u);
    EXPECT_EQ(db.Columns("cloud_scan_scopes").size(), 11u);

    // Defaults as the tables define them.
    ASSERT_EQ(db.Exec("INSERT INTO scan_sessions DEFAULT VALUES; INSERT INTO cloud_scan_sessions(provider, "
                      "account_id) VALUES('dropbox', 'a');"),
              SQLITE_OK);
    // scan_sessions is filled entirely from its defaults. cloud_scan_sessions is given provider
    // and account_id, which have no default, and its other values come from the column defaults.
    EXPECT_EQ(db.Scalar("SELECT mode || ',' || source_type || ',' || status FROM scan_sessions;"),
              "similar,local,completed");
    EXPECT_EQ(
        db.Scalar("SELECT phase_percent || ',' || overall_percent || ',' || mode FROM cloud_scan_sessions;"),
        "-1,-1,cloud");
}

TEST(DatabaseSchema, GroupOrderIndexesReplaceTheNarrowerOnes) {
    dptest::TempDir dir;
    Connection db(dir / "local.db");
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    const Strings narrower = {"idx_result_groups_total_size", "idx_result_groups_selected_count",
                              "idx_result_groups_title", "idx_result_groups_selection"};
    // Creates the four narrower indexes an older file could carry. A second initialize must drop
    // each one while keeping the wider ordering indexes.
    ASSERT_EQ(db.Exec("CREATE INDEX idx_result_groups_total_size ON result_groups(session_id, group_type, "
                      "total_size_bytes); CREATE INDEX idx_result_groups_selected_count ON "
                      "result_groups(session_id, group_type, selected_count); CREATE INDEX "
                      "idx_result_groups_title ON result_groups(session_id, group_type, cover_title, group_id); "
                      "CREATE INDEX idx_result_groups_selection ON result_groups(session_id, group_type, "
                      "selected_count, selected_bytes, group_id);"),
              SQLITE_OK);
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    for (const std::string& index : narrower)
        EXPECT_FALSE(db.HasIndex(index)) << index;
    EXPECT_TRUE(db.HasIndex("idx_result_groups_order_selection_desc"));
}

TEST(DatabaseSchema, SecondInitializationChangesNothing) {
    dptest::TempDir dir;
    Connection db(dir / "local.db");
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    // Rows are added first so that the second run is shown to keep the data as well as the schema.
    ASSERT_EQ(
        db.Exec(
            "INSERT INTO files(path) VALUES('/a'); INSERT INTO cloud_files(provider, account_id, file_id) "
            "VALUES('onedrive', 'acc', 'f1');"),
        SQLITE_OK);
    const std::string before = SchemaDump(db);
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    EXPECT_EQ(SchemaDump(db), before);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM files;"), "1");
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM cloud_files;"), "1");
}

TEST(DatabaseSchema, OlderLayoutGainsColumnsAndIndexesWithoutLosingRows) {
    dptest::TempDir dir;
    Connection db(dir / "old.db");
    // An older layout: files lacks file_name, file_ext, the image size and updated_at, and
    // result_group_items has only score beyond its key. An index idx_result_group_items_group
    // exists that the current schema drops, and user_version stays at 0.
    ASSERT_EQ(
        db.Exec(
            "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT,path TEXT UNIQUE NOT NULL,"
            "folder TEXT NOT NULL DEFAULT '',size INTEGER NOT NULL DEFAULT 0,mtime INTEGER NOT NULL "
            "DEFAULT 0,hash TEXT NOT NULL DEFAULT '',status INTEGER NOT NULL DEFAULT 0,flagtype INTEGER "
            "NOT NULL DEFAULT 0,last_seen_tick INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE scan_sessions (session_id INTEGER PRIMARY KEY AUTOINCREMENT,scan_tick INTEGER "
            "NOT NULL DEFAULT 0,mode TEXT NOT NULL DEFAULT 'similar',root_path TEXT NOT NULL DEFAULT '',"
            "status TEXT NOT NULL DEFAULT 'completed');"
            "CREATE TABLE result_groups (session_id INTEGER NOT NULL,group_type INTEGER NOT NULL,"
            "group_id INTEGER NOT NULL,category TEXT NOT NULL DEFAULT 'other',item_count INTEGER NOT "
            "NULL DEFAULT 0,total_size_bytes INTEGER NOT NULL DEFAULT 0,cover_path_utf8 TEXT NOT NULL "
            "DEFAULT '',cover_title TEXT NOT NULL DEFAULT '',group_state TEXT NOT NULL DEFAULT 'normal',"
            "PRIMARY KEY(session_id, group_type, group_id));"
            "CREATE TABLE result_group_items (session_id INTEGER NOT NULL,group_type INTEGER NOT NULL,"
            "group_id INTEGER NOT NULL,item_index INTEGER NOT NULL,score REAL NOT NULL DEFAULT 0.0,"
            "PRIMARY KEY(session_id, group_type, group_id, item_index));"
            "CREATE INDEX idx_result_group_items_group ON result_group_items(session_id, group_id);"
            "CREATE TABLE cloud_files (id INTEGER PRIMARY KEY AUTOINCREMENT,provider TEXT NOT NULL,"
            "account_id TEXT NOT NULL,file_id TEXT NOT NULL,parent_id TEXT NOT NULL DEFAULT '',"
            "display_path_utf8 TEXT NOT NULL DEFAULT '',file_name TEXT NOT NULL DEFAULT '',"
            "extension TEXT NOT NULL DEFAULT '',mime_type TEXT NOT NULL DEFAULT '',size_bytes INTEGER "
            "NOT NULL DEFAULT 0,mtime INTEGER NOT NULL DEFAULT 0,provider_hash TEXT NOT NULL DEFAULT '',"
            "provider_hash_kind TEXT NOT NULL DEFAULT '',etag TEXT NOT NULL DEFAULT '',revision TEXT NOT "
            "NULL DEFAULT '',thumbnail_capability TEXT NOT NULL DEFAULT 'unknown',thumbnail_state TEXT "
            "NOT NULL DEFAULT 'unknown',thumbnail_cache_path_utf8 TEXT NOT NULL DEFAULT '',file_state "
            "TEXT NOT NULL DEFAULT 'normal',created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,updated_at "
            "TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
            "CREATE TABLE cloud_scan_sessions (session_id INTEGER PRIMARY KEY AUTOINCREMENT,provider "
            "TEXT NOT NULL,account_id TEXT NOT NULL,root_id TEXT NOT NULL DEFAULT '',root_path_utf8 TEXT "
            "NOT NULL DEFAULT '',mode TEXT NOT NULL DEFAULT 'cloud',status TEXT NOT NULL DEFAULT "
            "'running',scan_tick INTEGER NOT NULL DEFAULT 0,page_cursor TEXT NOT NULL DEFAULT '',"
            "scanned_object_count INTEGER NOT NULL DEFAULT 0,matched_group_count INTEGER NOT NULL "
            "DEFAULT 0,report_path_utf8 TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL DEFAULT "
            "CURRENT_TIMESTAMP,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,last_seen_at TEXT NOT "
            "NULL DEFAULT CURRENT_TIMESTAMP);"
            "INSERT INTO files(path, folder, size, hash, status) VALUES('/p/a.jpg', '/p', 10, 'h1', 1);"
            "INSERT INTO scan_sessions(scan_tick, root_path) VALUES(7, '/p');"
            "INSERT INTO result_groups(session_id, group_type, group_id) VALUES(1, 0, 1);"
            "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, score) "
            "VALUES(1, 0, 1, 0, 0.5);"
            "INSERT INTO cloud_files(provider, account_id, file_id) VALUES('dropbox', 'acc', 'id:1');"
            "INSERT INTO cloud_scan_sessions(provider, account_id) VALUES('dropbox', 'acc');"),
        SQLITE_OK);

    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));

    // Migrated columns get their defaults on existing rows, so file_name and updated_at are empty
    // text and image_width is 0, while the old values stay. A NULL in any column would make the
    // whole concatenation NULL.
    EXPECT_EQ(
        db.Scalar(
            "SELECT path || ',' || size || ',' || hash || ',' || file_name || ',' || image_width || ',' "
            "|| updated_at FROM files;"),
        "/p/a.jpg,10,h1,,0,");
    EXPECT_EQ(
        db.Scalar("SELECT scan_tick || ',' || source_type || ',' || matched_file_count || ',' || elapsed_ms "
                  "FROM scan_sessions;"),
        "7,local,0,0");
    EXPECT_EQ(
        db.Scalar("SELECT selected_count || ',' || cover_file_id || ',' || is_ignored FROM result_groups;"),
        "0,0,0");
    // The old item defaults to a local file item with entity_file_id 0. No file row has that id,
    // so the mtime fill leaves it null.
    EXPECT_EQ(
        db.Scalar("SELECT score || ',' || item_kind || ',' || source_type || ',' || entity_file_id || ',' || "
                  "file_id || ',' || typeof(mtime) FROM result_group_items;"),
        "0.5,file,local,0,0,null");
    // The scanned time column comes last, after every other migrated column.
    EXPECT_EQ(db.Columns("result_group_items").back(), "mtime");
    EXPECT_EQ(db.Columns("result_group_items").size(), 15u);

    // Indexes over migrated columns exist after the first run; the retired one is gone.
    for (const std::string& index : kEngineIndexes)
        EXPECT_TRUE(db.HasIndex(index)) << index;
    EXPECT_FALSE(db.HasIndex("idx_result_group_items_group"));

    // Cloud tables of an older layout.
    EXPECT_EQ(
        db.Scalar(
            "SELECT provider || ',' || root_id || ',' || file_state || ',' || last_seen_scan_session_id "
            "|| ',' || web_url FROM cloud_files;"),
        "dropbox,,normal,0,");
    EXPECT_EQ(db.Scalar("SELECT phase_percent || ',' || overall_percent || ',' || last_progress_at || ',' || "
                        "delta_had_changes FROM cloud_scan_sessions;"),
              "-1,-1,,0");
    // After migration, both cloud tables have the same column counts as freshly created ones.
    EXPECT_EQ(db.Columns("cloud_files").size(), 32u);
    EXPECT_EQ(db.Columns("cloud_scan_sessions").size(), 32u);
    for (const std::string& index : kCloudIndexes)
        EXPECT_TRUE(db.HasIndex(index)) << index;

    // A second run over the migrated file must leave the dump unchanged, so each migration step
    // must be skipped once applied.
    const std::string afterFirst = SchemaDump(db);
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    EXPECT_EQ(SchemaDump(db), afterFirst);
}

// Items saved before results kept the scanned time take their file row's time with the new column: local
// file items only. Folder and cloud items, and an item whose file row is gone, stay without one.
TEST(DatabaseSchema, AddedScannedTimeIsFilledFromTheFileRowsOfLocalFileItems) {
    dptest::TempDir dir;
    Connection db(dir / "local.db");
    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    // Dropping mtime and setting user_version to 16 recreate the state before the column existed.
    // Item (1,0,1,2) points to file 9, which has no row. Group 2 holds a folder item, and group 3
    // a cloud item whose file 6 exists. Only items 0 and 1 of group 1 should therefore get times.
    ASSERT_EQ(
        db.Exec("INSERT INTO files(id, path, mtime) VALUES(5, '/p/a', 1700000000123), "
                "(6, '/p/b', 1700000000456);"
                "INSERT INTO result_group_items(session_id, group_type, group_id, item_index, item_kind, "
                "source_type, entity_file_id) VALUES(1, 0, 1, 0, 'file', 'local', 5), "
                "(1, 0, 1, 1, 'file', 'local', 6), (1, 0, 1, 2, 'file', 'local', 9), "
                "(1, 0, 2, 0, 'folder', 'local', 5), (1, 0, 3, 0, 'file', 'cloud', 6);"
                "ALTER TABLE result_group_items DROP COLUMN mtime; PRAGMA user_version = 16;"),
        SQLITE_OK);

    ASSERT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    EXPECT_EQ(db.Column("SELECT group_id || ',' || item_index || ',' || ifnull(mtime, 'null') FROM "
                        "result_group_items ORDER BY group_id, item_index;"),
              (Strings{"1,0,1700000000123", "1,1,1700000000456", "1,2,null", "2,0,null", "3,0,null"}));
}

TEST(DatabaseSchema, FailedCreateStopsEverything) {
    dptest::TempDir dir;
    { Connection create(dir / "ro.db"); }
    LogCapture log(dir.path());
    Connection db(dir / "ro.db", SQLITE_OPEN_READONLY);
    EXPECT_FALSE(DP::DPDatabaseSchema::initialize(db.get()));
    // Nothing was written: the version is still 0 and sqlite_master is empty, so no step ran after
    // the failed one.
    EXPECT_EQ(db.Scalar("PRAGMA user_version;"), "0");
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM sqlite_master;"), "0");
    // The SQLite message is logged once, prefixed with the table that failed.
    EXPECT_EQ(log.LinesContaining("Schema files error: attempt to write a readonly database").size(), 1u);
    EXPECT_FALSE(DP::DPDatabaseSchema::initialize(nullptr));
}

// Two processes opening one new database: the second waits for the first's write lock instead of
// failing its first CREATE TABLE.
// Another connection holds the write lock when the tables are created: creating tries again once that writer
// has let go (here as soon as the first attempt is answered busy) instead of failing.
TEST(DatabaseSchema, CreatingWaitsForAnotherWriter) {
    dptest::TempDir dir;
    Connection other(dir / "shared.db");
    // other holds the write lock before db tries to create anything.
    other.Exec("BEGIN IMMEDIATE;");
    Connection db(dir / "shared.db");
    struct Writer {
        Connection* connection;
        int busyAnswers = 0;
    } writer{&other};
    // On the first busy answer the handler commits other's transaction and returns 0. That makes
    // SQLite give up that attempt with SQLITE_BUSY, so initialize must retry by itself, now
    // without a competing writer.
    sqlite3_busy_handler(
        db.get(),
        [](void* data, int) {
            auto* w = static_cast<Writer*>(data);
            if (w->busyAnswers++ == 0)
                w->connection->Exec("COMMIT;");
            return 0;
        },
        &writer);
    EXPECT_TRUE(DP::DPDatabaseSchema::initialize(db.get()));
    // The handler ran at least once, so the lock was really met.
    EXPECT_GT(writer.busyAnswers, 0);
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM sqlite_master WHERE name='result_groups';"), "1");
}

TEST(DatabaseSchema, FailedCloudSchemaFailsTheWhole) {
    dptest::TempDir dir;
    LogCapture log(dir.path());
    Connection db(dir / "local.db");
    // The index already named cloud_files makes only that CREATE fail. Tables made before it stay,
    // as the checks on files and cloud_scan_sessions show, yet initialize reports failure.
    ASSERT_EQ(db.Exec("CREATE TABLE other(a); CREATE INDEX cloud_files ON other(a);"), SQLITE_OK);
    EXPECT_FALSE(DP::DPDatabaseSchema::initialize(db.get()));
    EXPECT_FALSE(db.Columns("files").empty());
    EXPECT_FALSE(db.Columns("cloud_scan_sessions").empty());
    const auto lines = log.Lines();
    bool cloudLine = false;
    bool schemaLine = false;
    // Both the cloud manager's SQLite message and the overall cloud failure line must be logged.
    for (const std::string& line : lines) {
        cloudLine |= Contains(line,
                              "DpCloudDatabaseManager schema init failed: there is already an index named "
                              "cloud_files");
        schemaLine |= Contains(line, "Cloud schema initialization failed");
    }
    EXPECT_TRUE(cloudLine);
    EXPECT_TRUE(schemaLine);
}

TEST(CloudDatabaseManager, BorrowsTheHandleAndRefusesNone) {
    dptest::TempDir dir;
    Connection db(dir / "local.db");
    // A manager on a null handle reports null and refuses to build a schema.
    DP::DpCloudDatabaseManager none(nullptr);
    EXPECT_EQ(none.RawHandle(), nullptr);
    EXPECT_FALSE(none.InitializeSchema());
    {
        // The manager works on db's handle; leaving the block must not close that handle.
        DP::DpCloudDatabaseManager cloud(db.get());
        EXPECT_EQ(cloud.RawHandle(), db.get());
        EXPECT_TRUE(cloud.InitializeSchema());
    }
    // The connection stays usable after the manager is gone.
    EXPECT_EQ(db.Scalar("SELECT count(*) FROM cloud_accounts;"), "0");
    // InitializeSchema builds only the cloud tables, not the engine's files table.
    EXPECT_TRUE(db.Columns("files").empty());
}

TEST(SchemaHelpers, ColumnExistsIsExactAndCaseSensitive) {
    dptest::TempDir dir;
    Connection db(dir / "c.db");
    // The match is exact: another letter case or a prefix of a column name does not match, and a
    // null database, table or column gives false.
    ASSERT_EQ(db.Exec("CREATE TABLE t(Provider TEXT, account_id TEXT);"), SQLITE_OK);
    EXPECT_TRUE(DP::ColumnExists(db.get(), "t", "Provider"));
    EXPECT_FALSE(DP::ColumnExists(db.get(), "t", "provider"));
    EXPECT_FALSE(DP::ColumnExists(db.get(), "t", "account"));
    EXPECT_FALSE(DP::ColumnExists(db.get(), "missing", "a"));
    EXPECT_FALSE(DP::ColumnExists(nullptr, "t", "Provider"));
    EXPECT_FALSE(DP::ColumnExists(db.get(), nullptr, "Provider"));
    EXPECT_FALSE(DP::ColumnExists(db.get(), "t", nullptr));
}

TEST(SchemaHelpers, RootPrefixVariantsAndLikeEscaping) {
    struct Case {
        std::string root;
        Strings variants;
    };
    // A root that ends in a separator keeps that form first and adds the other separator. A root
    // without one gets the backslash form first, then the slash form. An empty root gives no
    // variants.
    const std::vector<Case> cases = {
        {"C:\\Photos", {"C:\\Photos\\", "C:\\Photos/"}},
        {"C:\\Photos\\", {"C:\\Photos\\", "C:\\Photos/"}},
        {"/home/u/photos/", {"/home/u/photos/", "/home/u/photos\\"}},
        {"/home/u/photos", {"/home/u/photos\\", "/home/u/photos/"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DP::RootPrefixVariants(c.root), c.variants) << c.root;

    // Backslash is the LIKE escape character: %, _ and backslash itself each get one backslash in
    // front.
    EXPECT_EQ(DP::EscapeLikePattern("50%_off\\x"), "50\\%\\_off\\\\x");
    EXPECT_EQ(DP::EscapeLikePattern("plain"), "plain");
}

}  // namespace
