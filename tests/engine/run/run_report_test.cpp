/*
 * Tests the HTML run report by building RunReportData by hand, writing it with WriteRunReport or
 * WriteHtmlReportFile and searching the written page for exact fragments. CheckTagBalance and
 * Count are small text helpers used to check the page's structure, and File builds one file record
 * for a group. The tests cover the header statistics of an empty run, the group, format and
 * failure sections, the escaping of file names and their percent-encoded file URLs, the size
 * texts, open and write failures, and replacement of an older file.
 */
#include "run/run_report.h"

#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace DP;

// Checks that every non-void element is closed in order; returns the first problem or "".
std::string CheckTagBalance(const std::string& html) {
    // These elements have no closing tag, so they are skipped instead of pushed; "!DOCTYPE" is
    // matched because the regex allows '!' as the first name character.
    static const std::vector<std::string> kVoid = {"meta", "img", "br", "!DOCTYPE"};
    std::vector<std::string> open;
    // Group 1 captures the optional slash of a closing tag and group 2 the element name; [^<>]*
    // skips any attributes up to the closing '>'.
    const std::regex tag(R"(<(/?)([!A-Za-z][A-Za-z0-9]*)[^<>]*>)");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        const bool closing = (*it)[1].length() > 0;
        const std::string name = (*it)[2];
        if (std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end())
            continue;
        if (!closing) {
            open.push_back(name);
        } else {
            // A closing tag with nothing open, or one that does not match the innermost open
            // element, is reported at once.
            if (open.empty() || open.back() != name)
                return "unexpected </" + name + ">";
            open.pop_back();
        }
    }
    // Only the innermost element that is still open is named, so several unclosed elements give a
    // single message.
    return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping occurrences count: "aa" is
    // found twice in "aaa".
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// The score defaults to 1.0, the value the duplicate tests use for exact matches.
DPFileRecord File(const std::string& path, std::uint64_t size, float score = 1.0f) {
    DPFileRecord f;
    f.path = path;
    f.size = size;
    f.score = score;
    return f;
}

TEST(RunReport, EmptyRunHasHeaderStatisticsAndNothingElse) {
    dptest::TempDir dir;
    RunReportData report;
    RuntimeConfig cfg;
    // The test expects storage kind 2 to be shown as "SSD", and the algorithm left at its default
    // to be shown as "Hash".
    cfg.duplicateMode = 1;
    cfg.storageKind = 2;
    // The scanned count of 7 passed here is the number that must appear under "Scanned Files".
    InitRunReportData(report, cfg, 7, dir / "r.html", dir / "run.log", dir / "err.log");
    ASSERT_TRUE(WriteRunReport(report, dir / "r.html"));
    const std::string html = dptest::ReadFile(dir / "r.html");
    // rfind with position 0 can only match at the start, so comparing its result with 0 is a
    // prefix test: the page must begin with the byte-order mark bytes and then the doctype,
    // charset and title.
    EXPECT_EQ(html.rfind("\xEF\xBB\xBF<!DOCTYPE html><html><head><meta charset='utf-8'><title>Duplicate "
                         "Files Report</title>",
                         0),
              0u);
    EXPECT_NE(html.find("<div class='label'>Storage</div><div class='value'>SSD</div>"), std::string::npos);
    EXPECT_NE(html.find("<div class='label'>Scanned Files</div><div class='value'>7</div>"),
              std::string::npos);
    EXPECT_NE(html.find("<div class='label'>Algorithm</div><div class='value'>Hash</div>"),
              std::string::npos);
    EXPECT_NE(html.find("<div class='label'>Cache Version</div><div class='value'>DPFeatureStore-v1</div>"),
              std::string::npos);
    // No phase was timed in this run, so the total is expected as "0 ms".
    EXPECT_NE(html.find("<div class='label'>Total Time</div><div class='value'>0 ms</div>"),
              std::string::npos);
    // With no format rows and no groups, the format table and the group blocks must be left out
    // entirely.
    EXPECT_EQ(html.find("Format Statistics"), std::string::npos);
    EXPECT_EQ(html.find("class='group'"), std::string::npos);
    // The last 20 characters must close the final div, the body and the html element, with nothing
    // after them.
    EXPECT_EQ(html.substr(html.size() - 20), "</div></body></html>");
    // The whole page is written on one line.
    EXPECT_EQ(html.find('\n'), std::string::npos);
    EXPECT_EQ(CheckTagBalance(html), "");
}

