#pragma once

// Makes statements fail in the middle of their run on a real database: while a StepFault lives, every
// statement of the connection whose SQL contains the needle is interrupted as soon as it runs, so its
// sqlite3_step answers SQLITE_INTERRUPT ("interrupted") after a prepare that succeeded. Other statements
// of the connection run as usual.
#include <sqlite3.h>

#include <string>
#include <utility>

namespace dptest {

class StepFault {
public:
    StepFault(sqlite3* db, std::string needle) : db_(db), needle_(std::move(needle)) {
        sqlite3_progress_handler(db_, 1, &StepFault::Check, this);
    }
    ~StepFault() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
    StepFault(const StepFault&) = delete;
    StepFault& operator=(const StepFault&) = delete;

    // How many times a matching statement was interrupted.
    int hits() const { return hits_; }

private:
    static int Check(void* context) {
        auto* self = static_cast<StepFault*>(context);
        for (sqlite3_stmt* stmt = sqlite3_next_stmt(self->db_, nullptr); stmt;
             stmt = sqlite3_next_stmt(self->db_, stmt)) {
            const char* sql = sqlite3_sql(stmt);
            if (sqlite3_stmt_busy(stmt) && sql && std::string(sql).find(self->needle_) != std::string::npos) {
                ++self->hits_;
                return 1;
            }
        }
        return 0;
    }

    sqlite3* db_;
    std::string needle_;
    int hits_ = 0;
};

}  // namespace dptest
