// The runner's cloud commands and the account functions under them, against the fake providers.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/cloud_accounts.h"
#include "cloud/cloud_refresh_token_protection.h"
#include "core/cloud_database_manager.h"
#include "core/utf8_text.h"
#include "deruravad/cloud_account_interface.h"
#include "deruravad/command_line.h"
#include "deruravad/result_db_path.h"
#include "fake_browser.h"
#include "fake_cloud_process.h"
#include "fake_cloud_server.h"
#include "scoped_fake_cloud.h"

namespace {

using dptest::FakeBrowser;
using dptest::FakeBrowserMode;
using dptest::FakeCloudServer;
using dptest::FakeFault;

// The code stays -1 unless RunImageCli ran.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Takes the arguments by value, so a.data() gives writable char pointers that live until
// RunImageCli returns. "prog" fills argv[0] and "cloud" selects the command group.
Outcome Cloud(std::vector<std::string> args) {
    args.insert(args.begin(), {"prog", "cloud"});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // Both streams are captured before the run; each Get call ends its capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome o;
    o.code = DP::RunImageCli(static_cast<int>(argv.size()), argv.data());
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Open descriptors of this process on the file (a leaked connection keeps one).
int OpenDescriptors(const std::filesystem::path& file) {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* e = readdir(dir)) {
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof(target) - 1) > 0 && file == target)
            ++n;
    }
    closedir(dir);
    return n;
}

// The fake's account as each provider names it.
std::string AccountId(const std::string& provider) {
    // Dropbox ids carry a "dbid:" prefix, while the other two providers use the plain id.
    return provider == "dropbox" ? "dbid:acct-1" : "acct-1";
}

// The fake scenario's root holds folders Alpha and Beta and the file c.txt, and Alpha holds
// inner.txt. scope_ is declared after server_ and browser_, so it is built after them and
// destroyed before them.
class CloudCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        alpha_ = server_.Scenario().AddFolder("root", "Alpha");
        beta_ = server_.Scenario().AddFolder("root", "Beta");
        server_.Scenario().AddFile("root", "c.txt", "cc");
        server_.Scenario().AddFile(alpha_, "inner.txt", "ii");
    }

    // Writes an account row straight into the cloud database, bypassing connect. The blob is
    // stored raw, so arbitrary bytes such as {1, 2, 3} cannot be decrypted later.
    void StoreRow(const std::string& provider, const std::string& id, const std::string& name,
                  std::vector<std::uint8_t> blob) {
        DP::CloudDbGuard guard;
        std::string error;
        ASSERT_TRUE(DP::OpenCloudAccountDatabase(&guard, &error)) << error;
        DP::DpCloudDatabaseManager db(guard.get());
        DP::CloudAccountRecord row;
        row.provider = provider;
        row.account_id = id;
        row.display_name = name;
        row.email = id + "@example.com";
        row.status = "connected";
        row.secret_blob = std::move(blob);
        ASSERT_TRUE(db.UpsertAccount(row));
    }

    FakeCloudServer server_;
    FakeBrowser browser_;
    dptest::ScopedFakeCloud scope_{server_, &browser_};
    std::string alpha_, beta_;
};

TEST_F(CloudCommandsTest, ConnectEachProviderPrintsTheAccount) {
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        const Outcome o = Cloud({"connect", "--provider", provider});
        // Join waits for the fake browser to finish the authorization before the output is
        // checked.
        browser_.Join();
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_NE(o.out.find("Opening browser for " + provider + " authorization...\nIf the browser does not "
                             "open, visit:\n" + server_.BaseUrl()),
                  std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find("Connected account successfully\nprovider: " + provider + "\naccount_id: " +
                             AccountId(provider) + "\ndisplay_name: Fake User\nemail: fake.user@example.com\n"),
                  std::string::npos)
            << o.out;
    }
    const Outcome list = Cloud({"accounts", "list"});
    EXPECT_EQ(list.code, 0);
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"})
        EXPECT_NE(list.out.find(provider + "\t" + AccountId(provider) + "\tFake User\tfake.user@example.com\tconnected\n"),
                  std::string::npos)
            << list.out;
}

