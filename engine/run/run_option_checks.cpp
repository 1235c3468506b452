/*
 * Checks a run's options before any work starts and builds the root text its result session is
 * stored under. ValidateRunOptions takes the required options in a fixed order: database, report
 * (only with console output), local root or cloud provider and account, then the cloud folder ids.
 * After that it checks the UTF-8 of the path options and stops at the first failure. Fail writes
 * each failure into the result as invalid options and, with console output, to standard error.
 * ResolvedPath and SameFile let it refuse a report path that lands on the database or on a file
 * SQLite keeps beside it.
 */
#include "run/run_option_checks.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cloudscan/cloud_scan_roots.h"
#include "core/run_status.h"
#include "core/utf8_text.h"
#include "run/run_option_conversion.h"

namespace DP {
namespace {

// The files SQLite keeps beside a database.
constexpr const char* kDatabaseCompanions[] = {"", "-wal", "-shm", "-journal"};
// Links followed before a path counts as resolved.
constexpr int kMaxLinkHops = 40;

void Fail(const std::string& message, DeruravadRunResult* result, bool console) {
    if (console)
        std::fprintf(stderr, "\n%s\n", message.c_str());
    SetRunResultStatus(result, RunStatus::InvalidOptions, message);
}

// The absolute, normal path with every link followed, also a last link whose target does not exist.
std::filesystem::path ResolvedPath(const std::filesystem::path& given) {
    std::error_code ec;
    // When absolute fails, the loop works on the given text as it stands.
    std::filesystem::path path = std::filesystem::absolute(given, ec);
    if (ec)
        path = given;
    // Each hop canonicalises the parent, which resolves links in the folders above, then follows
    // the last component if it is a link. A chain longer than kMaxLinkHops ends with the path
    // reached so far.
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        // On failure the path keeps its current parent and the loop goes on with it.
        const std::filesystem::path parent = std::filesystem::weakly_canonical(path.parent_path(), ec);
        if (!ec)
            path = parent / path.filename();
        // A missing last component is not a link, so the loop ends with its name kept; a dangling
        // last link has been followed by then.
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            break;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec)
            break;
        // A relative target counts from the link's folder: the link /a/b pointing to ../c gives
        // /a/../c, which the next hop's canonical parent turns into /c.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path.lexically_normal();
}

// Equal resolved paths count as one file even when neither exists, which catches a companion such
// as "-wal" that is not there yet. Otherwise device and inode are compared, which catches hard
// links; that test needs both stat calls to succeed.
bool SameFile(const std::filesystem::path& one, const std::filesystem::path& two) {
    struct stat a {};
    struct stat b {};
    if (ResolvedPath(one) == ResolvedPath(two))
        return true;
    return ::stat(one.c_str(), &a) == 0 && ::stat(two.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The report would be written over the database or a file SQLite keeps beside it: beside the file the
// given name leads to, where SQLite puts them, or beside the given name itself.
bool ReportNamesDatabase(const std::string& report, const std::string& db) {
    // The empty suffix tests the database itself. For db "/d/x.db" the names tested are "/d/x.db",
    // "/d/x.db-wal", "/d/x.db-shm" and "/d/x.db-journal", then the same four beside the resolved
    // name.
    for (const std::string& base : {db, ResolvedPath(db).string()}) {
        for (const char* suffix : kDatabaseCompanions) {
            if (SameFile(report, base + suffix))
                return true;
        }
    }
    return false;
}

}  // namespace

bool RequirePathOption(const char* name, const std::string& text, DeruravadRunResult* result, bool console) {
    if (!text.empty())
        return true;
    Fail(std::string("Missing required path option: ") + name, result, console);
    return false;
}

bool ValidateRunOptions(const CliOptions& options, DeruravadRunResult* result) {
    const bool console = options.console_output;
    const bool cloud = options.source_type == kCloudSource;
    if (!RequirePathOption("--db", options.db_path, result, console))
        return false;
    // Without console output the report may be empty; the database check further down is then
    // skipped.
    if (console && !RequirePathOption("--report", options.report_path, result, console))
        return false;
    // A cloud run takes its folders from the cloud options, so it needs no --root.
    if (!cloud && !RequirePathOption("--root", options.root, result, console))
        return false;
    if (cloud && (options.cloud_provider.empty() || options.cloud_account.empty())) {
        Fail("Missing required cloud options: --cloud-provider and --cloud-account", result, console);
        return false;
    }
    // A folder is listed by its id: without one the run would list nothing and still complete.
    const std::string missingId =
        cloud ? MissingCloudRootId(options.cloud_roots_json, options.cloud_root_id, options.cloud_root_path)
              : std::string();
    // MissingCloudRootId gives the name of the option lacking a value. "--cloud-root-id" selects
    // the message for a folder named by path; any other name selects the one for the JSON list.
    if (!missingId.empty()) {
        const char* given = missingId == "--cloud-root-id" ? " for the folder given by --cloud-root-path"
                                                           : " of a folder in --cloud-roots-json";
        Fail("Missing required cloud option: " + missingId + given, result, console);
        return false;
    }

    struct PathOption {
        const char* name;
        const std::string* text;
        bool always;
    };
    // Entries marked always are checked even when empty. The others are checked only when given,
    // so the cloud root path is checked only for a cloud run that sets it.
    const PathOption paths[] = {
        {cloud ? "--cloud-root-path" : "--root", cloud ? &options.cloud_root_path : &options.root, !cloud},
        {"--db", &options.db_path, true},
        {"--report", &options.report_path, true},
        {"--model", &options.model_path, false},
        {"--cache-dir", &options.cache_dir, false},
        {"--log-dir", &options.log_dir, false},
        {"--error-log", &options.error_log_dir, false},
    };
    for (const PathOption& path : paths) {
        if (!path.always && path.text->empty())
            continue;
        if (!IsValidUtf8(*path.text)) {
            Fail(std::string("Invalid UTF-8 path option: ") + path.name, result, console);
            return false;
        }
    }
    // Runs last, so a report path reaching the file system calls is already known to be valid
    // UTF-8.
    if (!options.report_path.empty() && ReportNamesDatabase(options.report_path, options.db_path)) {
        Fail("Report path names the database: " + options.report_path, result, console);
        return false;
    }
    return true;
}

std::string NormalizeScanRootPath(const std::string& root) {
    const std::filesystem::path path(root);
    std::error_code error;
    // weakly_canonical resolves links in the part that exists. If that fails, absolute is tried;
    // if both fail, the text is returned as given.
    std::filesystem::path normal = std::filesystem::weakly_canonical(path, error);
    if (error) {
        error.clear();
        normal = std::filesystem::absolute(path, error);
        if (error)
            return root;
    }
    // "/a/b/" and "/a/b" name one root.
    if (normal.has_relative_path() && normal.filename().empty())
        normal = normal.parent_path();
    return normal.string();
}

std::string BuildSessionRootPath(const CliOptions& options, const ScanRoots& roots) {
    if (options.source_type == kCloudSource)
        return CloudResultRootPath(
            options,
            ParseCloudScanRoots(options.cloud_roots_json, options.cloud_root_id, options.cloud_root_path));
    return roots.Joined();
}

std::string BuildSessionRootPath(const CliOptions& options) {
    // The cloud branch of the other overload parses its roots from the cloud options, so empty
    // local roots are enough here.
    if (options.source_type == kCloudSource)
        return BuildSessionRootPath(options, ScanRoots{});
    std::vector<std::string> roots;
    for (const std::string& root : SplitRootList(options.root))
        roots.push_back(NormalizeScanRootPath(root));
    // A list that splits into no roots comes back unchanged rather than as an empty join.
    return roots.empty() ? options.root : JoinRootTexts(std::move(roots));
}

std::string CloudResultRootPath(const CliOptions& options, const std::vector<CloudScanRoot>& roots) {
    const std::string account = "cloud://" + options.cloud_provider + "/" + options.cloud_account;
    // One folder given by path keeps the text that stored results of it carry; several are each named.
    if (!options.cloud_root_path.empty() && roots.size() <= 1)
        return account + EscapeCloudRootText(options.cloud_root_path);
    return account + CloudScanRootsText(roots);
}

}  // namespace DP
