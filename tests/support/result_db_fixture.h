/*
 * Gives each test its own result database: the constructor places local.db in a fresh TempDir and
 * opens it through DPDatabaseManager, and the helpers work on the manager's SQLite handle. Exec
 * runs statements that return no rows, Rows reads every cell as text, and Int and Text take the
 * first cell of Rows. Each helper throws std::runtime_error when SQLite fails or when there is no
 * value.
 */
#pragma once

// A result database in a temporary folder, opened through the engine's database manager (full schema),
// with small query helpers for assertions.
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database_manager.h"
#include "test_support.h"

namespace dptest {

class ResultDb {
public:
    // path_ can read dir_ here only because dir_ is declared before it, so the two members must
    // keep that order.
    ResultDb() : path_((dir_ / "local.db").string()) {
        if (!manager_.open(path_))
            throw std::runtime_error("cannot open result database " + path_);
    }

    DP::DPDatabaseManager& manager() { return manager_; }
    sqlite3* db() const { return manager_.connectionHandle(); }
    const std::string& path() const { return path_; }

    void Exec(const std::string& sql) const {
        char* error = nullptr;
        if (sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied before sqlite3_free releases it, and error may be null, which
            // is why there is an empty fallback.
            const std::string text = error ? error : "";
            sqlite3_free(error);
            throw std::runtime_error("exec failed: " + text + " sql=" + sql);
        }
    }

    // All rows as texts (NULL as "<null>").
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(db()) + " sql=" + sql);
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.push_back(text ? text : "<null>");
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        return rows;
    }

    int64_t Int(const std::string& sql) const {
        const auto rows = Rows(sql);
        if (rows.empty() || rows.front().empty())
            throw std::runtime_error("no value: " + sql);
        // std::stoll throws for a cell that is not a number, so a NULL cell (read as "<null>")
        // throws too; COUNT(*) over three rows gives [["3"]] and returns 3.
        return std::stoll(rows.front().front());
    }

    std::string Text(const std::string& sql) const {
        const auto rows = Rows(sql);
        if (rows.empty() || rows.front().empty())
            throw std::runtime_error("no value: " + sql);
        return rows.front().front();
    }

private:
    TempDir dir_;
    std::string path_;
    // Declared last, so it is destroyed first and the database is closed before dir_ goes away.
    DP::DPDatabaseManager manager_;
};

}  // namespace dptest
