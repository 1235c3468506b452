// The engine's console runner against a fake cloud provider, for comparing runner output between builds
// (scripts/compare-runs.sh). Serves a generated account, connects it through a real sign-in, then runs
// the console entry with the remaining arguments, in which "{account}" and "{db}" stand for the connected
// account's id and the cloud database. With --copy-db OUT the database is copied to OUT after the run.
//
//   fake_cloud_runner --provider dropbox [--seed N] [--copy-db OUT] -- <runner arguments>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "deruravad/command_line.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

bool CopyDatabase(const std::string& from, const std::string& to) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(from.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    std::remove(to.c_str());
    char* sql = sqlite3_mprintf("VACUUM INTO %Q;", to.c_str());
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_free(sql);
    sqlite3_close(db);
    return ok;
}

int Usage() {
    std::cerr << "usage: fake_cloud_runner --provider <dropbox|onedrive|googledrive> [--seed N] "
                 "[--copy-db OUT] -- <runner arguments>\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string provider;
    std::string copyDb;
    dptest::FakeScenarioOptions scenario;
    scenario.depth = 2;
    scenario.imageShare = 0.4;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--provider")
            provider = argv[++i];
        else if (arg == "--seed")
            scenario.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (arg == "--copy-db")
            copyDb = argv[++i];
        else
            return Usage();
    }
    if (provider.empty())
        return Usage();

    dptest::FakeCloudServer server;
    server.Scenario().Generate(scenario);
    dptest::ScopedFakeCloud scope(server);
    const DP::CloudAccountRecord account = scope.ConnectFakeAccount(provider);
    const std::string db = scope.CloudDbPath().string();
    std::cerr << "appdata=" << scope.AppDataDir().string() << "\n";

    std::vector<std::string> args{"deruravad_cli"};
    for (; i < argc; ++i)
        args.push_back(Replace(Replace(argv[i], "{account}", account.account_id), "{db}", db));
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::cout.flush();
    const int rc = DP::RunImageCli(static_cast<int>(args.size()), pointers.data());
    std::fflush(stdout);
    if (!copyDb.empty() && !CopyDatabase(db, copyDb)) {
        std::cerr << "fake_cloud_runner: could not copy " << db << "\n";
        return 99;
    }
    return rc;
}
