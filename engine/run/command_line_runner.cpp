#include "run/command_line_runner.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <string>
#include <vector>

#include "deruravad/command_line.h"

namespace DP {
namespace {

constexpr std::int32_t kExitUsage = 2;
constexpr std::int32_t kExitCloudConnectFailed = 3;
constexpr std::int32_t kExitCloudUnavailable = 9;
constexpr std::int32_t kMaxThumbnailDownloadMode = 3;

enum class ValueKind { None, Text, Int, Float };

struct CliOption {
    const char* name;
    ValueKind kind;
    std::function<void(CliOptions&, const std::string&, std::int32_t, float)> apply;
};

std::function<void(CliOptions&, const std::string&, std::int32_t, float)> Text(
    std::string CliOptions::*field) {
    return [field](CliOptions& o, const std::string& v, std::int32_t, float) { o.*field = v; };
}
std::function<void(CliOptions&, const std::string&, std::int32_t, float)> Int(
    std::int32_t CliOptions::*field) {
    return [field](CliOptions& o, const std::string&, std::int32_t v, float) { o.*field = v; };
}
std::function<void(CliOptions&, const std::string&, std::int32_t, float)> NonZero(bool CliOptions::*field) {
    return [field](CliOptions& o, const std::string&, std::int32_t v, float) { o.*field = v != 0; };
}

const std::vector<CliOption>& OptionTable() {
    static const std::vector<CliOption> table = {
        {"--mode", ValueKind::Text, Text(&CliOptions::mode)},
        {"--source-type", ValueKind::Text, Text(&CliOptions::source_type)},
        {"--root", ValueKind::Text, Text(&CliOptions::root)},
        {"--cloud-provider", ValueKind::Text, Text(&CliOptions::cloud_provider)},
        {"--cloud-account", ValueKind::Text, Text(&CliOptions::cloud_account)},
        {"--cloud-root-id", ValueKind::Text, Text(&CliOptions::cloud_root_id)},
        {"--cloud-root-path", ValueKind::Text, Text(&CliOptions::cloud_root_path)},
        {"--cloud-roots-json", ValueKind::Text, Text(&CliOptions::cloud_roots_json)},
        {"--db", ValueKind::Text, Text(&CliOptions::db_path)},
        {"--report", ValueKind::Text, Text(&CliOptions::report_path)},
        {"--model", ValueKind::Text, Text(&CliOptions::model_path)},
        {"--cache-dir", ValueKind::Text, Text(&CliOptions::cache_dir)},
        {"--backend", ValueKind::Text, Text(&CliOptions::backend)},
        {"--decoder", ValueKind::Text, Text(&CliOptions::decoder)},
        {"--decode-mode", ValueKind::Text,
         [](CliOptions& o, const std::string& v, std::int32_t, float) {
             o.decode_mode = v;
             o.decode_mode_set = true;
         }},
        {"--threshold", ValueKind::Float,
         [](CliOptions& o, const std::string&, std::int32_t, float v) { o.threshold = v; }},
        {"--topk", ValueKind::Int, Int(&CliOptions::topk)},
        {"--batch-size", ValueKind::Int, Int(&CliOptions::batch_size)},
        {"--hash-threads", ValueKind::Int, Int(&CliOptions::hash_threads)},
        {"--cloud-thumbnail-threads", ValueKind::Int,
         [](CliOptions& o, const std::string&, std::int32_t v, float) {
             o.cloud_thumbnail_threads = std::max<std::int32_t>(v, 1);
         }},
        {"--cloud-enable-local-hydration", ValueKind::Int,
         NonZero(&CliOptions::cloud_enable_local_hydration)},
        {"--cloud-allow-full-image-download", ValueKind::Int,
         NonZero(&CliOptions::cloud_allow_full_image_download)},
        {"--cloud-thumbnail-download-mode", ValueKind::Int,
         [](CliOptions& o, const std::string&, std::int32_t v, float) {
             o.cloud_thumbnail_download_mode = std::clamp<std::int32_t>(v, 0, kMaxThumbnailDownloadMode);
         }},
        {"--cloud-thumbnail-ignore-engine-cache", ValueKind::Int,
         NonZero(&CliOptions::cloud_thumbnail_ignore_engine_cache)},
        {"--tick", ValueKind::Int, Int(&CliOptions::scan_tick)},
        {"--use-cache", ValueKind::Int, NonZero(&CliOptions::use_feature_cache)},
        {"--log-dir", ValueKind::Text, Text(&CliOptions::log_dir)},
        {"--error-log", ValueKind::Text, Text(&CliOptions::error_log_dir)},
        {"--enable-error-file", ValueKind::None,
         [](CliOptions& o, const std::string&, std::int32_t, float) { o.enable_error_file = true; }},
        {"--file-type-filter", ValueKind::Int, Int(&CliOptions::file_type_filter)},
        {"--min-file-size-kb", ValueKind::Int, Int(&CliOptions::min_file_size_kb)},
        {"--max-file-size-mb", ValueKind::Int, Int(&CliOptions::max_file_size_mb)},
        {"--file-format-mode", ValueKind::Int, Int(&CliOptions::file_format_mode)},
        {"--file-format-text", ValueKind::Text, Text(&CliOptions::file_format_text)},
        {"--ignore-hidden", ValueKind::Int, NonZero(&CliOptions::ignore_hidden)},
        {"--force-tune", ValueKind::Int, NonZero(&CliOptions::force_tune)},
    };
    return table;
}

// Skips leading white space and a '+' sign (from_chars takes only '-').
std::string_view NumberStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    text.remove_prefix(i);
    if (!text.empty() && text.front() == '+' && (text.size() < 2 || text[1] != '-'))
        text.remove_prefix(1);
    return text;
}

const char* ProgramName(int argc, char* argv[]) {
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
    std::string value;
    for (int i = 3; i < argc; ++i)
        if (name == argv[i] && i + 1 < argc)
            value = argv[++i];
    return value;
}

std::int32_t RunCloudCommand(int argc, char* argv[]) {
    const char* program = ProgramName(argc, argv);
    if (argc < 3) {
        PrintCloudUsage(program);
        return kExitUsage;
    }
    const std::string command = argv[2];
    if (command == "connect") {
        if (CloudOption(argc, argv, "--provider").empty()) {
            std::fprintf(stderr, "provider is required\n");
            return kExitUsage;
        }
        std::fprintf(stderr, "Cloud accounts are not available in this build\n");
        return kExitCloudConnectFailed;
    }
    if (command == "accounts") {
        if (argc < 4 || std::string_view(argv[3]) != "list") {
            std::fprintf(stderr, "Usage: %s cloud accounts list\n", program);
            return kExitUsage;
        }
    } else if (command != "disconnect" && command != "status" && command != "ls") {
        std::fprintf(stderr, "Unknown cloud command: %s\n", command.c_str());
        return kExitUsage;
    }
    std::fprintf(stderr, "Cloud accounts are not available in this build\n");
    return kExitCloudUnavailable;
}

}  // namespace

