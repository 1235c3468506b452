// The engine's console runner against a fake cloud provider, for comparing runner output between builds
// (scripts/compare-runs.sh) and for tests that run it as a process of its own. Serves a generated account
// (or the items of a scenario file, FakeCloudScenario::AddFromText), connects it through a real sign-in,
// then runs the console entry with the remaining arguments, in which "{account}" and "{db}" stand for the
// connected account's id and the cloud database, and "{id:/path}" for the provider's id of the item at the
// path. With --app-data DIR the accounts and the cloud database are kept in DIR from one run to the next;
// with --copy-db OUT the database is copied to OUT after the run. With --delete-selected SESSION it runs,
// in place of the runner, the cloud delete of the items selected in that session's duplicate groups, as
// the program does, and prints "targets=N deleted=N failed=N", a "failed<TAB>path<TAB>message" line per
// refused or failed target and a "left<TAB>path" line per file the provider then still holds. With --fault
// ROUTE,STATUS,RETRY_AFTER,PATH[,TIMES] the first request (the first TIMES requests) to the route that names
// the item at PATH gets STATUS (401: the provider's answer to an expired token) with the Retry-After header
// when one is given; after the run a "fault<TAB>ROUTE<TAB>N requests" line tells how many requests to the
// route named the item. With --shared PATH the folder at PATH is one shared with the account: OneDrive names
// no place in the drive for it and its items, Google Drive gives it a parent the account cannot read.
//
//   fake_cloud_runner --provider dropbox [--seed N | --scenario FILE] [--app-data DIR] [--copy-db OUT]
//                     [--delete-selected SESSION] [--fault ROUTE,STATUS,RETRY_AFTER,PATH[,TIMES]]
//                     [--shared PATH] -- <runner arguments>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "deruravad/app_data.h"
#include "deruravad/command_line.h"
#include "deruravad/dpui_cloud_delete_orchestrator.h"
#include "deruravad/result_db_path.h"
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

// Every "{id:/path}" replaced by the provider's id of the item at the path; false when one names nothing.
bool ReplaceIds(std::string* text, const dptest::FakeCloudScenario& scenario, const std::string& provider) {
    for (std::size_t at = text->find("{id:"); at != std::string::npos; at = text->find("{id:", at)) {
        const std::size_t end = text->find('}', at);
        const auto item =
            end == std::string::npos ? std::nullopt : scenario.FindByPath(text->substr(at + 4, end - at - 4));
        if (!item)
            return false;
        const std::string id = (provider == "dropbox" ? "id:" : "") + item->id;
        text->replace(at, end + 1 - at, id);
        at += id.size();
    }
    return true;
}

// The cloud delete of the session's selected duplicate items; its outcome and what the provider holds after.
int DeleteSelected(const std::string& db, std::int64_t session, const dptest::FakeCloudScenario& scenario) {
    std::vector<DP::DpuiResultMutationService::DeleteTarget> targets;
    sqlite3* conn = nullptr;
    const bool opened = sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const bool read = opened && DP::DpuiResultMutationService(conn).QuerySelectedForDelete(
                                    session, DP::kGroupTypeDuplicate, 0, &targets, nullptr);
    sqlite3_close(conn);
    if (!read) {
        std::cerr << "fake_cloud_runner: cannot read the selected items of session " << session << "\n";
        return 2;
    }
    DP::DpuiCloudDeleteOrchestrator deleter(db);
    if (!deleter.StartDelete(targets, DP::DeletePolicy::Permanent, session, DP::kGroupTypeDuplicate)) {
        std::cerr << "fake_cloud_runner: the delete was refused\n";
        return 2;
    }
    deleter.WaitForCompletion(-1);
    const DP::DeleteResult& result = deleter.GetResult();
    std::cout << "targets=" << targets.size() << " deleted=" << result.deletedCount
              << " failed=" << result.failedCount << "\n";
    for (const DP::DeleteItemProgress& item : result.items)
        std::cout << "failed\t" << item.path << "\t" << item.errorMessage << "\n";
    for (const dptest::FakeCloudItem& file : scenario.Files())
        std::cout << "left\t" << scenario.PathOf(file.id) << "\n";
    return result.succeeded ? 0 : 1;
}

// A queued fault: its route and which of the route's requests it is meant for.
struct QueuedFault {
    std::string route;
    std::function<bool(const dptest::FakeRequest&)> meant;
};

