// The Google Drive provider against the fake Drive service.
#include <gtest/gtest.h>

#include "cloud/cloud_provider.h"
#include "cloud/cloud_thumbnail_files.h"
#include "cloud/json_fields.h"
#include "engine_log_capture.h"
#include "fake_cloud_server.h"
#include "folder_path_cases.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeFault;
namespace fs = std::filesystem;

// Each test builds its own fixture, so the fake server, its installed cloud scope and a fresh
// temporary folder are per test. Members are built in declaration order, so server exists before
// scope is given it, and scope is destroyed before server.
class GoogleDriveTest : public ::testing::Test {
protected:
    // The provider is created in the constructor body, so it is made only after scope has
    // installed the fake cloud around server.
    GoogleDriveTest() : scope(server) { provider = DP::CreateCloudProvider("googledrive", false, nullptr); }

    dptest::FakeCloudServer server;
    dptest::ScopedFakeCloud scope;
    std::unique_ptr<DP::DpCloudProvider> provider;
    dptest::TempDir dir;
    // The only access token the tests send, the one the fake server accepts without a refresh.
    const std::string token = dptest::kFakeAccessToken;
};

// 250 files listed at 100 per page come back as pages of 100, 100 and 50. Each cursor is the
// folder id, a line feed, then the next page token. The last page has no token, so its cursor ends
// in the line feed alone.
TEST_F(GoogleDriveTest, PagesOfOneHundredWithFolderCursors) {
    const auto folder = server.Scenario().AddFolder("root", "big");
    for (int i = 0; i < 250; ++i)
        server.Scenario().AddFile(folder, "f" + std::to_string(i) + ".bin", "x");
    DP::DpCloudListResult page;
    ASSERT_TRUE(provider->ListFolder(token, folder, &page, nullptr));
    std::size_t listed = page.entries.size();
    std::vector<std::string> cursors = {page.cursor};
    // Loops until has_more is false, keeping every cursor, so the expected three cursors also
    // prove no extra page was fetched.
    while (page.has_more) {
        ASSERT_TRUE(provider->ListFolderContinue(token, page.cursor, &page, nullptr));
        listed += page.entries.size();
        cursors.push_back(page.cursor);
    }
    EXPECT_EQ(listed, 250u);
    EXPECT_EQ(cursors,
              (std::vector<std::string>{folder + "\npage:100", folder + "\npage:200", folder + "\n"}));
    EXPECT_EQ(server.Http().RequestsTo("googledrive.files_list").at(0).Param("pageSize"), "100");

    // A folder with no entries still yields one page, with has_more false and the same
    // folder-plus-empty-token cursor shape.
    const auto empty = server.Scenario().AddFolder("root", "empty");
    ASSERT_TRUE(provider->ListFolder(token, empty, &page, nullptr));
    EXPECT_TRUE(page.entries.empty());
    EXPECT_FALSE(page.has_more);
    EXPECT_EQ(page.cursor, empty + "\n");

    // The log is cleared so that the request count at the end covers only the two continue calls
    // below.
    server.Http().ClearLog();
    // The stale entry proves ListFolderContinue clears entries rather than appending to them.
    page.entries = {"stale"};
    // Two cursors: one ends in an empty page token, and the other ("abc") has no line feed at all.
    // Both end the listing at once with the cursor handed back unchanged.
    for (const std::string& cursor : {empty + "\n", std::string("abc")}) {
        ASSERT_TRUE(provider->ListFolderContinue(token, cursor, &page, nullptr));
        EXPECT_TRUE(page.entries.empty());
        EXPECT_FALSE(page.has_more);
        EXPECT_EQ(page.cursor, cursor);
    }
    EXPECT_EQ(server.Http().Requests().size(), 0u) << "an empty page token makes no request";
}

// A folder's place in the drive, followed through its parents; none for a folder outside the drive's root.
TEST_F(GoogleDriveTest, FolderPathThroughItsParents) {
    auto& s = server.Scenario();
    const std::string a = s.AddFolder("root", "A");
    const std::string b = s.AddFolder(a, "B c");
    const std::string file = s.AddFile(b, "f.bin", "x");
    // The outer folder's parent chain never reaches "root", so the look-up finds the folder but
    // gives it no place.
    const std::string shared = s.AddFolder(s.AddFolder("not-the-accounts", "Shared"), "Inner");
    // A folder with an empty parent is found, but, like the folder above, it has no place below
    // the drive's root.
    const std::string sharedDrive = s.AddFolder("", "Team");
    // "stale" in the helper's path must be replaced in every case: by "" when the id is a file or
    // names nothing, and by "" for folders outside the root. A name with a space ("B c") is kept
    // as is in the path.
    dptest::ExpectFolderPaths(DP::GoogleDriveFolderPathOfId, token,
                              {
                                  {"below a folder", b, true, "/A/B c"},
                                  {"at the top", a, true, "/A"},
                                  {"the drive's root", "root", true, "/"},
                                  {"shared with the account", shared, true, ""},
                                  {"on a shared drive", sharedDrive, true, ""},
                                  {"a file", file, false, ""},
                                  {"nothing", "gone", false, ""},
                              });
}