bool ParseCliInt(std::string_view text, std::int32_t& value) {
    const std::string_view digits = NumberStart(text);
    std::int32_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 10);
    if (ec != std::errc{})
        return false;
    value = parsed;
    return true;
}

bool ParseCliFloat(std::string_view text, float& value) {
    const std::string_view digits = NumberStart(text);
    float parsed = 0.0f;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (ec != std::errc{})
        return false;
    value = parsed;
    return true;
}

CliParseOutcome ParseRunCommandLine(int argc, const char* const* argv, CliOptions& options) {
    const auto& table = OptionTable();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return CliParseOutcome::Help;
        }
        const auto it =
            std::find_if(table.begin(), table.end(), [&](const CliOption& o) { return arg == o.name; });
        if (it == table.end())
            return CliParseOutcome::Refused;
        if (it->kind == ValueKind::None) {
            it->apply(options, {}, 0, 0.0f);
            continue;
        }
        if (i + 1 >= argc || !argv[i + 1])
            return CliParseOutcome::Refused;
        const std::string value = argv[++i];
        std::int32_t number = 0;
        float real = 0.0f;
        if (it->kind == ValueKind::Int && !ParseCliInt(value, number))
            return CliParseOutcome::Refused;
        if (it->kind == ValueKind::Float && !ParseCliFloat(value, real))
            return CliParseOutcome::Refused;
        it->apply(options, value, number, real);
    }
    return CliParseOutcome::Run;
}