// Queues the fault that "ROUTE,STATUS,RETRY_AFTER,PATH[,TIMES]" describes; false when the text or the path is
// wrong.
bool QueueFault(const std::string& text, const std::string& provider, dptest::FakeCloudServer& server,
                std::vector<QueuedFault>* queued) {
    std::vector<std::string> parts;
    for (std::size_t start = 0, comma;; start = comma + 1) {
        comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
    }
    const auto item =
        parts.size() == 4 || parts.size() == 5 ? server.Scenario().FindByPath(parts[3]) : std::nullopt;
    const int status = item ? std::atoi(parts[1].c_str()) : 0;
    const int times = parts.size() == 5 ? std::atoi(parts[4].c_str()) : 1;
    if (status <= 0 || times <= 0)
        return false;
    const dptest::FakeProvider kind = provider == "dropbox"    ? dptest::FakeProvider::Dropbox
                                      : provider == "onedrive" ? dptest::FakeProvider::OneDrive
                                                               : dptest::FakeProvider::GoogleDrive;
    dptest::FakeFault fault{status,
                            status == 401 ? dptest::TokenRefusalBody(kind, true) : R"({"error":"busy"})"};
    if (!parts[2].empty())
        fault.headers = {{"Retry-After", parts[2]}};
    // Dropbox names the item in the body, the others in the path.
    fault.when = [id = item->id](const dptest::FakeRequest& r) {
        return r.path.find(id) != std::string::npos || r.body.find(id) != std::string::npos;
    };
    for (int i = 0; i < times; ++i)
        server.Http().PushFault(parts[0], fault);
    queued->push_back({parts[0], fault.when});
    return true;
}

int Usage() {
    std::cerr
        << "usage: fake_cloud_runner --provider <dropbox|onedrive|googledrive> [--seed N | --scenario FILE] "
           "[--app-data DIR] [--copy-db OUT] [--delete-selected SESSION] "
           "[--fault ROUTE,STATUS,RETRY_AFTER,PATH[,TIMES]] [--shared PATH] -- <runner arguments>\n";
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string provider;
    std::string copyDb;
    std::string scenarioFile;
    std::string appData;
    std::int64_t deleteSession = 0;
    std::vector<std::string> faults;
    std::vector<std::string> shared;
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
        else if (arg == "--scenario")
            scenarioFile = argv[++i];
        else if (arg == "--app-data")
            appData = argv[++i];
        else if (arg == "--delete-selected")
            deleteSession = std::strtoll(argv[++i], nullptr, 10);
        else if (arg == "--fault")
            faults.push_back(argv[++i]);
        else if (arg == "--shared")
            shared.push_back(argv[++i]);
        else
            return Usage();
    }
    if (provider.empty())
        return Usage();

    dptest::FakeCloudServer server;
    if (scenarioFile.empty()) {
        server.Scenario().Generate(scenario);
    } else if (const std::string bad = server.Scenario().AddFromText(dptest::ReadFile(scenarioFile));
               !bad.empty()) {
        std::cerr << "fake_cloud_runner: cannot read scenario line: " << bad << "\n";
        return 2;
    }
    for (const std::string& path : shared) {
        const auto folder = server.Scenario().FindByPath(path);
        if (!folder || !server.Scenario().Share(folder->id)) {
            std::cerr << "fake_cloud_runner: no folder to share at " << path << "\n";
            return 2;
        }
    }
    dptest::ScopedFakeCloud scope(server);
    std::filesystem::path dataDir = scope.AppDataDir();
    std::unique_ptr<dptest::ScopedEnv> dataEnv;
    if (!appData.empty()) {
        dataDir = std::filesystem::absolute(appData);
        std::filesystem::create_directories(dataDir);
        dataEnv = std::make_unique<dptest::ScopedEnv>("LOCALAPPDATA", dataDir.c_str());
        DP::SetAppDataDirOverride(dataDir);
        DP::SetCloudDbPathUtf8((dataDir / "local.db").string());
    }
    const DP::CloudAccountRecord account = scope.ConnectFakeAccount(provider);
    std::vector<QueuedFault> queued;
    for (const std::string& fault : faults)
        if (!QueueFault(fault, provider, server, &queued)) {
            std::cerr << "fake_cloud_runner: cannot read --fault " << fault << "\n";
            return 2;
        }
    const std::string db = (dataDir / "local.db").string();
    std::cerr << "appdata=" << dataDir.string() << "\n";
    if (deleteSession > 0)
        return DeleteSelected(db, deleteSession, server.Scenario());

    std::vector<std::string> args{"deruravad_cli"};
    for (; i < argc; ++i) {
        args.push_back(Replace(Replace(argv[i], "{account}", account.account_id), "{db}", db));
        if (!ReplaceIds(&args.back(), server.Scenario(), provider)) {
            std::cerr << "fake_cloud_runner: no item for " << argv[i] << "\n";
            return 2;
        }
    }
    std::vector<char*> pointers;
    for (auto& a : args)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    std::cout.flush();
    const int rc = DP::RunImageCli(static_cast<int>(args.size()), pointers.data());
    std::fflush(stdout);
    for (const QueuedFault& fault : queued) {
        const std::vector<dptest::FakeRequest> sent = server.Http().RequestsTo(fault.route);
        std::cout << "fault\t" << fault.route << "\t" << std::count_if(sent.begin(), sent.end(), fault.meant)
                  << " requests\n";
    }
    if (!copyDb.empty() && !CopyDatabase(db, copyDb)) {
        std::cerr << "fake_cloud_runner: could not copy " << db << "\n";
        return 99;
    }
    return rc;
}
