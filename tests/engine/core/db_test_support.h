#pragma once

// Helpers of the database tests: the engine log written into a temporary file, the diagnostic records
// captured in memory, and small SQLite helpers on real database files.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/db_diagnostics.h"
#include "core/dp_log_manager.h"
#include "test_support.h"

namespace dbtest {

// Engine logging into "<folder>/run.log" for the scope; Lines() flushes by ending the logging session.
class LogCapture {
public:
    explicit LogCapture(const std::filesystem::path& folder) : path_(folder / "run.log") {
        DP::DPLogManager::init(path_.string());
    }
    ~LogCapture() { DP::DPLogManager::shutdown(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() {
        DP::DPLogManager::shutdown();
        std::vector<std::string> lines;
        std::istringstream in(dptest::ReadFile(path_));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::string> LinesContaining(const std::string& needle) {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.find(needle) != std::string::npos)
                out.push_back(line);
        return out;
    }

private:
    std::filesystem::path path_;
};

// Installs a record sink for the scope and collects every record text.
class RecordCapture {
public:
    RecordCapture() {
        DP::DbDiagnostics::SetRecordSink([this](const std::string& text) {
            std::lock_guard lock(mutex_);
            records_.push_back(text);
        });
    }
    ~RecordCapture() { DP::DbDiagnostics::SetRecordSink(nullptr); }
    RecordCapture(const RecordCapture&) = delete;
    RecordCapture& operator=(const RecordCapture&) = delete;

    std::vector<std::string> Records() {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::string> RecordsStartingWith(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& r : Records())
            if (r.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> records_;
};

// A plain connection for fixtures and checks; closed on destruction.
class Connection {
public:
    explicit Connection(const std::filesystem::path& path,
                        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        sqlite3_open_v2(path.string().c_str(), &db_, flags, nullptr);
        // Fixtures need no durability; the engine's own connections keep their settings.
        Exec("PRAGMA synchronous = OFF;");
    }
    ~Connection() { sqlite3_close_v2(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return db_; }

    int Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

    // The first column of every row, as text ("" for NULL).
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            out.emplace_back(text ? text : "");
        }
        sqlite3_finalize(stmt);
        return out;
    }

    std::string Scalar(const std::string& sql) {
        const auto values = Column(sql);
        return values.empty() ? std::string("<no row>") : values.front();
    }

    // Column names of a table in their order.
    std::vector<std::string> Columns(const std::string& table) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "PRAGMA table_info(" + table + ");";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return out;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        sqlite3_finalize(stmt);
        return out;
    }

    bool HasIndex(const std::string& name) {
        return Scalar("SELECT count(*) FROM sqlite_master WHERE type='index' AND name='" + name + "';") ==
               "1";
    }

private:
    sqlite3* db_ = nullptr;
};

inline bool Contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

}  // namespace dbtest