void PrintRunUsage(std::FILE* out, const char* program) {
    const CliOptions defaults;
    std::fprintf(out, "Usage: %s --mode <duplicate|similar> [options]\n", program);
    std::fprintf(out, "  --source-type <local|cloud> source kind (default: local)\n");
    std::fprintf(out, "Cloud account commands:\n");
    std::fprintf(out, "  %s cloud connect --provider <onedrive|dropbox>\n", program);
    std::fprintf(out, "  %s cloud accounts list\n", program);
    std::fprintf(out, "  %s cloud disconnect --provider <provider> --account-id <id>\n", program);
    std::fprintf(out, "  %s cloud status --provider <provider> --account-id <id>\n", program);
    std::fprintf(out, "\nRun options:\n");
    std::fprintf(out, "  --root <path>         scan root path\n");
    std::fprintf(out, "  --cloud-provider <provider> cloud provider for source-type cloud\n");
    std::fprintf(out, "  --cloud-account <email|id> cloud account email or id\n");
    std::fprintf(out, "  --cloud-root-id <id>   cloud root id for source-type cloud\n");
    std::fprintf(out, "  --cloud-root-path <path> cloud root display path\n");
    std::fprintf(out, "  --cloud-roots-json <json> cloud multi-root json payload\n");
    std::fprintf(out, "  --db <path>           sqlite db path (default: test.db)\n");
    std::fprintf(out, "  --report <path>       html report output (default: report.html)\n");
    std::fprintf(out, "  --model <path>        onnx model path (required for similar)\n");
    std::fprintf(out, "  --cache-dir <path>    vector index cache directory\n");
    std::fprintf(out, "  --backend <auto|cpu|dml> inference backend strategy (default: auto)\n");
    std::fprintf(out, "  --decode-mode <quality|fast> vips geometry strategy (default: quality)\n");
    std::fprintf(out, "  --threshold <float>   similar threshold (default: %.2f)\n",
                 static_cast<double>(defaults.threshold));
    std::fprintf(out, "  --topk <int>          faiss topk (default: 50)\n");
    std::fprintf(out,
                 "  --batch-size <int>    inference batch size, 0 means auto tune on GPU (default: 0)\n");
    std::fprintf(out, "  --hash-threads <int>  duplicate hash threads (default: auto by CPU cores)\n");
    std::fprintf(out, "  --cloud-thumbnail-threads <int> cloud thumbnail download workers (default: %d)\n",
                 defaults.cloud_thumbnail_threads);
    std::fprintf(
        out, "  --cloud-enable-local-hydration <0|1> allow local provider hydration fallback (default: 0)\n");
    std::fprintf(
        out, "  --cloud-allow-full-image-download <0|1> allow full image download fallback (default: 0)\n");
    std::fprintf(
        out,
        "  --cloud-thumbnail-download-mode <0|1|2|3> cloud thumbnail strategy: 0=auto 1=provider-only "
        "2=local-mapped-only 3=hydration-only\n");
    std::fprintf(
        out,
        "  --cloud-thumbnail-ignore-engine-cache <0|1> ignore persisted engine thumbnail cache for cloud "
        "tests (default: 0)\n");
    std::fprintf(out, "  --tick <int>          scan tick (default: auto per run)\n");
    std::fprintf(out, "  --use-cache <0|1>     use persisted feature cache in similar mode (default: %d)\n",
                 defaults.use_feature_cache ? 1 : 0);
    std::fprintf(out, "  --log-dir <path>      base directory for logs (files are written under log/)\n");
    std::fprintf(out, "  --error-log <path>    base directory for error logs (decode failures)\n");
    std::fprintf(out, "  --enable-error-file   create a separate error log for decode failures\n");
    std::fprintf(
        out,
        "  --file-type-filter <int> file type bitmask: b0=all b1=image b2=document b3=video b4=music "
        "b5=folder\n");
    std::fprintf(out, "  --min-file-size-kb <int> minimum file size in KB\n");
    std::fprintf(out, "  --max-file-size-mb <int> maximum file size in MB\n");
    std::fprintf(out, "  --file-format-mode <0|1> file format filter mode: 0=support, 1=ignore\n");
    std::fprintf(out, "  --file-format-text <csv> extension csv list for support/ignore filtering\n");
    std::fprintf(out, "  --ignore-hidden <0|1> ignore hidden/system-hidden files (default: 1)\n");
    std::fprintf(out, "  --force-tune <0|1> force eligible autotune passes (requires >= 1000, default: 0)\n");
}