TEST_F(CloudCommandsTest, FailedConnectsExitThreeWithTheirText) {
    struct Case {
        FakeBrowserMode mode;
        std::string authorizeError;
        std::string err;
    };
    // The authorize endpoint returns access_denied: the command exits 3 with the callback's text,
    // and no account is stored, so the list stays empty.
    const Case cases[] = {
        {FakeBrowserMode::Follow, "access_denied", "callback_provider_error: access_denied\n"},
    };
    for (const auto& c : cases) {
        browser_.SetMode(c.mode);
        server_.SetAuthorizeError(c.authorizeError);
        const Outcome o = Cloud({"connect", "--provider", "dropbox"});
        browser_.Join();
        EXPECT_EQ(o.code, 3);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out.find("Connected account successfully"), std::string::npos);
    }
    EXPECT_EQ(Cloud({"accounts", "list"}).out, "");
}

TEST_F(CloudCommandsTest, ThePrintedAddressSignsInWhenNoBrowserOpens) {
    // The browser launch fails, and the fake user then visits the printed address. The only URL
    // opened must be the one printed, and the sign-in must still complete.
    browser_.SetMode(FakeBrowserMode::FailLaunchUserVisits);
    const Outcome o = Cloud({"connect", "--provider", "dropbox"});
    browser_.Join();
    EXPECT_EQ(o.code, 0) << o.err;
    ASSERT_EQ(browser_.OpenedUrls().size(), 1u);
    EXPECT_NE(o.out.find("If the browser does not open, visit:\n" + browser_.OpenedUrls()[0] + "\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Connected account successfully"), std::string::npos) << o.out;
}

TEST_F(CloudCommandsTest, StatusAndDisconnect) {
    scope_.ConnectFakeAccount("dropbox");
    StoreRow("onedrive", "stale", "Stale", {1, 2, 3});

    Outcome o = Cloud({"status", "--provider", "dropbox", "--account-id", "dbid:acct-1"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "provider: dropbox\naccount_id: dbid:acct-1\nstatus: connected\nmessage: Account is available "
                     "for cloud auth\n");
    // The stored blob cannot be decrypted: status still exits 0 but reports need_reconnect. An
    // unknown account exits 3, and a missing account id exits 2.
    o = Cloud({"status", "--provider", "onedrive", "--account-id", "stale"});
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.out, "provider: onedrive\naccount_id: stale\nstatus: need_reconnect\nmessage: Failed to decrypt "
                     "refresh token\n");
    o = Cloud({"status", "--provider", "onedrive", "--account-id", "nobody"});
    EXPECT_EQ(o.code, 3);
    EXPECT_EQ(o.err, "Account not found\n");
    o = Cloud({"status", "--provider", "onedrive"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "provider and account_id are required\n");

    // The first round deletes the Dropbox account and the second finds nothing. Both exit 0 and
    // print nothing, and only the onedrive row remains.
    for (int round = 0; round < 2; ++round) {  // the second time there is nothing to delete
        o = Cloud({"disconnect", "--provider", "dropbox", "--account-id", "dbid:acct-1"});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out + o.err, "");
    }
    EXPECT_EQ(Cloud({"accounts", "list"}).out, "onedrive\tstale\tStale\tstale@example.com\tconnected\n");
    o = Cloud({"disconnect", "--account-id", "stale"});
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, "provider and account_id are required\n");
}

