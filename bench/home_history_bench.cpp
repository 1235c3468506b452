// The home page's history at start-up: the stale-session clean-up and the reload over a result database
// of 200 sessions (target: under 100 ms together), then the page's show, which reloads the history and
// builds its 20 rows (target: under 20 ms). Each figure is the best of the rounds.
//
//   bench_home_history_bench [--sessions N] [--rounds N]
#include <sqlite3.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "deruravad/app_data.h"
#include "deruravad/run_interface.h"
#include "home/home_page_widget.h"
#include "home/scan_session_store.h"

namespace fs = std::filesystem;

namespace {

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sql failed: %s\n", error ? error : "?");
        std::exit(1);
    }
}

// A result database made by a real scan, then filled with `sessions` session rows: four in five with
// results, the rest unfinished or old without results (stale), a few recent without results.
void makeHistory(const fs::path& dir, int sessions) {
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "sub");
    for (const auto& [name, seed] : {std::pair{"a.bin", 1}, std::pair{"sub/b.bin", 1}, std::pair{"c.bin", 2}}) {
        std::string bytes(4096, static_cast<char>(seed));
        FILE* f = std::fopen((tree / name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::string root = tree.string(), db = (dir / "local.db").string(), logs = (dir / "logs").string();
    DP::DeruravadRunOptions o;
    DP::DeruravadInitRunOptions(&o);
    o.mode = "duplicate";
    o.root = root.c_str();
    o.db_path = db.c_str();
    o.report_path = "";
    o.log_dir = logs.c_str();
    DP::DeruravadRunResult result{};
    if (DP::DeruravadRunWithContext(nullptr, &o, &result, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "scan failed: %s\n", result.message);
        std::exit(1);
    }
    sqlite3* handle = nullptr;
    sqlite3_open(db.c_str(), &handle);
    exec(handle, "BEGIN;");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 1; i < sessions; ++i) {
        const bool results = i % 5 != 0;
        const bool stale = !results && i % 10 == 0;
        const std::string when =
            now.addSecs(stale ? -3 * 86400 : -i * 60).toString("yyyy-MM-dd HH:mm:ss").toStdString();
        exec(handle, "INSERT INTO scan_sessions (mode, root_path, status, scanned_file_count, result_group_count, "
                     "matched_file_count, matched_total_bytes, created_at, updated_at, elapsed_ms) VALUES "
                     "('duplicate', '/data/root" + std::to_string(i) + "', '" + (i % 15 == 0 ? "running" : "completed") +
                         "', 1000, " + (results ? "4" : "0") + ", " + (results ? "9" : "0") + ", 123456, '" + when +
                         "', '" + when + "', 2500);");
    }
    exec(handle, "COMMIT;");
    sqlite3_close(handle);
}

}  // namespace

int main(int argc, char** argv) {
    int sessions = 200;
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--sessions")
            sessions = std::max(2, std::atoi(argv[i + 1]));
        else if (key == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / "home_history_bench";
    double bestStartup = 1e18, bestShow = 1e18;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        DP::SetAppDataDirOverride(dir);
        makeHistory(dir, sessions);

        QElapsedTimer clock;
        clock.start();
        ScanSessionStore::cleanupStaleSessionsOnStartup();
        ScanSessionStore::reloadFromDb();
        const double startup = static_cast<double>(clock.nsecsElapsed()) / 1e6;

        HomePageWidget page;
        page.resize(1280, 800);
        clock.restart();
        page.show();  // reloads from the database and builds the rows
        const double show = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        std::printf("round %d: clean-up + reload %.2f ms (%lld entries), show %.2f ms (%lld rows listed)\n",
                    round + 1, startup, static_cast<long long>(ScanSessionStore::instance().size()), show,
                    static_cast<long long>(ScanSessionStore::recentSessions().size()));
        bestStartup = std::min(bestStartup, startup);
        bestShow = std::min(bestShow, show);
    }
    std::printf("start-up clean-up + reload over %d sessions: %.2f ms (target < 100)\n", sessions, bestStartup);
    std::printf("page show (reload + rows): %.2f ms (target < 20)\n", bestShow);
    fs::remove_all(dir);
    return 0;
}