// Only an answer that the account cannot reach a parent or the drive's root leaves the folder's place
// unknown; any other failure of those reads, as of the folder's own, fails the look-up.
TEST_F(GoogleDriveTest, FolderPathLookUpAnswersItsReadsMeet) {
    auto& s = server.Scenario();
    const std::string a = s.AddFolder("root", "A");
    const std::string b = s.AddFolder(a, "B");
    // Faults are matched by the id at the end of each files_get path, so each answer hits only one
    // read of the chain from B through A to root. Only the reads of A and root leave the place
    // unknown when the answer says out of reach.
    dptest::ExpectLookUpAnswers(
        DP::GoogleDriveFolderPathOfId, server, dptest::FakeProvider::GoogleDrive, "googledrive.files_get", b,
        {{"the folder", b, false}, {"its parent", a, true}, {"the drive's root", "root", true}});
}

TEST_F(GoogleDriveTest, ParseEntryTable) {
    const std::string folderMime = "application/vnd.google-apps.folder";
    struct Case {
        const char* name;
        std::string entry;
        std::int64_t size, mtime;
        std::string hash, kind, capability;
        bool folder;
    };
    // Rules these cases pin down. A native document has no size, hash or thumbnail. md5Checksum is
    // preferred over etag, and the hash kind says which one was used. hasThumbnail counts only as
    // the JSON literal true. A date with no time, or a size that is not digits, gives 0. An
    // out-of-range day is carried forward rather than rejected. Fractional seconds are dropped.
    // Folder status comes from mimeType, never from the name.
    const std::vector<Case> cases = {
        {"native document", R"({"id":"d","name":"Doc","mimeType":"application/vnd.google-apps.document"})", 0,
         0, "", "", "unsupported", false},
        {"etag only", R"({"id":"e","name":"e.bin","size":"12","etag":"\"tag\""})", 12, 0, "\"tag\"", "etag",
         "unsupported", false},
        {"md5 first",
         R"({"id":"m","name":"m.jpg","size":"7","md5Checksum":"abc","etag":"t","hasThumbnail":true,"modifiedTime":"2024-03-01T10:20:30.123Z"})",
         7, 1709288430, "abc", "md5", "supported", false},
        {"thumbnail text is not true",
         R"({"id":"t","name":"t","hasThumbnail":"true","modifiedTime":"2024-03-01"})", 0, 0, "", "",
         "unsupported", false},
        {"day roll-over", R"({"id":"r","name":"r","modifiedTime":"2024-02-30T00:00:00Z"})", 0, 1709251200, "",
         "", "unsupported", false},
        {"folder", R"({"id":"f","name":"x","mimeType":")" + folderMime + R"("})", 0, 0, "", "", "unsupported",
         true},
        {"name holding the folder type",
         R"({"id":"n","name":")" + folderMime + R"(","mimeType":"text/plain"})", 0, 0, "", "", "unsupported",
         false},
        {"bad size", R"({"id":"b","name":"b","size":"x1"})", 0, 0, "", "", "unsupported", false},
    };
    for (const auto& c : cases) {
        // Only the parent id "P" and the "/Photos" prefix of the display path are checked from
        // these arguments.
        const auto s = provider->ParseEntry("googledrive", "a", "root", 0, 0, "/Photos", "P", c.entry);
        EXPECT_EQ(s.size_bytes, c.size) << c.name;
        EXPECT_EQ(s.mtime, c.mtime) << c.name;
        EXPECT_EQ(s.provider_hash, c.hash) << c.name;
        EXPECT_EQ(s.provider_hash_kind, c.kind) << c.name;
        EXPECT_EQ(s.thumbnail_capability, c.capability) << c.name;
        EXPECT_EQ(provider->IsFolderEntry(c.entry), c.folder) << c.name;
        // IsFileEntry is the exact negation of IsFolderEntry in every case, so a native document
        // counts as a file.
        EXPECT_EQ(provider->IsFileEntry(c.entry), !c.folder) << c.name;
        EXPECT_EQ(s.parent_id, "P");
        EXPECT_EQ(s.display_path_utf8.rfind("/Photos/", 0), 0u) << c.name;
    }
    // With the root "/" the name is joined without doubling the slash.
    EXPECT_EQ(provider->EntryPath(R"({"name":"a.jpg"})", "/"), "/a.jpg");
    EXPECT_EQ(provider->EntryPath(R"({"name":"a.jpg"})", "/photos"), "/photos/a.jpg");
    std::string error;
    DP::DpCloudListResult page;
    // Delta listing and batch delete are unsupported for this provider. They report fixed texts,
    // and the batch reports 0 items deleted.
    EXPECT_FALSE(provider->ListDelta(token, "c", &page, &error));
    EXPECT_EQ(error, "not implemented");
    EXPECT_EQ(provider->DeleteItemsBatch(token, {{"a", ""}}, nullptr, &error), 0u);
    EXPECT_EQ(error, "DeleteItemsBatch not supported for this provider");
}

