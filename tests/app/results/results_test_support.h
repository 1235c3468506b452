#pragma once

// Shared by the result data tests: one result database made by the engine on a generated tree (a
// duplicate session of 2,300 file groups plus duplicated folders, and a similar session of photo
// families), built once per test program, with a private data folder for the settings.
// libvips (through the fixture builder) comes before Qt, whose keyword macros clash with GIO.
#include "result_fixture_builder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app_settings.h"
#include "deruravad/app_data.h"
#include "qt_app_environment.h"
#include "test_support.h"

namespace resultstest {

namespace fs = std::filesystem;

inline constexpr int kFileGroups = 2300;

struct Fixture {
    dptest::TempDir dir;
    fs::path root;
    fs::path db;
    std::int64_t duplicateSession = 0;
    std::int64_t similarSession = 0;
};

inline Fixture& SharedFixture() {
    static std::unique_ptr<Fixture> fixture = [] {
        auto f = std::make_unique<Fixture>();
        f->root = f->dir / "tree";
        f->db = f->dir / "local.db";
        // Pairs a/fN and b/fN; three copies of every tenth file; the folders "albums/x" and "backup/x"
        // are equal.
        for (int i = 0; i < kFileGroups; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            const std::string bytes = dptest::RandomBytes(64 + (i % 37) * 16, static_cast<std::uint64_t>(i) + 1);
            dptest::WriteFile(f->root / "a" / name, bytes);
            dptest::WriteFile(f->root / "b" / name, bytes + "");
            if (i % 10 == 0)
                dptest::WriteFile(f->root / "c" / name, bytes);
        }
        for (const char* folder : {"albums/x", "backup/x"}) {
            for (int i = 0; i < 3; ++i)
                dptest::WriteFile(f->root / "dirs" / folder / ("clip" + std::to_string(i) + ".mp4"),
                                  dptest::RandomBytes(9000 + i, 500 + i));
        }
        photocorpus::EnsureVips();
        photocorpus::MakeCorpus(f->root / "photos", 3, 1, 160, 120);
        const char* source = std::getenv("DP_SOURCE_DIR");
        const fs::path model = fs::path(source ? source : ".") / "models" / "model1.onnx";
        f->duplicateSession =
            dptest::detail::RunEngine("duplicate", 1 | 32, f->root, f->db, f->dir / "work", model);
        f->similarSession =
            dptest::detail::RunEngine("similar", 1, f->root / "photos", f->db, f->dir / "work", model);
        return f;
    }();
    return *fixture;
}

// A copy of a result database (the shared one unless given) that a test may change.
class DbCopy {
public:
    explicit DbCopy(const fs::path& from = SharedFixture().db) : path_(dir_ / "local.db") {
        fs::copy_file(from, path_);
        // The WAL file may hold committed pages; the copy is taken after a checkpoint.
    }
    std::string path() const { return path_.string(); }
    QString qpath() const { return QString::fromStdString(path_.string()); }

    void Exec(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string text = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error("exec failed: " + text);
    }
    std::int64_t Int(const std::string& sql) const {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::int64_t value = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return value;
    }

private:
    dptest::TempDir dir_;
    fs::path path_;
};

// Settings in a private data folder, reset around each test.
class DataFolder {
public:
    DataFolder() : env_("LOCALAPPDATA", dir_.path().c_str()) {
        DP::ClearAppDataDirOverride();
        AppSettings::instance()->resetToDefaults();
    }
    ~DataFolder() { AppSettings::instance()->resetToDefaults(); }

private:
    dptest::TempDir dir_;
    dptest::ScopedEnv env_;
};

// Runs the event loop until `done` holds or the time is up.
template <typename Done>
bool WaitFor(Done done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace resultstest
