/*
 * Tests how a run picks its ONNX model file. CanonicalModelFileName maps known model aliases to
 * canonical names. ResolveRunModelPath turns CliOptions into a model path: an explicit file, an
 * explicit folder, or a search of the executable's, application data and current folder's "models"
 * directories. The ModelResolution fixture points the application data directory and the working
 * directory at temporary folders and restores both afterwards, so each lookup sees only the files
 * the test writes. Failures are checked through status 4 and the exact message.
 */
#include "run/model_file.h"

#include <gtest/gtest.h>

#include "core/dp_log_manager.h"
#include "run/run_configuration.h"
#include "tests/support/test_support.h"

namespace {

// Matching ignores case, and each fp16 variant maps to the same name as its plain alias; an
// unknown name comes back unchanged, extension case included.
TEST(CanonicalModelFileName, AliasesInAnyCase) {
    EXPECT_EQ(DP::CanonicalModelFileName("DINOv2-Small-Embedding.onnx"), "model1.onnx");
    EXPECT_EQ(DP::CanonicalModelFileName("dinov2-small-embedding-fp16.onnx"), "model1.onnx");
    EXPECT_EQ(DP::CanonicalModelFileName("ResNet50-v2-7.onnx"), "model2.onnx");
    EXPECT_EQ(DP::CanonicalModelFileName("resnet50-v2-7-fp16.onnx"), "model2.onnx");
    EXPECT_EQ(DP::CanonicalModelFileName("Other.ONNX"), "Other.ONNX");
}

class ModelResolution : public ::testing::Test {
protected:
    // The override and the working directory are process-wide, so TearDown must undo both;
    // otherwise later tests would resolve against this test's folders.
    void SetUp() override {
        DP::SetAppDataDirOverride(appData_.path());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(work_.path());
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        DP::ClearAppDataDirOverride();
    }

    // Model name defaults to model1.onnx, the canonical name of the first alias family, so most
    // tests exercise default-name lookup.
    DP::CliOptions Similar(const std::string& modelPath, const std::string& modelName = "model1.onnx") {
        DP::CliOptions options;
        options.mode = "similar";
        options.model_path = modelPath;
        options.model_name = modelName;
        options.console_output = false;
        return options;
    }

