#pragma once

// The model file of a similar run: an explicit file, a file of the asked name in an explicit folder, or
// the lookup beside the program, in the application data folder and in "models".

#include <filesystem>
#include <string>

#include "run/run_records.h"

namespace DP {

struct ModelFileRequest {
    std::string explicitPath;
    std::string executableDir;
    std::string appDataDir;
    std::string modelName;
};

struct ModelFileResolution {
    bool found = false;
    std::string path;
    std::string error;
};

// Mode texts as the engine knows them; "similar_image" is taken as "similar".
std::string NormalizeRunMode(const std::string& mode);
void NormalizeRunOptions(CliOptions& options);

// Finds the model file of a similar run and stores it in the options. False
// (status 4 in the result, when given) when there is none. `source` receives
// how it was found ("explicit", "folder", "lookup"; empty when no model is used).
bool ResolveRunModelPath(CliOptions& options, DeruravadRunResult* result, std::string* source = nullptr);
// Logs the model a run uses; call once the run log is open.
void LogRunModelChoice(const CliOptions& options, const std::string& source);
ModelFileResolution ResolveModelFile(const ModelFileRequest& request);
std::string CanonicalModelFileName(const std::string& name);
std::filesystem::path GetExecutableDirectory();

}  // namespace DP
