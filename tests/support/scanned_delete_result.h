#pragma once

// A result database made by a real duplicate scan of a tree that the test writes, for the delete tests:
// the test writes its files, scans, chooses the items to delete by path, and reads the targets through the
// result services, as the program does.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "deruravad/dpui_result_mutation_service.h"
#include "deruravad/run_interface.h"
#include "result_db_fixture.h"
#include "test_support.h"

namespace dptest {

class ScannedDeleteResult {
public:
    std::filesystem::path root() const { return files_.path() / "root"; }
    std::string PathOf(const std::string& rel) const { return (root() / rel).string(); }

    void Write(const std::string& rel, const std::string& text) const { WriteFile(root() / rel, text); }

    // Scans the tree (the root as given, which may be a link) into the database; foldersOnly finds
    // duplicate folders only.
    void Scan(bool foldersOnly = false, const std::filesystem::path& scanRoot = {}) {
        const std::string rootText = (scanRoot.empty() ? root() : scanRoot).string();
        const std::string dbText = db.path();
        const std::string logs = (files_.path() / "logs").string();
        DP::DeruravadRunOptions o;
        DP::DeruravadInitRunOptions(&o);
        o.mode = "duplicate";
        o.root = rootText.c_str();
        o.db_path = dbText.c_str();
        o.report_path = "";
        o.log_dir = logs.c_str();
        o.console_output = 0;
        if (foldersOnly)
            o.file_type_filter = kFolderTypeMask;
        DP::DeruravadRunResult result{};
        if (DP::DeruravadRunWithContext(nullptr, &o, &result, nullptr, nullptr) != 0)
            throw std::runtime_error(std::string("scan failed: ") + result.message);
        sessionId = result.session_id;
    }

    // Selects exactly the items of these paths (files, or folders by their folder path) and returns the
    // session's delete targets.
    std::vector<DP::DpuiResultMutationService::DeleteTarget> Targets(const std::vector<std::string>& paths) {
        const std::string s = std::to_string(sessionId);
        db.Exec("BEGIN;");
        db.Exec("UPDATE result_group_items SET is_selected_for_delete = 0 WHERE session_id = " + s);
        for (const std::string& path : paths) {
            db.Exec("UPDATE result_group_items SET is_selected_for_delete = 1 WHERE session_id = " + s +
                    " AND ((item_kind = 'file' AND entity_file_id = (SELECT id FROM files WHERE path = " +
                    Quote(path) + ")) OR (item_kind = 'folder' AND folder_name_utf8 = " + Quote(path) + "))");
            if (sqlite3_changes(db.db()) == 0) {
                db.Exec("ROLLBACK;");
                throw std::runtime_error("no item of " + path + " in the scanned result");
            }
        }
        db.Exec("COMMIT;");
        std::vector<DP::DpuiResultMutationService::DeleteTarget> targets;
        DP::DpuiResultMutationService(db.db()).QuerySelectedForDelete(sessionId, DP::kGroupTypeDuplicate, 0,
                                                                      &targets, nullptr);
        return targets;
    }

    // 1 when the item of the path is marked deleted (ignored) in the result.
    std::int64_t Ignored(const std::string& path) const {
        return db.Int("SELECT MAX(is_ignored) FROM result_group_items WHERE session_id = " +
                      std::to_string(sessionId) + " AND (entity_file_id = (SELECT id FROM files WHERE path = " +
                      Quote(path) + ") OR folder_name_utf8 = " + Quote(path) + ")");
    }

    static std::string Quote(const std::string& text) {
        std::string out = "'";
        for (char c : text)
            out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }

    ResultDb db;
    std::int64_t sessionId = 0;

private:
    static constexpr std::int32_t kFolderTypeMask = 32;

    TempDir files_;
};

// The bytes of a file (a link: of its target); empty for anything else.
inline std::string Bytes(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of every regular file below the folder, links not followed.
inline std::multiset<std::string> ContentsBelow(const std::filesystem::path& folder) {
    std::multiset<std::string> contents;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->symlink_status().type() == std::filesystem::file_type::regular)
            contents.insert(Bytes(it->path()));
    return contents;
}

}  // namespace dptest
