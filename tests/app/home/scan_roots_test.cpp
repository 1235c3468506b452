// Scan roots and the request builders.
#include <gtest/gtest.h>

#include "app_settings.h"
#include "home/scan_roots.h"
#include "qt_app_environment.h"

// Each row runs normalize on one input list and expects the output list. Blank entries are
// dropped, trailing slashes and "." or ".." segments are resolved, and duplicates merge into one.
// A root that lies under another kept root is removed, wherever the two stand in the list. For
// example, "/a/x" goes when "/a" comes later, and "/" swallows "/home". Nesting is matched by
// whole path component, so "/data/a" keeps "/data/ab" and "/data/a/b" is not under "/data/ab".
// Case is kept, so "/data/A" and "/data/a" both stay.
TEST(ScanRoots, NormalizeTable) {
    // The case table is local to the test. An empty input list must give an empty output list.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"/data/Photos", "/data/Photos/", "/data/Photos/2020", "   "}, {"/data/Photos"}},
        {{"/data/a", "/data/ab"}, {"/data/a", "/data/ab"}},
        {{"/data/ab", "/data/a/b"}, {"/data/ab", "/data/a/b"}},
        {{"/home", "/"}, {"/"}},
        {{"/data/A", "/data/a"}, {"/data/A", "/data/a"}},
        {{"/b", "/a/x", "/a"}, {"/b", "/a"}},
        {{"/a/./b/../c", "/a/c/"}, {"/a/c"}},
        {{"", "  ", "/x"}, {"/x"}},
        {{}, {}},
    };
    // The joined input is streamed into the failure message so a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(ScanRoots::normalize(c.in), c.out) << c.in.join(",").toStdString();
}

// containsPath applies the same normalization to the query, so "/data/a/" and "/data/./a" count as
// members. Membership is exact, not containment: the child "/data/a/b" is not found. Case matters.
// An empty or blank query is never found, even when the list itself holds a blank entry.
TEST(ScanRoots, ContainsPath) {
    const QStringList list = {"/data/a", "/home/me/Docs"};
    EXPECT_TRUE(ScanRoots::containsPath(list, "/data/a/"));
    EXPECT_TRUE(ScanRoots::containsPath(list, "/data/./a"));
    EXPECT_FALSE(ScanRoots::containsPath(list, "/Data/a")) << "case matters here";
    EXPECT_FALSE(ScanRoots::containsPath(list, "/data/a/b"));
    EXPECT_FALSE(ScanRoots::containsPath(list, ""));
    EXPECT_FALSE(ScanRoots::containsPath({"  "}, "  "));
}

TEST(ScanRequestBuilder, FolderPriorityRuleTextAndMode) {
    // Each entry is "priority<TAB>path" and becomes "path=priority", joined with commas. An entry
    // with no tab, or with an empty priority before the tab, is dropped. Only the first tab
    // splits, so a path may contain further tabs: "3\t/with\ttab" gives "/with\ttab=3". An empty
    // list, or one whose entries are all dropped, gives "".
    EXPECT_EQ(ScanRequestBuilder::folderPriorityRuleText({"1\t/a", "2\t/b", "no tab", "\t/x"}), "/a=1,/b=2");
    EXPECT_EQ(ScanRequestBuilder::folderPriorityRuleText({"3\t/with\ttab"}), "/with\ttab=3");
    EXPECT_EQ(ScanRequestBuilder::folderPriorityRuleText({}), "");
    EXPECT_EQ(ScanRequestBuilder::folderPriorityRuleText({"x"}), "");

    // currentScanMode reads SimilarEnable from the shared settings singleton. The settings are
    // reset at the end so later tests see the defaults, under which the mode is "similar".
    AppSettings::instance()->setBool(SettingKeys::SimilarEnable, true);
    EXPECT_EQ(ScanRequestBuilder::currentScanMode(), "similar");
    AppSettings::instance()->setBool(SettingKeys::SimilarEnable, false);
    EXPECT_EQ(ScanRequestBuilder::currentScanMode(), "duplicate");
    AppSettings::instance()->resetToDefaults();
    EXPECT_EQ(ScanRequestBuilder::currentScanMode(), "similar");
}

namespace {

// Builds a cloud session that passes every check except possibly the roots JSON, which the caller
// supplies. Each failure case below breaks exactly one field of it.
ScanSessionEntry CloudEntry(const QString& roots) {
    ScanSessionEntry e;
    e.mode = "similar";
    e.sourceType = "cloud";
    e.rootPath = "/Photos";
    e.cloudProvider = "dropbox";
    e.cloudAccountId = "acct-1";
    e.cloudRootsJson = roots;
    return e;
}

}  // namespace

