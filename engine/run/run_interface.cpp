#include <cstring>
#include <new>

#include "deruravad/run_interface.h"
#include "run/run_option_conversion.h"
#include "run/run_task.h"

namespace DP {
namespace {

constexpr std::int32_t kRuleMin = -1;
constexpr std::int32_t kRuleMax = 10;

bool IsRuleInRange(std::int32_t rule) {
    return rule >= kRuleMin && rule <= kRuleMax;
}

std::string TextOr(const char* text, const std::string& fallback) {
    return text ? std::string(text) : fallback;
}

std::string TextOrEmpty(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

void DeruravadInitRunOptions(DeruravadRunOptions* options) {
    if (!options)
        return;
    std::memset(options, 0, sizeof(*options));
    options->mode = "similar";
    options->source_type = "local";
    options->root = "";
    options->cloud_provider = "";
    options->cloud_account = "";
    options->cloud_root_id = "";
    options->cloud_root_path = "";
    options->cloud_roots_json = "";
    options->db_path = "test.db";
    options->report_path = "report.html";
    options->model_path = "";
    options->cache_dir = "cache";
    options->backend = "auto";
    options->decoder = "vips";
    options->decode_mode = "";
    options->threshold = 0.6f;
    options->topk = 50;
    options->batch_size = 0;
    options->hash_threads = 0;
    options->cloud_thumbnail_threads = 8;
    options->cloud_enable_local_hydration = 0;
    options->cloud_allow_full_image_download = 0;
    options->cloud_thumbnail_download_mode = 0;
    options->cloud_thumbnail_ignore_engine_cache = 0;
    options->model_name = "model1.onnx";
    options->group_mode = 0;
    options->scan_tick = 0;
    options->use_feature_cache = 0;
    options->selection_rule = -1;
    options->duplicate_selection_rule = -1;
    options->similar_selection_rule = -1;
    options->folder_priority_rules = "";
    options->console_output = 0;
    options->log_dir = "";
    options->error_log_dir = "";
    options->enable_error_file = 1;
    options->file_type_filter = 0;
    options->min_file_size_kb = 0;
    options->max_file_size_mb = 100000;
    options->file_format_mode = 0;
    options->file_format_text = "";
    options->ignore_hidden = 1;
    options->force_tune = 0;
}

DeruravadContext* DeruravadCreateContext() {
    return new (std::nothrow) DeruravadContext();
}

void DeruravadDestroyContext(DeruravadContext* context) {
    delete context;
}

void DeruravadRequestCancel(DeruravadContext* context) {
    if (context)
        context->cancel.exchange(1);
}

std::int32_t DeruravadIsCancelRequested(const DeruravadContext* context) {
    return context && context->cancel.load() != 0 ? 1 : 0;
}

std::int32_t DeruravadRunWithContext(DeruravadContext* context, const DeruravadRunOptions* options,
                                     DeruravadRunResult* result, DeruravadProgressCallback callback,
                                     void* user) {
    DeruravadRunOptions copy;
    DeruravadInitRunOptions(&copy);
    if (options)
        copy = *options;
    return RunEngineTask(context, &copy, result, callback, user);
}

std::int32_t DeruravadRun(const DeruravadRunOptions* options, DeruravadRunResult* result,
                          DeruravadProgressCallback callback, void* user) {
    return DeruravadRunWithContext(nullptr, options, result, callback, user);
}

CliOptions ConvertRunOptions(const DeruravadRunOptions& in) {
    CliOptions out;
    out.mode = TextOr(in.mode, out.mode);
    out.source_type = TextOr(in.source_type, out.source_type);
    out.root = TextOr(in.root, out.root);
    out.cloud_provider = TextOrEmpty(in.cloud_provider);
    out.cloud_account = TextOrEmpty(in.cloud_account);
    out.cloud_root_id = TextOrEmpty(in.cloud_root_id);
    out.cloud_root_path = TextOrEmpty(in.cloud_root_path);
    out.cloud_roots_json = TextOrEmpty(in.cloud_roots_json);
    out.db_path = TextOr(in.db_path, out.db_path);
    out.report_path = TextOr(in.report_path, out.report_path);
    out.model_path = TextOr(in.model_path, out.model_path);
    out.cache_dir = TextOr(in.cache_dir, out.cache_dir);
    out.backend = TextOr(in.backend, out.backend);
    out.decoder = TextOr(in.decoder, out.decoder);
    out.decode_mode = TextOr(in.decode_mode, out.decode_mode);
    out.decode_mode_set = in.decode_mode && in.decode_mode[0] != '\0';
    out.threshold = in.threshold;
    out.topk = in.topk;
    out.batch_size = in.batch_size;
    out.hash_threads = in.hash_threads;
    out.cloud_thumbnail_threads = in.cloud_thumbnail_threads;
    out.cloud_enable_local_hydration = in.cloud_enable_local_hydration != 0;
    out.cloud_allow_full_image_download = in.cloud_allow_full_image_download != 0;
    out.cloud_thumbnail_download_mode = in.cloud_thumbnail_download_mode;
    out.cloud_thumbnail_ignore_engine_cache = in.cloud_thumbnail_ignore_engine_cache != 0;
    out.model_name = TextOr(in.model_name, out.model_name);
    out.group_mode = in.group_mode;
    out.scan_tick = in.scan_tick;
    out.use_feature_cache = in.use_feature_cache != 0;
    out.console_output = in.console_output != 0;
    out.log_dir = TextOrEmpty(in.log_dir);
    out.error_log_dir = TextOrEmpty(in.error_log_dir);
    out.enable_error_file = in.enable_error_file != 0;
    out.selection_rule = in.selection_rule;
    out.duplicate_selection_rule =
        IsRuleInRange(in.duplicate_selection_rule) ? in.duplicate_selection_rule : in.selection_rule;
    out.similar_selection_rule =
        IsRuleInRange(in.similar_selection_rule) ? in.similar_selection_rule : in.selection_rule;
    if (out.duplicate_selection_rule == -1 && out.similar_selection_rule == -1 && in.selection_rule >= 0 &&
        in.selection_rule <= kRuleMax) {
        out.duplicate_selection_rule = in.selection_rule;
        out.similar_selection_rule = in.selection_rule;
    }
    out.folder_priority_rules = TextOrEmpty(in.folder_priority_rules);
    out.file_type_filter = in.file_type_filter;
    out.min_file_size_kb = in.min_file_size_kb;
    out.max_file_size_mb = in.max_file_size_mb;
    out.file_format_mode = in.file_format_mode;
    out.file_format_text = TextOrEmpty(in.file_format_text);
    out.ignore_hidden = in.ignore_hidden != 0;
    out.force_tune = in.force_tune != 0;
    return out;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text.size();
    // Step back over the continuation bytes of the character that the cut would split (at most three
    // in well-formed text; malformed text is cut by bytes).
    constexpr std::size_t kMaxContinuationBytes = 3;
    std::size_t cut = maxBytes;
    while (cut > 0 && maxBytes - cut < kMaxContinuationBytes &&
           (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80 ? maxBytes : cut;
}

void CopyRunResultText(std::string_view text, char* field) {
    if (!field)
        return;
    const std::size_t length = Utf8PrefixLength(text, kRunResultTextSize - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

void SetRunResultStatus(DeruravadRunResult* result, std::int32_t status, std::string_view message) {
    if (!result)
        return;
    result->status = status;
    CopyRunResultText(message, result->message);
}

}  // namespace DP
