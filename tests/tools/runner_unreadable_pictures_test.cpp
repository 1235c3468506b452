// A similar run of the runner, as a separate process, that cannot open or read some of its pictures after
// the walk counts them as entries it could not read: it keeps the earlier complete result of its root, as
// duplicate and folder runs do. A picture that reads without error but is empty stays a skipped picture.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "open_hold.h"
#include "photo_corpus.h"
#include "runner_process.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dptest::QueryInt;
using dptest::RunCli;

constexpr const char* kSetprivNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

// Two pictures of one photo (the original and a half-size copy) per group: groups 0 and 1 in folder a,
// 2 and 3 in folder b, and a camera RAW picture of its own in a.
void MakePictureTree(const fs::path& tree) {
    for (int group = 0; group < 4; ++group) {
        const photocorpus::VImage photo =
            photocorpus::MakePhoto(480, 360, 40 + static_cast<std::uint64_t>(group));
        const fs::path folder = tree / (group < 2 ? "a" : "b");
        const int first = 2 * (group % 2);
        photocorpus::SaveJpeg(photo, folder / (std::to_string(first) + ".jpg"), 92);
        photocorpus::SaveJpeg(photocorpus::Resized(photo, 0.5), folder / (std::to_string(first + 1) + ".jpg"),
                              90);
    }
    dptest::WriteFile(tree / "a/raw.dng", fixtures::MakeDng(160, 120, 1));
}

struct LostPicturesCase {
    const char* name;
    const char* storage;  // DP_BASELINE_STORAGE: "hdd" reads through the reader stage, "ssd" from the paths
    // The root is moved away when the second run opens the picture whose path ends with this.
    const char* moveRootAt;
    std::vector<const char*> closed;  // pictures of mode 000 for the second run
    bool emptyPicture;                // an empty .jpg in the tree for both runs
    long long unreadable;             // what the second run could not read
    long long secondRunGroups;
};

// The first run makes a complete result; the second, after the case has taken some pictures away, must say
// how many entries it could not read, in its console summary, its report and its session row, and keep the
// complete result beside its own. A second run that read everything replaces the first.
void CheckSecondRun(const LostPicturesCase& c, const std::string& asUser) {
    SCOPED_TRACE(c.name);
    dptest::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    MakePictureTree(dir / "tree");
    if (c.emptyPicture)
        dptest::WriteFile(dir / "tree/a/empty.jpg", "");
    fs::copy_file(photocorpus::ModelFile(), dir / "model1.onnx");
    const std::string prefix = "LOCALAPPDATA='" + (dir / "appdata").string() +
                               "' DP_BASELINE_ENABLE=1 DP_BASELINE_STORAGE=" + c.storage + " " + asUser;
    const auto run = [](const char* name) {
        return std::string(
                   "--mode similar --root tree --model model1.onnx --cache-dir cache --use-cache 0 "
                   "--db out.db --report ") +
               name + ".html --log-dir logs-" + name;
    };

    std::string out;
    ASSERT_EQ(RunCli(run("r1"), dir.path(), &out, false, prefix), 0) << out;
    ASSERT_EQ(out.find("could not be read"), std::string::npos) << out;
    const long long firstGroups =
        QueryInt(dir / "out.db", "SELECT count(*) FROM result_groups WHERE session_id = 1");
    ASSERT_EQ(firstGroups, 4) << out;

    for (const char* picture : c.closed)
        fs::permissions(dir / "tree" / picture, fs::perms::none);
    out.clear();
    if (c.moveRootAt) {
        bool reached = false;
        // The runner waits until this returns: it must not throw.
        const auto moveRoot = [&dir](pid_t) {
            std::error_code error;
            fs::rename(dir / "tree", dir / "tree-moved", error);
            EXPECT_FALSE(error) << error.message();
        };
        EXPECT_EQ(
            dptest::RunCliHeldAtOpen(run("r2"), dir.path(), prefix, c.moveRootAt, moveRoot, &out, &reached),
            0)
            << out;
        ASSERT_TRUE(reached) << out;
    } else {
        EXPECT_EQ(RunCli(run("r2"), dir.path(), &out, false, prefix), 0) << out;
    }

    const std::string report = dptest::ReadFile(dir / "r2.html");
    const auto completed = [&dir] {
        return QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE status = 'completed'");
    };
    EXPECT_EQ(
        QueryInt(dir / "out.db", "SELECT unreadable_entries FROM scan_sessions ORDER BY session_id DESC"),
        c.unreadable);
    EXPECT_EQ(QueryInt(dir / "out.db",
                       "SELECT count(*) FROM result_groups WHERE session_id = (SELECT max(session_id) FROM "
                       "scan_sessions)"),
              c.secondRunGroups);
    if (c.unreadable > 0) {
        const std::string counted = std::to_string(c.unreadable) + " entries could not be read";
        EXPECT_NE(out.find(counted), std::string::npos) << out;
        EXPECT_NE(report.find(counted), std::string::npos);
        // Pictures that could not be read are neither skipped nor failed decodes.
        EXPECT_EQ(out.find("Images left out"), std::string::npos) << out;
        EXPECT_EQ(completed(), 2);
        EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM result_groups WHERE session_id = 1"),
                  firstGroups);
    } else {
        EXPECT_EQ(out.find("could not be read"), std::string::npos) << out;
        EXPECT_EQ(report.find("could not be read"), std::string::npos);
        EXPECT_NE(out.find("Images left out: 1 skipped, 0 could not be decoded"), std::string::npos) << out;
        EXPECT_EQ(completed(), 1);
        EXPECT_EQ(QueryInt(dir / "out.db", "SELECT count(*) FROM scan_sessions WHERE session_id = 1"), 0);
    }
}

// The root moved away while the pictures are read (after folder a, before folder b), and an empty picture,
// which is read without error and skipped.
TEST(RunnerUnreadablePictures, PicturesLostAfterTheWalkKeepTheCompleteResult) {
    const LostPicturesCase cases[] = {
        {"root moved away while the pictures are read", "hdd", "/tree/b/0.jpg", {}, false, 4, 2},
        {"an empty picture", "ssd", nullptr, {}, true, 0, 4},
    };
    for (const LostPicturesCase& c : cases)
        CheckSecondRun(c, "");
}

// Pictures of mode 000 for an unprivileged user: a JPEG, which the probe cannot open, and a camera RAW
// picture, which only the reader stage or the decoder opens.
TEST(RunnerUnreadablePictures, PicturesTheUserCannotReadKeepTheCompleteResult) {
    dptest::TempDir probe;
    fs::permissions(probe.path(), fs::perms::all);
    std::string out;
    if (RunCli("--help", probe.path(), &out, false, kSetprivNobody) != 0)
        GTEST_SKIP() << "the runner cannot run as the user nobody here: " << out;
    const LostPicturesCase cases[] = {
        {"closed pictures, read from their paths", "ssd", nullptr, {"b/0.jpg", "a/raw.dng"}, false, 2, 3},
        {"closed pictures, read by the reader stage", "hdd", nullptr, {"b/0.jpg", "a/raw.dng"}, false, 2, 3},
    };
    for (const LostPicturesCase& c : cases)
        CheckSecondRun(c, kSetprivNobody);
}

}  // namespace