TEST(RunReport, DuplicateRunListsEveryGroupAndEscapesNames) {
    dptest::TempDir dir;
    RunReportData report;
    RuntimeConfig cfg;
    cfg.duplicateMode = 1;
    // Empty report and log paths are accepted here, since only the written page is checked.
    InitRunReportData(report, cfg, 4, {}, {}, {});
    // This name holds every character the page must escape: both quote kinds, the ampersand and
    // the angle brackets.
    const std::string nasty = "/data/a \"q\" 'ap' & <b>.txt";
    report.groups.push_back({{File(nasty, 1536), File("/data/copy.txt", 1536)}, 1.0f});
    report.groups.push_back({{File("/x/1", 1023), File("/x/2", 1023), File("/x/3", 1023)}, 1.0f});
    report.formatRows.push_back({"<jpg>", 3, 2, 1, 10, 5});
    report.failureReasons.push_back({"bad & broken", 2});
    ASSERT_TRUE(WriteRunReport(report, dir / "r.html"));
    const std::string html = dptest::ReadFile(dir / "r.html");
    EXPECT_EQ(CheckTagBalance(html), "");
    EXPECT_NE(html.find("<h2>Group #1 (2 files, exact duplicates)</h2>"), std::string::npos);
    EXPECT_NE(html.find("<h2>Group #2 (3 files, exact duplicates)</h2>"), std::string::npos);
    // Two groups of 2 and 3 files give 2 + 3 = 5 cards, and each card carries one "Match: exact"
    // line.
    EXPECT_EQ(Count(html, "<div class='img-card'>"), 5u);
    EXPECT_EQ(Count(html, "Match: exact"), 5u);
    EXPECT_NE(html.find("/data/a &quot;q&quot; &#39;ap&#39; &amp; &lt;b&gt;.txt"), std::string::npos);
    // The raw name must not appear anywhere on the page, so no place prints the path unescaped.
    EXPECT_EQ(html.find(nasty), std::string::npos);
    // 1536 / 1024 = 1.5, which is printed with two decimals as "1.50 KB".
    EXPECT_NE(html.find("Size: 1.50 KB"), std::string::npos);
    // 1023 is below 1024, so it stays in bytes without decimals.
    EXPECT_NE(html.find("Size: 1023 B"), std::string::npos);
    // The six numbers of the format row appear as cells in the order they were given, and the
    // label is escaped just like file names.
    EXPECT_NE(html.find("<tr><td>&lt;jpg&gt;</td><td>3</td><td>2</td><td>1</td><td>10</td><td>5</td></tr>"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td>bad &amp; broken</td><td>2</td></tr>"), std::string::npos);
}

TEST(RunReport, SimilarRunUsesPercentEncodedFileUrlsAndFourDecimals) {
    dptest::TempDir dir;
    RunReportData report;
    RuntimeConfig cfg;
    // The test expects algorithm 1 to produce the similar-images title and the "IndexFlatIP" text,
    // and group mode 0 to produce "Medium Representative".
    cfg.algorithm = 1;
    cfg.group_mode = 0;
    InitRunReportData(report, cfg, 2, {}, {}, {});
    // The first path holds a space, a backslash, an apostrophe and a two-byte UTF-8 sequence, each
    // of which must be percent-encoded in its image URL.
    report.groups.push_back(
        {{File("/Photos/my cat\\x'\xc3\xa9.jpg", 10, 1.0f), File("/Photos/b.jpg", 10, 0.87654f)}, 0.87654f});
    ASSERT_TRUE(WriteRunReport(report, dir / "r.html"));
    const std::string html = dptest::ReadFile(dir / "r.html");
    EXPECT_EQ(CheckTagBalance(html), "");
    EXPECT_NE(html.find("<title>Similar Images Report</title>"), std::string::npos);
    EXPECT_NE(html.find("IndexFlatIP"), std::string::npos);
    EXPECT_NE(html.find("Medium Representative"), std::string::npos);
    // A best score of 0.87654 is printed with four decimals, as 0.8765.
    EXPECT_NE(html.find("(2 images, best score 0.8765)"), std::string::npos);
    EXPECT_NE(html.find("Score: 0.8765"), std::string::npos);
    // Each of those characters is encoded byte by byte (the two-byte sequence becomes two %XX
    // codes), slashes are kept, and the URL has three slashes before the absolute path.
    EXPECT_NE(html.find("<img src='file:///Photos/my%20cat%5Cx%27%C3%A9.jpg' loading='lazy'>"),
              std::string::npos);
}

TEST(RunReport, SizeTexts) {
    // The cases sit on each side of the 1024 boundary; 5 << 40 bytes equals 5 × 1024 GB, and the
    // test expects 5120.00 GB, so no unit above GB is used.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},        {512, "512 B"},       {1023, "1023 B"},          {1024, "1.00 KB"},
        {1536, "1.50 KB"}, {1048576, "1.00 MB"}, {5ull << 40, "5120.00 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ReportSizeText(bytes), text) << bytes;
}

TEST(RunReport, OpenAndWriteFailuresAreReported) {
    dptest::TempDir dir;
    RunReportData report;
    std::string error;
    // The parent folder "missing" does not exist, so opening the file fails before anything is
    // written.
    EXPECT_FALSE(WriteHtmlReportFile(report, dir.path() / "missing" / "r.html", &error));
    EXPECT_EQ(error, "Failed to open HTML output file");
    // The write-failure half runs only where /dev/full exists; that device can be opened, but
    // every write to it fails.
    if (std::filesystem::exists("/dev/full")) {
        // 2000 groups, each with a path of more than 100 characters, make the page large enough
        // that writing it is exercised, not only opening the file.
        for (int i = 0; i < 2000; ++i)
            report.groups.push_back({{File("/p/" + std::string(100, 'x'), 1)}, 1.0f});
        error.clear();
        EXPECT_FALSE(WriteHtmlReportFile(report, "/dev/full", &error));
        EXPECT_EQ(error, "Failed to write HTML output file");
    }
}

TEST(RunReport, ExistingReportIsReplacedCompletely) {
    dptest::TempDir dir;
    // The older file is much longer than the new page, so any leftover bytes would show up as '#'
    // runs.
    dptest::WriteFile(dir / "r.html", std::string(100000, '#'));
    RunReportData report;
    ASSERT_TRUE(WriteRunReport(report, dir / "r.html"));
    const std::string html = dptest::ReadFile(dir / "r.html");
    // No '#' run may remain: the new page replaces the file entirely instead of overwriting its
    // start.
    EXPECT_EQ(html.find("###"), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 14), "</body></html>");
}

}  // namespace