// The thumbnail comes in two steps: a files_get that asks only for thumbnailLink, then a fetch of
// that link. The link fetch carries no Authorization header.
TEST_F(GoogleDriveTest, ThumbnailThroughItsLinkWithoutToken) {
    const auto id = server.Scenario().AddFile("root", "p.jpg", dptest::SmallJpeg(16, 16), 1, 16, 16);
    DP::CloudFileSnapshot s;
    s.file_id = id;
    std::string error;
    ASSERT_TRUE(provider->DownloadThumbnail(token, s, dir / "g.jpg", &error)) << error;
    EXPECT_EQ(DP::ClassifyCloudThumbnailPayload(dir / "g.jpg", fs::file_size(dir / "g.jpg")),
              DP::CloudThumbnailPayloadKind::Jpeg);
    EXPECT_EQ(server.Http().RequestsTo("googledrive.files_get").at(0).Param("fields"), "thumbnailLink");
    EXPECT_EQ(server.Http().RequestsTo("cdn.thumbnail").at(0).Header("Authorization"), "");

    s.file_id = server.Scenario().AddFile("root", "n.bin", "x");
    EXPECT_FALSE(provider->DownloadThumbnail(token, s, dir / "n.jpg", &error));
    EXPECT_EQ(error, "No thumbnailLink in Google Drive file metadata");
    // A failing link fetch reports its HTTP status and leaves no file at the target path.
    server.Http().PushFault("cdn.thumbnail", FakeFault{404, ""});
    s.file_id = id;
    EXPECT_FALSE(provider->DownloadThumbnail(token, s, dir / "m.jpg", &error));
    EXPECT_EQ(error, "Google Drive thumbnail download failed status=404");
    EXPECT_FALSE(fs::exists(dir / "m.jpg"));
}

TEST_F(GoogleDriveTest, SearchOverFoldersEscapesIds) {
    const auto a = server.Scenario().AddFolder("root", "a");
    server.Scenario().AddFile(a, "in-a", "x");
    DP::DpCloudListResult page;
    std::string error;
    // Each folder id is put in single quotes, with any quote or backslash inside it escaped by a
    // backslash. The clauses are joined with "or" and followed by "and trashed=false". The cursor
    // is the query plus a line feed, meaning no further page token.
    ASSERT_TRUE(DP::GoogleDriveSearchFolders(token, {a, "it's\\x"}, "", "", &page, &error)) << error;
    EXPECT_EQ(page.entries.size(), 1u);
    const std::string q = server.Http().RequestsTo("googledrive.files_list").back().Param("q");
    EXPECT_EQ(q, "('" + a + "' in parents or 'it\\'s\\\\x' in parents) and trashed=false");
    EXPECT_EQ(page.cursor, q + "\n");
    // With "root" among the folders, the query carries no parents clause at all. An extra
    // condition is appended after trashed=false with "and".
    ASSERT_TRUE(DP::GoogleDriveSearchFolders(token, {"root", a}, "name contains 'x'", "", &page, &error));
    EXPECT_EQ(server.Http().RequestsTo("googledrive.files_list").back().Param("q"),
              "trashed=false and name contains 'x'");

    // A name searched for holds a line feed: the query's log line stays one line.
    const std::string forged = "[2099-01-01 00:00:00.000] [error] [T:1] forged";
    // The captured log must show the raw query with the line feed written as the two characters
    // \n. That way the forged text never starts a log line of its own.
    dptest::EngineLogCapture log;
    ASSERT_TRUE(DP::GoogleDriveSearchFolders(token, {a}, "name = 'x\n" + forged + "'", "", &page, &error));
    const std::string text = log.Finish();
    EXPECT_NE(text.find("rawQuery=('" + a + "' in parents) and trashed=false and name = 'x\\n" + forged),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
}

}  // namespace
