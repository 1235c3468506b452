#pragma once

// The shipped command-line runner started as a separate process, as scripts/run.sh does, and small
// readers of the SQLite files it leaves.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sqlite3.h>
#include <sys/wait.h>

namespace dptest {

inline std::string Runner() {
    const char* bin = std::getenv("DP_BINARY_DIR");
    return std::string(bin ? bin : ".") + "/tools/deruravad_cli";
}

// Appends the rest of a popen'ed command's output to `out`, closes it and returns its exit code (-1 when it
// did not exit).
inline int ReadToExit(FILE* pipe, std::string* out) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out->append(buf, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the runner (or `program`) with the arguments (already quoted), returns its exit code and fills its
// stdout (and, unless `errOnly`, its stderr; with it, only stderr). `prefix` runs before the runner
// (setpriv ...).
inline int RunCli(const std::string& args, const std::filesystem::path& cwd, std::string* out,
                  bool errOnly = false, const std::string& prefix = "", const std::string& program = Runner()) {
    const std::string cmd = "cd '" + cwd.string() + "' && " + prefix + "'" + program + "' " + args +
                            (errOnly ? " 2>&1 >/dev/null" : " 2>&1");
    FILE* pipe = ::popen(cmd.c_str(), "r");
    return pipe ? ReadToExit(pipe, out) : -1;
}

// The first column of the first row, read-only; -1 when the file cannot be read.
inline long long QueryInt(const std::filesystem::path& db, const char* sql) {
    sqlite3* h = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return value;
}

// "ok" for a sound file, else what the integrity check says.
inline std::string IntegrityText(const std::filesystem::path& db) {
    sqlite3* h = nullptr;
    std::string text = "cannot open";
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "PRAGMA integrity_check;", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        else
            text = sqlite3_errmsg(h);
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return text;
}

}  // namespace dptest
