/*
 * Runs the command-line program in one of two ways: "cloud" subcommands that call the account
 * service and print its answers, or a scan run built from options. Run options come from the
 * DP_RUN_OPTIONS list, which is expanded three times: into a lookup table of name, value kind and
 * member-pointer setter; into usage lines; and into a copy to the C run options.
 * ParseRunCommandLine looks each argument up in the table, parses its value by kind, applies it
 * and then applies AfterOption's per-option rules. RunImageCli then converts the result and calls
 * DeruravadRun, whose return is the exit code.
 */
#include "run/command_line_runner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log_text.h"
#include "deruravad/app_data.h"
#include "deruravad/cloud_account_interface.h"
#include "deruravad/command_line.h"
#include "deruravad/dpui_cloud_services.h"
#include "deruravad/result_db_path.h"

namespace DP {
namespace {

// Usage errors exit with 2 and a failed connect with 3; the other cloud commands return the
// service's own code.
constexpr std::int32_t kExitUsage = 2;
constexpr std::int32_t kExitCloudConnectFailed = 3;
// Size of the error text buffers passed to the C cloud calls.
constexpr std::size_t kCloudErrorBufferSize = 1024;
constexpr const char* kDefaultCloudDbName = "local.db";
// Upper bound of the thumbnail download mode; AfterOption clamps the value to 0..3.
constexpr std::int32_t kMaxThumbnailDownloadMode = 3;

// How the runner reads an option's value (Switch: none).
enum class ValueKind { Text, Int, Float, Bool, Switch };

using Apply = std::function<void(CliOptions&, const std::string&, std::int32_t, float)>;

// One row of the option table: the flag text matched exactly, how its value is read, and the
// setter that stores it.
struct CliOption {
    const char* name;
    ValueKind kind;
    Apply apply;
};

// The overload is chosen by the field's member type, so the kind argument matters only for bool
// fields. Each setter takes the text, integer and float forms of the value and uses just the one
// that fits its field.
Apply Setter(ValueKind, std::string CliOptions::*field) {
    return [field](CliOptions& o, const std::string& v, std::int32_t, float) { o.*field = v; };
}
Apply Setter(ValueKind, std::int32_t CliOptions::*field) {
    return [field](CliOptions& o, const std::string&, std::int32_t v, float) { o.*field = v; };
}
Apply Setter(ValueKind, float CliOptions::*field) {
    return [field](CliOptions& o, const std::string&, std::int32_t, float v) { o.*field = v; };
}
// A Switch sets the flag without reading a value; a Bool option takes an integer where any nonzero
// value is true, so "2" gives true and "0" gives false.
Apply Setter(ValueKind kind, bool CliOptions::*field) {
    if (kind == ValueKind::Switch)
        return [field](CliOptions& o, const std::string&, std::int32_t, float) { o.*field = true; };
    return [field](CliOptions& o, const std::string&, std::int32_t v, float) { o.*field = v != 0; };
}

// Options that take one of a few words; any other word is refused.
bool IsKnownWord(std::string_view name, const std::string& value) {
    // Only the options in this list are restricted, and matching is exact and case-sensitive, so
    // "CPU" is refused for "--backend"; any Text option not listed accepts any value.
    struct Words {
        std::string_view option;
        std::initializer_list<std::string_view> words;
    };
    static const Words kWords[] = {
        {"--source-type", {"local", "cloud"}},
        {"--backend", {"auto", "cpu", "dml", "gpu"}},
        {"--decode-mode", {"quality", "fast"}},
    };
    for (const Words& entry : kWords)
        if (entry.option == name)
            return std::find(entry.words.begin(), entry.words.end(), value) != entry.words.end();
    return true;
}

// The rules some options add to their value.
void AfterOption(std::string_view name, CliOptions& o) {
    // Runs after the value is stored. decode_mode_set records that the user chose a mode, which
    // FillRunOptionsFromCli reads. Thread counts below one become one (0 gives 1), and the
    // download mode is clamped, so 7 gives 3 and -1 gives 0.
    if (name == "--decode-mode")
        o.decode_mode_set = true;
    else if (name == "--cloud-thumbnail-threads")
        o.cloud_thumbnail_threads = std::max<std::int32_t>(o.cloud_thumbnail_threads, 1);
    else if (name == "--cloud-thumbnail-download-mode")
        o.cloud_thumbnail_download_mode =
            std::clamp<std::int32_t>(o.cloud_thumbnail_download_mode, 0, kMaxThumbnailDownloadMode);
}

const std::vector<CliOption>& OptionTable() {
    // Built once, on first use, as a function-local static. Only entries with a non-null flag get
    // a row, so fields without a flag cannot be set from the command line. Rows keep the
    // DP_RUN_OPTIONS order.
    static const std::vector<CliOption> table = [] {
        std::vector<CliOption> rows;
#define DP_CLI_OPTION_ROW(kind, field, value, flag, usage) \
    if (static_cast<const char*>(flag) != nullptr)         \
        rows.push_back({flag, ValueKind::kind, Setter(ValueKind::kind, &CliOptions::field)});
        DP_RUN_OPTIONS(DP_CLI_OPTION_ROW)
#undef DP_CLI_OPTION_ROW
        return rows;
    }();
    return table;
}

// The default as a usage line shows it (flags as 0 / 1).
std::string UsageLine(const char* line, const std::string& value) {
    // The usage text is itself the format string, with the option's default as its only argument.
    return fmt::format(fmt::runtime(line), value);
}
std::string UsageLine(const char* line, std::int32_t value) {
    return fmt::format(fmt::runtime(line), value);
}
std::string UsageLine(const char* line, float value) {
    return fmt::format(fmt::runtime(line), value);
}
std::string UsageLine(const char* line, bool value) {
    return fmt::format(fmt::runtime(line), value ? 1 : 0);
}

// Drops one leading '+' (from_chars takes only '-'); a sign alone or "+-" is left to fail.
std::string_view WithoutPlus(std::string_view text) {
    // "+5" becomes "5"; "+" alone, "++5" and "+-5" keep their plus, so from_chars rejects them.
    if (text.size() >= 2 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    return text;
}

// Stores a pointer into the CliOptions string, so the C options stay valid only while that
// CliOptions object lives unchanged.
void ToC(const std::string& text, const char*& out) {
    out = text.c_str();
}
void ToC(std::int32_t value, std::int32_t& out) {
    out = value;
}
// Bool fields reach the C options as 0 or 1.
void ToC(bool value, std::int32_t& out) {
    out = value ? 1 : 0;
}
void ToC(float value, float& out) {
    out = value;
}

const char* ProgramName(int argc, char* argv[]) {
    // Falls back to a fixed program name when argv has no usable first entry.
    return argc > 0 && argv[0] ? argv[0] : "deruravad_cli";
}

void PrintCloudUsage(const char* program) {
    std::printf("Usage:\n");
    std::printf("  %s cloud connect --provider <onedrive|dropbox>\n", program);
    std::printf("  %s cloud accounts list\n", program);
    std::printf("  %s cloud disconnect --provider <provider> --account-id <id>\n", program);
    std::printf("  %s cloud status --provider <provider> --account-id <id>\n", program);
    std::printf(
        "  %s cloud ls --provider <onedrive|dropbox> --account-id <id> [--folder-path <path>] [--folder-id "
        "<id>]\n",
        program);
}

// Reads "--name value" pairs from argv[3..]; other arguments are skipped.
std::string CloudOption(int argc, char* argv[], std::string_view name) {
    // Starts at argv[3] because argv[1] is "cloud" and argv[2] the command. The last occurrence
    // wins ("--provider a --provider b" gives "b"), a name given as the final argument with no
    // value is ignored, and an absent option yields an empty string.
    std::string value;
    for (int i = 3; i < argc; ++i)
        if (name == argv[i] && i + 1 < argc)
            value = argv[++i];
    return value;
}

// Only the provider is checked here; the account found by the service is printed field by field.
std::int32_t CloudConnect(int argc, char* argv[]) {
    const std::string provider = CloudOption(argc, argv, "--provider");
    if (provider.empty()) {
        std::fprintf(stderr, "provider is required\n");
        return kExitUsage;
    }
    DpuiCloudConnectService service;
    DpuiCloudConnectedAccount account;
    std::string error;
    if (!service.ConnectAccount(provider, true, &account, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitCloudConnectFailed;
    }
    std::printf("Connected account successfully\n");
    std::printf("provider: %s\n", account.provider.c_str());
    std::printf("account_id: %s\n", account.account_id.c_str());
    std::printf("display_name: %s\n", account.display_name.c_str());
    std::printf("email: %s\n", account.email.c_str());
    return 0;
}

std::int32_t CloudAccountsList() {
    // The list is zero-initialized for the call and freed only on the success path, after
    // printing.
    DpCloudAccountList list{};
    char error[kCloudErrorBufferSize] = {};
    const std::int32_t code = DeruravadCloudListAccounts(&list, error, sizeof(error));
    if (code != kCloudCallOk) {
        std::fprintf(stderr, "%s\n", error);
        return code;
    }
    // One tab-separated line per account: provider, id, display name, e-mail and status.
    for (std::uint64_t i = 0; i < list.count; ++i) {
        const DpCloudAccountItem& a = list.items[i];
        std::printf("%s\t%s\t%s\t%s\t%s\n", a.provider, a.account_id, a.display_name, a.email, a.status);
    }
    DeruravadCloudFreeAccountList(&list);
    return 0;
}

std::int32_t CloudDisconnect(int argc, char* argv[]) {
    const std::string provider = CloudOption(argc, argv, "--provider");
    const std::string accountId = CloudOption(argc, argv, "--account-id");
    // Options that were not given are passed as empty strings; nothing here checks them.
    const DpCloudDisconnectOptions options{provider.c_str(), accountId.c_str()};
    char error[kCloudErrorBufferSize] = {};
    const std::int32_t code = DeruravadCloudDisconnect(&options, error, sizeof(error));
    if (code != kCloudCallOk)
        std::fprintf(stderr, "%s\n", error);
    return code;
}

std::int32_t CloudStatus(int argc, char* argv[]) {
    const std::string provider = CloudOption(argc, argv, "--provider");
    const std::string accountId = CloudOption(argc, argv, "--account-id");
    DpCloudAccountStatus status{};
    const std::int32_t code = DeruravadCloudGetAccountStatus(provider.c_str(), accountId.c_str(), &status);
    if (code != kCloudCallOk) {
        // The status's own message is shown when it is non-empty, otherwise a fixed text.
        std::fprintf(stderr, "%s\n", status.message[0] ? status.message : "Failed to get account status");
        return code;
    }
    std::printf("provider: %s\naccount_id: %s\nstatus: %s\nmessage: %s\n", status.provider, status.account_id,
                status.status, status.message);
    return 0;
}

std::int32_t CloudListFolder(int argc, char* argv[]) {
    const std::string provider = CloudOption(argc, argv, "--provider");
    const std::string accountId = CloudOption(argc, argv, "--account-id");
    const std::string folderPath = CloudOption(argc, argv, "--folder-path");
    const std::string folderId = CloudOption(argc, argv, "--folder-id");
    DpCloudFolderList list{};
    char error[kCloudErrorBufferSize] = {};
    const std::int32_t code = DeruravadCloudListFolder(provider.c_str(), accountId.c_str(), folderPath.c_str(),
                                                       folderId.c_str(), &list, error, sizeof(error));
    if (code != kCloudCallOk) {
        std::fprintf(stderr, "%s\n", error);
        return code;
    }
    std::printf("%-36s %-3s %-5s %s\n", "ID", "DIR", "CHILD", "NAME");
    // Names, ids and Google's cursor (which holds a line feed) come from the provider: control characters
    // are shown escaped, so that each stays on its line and none reaches the terminal.
    for (std::uint64_t i = 0; i < list.count; ++i) {
        const DpCloudFolderEntry& e = list.items[i];
        std::printf("%-36s %-3s %-5s %s\n", LogSafe(e.id).c_str(), e.is_dir ? "Y" : "N",
                    e.has_children ? "Y" : "N", LogSafe(e.name).c_str());
    }
    if (list.has_more)
        std::printf("--- more available (cursor: %s) ---\n", LogSafe(list.cursor).c_str());
    DeruravadCloudFreeFolderList(&list);
    return 0;
}

// Without a configured account database the commands use the program's: "local.db" in the
// application data folder, so the runner and the program see the same accounts.
void UseDefaultCloudDatabase() {
    // An account database that is already configured is kept. A failure to create the folder is
    // ignored here; the path is set either way.
    if (!GetCloudDbPathUtf8().empty())
        return;
    const std::filesystem::path dir = ResolveAppDataDir(std::filesystem::current_path());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    SetCloudDbPathUtf8((dir / kDefaultCloudDbName).string());
}

// The default database is chosen before dispatch, so every subcommand uses the same accounts.
// "accounts" needs the word "list" as argv[3]; any other command word is refused with exit code 2.
std::int32_t RunCloudCommand(int argc, char* argv[]) {
    const char* program = ProgramName(argc, argv);
    if (argc < 3) {
        PrintCloudUsage(program);
        return kExitUsage;
    }
    UseDefaultCloudDatabase();
    const std::string command = argv[2];
    if (command == "connect")
        return CloudConnect(argc, argv);
    if (command == "accounts") {
        if (argc < 4 || std::string_view(argv[3]) != "list") {
            std::fprintf(stderr, "Usage: %s cloud accounts list\n", program);
            return kExitUsage;
        }
        return CloudAccountsList();
    }
    if (command == "disconnect")
        return CloudDisconnect(argc, argv);
    if (command == "status")
        return CloudStatus(argc, argv);
    if (command == "ls")
        return CloudListFolder(argc, argv);
    std::fprintf(stderr, "Unknown cloud command: %s\n", command.c_str());
    return kExitUsage;
}

}  // namespace

// Base 10, and the whole text must be consumed: "+12" gives 12, while "12x", "" and values beyond
// the int32 range fail. On failure value keeps its previous content.
bool ParseCliInt(std::string_view text, std::int32_t& value) {
    const std::string_view digits = WithoutPlus(text);
    std::int32_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 10);
    if (ec != std::errc{} || ptr != digits.data() + digits.size())
        return false;
    value = parsed;
    return true;
}

// Like ParseCliInt, the whole text must parse. Infinities and NaN are also refused, so "inf" fails
// although from_chars reads it.
bool ParseCliFloat(std::string_view text, float& value) {
    const std::string_view digits = WithoutPlus(text);
    float parsed = 0.0f;
    const auto [ptr, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed, std::chars_format::general);
    if (ec != std::errc{} || ptr != digits.data() + digits.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// argv[0] is skipped. Help returns at once, even if later arguments are invalid. On a refusal, the
// options applied before the bad argument stay in options.
CliParseOutcome ParseRunCommandLine(int argc, const char* const* argv, CliOptions& options,
                                    std::string* refusal) {
    const auto refuse = [refusal](const std::string& text) {
        if (refusal)
            *refusal = text;
        return CliParseOutcome::Refused;
    };
    const auto& table = OptionTable();
    for (int i = 1; i < argc; ++i) {
        // A null argument becomes empty text, which matches no option and is refused as unknown.
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return CliParseOutcome::Help;
        }
        const auto it =
            std::find_if(table.begin(), table.end(), [&](const CliOption& o) { return arg == o.name; });
        if (it == table.end())
            return refuse("Unknown option: " + std::string(arg));
        // Switches consume no value and skip AfterOption.
        if (it->kind == ValueKind::Switch) {
            it->apply(options, {}, 0, 0.0f);
            continue;
        }
        // The next argument is always taken as the value, even one that starts with "--": in
        // "--mode --threshold", "--threshold" becomes the mode.
        if (i + 1 >= argc || !argv[i + 1])
            return refuse("Missing value for " + std::string(arg));
        const std::string value = argv[++i];
        std::int32_t number = 0;
        float real = 0.0f;
        // Bool options are read as integers; Text values are checked only against the known-word
        // list.
        if ((it->kind == ValueKind::Int || it->kind == ValueKind::Bool) && !ParseCliInt(value, number))
            return refuse("Invalid number for " + std::string(arg) + ": " + value);
        if (it->kind == ValueKind::Float && !ParseCliFloat(value, real))
            return refuse("Invalid number for " + std::string(arg) + ": " + value);
        if (it->kind == ValueKind::Text && !IsKnownWord(arg, value))
            return refuse("Invalid value for " + std::string(arg) + ": " + value);
        it->apply(options, value, number, real);
        AfterOption(arg, options);
    }
    return CliParseOutcome::Run;
}

void PrintRunUsage(std::FILE* out, const char* program) {
    // The defaults shown are those of a freshly constructed CliOptions.
    const CliOptions defaults;
    std::fprintf(out, "Usage: %s --mode <duplicate|similar> [options]\n", program);
    std::fprintf(out, "  --source-type <local|cloud> source kind (default: %s)\n",
                 defaults.source_type.c_str());
    std::fprintf(out, "Cloud account commands:\n");
    std::fprintf(out, "  %s cloud connect --provider <onedrive|dropbox>\n", program);
    std::fprintf(out, "  %s cloud accounts list\n", program);
    std::fprintf(out, "  %s cloud disconnect --provider <provider> --account-id <id>\n", program);
    std::fprintf(out, "  %s cloud status --provider <provider> --account-id <id>\n", program);
    std::fprintf(out, "\nRun options:\n");
// Only options with both a flag and a usage text get a line, in DP_RUN_OPTIONS order.
#define DP_CLI_USAGE_LINE(kind, field, value, flag, usage)                                       \
    if (static_cast<const char*>(flag) != nullptr && static_cast<const char*>(usage) != nullptr) \
        std::fprintf(out, "%s\n", UsageLine(usage, defaults.field).c_str());
    DP_RUN_OPTIONS(DP_CLI_USAGE_LINE)
#undef DP_CLI_USAGE_LINE
}

// Starts from the C defaults, then copies every DP_RUN_OPTIONS field, including fields without a
// command-line flag. String fields point into o, so o must outlive run.
void FillRunOptionsFromCli(const CliOptions& o, DeruravadRunOptions& run) {
    DeruravadInitRunOptions(&run);
#define DP_OPTION_TO_C(kind, name, value, flag, usage) ToC(o.name, run.name);
    DP_RUN_OPTIONS(DP_OPTION_TO_C)
#undef DP_OPTION_TO_C
    // Without --decode-mode the run keeps its own default geometry.
    if (!o.decode_mode_set)
        run.decode_mode = "";
    // Console output is always on for a command-line run.
    run.console_output = 1;
}

std::int32_t RunImageCli(std::int32_t argc, char* argv[]) {
    // "cloud" as the first argument goes to the account commands before any run option is parsed.
    if (argc >= 2 && argv[1] && std::string_view(argv[1]) == "cloud")
        return RunCloudCommand(argc, argv);
    const char* program = ProgramName(argc, argv);
    CliOptions options;
    std::string refusal;
    switch (ParseRunCommandLine(argc, argv, options, &refusal)) {
        case CliParseOutcome::Help:
            PrintRunUsage(stdout, program);
            return 0;
        case CliParseOutcome::Refused:
            // Usage goes to stdout and is flushed before the refusal goes to stderr, so on a
            // shared terminal the refusal appears last.
            PrintRunUsage(stdout, program);
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return kExitUsage;
        case CliParseOutcome::Run:
            break;
    }
    DeruravadRunOptions run{};
    FillRunOptionsFromCli(options, run);
    // Flushed so that anything already printed comes before the run's own output.
    std::fflush(stdout);
    return DeruravadRun(&run, nullptr, nullptr, nullptr);
}

}  // namespace DP
