// The runner as a separate process: the image stack (libvips, OpenCV, faiss, LibRaw, libheif) lives in a
// module that only runs decoding images load. The dynamic loader's own trace (LD_DEBUG=files) shows which
// libraries each run mapped.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "runner_process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dptest::QueryInt;
using dptest::RunCli;
using dptest::Runner;

constexpr const char* kModule = "libDeruravadImaging.so";

bool Mapped(const std::string& trace, const std::string& library) {
    return trace.find("file=" + library) != std::string::npos || trace.find("/" + library) != std::string::npos;
}

class ImageModuleLoading : public ::testing::Test {
protected:
    void SetUp() override {
        // Two copies of a text file, and one picture as a 24-bit and as an 8-bit palette BMP: equal
        // pixels, different bytes.
        dptest::WriteFile(dir_ / "tree/notes.txt", "same words");
        dptest::WriteFile(dir_ / "tree/sub/notes.txt", "same words");
        dptest::WriteFile(dir_ / "tree/photo.bmp", fixtures::MakeBmp(64, 48, {}));
        dptest::WriteFile(dir_ / "tree/sub/photo.bmp", fixtures::MakeBmp(64, 48, {.bits = 8}));
        fs::create_directories(dir_ / "work");
    }

    // Runs from the work folder, with every path relative to it; the loader's trace goes to trace.
    int Run(const std::string& mode, const std::string& db, std::string* trace, const std::string& prefix = "") {
        std::string out;
        const int status = RunCli("--mode " + mode + " --root ../tree --db " + db + " --log-dir logs --use-cache 0",
                                  dir_ / "work", &out, false, prefix + "LD_DEBUG=files ");
        *trace = out;
        return status;
    }

    // "groups:members" of the BMPs in the saved groups.
    std::string PictureGroups(const std::string& db) {
        const std::string from =
            " FROM result_group_items i JOIN files f ON f.id = i.entity_file_id WHERE f.path LIKE '%.bmp'";
        return std::to_string(QueryInt(dir_ / "work" / db, ("SELECT count(DISTINCT i.group_id)" + from).c_str())) +
               ":" + std::to_string(QueryInt(dir_ / "work" / db, ("SELECT count(*)" + from).c_str()));
    }
    long long Groups(const std::string& db) {
        return QueryInt(dir_ / "work" / db, "SELECT count(*) FROM result_groups");
    }

    dptest::TempDir dir_;
};

TEST_F(ImageModuleLoading, ExactRunNeverMapsTheImageStackSimilarRunLoadsItBesideTheLibrary) {
    std::string trace;
    ASSERT_EQ(Run("duplicate", "exact.db", &trace), 0) << trace;
    EXPECT_EQ(Groups("exact.db"), 1);
    for (const char* library : {kModule, "libvips.so", "libopencv_dnn.so", "libraw_r.so", "libheif.so"})
        EXPECT_FALSE(Mapped(trace, library)) << library;

    ASSERT_EQ(Run("similar", "similar.db", &trace), 0) << trace;
    const fs::path module = fs::canonical(fs::path(Runner()).parent_path() / ".." / "engine" / kModule);
    EXPECT_NE(trace.find("file=" + module.string()), std::string::npos) << trace;
    EXPECT_TRUE(Mapped(trace, "libvips.so"));
    // The two BMPs decode alike: one group of both, beside the copies of the text file.
    EXPECT_EQ(PictureGroups("similar.db"), "1:2");
    EXPECT_EQ(Groups("similar.db"), 2);
}

// The engine library copied to a folder without the module (and the runner's own folder has none either):
// an exact run does not notice; a similar run stops with one line that names the module and where it
// was looked for.
TEST_F(ImageModuleLoading, SimilarRunWithoutTheModuleFailsWithOneLine) {
    const fs::path lone = dir_ / "lone";
    fs::create_directories(lone);
    const fs::path engine = fs::path(Runner()).parent_path() / ".." / "engine";
    for (const auto& entry : fs::directory_iterator(engine)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("libDeruravad.so", 0) == 0)
            fs::copy_file(fs::canonical(entry.path()), lone / name);
    }
    const std::string prefix = "LD_LIBRARY_PATH='" + lone.string() + "' ";

    std::string trace;
    ASSERT_EQ(Run("duplicate", "exact.db", &trace, prefix), 0) << trace;
    EXPECT_NE(trace.find("needed by " + (lone / "libDeruravad.so.0").string()), std::string::npos) << trace;
    EXPECT_EQ(Groups("exact.db"), 1);

    std::string err;
    const std::string args = "--mode similar --root ../tree --db similar.db --log-dir logs --use-cache 0";
    EXPECT_NE(RunCli(args, dir_ / "work", &err, true, prefix), 0) << err;
    const std::string line = std::string("cannot load the image module ") + kModule + " (" +
                             (lone / kModule).string() + ": not found; " +
                             (fs::canonical(Runner()).parent_path() / kModule).string() + ": not found)\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(Groups("similar.db"), 0);
}

}  // namespace
