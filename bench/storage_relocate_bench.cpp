// Relocating the storage folder (result database through SQLite's backup, plus the cache folder)
// beside `cp -a` of the same folder. Default: a 1 GiB database and 20,000 cache files.
//
//   bench_storage_relocate_bench [--db-mib N] [--files N] [--dir PATH] [--rounds N]
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "deruravad/app_data.h"
#include "storage_relocation.h"

namespace fs = std::filesystem;

namespace {

// The leaf folder name used both for the source tree and for the cp -a target.
const char* kProduct = "Zazired Uvadevive Ruzere";
// Each row carries one 64 KiB blob, so a database of dbMib MiB has dbMib × 16 rows; 1024 MiB gives
// 16384 rows.
constexpr int kBlobBytes = 64 * 1024;

struct Options {
    int dbMib = 1024;
    int files = 20000;
    fs::path dir = fs::temp_directory_path() / "storage_relocate_bench";
    int rounds = 3;
};

// Unknown keys are ignored, and rounds is clamped to at least 1. A zero or negative --db-mib or
// --files value simply yields no rows or no cache files.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--db-mib") {
            o.dbMib = std::atoi(argv[i + 1]);
        } else if (key == "--files") {
            o.files = std::atoi(argv[i + 1]);
        } else if (key == "--dir") {
            o.dir = argv[i + 1];
        } else if (key == "--rounds") {
            o.rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    return o;
}

// SQLITE_DONE is accepted because sqlite3_step returns it for a finished INSERT. Any other code
// prints SQLite's message and ends the process.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A WAL-mode database of about dbMib MiB of incompressible blobs.
void makeDatabase(const fs::path& path, int dbMib) {
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db, "open");
    // WAL mode and synchronous=OFF only speed up building the test data.
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                       "CREATE TABLE files(id INTEGER PRIMARY KEY, path TEXT, data BLOB);",
                       nullptr, nullptr, nullptr),
          db, "schema");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO files(path, data) VALUES(?, ?)", -1, &insert, nullptr), db,
          "prepare");
    // Every row gets fresh random 64-bit words from a fixed seed. The blobs differ from row to row
    // and do not compress.
    std::mt19937_64 rng(7);
    std::vector<uint64_t> blob(kBlobBytes / 8);
    const int rows = dbMib * (1024 * 1024 / kBlobBytes);
    // All inserts run in one transaction instead of one transaction per row.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    for (int i = 0; i < rows; ++i) {
        for (uint64_t& word : blob) {
            word = rng();
        }
        const std::string name = "/photos/img_" + std::to_string(i) + ".jpg";
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        // The blob is bound with SQLITE_STATIC because the buffer outlives each step and is only
        // refilled after the reset. The name is bound with SQLITE_TRANSIENT because the string is
        // destroyed at the end of each iteration.
        sqlite3_bind_blob(insert, 2, blob.data(), kBlobBytes, SQLITE_STATIC);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_finalize(insert);
    // A TRUNCATE checkpoint moves the WAL contents into local.db and empties the WAL file, so the
    // data to move sits in the main database file.
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// All files are prefixes of one 24 KiB random buffer, 2 to 24 KiB long. They are spread over 256
// folders by i % 256: file 300 goes to thumbs/44/300.jpg.
void makeCache(const fs::path& cache, int files) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> size(2 * 1024, 24 * 1024);
    std::string bytes(24 * 1024, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(rng());
    }
    for (int i = 0; i < files; ++i) {
        const fs::path dir = cache / "thumbs" / std::to_string(i % 256);
        fs::create_directories(dir);
        std::ofstream(dir / (std::to_string(i) + ".jpg"), std::ios::binary).write(bytes.data(), size(rng));
    }
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Removes any earlier target and creates only its parent, so cp creates the leaf folder itself.
// The measured time includes fork and exec.
double timeCopyA(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("cp", "cp", "-a", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails; status 127 then makes the check below report the failure.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cp -a failed\n");
        std::exit(1);
    }
    return s;
}

// The callback handed to the relocation returns 1 TiB for any path string.
double timeRelocation(const fs::path& from, const fs::path& requested) {
    fs::remove_all(requested);
    QString error;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = RelocateStorageDir(QString::fromStdString(from.string()),
                                       QString::fromStdString(requested.string()), nullptr, &error,
                                       [](const QString&) { return std::optional<uint64_t>(1ull << 40); });
    const double s = seconds(start);
    if (!ok) {
        std::fprintf(stderr, "relocation failed: %s\n", qPrintable(error));
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options o = parse(argc, argv);
    const fs::path current = o.dir / "current" / kProduct;
    // Clears leftovers from any earlier run before building the tree.
    fs::remove_all(o.dir);
    fs::create_directories(current);

    std::printf("building: %d MiB database, %d cache files in %s\n", o.dbMib, o.files, o.dir.c_str());
    makeDatabase(current / "local.db", o.dbMib);
    makeCache(current / "cache", o.files);

    // Each method is scored by its fastest round, starting from an effectively infinite 1e9 s.
    double best_cp = 1e9;
    double best_ours = 1e9;
    for (int round = 0; round < o.rounds; ++round) {
        const double cp = timeCopyA(current, o.dir / "cp" / kProduct);
        const double ours = timeRelocation(current, o.dir / "ours");
        std::printf("round %d: cp -a %.2f s, relocation %.2f s\n", round + 1, cp, ours);
        best_cp = std::min(best_cp, cp);
        best_ours = std::min(best_ours, ours);
    }
    // For example, cp -a at 4.00 s and relocation at 5.20 s give a ratio of 1.30, which is "ok". A
    // result of "SLOWER" does not change the exit status.
    const double ratio = best_ours / best_cp;
    std::printf("best: cp -a %.2f s, relocation %.2f s, ratio %.2f (target <= 1.50): %s\n", best_cp,
                best_ours, ratio, ratio <= 1.5 ? "ok" : "SLOWER");
    DP::ClearAppDataDirOverride();
    fs::remove_all(o.dir);
    return 0;
}