void FillRunOptionsFromCli(const CliOptions& o, DeruravadRunOptions& run) {
    DeruravadInitRunOptions(&run);
    run.mode = o.mode.c_str();
    run.source_type = o.source_type.c_str();
    run.root = o.root.c_str();
    run.cloud_provider = o.cloud_provider.c_str();
    run.cloud_account = o.cloud_account.c_str();
    run.cloud_root_id = o.cloud_root_id.c_str();
    run.cloud_root_path = o.cloud_root_path.c_str();
    run.cloud_roots_json = o.cloud_roots_json.c_str();
    run.db_path = o.db_path.c_str();
    run.report_path = o.report_path.c_str();
    run.model_path = o.model_path.c_str();
    run.cache_dir = o.cache_dir.c_str();
    run.backend = o.backend.c_str();
    run.decoder = o.decoder.c_str();
    // Without --decode-mode the run keeps its own default geometry.
    if (o.decode_mode_set)
        run.decode_mode = o.decode_mode.c_str();
    run.threshold = o.threshold;
    run.topk = o.topk;
    run.batch_size = o.batch_size;
    run.hash_threads = o.hash_threads;
    run.cloud_thumbnail_threads = o.cloud_thumbnail_threads;
    run.cloud_enable_local_hydration = o.cloud_enable_local_hydration ? 1 : 0;
    run.cloud_allow_full_image_download = o.cloud_allow_full_image_download ? 1 : 0;
    run.cloud_thumbnail_download_mode = o.cloud_thumbnail_download_mode;
    run.cloud_thumbnail_ignore_engine_cache = o.cloud_thumbnail_ignore_engine_cache ? 1 : 0;
    run.model_name = o.model_name.c_str();
    run.group_mode = o.group_mode;
    run.scan_tick = o.scan_tick;
    run.use_feature_cache = o.use_feature_cache ? 1 : 0;
    run.selection_rule = o.selection_rule;
    run.duplicate_selection_rule = o.duplicate_selection_rule;
    run.similar_selection_rule = o.similar_selection_rule;
    run.folder_priority_rules = o.folder_priority_rules.c_str();
    run.console_output = 1;
    run.log_dir = o.log_dir.c_str();
    run.error_log_dir = o.error_log_dir.c_str();
    run.enable_error_file = o.enable_error_file ? 1 : 0;
    run.file_type_filter = o.file_type_filter;
    run.min_file_size_kb = o.min_file_size_kb;
    run.max_file_size_mb = o.max_file_size_mb;
    run.file_format_mode = o.file_format_mode;
    run.file_format_text = o.file_format_text.c_str();
    run.ignore_hidden = o.ignore_hidden ? 1 : 0;
    run.force_tune = o.force_tune ? 1 : 0;
}

std::int32_t RunImageCli(std::int32_t argc, char* argv[]) {
    if (argc >= 2 && argv[1] && std::string_view(argv[1]) == "cloud")
        return RunCloudCommand(argc, argv);
    const char* program = ProgramName(argc, argv);
    CliOptions options;
    switch (ParseRunCommandLine(argc, argv, options)) {
        case CliParseOutcome::Help:
            PrintRunUsage(stdout, program);
            return 0;
        case CliParseOutcome::Refused:
            PrintRunUsage(stdout, program);
            return kExitUsage;
        case CliParseOutcome::Run:
            break;
    }
    DeruravadRunOptions run{};
    FillRunOptionsFromCli(options, run);
    std::fflush(stdout);
    return DeruravadRun(&run, nullptr, nullptr, nullptr);
}

}  // namespace DP