    dptest::TempDir appData_;
    dptest::TempDir work_;
    std::filesystem::path previous_;
};

// Both calls pass a null result pointer, which is allowed when nothing can fail.
TEST_F(ModelResolution, ModesWithoutAModel) {
    DP::CliOptions duplicate = Similar("");
    duplicate.mode = "duplicate";
    EXPECT_TRUE(DP::ResolveRunModelPath(duplicate, nullptr));
    EXPECT_EQ(duplicate.model_path, "");

    DP::CliOptions folders = Similar("");
    // A file type filter of 32 makes this a folder-only run, as IsFolderOnlyLocalRun confirms, so
    // no model is needed.
    folders.file_type_filter = 32;
    EXPECT_TRUE(DP::ResolveRunModelPath(folders, nullptr));
    EXPECT_TRUE(DP::IsFolderOnlyLocalRun(folders));
}

TEST_F(ModelResolution, SimilarImageModeIsTakenAsSimilar) {
    DP::CliOptions options = Similar("");
    // The mode is normalized to "similar" before the search, which then fails because no model
    // exists anywhere.
    options.mode = "similar_image";
    DP::DeruravadRunResult result{};
    EXPECT_FALSE(DP::ResolveRunModelPath(options, &result));
    EXPECT_EQ(options.mode, "similar");
    EXPECT_EQ(result.status, 4);
    // The sentence, then every place looked at, the current folder's "models" as a full path.
    const std::string name = "model1.onnx";
    // Search order in the message is executable folder, application data, then the current folder;
    // the last is printed absolute, although a hit there is returned relative.
    const std::string expected = "Default model file was not found. Searched: " +
                                 (DP::GetExecutableDirectory() / "models" / name).string() + "; " +
                                 (appData_ / "models" / name).string() + "; " + (work_ / "models" / name).string();
    EXPECT_EQ(std::string(result.message), expected);
}

TEST_F(ModelResolution, ExplicitRegularFileIsUsedWhateverItsName) {
    const auto model = work_ / "custom.onnx";
    dptest::WriteFile(model, "onnx");
    DP::CliOptions options = Similar(model.string(), "model1.onnx");
    std::string source;
    // The explicit file is used as is even though its name differs from model_name, and the source
    // is reported as "explicit".
    EXPECT_TRUE(DP::ResolveRunModelPath(options, nullptr, &source));
    EXPECT_EQ(options.model_path, model.string());
    EXPECT_EQ(source, "explicit");

    // The choice is logged once the run log is open.
    DP::DPLogManager::init(DP::DPLogManager::InitOptions{work_ / "run.log", {}, false});
    DP::LogRunModelChoice(options, source);
    DP::DPLogManager::shutdown();
    EXPECT_NE(
        dptest::ReadFile(work_ / "run.log").find("[Model] model=" + model.string() + " source=explicit"),
        std::string::npos);
}

TEST_F(ModelResolution, ExplicitFolderIsSearchedForTheModelName) {
    const auto folder = work_ / "my models";
    dptest::WriteFile(folder / "model2.onnx", "onnx");
    // The folder holds model2.onnx while the requested name is an alias, so the alias is
    // canonicalized before joining it to the folder.
    DP::CliOptions options = Similar(folder.string(), "ResNet50-v2-7.onnx");
    EXPECT_TRUE(DP::ResolveRunModelPath(options, nullptr));
    EXPECT_EQ(options.model_path, (folder / "model2.onnx").string());

    DP::CliOptions missing = Similar(folder.string(), "model1.onnx");
    DP::DeruravadRunResult result{};
    EXPECT_FALSE(DP::ResolveRunModelPath(missing, &result));
    EXPECT_EQ(result.status, 4);
}

TEST_F(ModelResolution, MissingExplicitFileFailsWhateverItsName) {
    // An explicit path that does not exist is never replaced by the lookup; the three cases are
    // absolute, relative, and a path ending in the requested model name.
    dptest::WriteFile(appData_ / "models" / "model1.onnx", "onnx");  // the lookup would find this one
    for (const std::string& given : {(work_ / "gone.onnx").string(), std::string("models/model1.onnx"),
                                     (work_ / "model1.onnx").string()}) {
        DP::CliOptions options = Similar(given, "model1.onnx");
        DP::DeruravadRunResult result{};
        EXPECT_FALSE(DP::ResolveRunModelPath(options, &result)) << given;
        EXPECT_EQ(result.status, 4);
        // The message quotes the path exactly as given, not made absolute.
        EXPECT_EQ(std::string(result.message), "Model file was not found: " + given);
    }
}

TEST_F(ModelResolution, NoPathLooksInTheModelFolders) {
    const auto inAppData = appData_ / "models" / "model1.onnx";
    dptest::WriteFile(inAppData, "onnx");
    DP::CliOptions options = Similar("");
    EXPECT_TRUE(DP::ResolveRunModelPath(options, nullptr));
    EXPECT_EQ(options.model_path, inAppData.string());

    // A model in the current folder's "models" is found after the application data folder.
    dptest::WriteFile(work_ / "models" / "model2.onnx", "onnx");
    DP::CliOptions second = Similar("", "model2.onnx");
    EXPECT_TRUE(DP::ResolveRunModelPath(second, nullptr));
    // The current folder's hit is returned as the relative path "models/model2.onnx", unlike the
    // absolute application data path above.
    EXPECT_EQ(second.model_path, "models/model2.onnx");
}

// A directory with the model's name counts as found; with appDataDir empty only the current
// folder's "models" is searched, as the single entry in the error shows.
TEST_F(ModelResolution, LookupCountsAnEntryOfAnyKind) {
    std::filesystem::create_directories(appData_ / "models" / "model1.onnx");
    DP::ModelFileRequest request;
    request.appDataDir = appData_.path().string();
    const DP::ModelFileResolution found = DP::ResolveModelFile(request);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.path, (appData_ / "models" / "model1.onnx").string());

    request.appDataDir.clear();
    request.modelName = "none.onnx";
    const DP::ModelFileResolution missing = DP::ResolveModelFile(request);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.error,
              "Default model file was not found. Searched: " + (work_ / "models" / "none.onnx").string());
}

}  // namespace