// The cases are arranged so that each entry reaches one more check than the previous one, proving
// the order in which the checks run. The source type must equal "cloud" exactly, so "Cloud" is
// rejected. The provider is checked before the account id. The roots JSON must parse as an array;
// an object or truncated text is invalid. Its first element must be an object, otherwise there is
// no root, and that object needs both a non-empty root_id and a non-empty root_path.
TEST(ScanRequestBuilder, CloudRescanChecksInOrder) {
    ScanSessionEntry local = CloudEntry("[]");
    local.sourceType = "local";
    ScanSessionEntry upper = CloudEntry("[]");
    upper.sourceType = "Cloud";
    ScanSessionEntry noProvider = CloudEntry("[]");
    noProvider.cloudProvider.clear();
    noProvider.cloudAccountId.clear();
    ScanSessionEntry noAccount = CloudEntry("[]");
    noAccount.cloudAccountId.clear();
    const struct {
        ScanSessionEntry entry;
        const char* error;
    } cases[] = {
        {local, "session is not a cloud scan"},
        {upper, "session is not a cloud scan"},
        {noProvider, "cloud provider is empty"},
        {noAccount, "cloud account id is empty"},
        {CloudEntry(""), "cloud roots json is empty"},
        {CloudEntry("{\"root_id\":\"1\"}"), "cloud roots json is invalid"},
        {CloudEntry("[{"), "cloud roots json is invalid"},
        {CloudEntry("[]"), "cloud roots json has no root"},
        {CloudEntry("[\"id\"]"), "cloud roots json has no root"},
        {CloudEntry("[{\"root_id\":\"1\",\"root_path\":\"\"}]"), "cloud root id or path is empty"},
        {CloudEntry("[{\"root_path\":\"/a\"}]"), "cloud root id or path is empty"},
    };
    ScanOptions options;
    options.dbPath = "/db/local.db";
    for (const auto& c : cases) {
        // The error string starts as "stale" so the test proves the builder overwrites it on every
        // failure.
        QString error = "stale";
        const ScanRequest r = ScanRequestBuilder::buildCloudRescanRequest(c.entry, options, &error);
        EXPECT_EQ(error.toStdString(), c.error);
        // On any failure the returned request is a default one: empty strings, rule slots at -1
        // and topK at 0. A caller therefore cannot mistake it for a partly built request.
        EXPECT_TRUE(r.mode.isEmpty() && r.sourceType.isEmpty() && r.dbPath.isEmpty());
        EXPECT_EQ(r.presetSlot, -1);
        EXPECT_EQ(r.duplicateRule, -1);
        EXPECT_EQ(r.similarRule, -1);
        EXPECT_EQ(r.topK, 0);
    }
    // No error pointer: still a default request.
    EXPECT_TRUE(ScanRequestBuilder::buildCloudRescanRequest(local, options).sourceType.isEmpty());
}

// Only the first root's id and path are copied into the request; the full JSON is kept verbatim.
// Mode, source type, root path, provider and account come from the session entry, while dbPath and
// the scan settings come from the options. reportPath stays empty.
TEST(ScanRequestBuilder, CloudRescanTakesTheFirstOfThreeRootsAndTheOptions) {
    const QString roots = R"([{"root_id":"id:1","root_path":"/Photos"},{"root_id":"id:2","root_path":"/Docs"},)"
                          R"({"root_id":"id:3","root_path":"/Music"}])";
    ScanOptions o;
    o.dbPath = "/db/local.db";
    o.modelDir = "/models";
    o.fileFormatText = "jpg,png";
    o.fileTypeMask = 6;
    o.minFileSizeKb = 4;
    o.maxFileSizeMb = 900;
    o.fileFormatMode = 1;
    o.ignoreSystemHidden = true;
    o.cloudThreadCount = 12;
    o.thumbnailDownloadMode = 2;
    o.allowFullImageDownload = true;
    o.ignoreEngineCache = true;
    o.presetSlot = 3;
    o.duplicateRule = 4;
    o.similarRule = 5;
    o.folderPriorityRules = "/a=1";
    o.threshold = 0.85;
    o.topK = 30;
    o.modelName = "model1.onnx";
    o.groupMode = 2;
    o.decodeMode = "fast";
    o.batchSize = 16;
    o.hashThreads = 3;
    o.useFeatureCache = true;
    // On success, the pre-set "stale" text must be cleared to empty.
    QString error = "stale";
    const ScanRequest r = ScanRequestBuilder::buildCloudRescanRequest(CloudEntry(roots), o, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(r.mode, "similar");
    EXPECT_EQ(r.sourceType, "cloud");
    EXPECT_EQ(r.rootPath, "/Photos");
    EXPECT_EQ(r.dbPath, "/db/local.db");
    EXPECT_TRUE(r.reportPath.isEmpty());
    EXPECT_EQ(r.cloudRootId, "id:1");
    EXPECT_EQ(r.cloudRootPath, "/Photos");
    EXPECT_EQ(r.cloudRootsJson, roots);
    EXPECT_EQ(r.cloudProvider, "dropbox");
    EXPECT_EQ(r.cloudAccountId, "acct-1");
    EXPECT_EQ(r.fileTypeMask, 6);
    // Boolean options arrive in the request as the integer 1.
    EXPECT_EQ(r.ignoreSystemHidden, 1);
    EXPECT_EQ(r.cloudThreadCount, 12);
    EXPECT_EQ(r.cloudThumbnailDownloadMode, 2);
    EXPECT_EQ(r.cloudAllowFullImageDownload, 1);
    EXPECT_EQ(r.cloudThumbnailIgnoreEngineCache, 1);
    EXPECT_EQ(r.presetSlot, 3);
    EXPECT_EQ(r.duplicateRule, 4);
    EXPECT_EQ(r.similarRule, 5);
    EXPECT_EQ(r.folderPriorityRules, "/a=1");
    EXPECT_DOUBLE_EQ(r.threshold, 0.85);
    EXPECT_EQ(r.topK, 30);
    EXPECT_EQ(r.groupMode, 2);
    EXPECT_EQ(r.decodeMode, "fast");
    EXPECT_EQ(r.batchSize, 16);
    EXPECT_EQ(r.hashThreads, 3);
    EXPECT_EQ(r.useFeatureCache, 1);
    // The reserved fields are all expected to stay zero.
    EXPECT_EQ(r.reserved0 + r.reserved1 + r.reserved2, 0);
    EXPECT_EQ(r.minFileSizeKb, 4);
    EXPECT_EQ(r.maxFileSizeMb, 900);
    EXPECT_EQ(r.fileFormatMode, 1);
    EXPECT_EQ(r.modelDir, "/models");
    EXPECT_EQ(r.fileFormatText, "jpg,png");
}
