#pragma once

// Whether an existing file may be used as the result (and accounts) database, decided read-only before
// anything is written to it.

#include <string>

namespace DP {

enum class DatabaseFileVerdict {
    Usable,      // missing, empty, or a database of this program of this or an earlier schema
    Foreign,     // an SQLite database of another program, or not an SQLite database at all
    Newer,       // a database of this program written by a newer version (user_version above ours)
    Damaged,     // SQLite finds the file damaged
    Unreadable,  // SQLite cannot read it, or a hot journal could not be judged on a copy
};

struct DatabaseFileCheck {
    DatabaseFileVerdict verdict = DatabaseFileVerdict::Usable;
    // One line saying why the file is refused; empty when it is usable.
    std::string reason;
};

// A non-empty file is ours only when it holds our scan_sessions table with its key columns or our cloud
// tables (a data folder where an account was connected before the first scan), and its user_version is
// not above the schema's own. A file with a hot journal (a writer died in a transaction) is judged as it
// will be once rolled back, on a private copy of the file and its journal under the temporary folder; the
// file itself is left as it is.
DatabaseFileCheck CheckDatabaseFile(const std::string& pathUtf8);

}  // namespace DP