TEST_F(CloudCommandsTest, ListFolderOfEachProvider) {
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"})
        scope_.ConnectFakeAccount(provider);
    const std::string folderLines = " Y   Y     Alpha\n";
    const std::string fileLine = " N   N     c.txt\n";
    struct Case {
        std::string provider;
        std::vector<std::string> extra;
        std::string route;
        std::string listed;  // what the request named
    };
    // For Dropbox, a folder id alone still lists the root: the request carries an empty path, and
    // the rows are root's.
    const std::vector<Case> cases = {
        {"dropbox", {"--folder-id", alpha_}, "dropbox.list_folder", R"("path":"")"},
        {"onedrive", {}, "graph.children", "/items/root/children"},
        {"googledrive", {}, "googledrive.files_list", "'root' in parents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        server_.Http().ClearLog();
        std::vector<std::string> args = {"ls", "--provider", c.provider, "--account-id", AccountId(c.provider)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome o = Cloud(args);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.out.rfind("ID                                   DIR CHILD NAME\n", 0), 0u) << o.out;
        EXPECT_NE(o.out.find(folderLines), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(" Y   Y     Beta\n"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(fileLine), std::string::npos) << o.out;
        // Only one level is listed, so Alpha's child does not appear.
        EXPECT_EQ(o.out.find("inner.txt"), std::string::npos);
        EXPECT_EQ(o.out.find("more available"), std::string::npos);
        const auto requests = server_.Http().RequestsTo(c.route);
        ASSERT_EQ(requests.size(), 1u);
        // The target, the q parameter and the body are joined, so one search finds the folder in
        // whichever field the provider uses.
        const std::string sent = requests[0].target + " " + requests[0].Param("q") + " " + requests[0].body;
        EXPECT_NE(sent.find(c.listed), std::string::npos) << sent;
    }

    // Drive and OneDrive list a folder by its id; more pages are announced with the cursor.
    for (const std::string provider : {"onedrive", "googledrive"}) {
        const Outcome o = Cloud({"ls", "--provider", provider, "--account-id", "acct-1", "--folder-path", "/Alpha",
                               "--folder-id", alpha_});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_NE(o.out.find(" N   N     inner.txt\n"), std::string::npos) << provider << o.out;
    }
    // With two entries per page and three in the root, every provider must announce a second page.
    server_.SetPageSize(2);
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        const Outcome o = Cloud({"ls", "--provider", provider, "--account-id", AccountId(provider)});
        EXPECT_EQ(o.code, 0) << o.err;
        const std::size_t at = o.out.find("--- more available (cursor: ");
        ASSERT_NE(at, std::string::npos) << provider << o.out;
        const std::size_t end = o.out.find(") ---\n", at);
        // The prefix "--- more available (cursor: " is 28 characters, so an end past at + 28 means
        // the cursor is not empty.
        EXPECT_GT(end, at + 28) << "empty cursor: " << o.out;
        // ") ---" is 5 characters, so the first line feed after the prefix must come right after
        // it; otherwise the cursor would span lines.
        EXPECT_EQ(o.out.find('\n', at), end + 5) << "the cursor line is one line: " << o.out;
    }
    // Google's cursor (folder id, line feed, page token) shows its line feed escaped.
    const Outcome drive = Cloud({"ls", "--provider", "googledrive", "--account-id", "acct-1"});
    EXPECT_NE(drive.out.find("--- more available (cursor: root\\npage:2) ---\n"), std::string::npos)
        << drive.out;
}

// The runner as a process of its own: names and ids from the provider reach the terminal with their control
// characters escaped (C0 and, in UTF-8, C1: NEL, CSI, DCS, OSC, ST), one row an entry.
TEST(CloudCommandsProcessTest, ListFolderPrintsProviderNamesWithControlsEscaped) {
    // Several entry names carry an escaped line break followed by text shaped like a second
    // listing row, so a raw break would add a forged row.
    const dptest::FakeCloudProcess runner(
        "D\t/Odd\n"
        "F\t/Odd/line\\nF000099                              N   N     forged.txt\tx\n"
        "F\t/Odd/\\x1b[31mred.txt\tx\n"
        "F\t/Odd/\\x1b]0;title\\x07.txt\tx\n"
        "D\t/Odd/dir\\x1b[2J\\r\n"
        "F\t/Odd/nel\\xc2\\x85F000098                              N   N     forged.txt\tx\n"
        "F\t/Odd/\\xc2\\x9b31mcsi caf\\xc3\\xa9.txt\tx\n"
        "F\t/Odd/\\xc2\\x90dcs\\xc2\\x9c \\xc2\\x9d0;osc\\xc2\\x9c.txt\tx\n");
    // Expected forms: control bytes become \xNN in upper-case hex, line feeds and carriage returns
    // become \n and \r, and a valid two-byte UTF-8 letter passes through unchanged.
    const std::vector<std::string> shown = {"line\\nF000099",
                                            "\\x1B[31mred.txt",
                                            "\\x1B]0;title\\x07.txt",
                                            "dir\\x1B[2J\\r",
                                            "nel\\xC2\\x85F000098",
                                            "\\xC2\\x9B31mcsi caf\xC3\xA9.txt",
                                            "\\xC2\\x90dcs\\xC2\\x9C \\xC2\\x9D0;osc\\xC2\\x9C.txt"};
    for (const std::string provider : {"dropbox", "onedrive", "googledrive"}) {
        SCOPED_TRACE(provider);
        std::string out;
        ASSERT_EQ(runner.Run(provider,
                             "cloud ls --provider " + provider +
                                 " --account-id {account} --folder-path /Odd --folder-id '{id:/Odd}'",
                             &out),
                  0)
            << out;
        // Only line feeds and printable bytes are allowed, with 0x7F also refused. Bytes of 0x80
        // and above pass for UTF-8, but 0xC2 followed by 0x80–0x9F is an encoded C1 control and
        // fails.
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto c = static_cast<unsigned char>(out[i]);
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << "raw control byte " << int(c) << " in:\n"
                                                               << out;
            const bool c1 = c == 0xC2 && i + 1 < out.size() &&
                            static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(out[i + 1]) <= 0x9F;
            EXPECT_FALSE(c1) << "raw C1 control at " << i << " in:\n" << out;
        }
        const std::size_t header = out.find("ID                                   DIR CHILD NAME\n");
        ASSERT_NE(header, std::string::npos) << out;
        std::vector<std::string> rows;
        std::istringstream lines(out.substr(out.find('\n', header) + 1));
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line);
        // Seven rows for seven entries shows that no name split into extra rows.
        ASSERT_EQ(rows.size(), shown.size()) << out;
        for (const std::string& name : shown)
            EXPECT_EQ(
                std::count_if(rows.begin(), rows.end(),
                              [&](const std::string& row) { return row.find(name) != std::string::npos; }),
                1)
                << name << " in:\n"
                << out;
    }
}

