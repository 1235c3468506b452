/*
 * Chooses the model file of a run and records it in the options. `ResolveRunModelPath` first
 * normalises the mode. Runs other than similar runs, and folder-only local runs, need no model and
 * succeed at once. Otherwise it honours an explicit file or folder. Failing that, it builds a
 * `ModelFileRequest` from the executable folder and the application data folder and hands it to
 * `ResolveModelFile`, which tries fixed candidates in order. Every failure goes through
 * `FailModelLookup`, which sets the model-not-found status and can print the error. On success
 * `options.model_path` holds the path used, and `source` says how it was found.
 */
#include "run/model_file.h"

#include <cstdio>
#include <system_error>

#include "core/common_unit.h"
#include "core/engine_log.h"
#include "core/log_text.h"
#include "core/run_status.h"
#include "platform/user_folders.h"
#include "run/run_configuration.h"
#include "run/run_logs.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

// The default name also passes through `CanonicalModelFileName`, which leaves it unchanged because
// it is not one of the mapped names.
constexpr const char* kDefaultModelName = "model1.onnx";
constexpr const char* kModelNotFound = "Default model file was not found.";

// This always returns false, so callers can return its result as their own. When console output is
// on, the error goes to stderr with a blank line before and after it.
bool FailModelLookup(const CliOptions& options, DeruravadRunResult* result, const std::string& error) {
    SetRunResultStatus(result, RunStatus::ModelNotFound, error);
    if (options.console_output)
        std::fprintf(stderr, "\n%s\n", error.c_str());
    return false;
}

// The `error_code` overload makes a missing or unreadable path give false instead of throwing.
bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool IsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

std::string NormalizeRunMode(const std::string& mode) {
    // Only the exact text "similar_image" is mapped; any other text, even in another letter case,
    // is returned unchanged.
    return mode == "similar_image" ? "similar" : mode;
}

void NormalizeRunOptions(CliOptions& options) {
    options.mode = NormalizeRunMode(options.mode);
}

std::string CanonicalModelFileName(const std::string& name) {
    // Names are compared in ASCII lower case, so "ResNet50-v2-7.onnx" becomes "model2.onnx".
    // Unknown names come back in their original case.
    const std::string lower = CommonUnit::ToLowerAscii(name);
    if (lower == "dinov2-small-embedding-fp16.onnx" || lower == "dinov2-small-embedding.onnx")
        return "model1.onnx";
    if (lower == "resnet50-v2-7-fp16.onnx" || lower == "resnet50-v2-7.onnx")
        return "model2.onnx";
    return name;
}

fs::path GetExecutableDirectory() {
    fs::path folder = platform::ExecutableFolder();
    if (!folder.empty())
        return folder;
    std::error_code ec;
    // When the platform gives no folder, the current directory is used. If that fails too, the
    // empty path is returned, and callers read it as no executable folder.
    folder = fs::current_path(ec);
    return ec ? fs::path() : folder;
}

ModelFileResolution ResolveModelFile(const ModelFileRequest& request) {
    ModelFileResolution resolution;
    // An explicit path is returned as found without checking that it exists.
    if (!request.explicitPath.empty()) {
        resolution.found = true;
        resolution.path = request.explicitPath;
        return resolution;
    }
    const std::string name = CanonicalModelFileName(request.modelName.empty() ? std::string(kDefaultModelName)
                                                                              : request.modelName);
    std::vector<fs::path> candidates;
    // Candidates are tried in order: the executable folder, the application data folder, then the
    // relative "models" folder. Empty folders are skipped, so the relative candidate is always
    // tried and always last.
    if (!request.executableDir.empty())
        candidates.push_back(fs::path(request.executableDir) / "models" / name);
    if (!request.appDataDir.empty())
        candidates.push_back(fs::path(request.appDataDir) / "models" / name);
    candidates.push_back(fs::path("models") / name);
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // `symlink_status` tests only whether an entry exists, so a directory or a link whose
        // target is missing also counts as found.
        if (fs::exists(fs::symlink_status(candidate, ec))) {
            resolution.found = true;
            resolution.path = CommonUnit::PathToUtf8(candidate);
            return resolution;
        }
    }
    // Name the places looked at, so a missing model can be put where the program looks.
    std::string searched;
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        // Relative candidates are shown in absolute form. If that conversion fails, the candidate
        // is shown as it stands, and entries are joined with "; ".
        const fs::path shown = candidate.is_absolute() ? candidate : fs::absolute(candidate, ec);
        searched += (searched.empty() ? "" : "; ") + CommonUnit::PathToUtf8(ec ? candidate : shown);
    }
    resolution.error = std::string(kModelNotFound) + " Searched: " + searched;
    return resolution;
}

bool ResolveRunModelPath(CliOptions& options, DeruravadRunResult* result, std::string* source) {
    // `source` is written only on the paths that pick a model, so runs that need no model leave it
    // untouched.
    const auto chose = [source](const char* word) {
        if (source)
            *source = word;
    };
    // Normalising first means "similar_image" runs also get a model. The caller's `options.mode`
    // is rewritten as well.
    NormalizeRunOptions(options);
    if (options.mode != "similar")
        return true;
    if (IsFolderOnlyLocalRun(options))
        return true;

    const std::string name = CanonicalModelFileName(
        options.model_name.empty() ? std::string(kDefaultModelName) : options.model_name);
    if (!options.model_path.empty()) {
        const fs::path given(options.model_path);
        // An explicit regular file is kept exactly as given; `model_path` is not rewritten.
        if (IsRegularFile(given)) {
            chose("explicit");
            return true;
        }
        if (IsDirectory(given)) {
            // A folder is joined with the canonical name, and `model_path` is replaced by the file
            // found inside it.
            const fs::path inFolder = given / name;
            if (IsRegularFile(inFolder)) {
                options.model_path = CommonUnit::PathToUtf8(inFolder);
                chose("folder");
                return true;
            }
            return FailModelLookup(options, result,
                                   "Model file " + name + " was not found in folder " + options.model_path);
        }
        // A path that was given and names nothing is a choice that cannot be met, whatever its name.
        return FailModelLookup(options, result, "Model file was not found: " + options.model_path);
    }

    ModelFileRequest request;
    const fs::path exeDir = GetExecutableDirectory();
    // Missing folders become empty strings, which `ResolveModelFile` skips.
    request.executableDir = exeDir.empty() ? std::string() : CommonUnit::PathToUtf8(exeDir);
    const fs::path appData = ResolveAppDataDir();
    request.appDataDir = appData.empty() ? std::string() : CommonUnit::PathToUtf8(appData);
    // The raw name is passed on because `ResolveModelFile` applies `CanonicalModelFileName`
    // itself. `explicitPath` stays empty, so the candidate search always runs.
    request.modelName = options.model_name;
    const ModelFileResolution resolution = ResolveModelFile(request);
    if (!resolution.found)
        return FailModelLookup(options, result, resolution.error);
    options.model_path = resolution.path;
    chose("lookup");
    return true;
}

void LogRunModelChoice(const CliOptions& options, const std::string& source) {
    // An empty source, as left by runs that take no model, logs nothing.
    if (source.empty())
        return;
    LogLine(spdlog::level::info, "[Model] model={} source={}", LogSafe(options.model_path), source);
}

}  // namespace DP