// Codes run 2 to 5: missing id, unknown account, provider name in the wrong case, and an API
// fault. The "Dropbox" row lets the account lookup succeed, so the provider check is what fails.
TEST_F(CloudCommandsTest, ListFolderFailuresLeaveTheListEmptyAndCloseTheDatabase) {
    scope_.ConnectFakeAccount("dropbox");
    StoreRow("Dropbox", "acct-1", "Odd", {});
    const int openBefore = OpenDescriptors(scope_.CloudDbPath());
    struct Case {
        const char* provider;
        const char* account;
        int code;
        std::string err;  // prefix
    };
    const Case cases[] = {
        {"dropbox", "", 2, "provider and account_id are required"},
        {"dropbox", "nobody", 3, "Account not found"},
        {"Dropbox", "acct-1", 4, "Unsupported cloud provider: Dropbox"},
        {"dropbox", "dbid:acct-1", 5, ""},
    };
    server_.Http().PushFault("dropbox.list_folder", FakeFault{400, "Error in call to API function"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        DP::DpCloudFolderList list;
        // The list is filled with garbage first, so the checks prove that every failure resets
        // items, count and has_more itself.
        std::memset(&list, 0x5a, sizeof(list));
        char error[1024] = {};
        EXPECT_EQ(DP::DeruravadCloudListFolder(c.provider, c.account, "", "", &list, error, sizeof(error)), c.code);
        EXPECT_EQ(list.items, nullptr);
        EXPECT_EQ(list.count, 0u);
        EXPECT_EQ(list.has_more, 0);
        EXPECT_EQ(std::string(error).rfind(c.err, 0), 0u) << error;
        EXPECT_NE(error[0], '\0');
        // An unchanged descriptor count shows that each failing path closed its cloud database
        // connection.
        EXPECT_EQ(OpenDescriptors(scope_.CloudDbPath()), openBefore);
        // The runner reports the same code and text.
        server_.Http().PushFault("dropbox.list_folder", FakeFault{400, "Error in call to API function"});
        const Outcome o = Cloud({"ls", "--provider", c.provider, "--account-id", c.account});
        EXPECT_EQ(o.code, c.code);
        // The runner prints the same text as the function, plus a newline, on stderr and exits
        // with the same code.
        EXPECT_EQ(o.err, std::string(error) + "\n");
    }
    server_.Http().ClearFaults();
}

TEST_F(CloudCommandsTest, BuffersAndLists) {
    // Error buffers get what fits, cut with a NUL; null or empty buffers get nothing.
    const DP::DpCloudDisconnectOptions missing{"dropbox", ""};
    // The buffer is 12 bytes but only 10 are offered: "provider " (9 bytes) plus a NUL fill it,
    // and byte 10 keeps its '#'.
    char small[12];
    std::memset(small, '#', sizeof(small));
    EXPECT_EQ(DP::DeruravadCloudDisconnect(&missing, small, 10), 2);
    EXPECT_STREQ(small, "provider ");
    EXPECT_EQ(small[10], '#');
    // A null buffer or a zero size still returns code 2, just without any text.
    EXPECT_EQ(DP::DeruravadCloudDisconnect(&missing, nullptr, 10), 2);
    EXPECT_EQ(DP::DeruravadCloudDisconnect(nullptr, small, 0), 2);

    // Texts longer than their field are cut at a character boundary.
    std::string longName;
    // 150 two-byte characters make 300 bytes. The listed name comes back as 254 bytes, that is 127
    // whole characters, and is a prefix of the stored name.
    for (int i = 0; i < 150; ++i)
        longName += "\xc3\xa9";  // 300 bytes of two-byte characters
    StoreRow("dropbox", "long", longName, {});
    DP::DpCloudAccountList list{};
    char error[64] = {};
    ASSERT_EQ(DP::DeruravadCloudListAccounts(&list, error, sizeof(error)), 0) << error;
    ASSERT_EQ(list.count, 1u);
    const std::string name = list.items[0].display_name;
    EXPECT_EQ(name.size(), 254u);
    EXPECT_TRUE(DP::IsValidUtf8(name));
    EXPECT_EQ(longName.rfind(name, 0), 0u);
    DP::DeruravadCloudFreeAccountList(&list);
    // Freeing sets items to null, so a second free and a null list pointer are both accepted.
    DP::DeruravadCloudFreeAccountList(&list);  // twice: harmless
    EXPECT_EQ(list.items, nullptr);
    DP::DeruravadCloudFreeAccountList(nullptr);

    // A null list still reads the store: it fails without a database path.
    EXPECT_EQ(DP::DeruravadCloudListAccounts(nullptr, error, sizeof(error)), 0);
    DP::SetCloudDbPathUtf8("");
    // The pointer is aimed at the list itself, so the failing call must overwrite it with null
    // rather than use it.
    list.items = reinterpret_cast<DP::DpCloudAccountItem*>(&list);  // garbage that must be cleared
    EXPECT_EQ(DP::DeruravadCloudListAccounts(&list, error, sizeof(error)), 3);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_STREQ(error, "Cloud database path not set");
    EXPECT_EQ(DP::DeruravadCloudListAccounts(nullptr, nullptr, 0), 3);
    // The path is restored before the status checks, which need the database.
    DP::SetCloudDbPathUtf8(scope_.CloudDbPath().string());

    DP::DpCloudAccountStatus status;
    // The status is filled with 'x' bytes and no terminators, so the function must write message
    // and clear provider and status even when it fails with 2.
    std::memset(&status, 'x', sizeof(status));
    EXPECT_EQ(DP::DeruravadCloudGetAccountStatus("dropbox", "", &status), 2);
    EXPECT_STREQ(status.message, "provider and account_id are required");
    EXPECT_STREQ(status.provider, "");
    EXPECT_STREQ(status.status, "");
}

}  // namespace
