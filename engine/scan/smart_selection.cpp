/*
 * Chooses which file of a duplicate group to keep and which to delete. Each candidate is matched
 * against folder rules, where a negative priority protects a folder and other priorities rank it,
 * and gets a copy-likeness score from its name and path. DecideSmartSelection then compares
 * candidates by rule rank, picture size and byte size in similar mode, name score, modification
 * time and path. Candidates are listed as protected, kept or deleted, with ids sorted as unsigned
 * values. A criterion is used only when every candidate has that data.
 */
#include "scan/smart_selection.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_set>

#include "core/common_unit.h"
#include "core/utf8_text.h"

namespace DP {
namespace {

struct CopyKeyword {
    std::string_view word;  // UTF-8, lower case
    uint32_t nameWeight;
    uint32_t pathWeight;
};

// Every row whose word occurs in the lower-cased name (or path) costs its weight.
constexpr std::array<CopyKeyword, 34> kCopyKeywords{{
    {"copy", 50, 30},
    {"copy of", 50, 30},
    {"kopie", 50, 30},
    {"copie", 50, 30},
    {"copia", 50, 30},
    {"cópia", 50, 30},
    {"duplicado", 50, 30},
    {"duplikat", 50, 30},
    {"копия", 50, 30},
    {"còpia", 50, 30},
    {"副本", 50, 30},
    {"コピー", 50, 30},
    {"new", 20, 20},
    {"新建文件夹", 50, 30},
    {"新しいフォルダー", 50, 30},
    {"neuer ordner", 50, 30},
    {"nouveau dossier", 50, 30},
    {"nova pasta", 50, 30},
    {"nueva carpeta", 50, 30},
    {"nuova cartella", 50, 30},
    {"tmp", 50, 30},
    {"temp", 50, 30},
    {"bak", 50, 30},
    {"backup", 50, 30},
    {"autosave", 50, 30},
    {"auto save", 50, 30},
    {"edited", 50, 30},
    {"export", 50, 30},
    {"downloads", 50, 30},
    {"desktop", 50, 30},
    {"trash", 50, 30},
    {"回收站", 50, 30},
    {"下载", 50, 30},
    {"桌面", 50, 30},
}};

constexpr int32_t kFullKeepScore = 100;
constexpr int32_t kNumberedCopyWeight = 50;

enum class KeywordColumn { Name, Path };

// Lower-casing is ASCII only, so non-ASCII words such as "копия" match by their exact bytes.
int32_t SumKeywordWeights(std::string_view lowerText, KeywordColumn column) {
    int32_t sum = 0;
    for (const CopyKeyword& row : kCopyKeywords) {
        // A word longer than the text cannot occur in it, so the search is skipped.
        if (row.word.size() > lowerText.size())
            continue;
        if (lowerText.find(row.word) != std::string_view::npos)
            sum += static_cast<int32_t>(column == KeywordColumn::Name ? row.nameWeight : row.pathWeight);
    }
    return sum;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits of `text` from `from`, counting at most `most`.
size_t DigitRun(std::string_view text, size_t from, size_t most) {
    size_t run = 0;
    while (run < most && from + run < text.size() && IsDigit(text[from + run]))
        ++run;
    return run;
}

// "(12)", "_3" or "-045": one to three digits in parentheses, after an underscore or after a hyphen; marks
// are found left to right and do not overlap.
int32_t CountNumberedCopyMarks(std::string_view lowerName) {
    int32_t marks = 0;
    size_t i = 0;
    while (i < lowerName.size()) {
        const char c = lowerName[i];
        if (c == '(') {
            // Up to four digits are read so that a run of four fails the 1-3 check: "(2024)" is
            // not a mark.
            const size_t run = DigitRun(lowerName, i + 1, 4);
            if (run >= 1 && run <= 3 && i + 1 + run < lowerName.size() && lowerName[i + 1 + run] == ')') {
                ++marks;
                i += run + 2;
                continue;
            }
        } else if (c == '_' || c == '-') {
            // After '_' or '-' at most three digits are read and no closing character is needed,
            // so "img_2024" counts one mark and the fourth digit is passed over as plain text.
            const size_t run = DigitRun(lowerName, i + 1, 3);
            if (run >= 1) {
                ++marks;
                i += run + 1;
                continue;
            }
        }
        ++i;
    }
    return marks;
}

// True when the text has no empty, "." or ".." segment and no trailing separator: its normal form is itself.
bool AlreadyNormal(std::string_view text) {
    if (text.empty() || text.back() == '/')
        return false;
    size_t pos = text.front() == '/' ? 1 : 0;
    while (true) {
        const size_t next = text.find('/', pos);
        const std::string_view segment =
            text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (next == std::string_view::npos)
            return true;
        pos = next + 1;
    }
}

// The comparable form of a local path: lexically normal, without trailing separators. Letter case
// and the file system's separator are kept (paths are case-sensitive here). None for invalid UTF-8.
std::optional<std::string> NormalizeForCompare(std::string_view text) {
    // Texts longer than the int32 range or not valid UTF-8 get no comparable form; empty text
    // gives an empty string, not none.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) || !IsValidUtf8(text))
        return std::nullopt;
    if (text.empty())
        return std::string();
    if (AlreadyNormal(text))
        return std::string(text);
    std::string normal = std::filesystem::path(text).lexically_normal().generic_string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// Counts non-empty segments: "/a/b" has depth 2, "/" has depth 0.
size_t SegmentDepth(std::string_view normalized) {
    size_t depth = 0;
    size_t pos = 0;
    while (pos < normalized.size()) {
        const size_t next = normalized.find('/', pos);
        const size_t end = next == std::string_view::npos ? normalized.size() : next;
        if (end > pos)
            ++depth;
        pos = end + 1;
    }
    return depth;
}

// True when `rule` names `folder` itself or one of its ancestors (whole segments).
bool RuleCoversFolder(std::string_view rule, std::string_view folder) {
    if (rule.empty())
        return false;
    if (rule == folder)
        return true;
    if (rule.size() >= folder.size() || folder.compare(0, rule.size(), rule) != 0)
        return false;
    // A rule ending in '/' can only be "/", which covers every absolute folder.
    return rule.back() == '/' || folder[rule.size()] == '/';
}

struct FolderMatch {
    bool matched = false;
    bool isProtected = false;
    int32_t priority = 0;
};

// A folder rule in its comparable form, prepared once per decision.
struct PreparedRule {
    std::string normalized;  // empty when the rule can match nothing
    size_t depth = 0;
    int32_t priority = 0;
};

// An unusable folder path becomes an empty rule that keeps its place in the list but matches
// nothing.
std::vector<PreparedRule> PrepareRules(const std::vector<SmartSelectionRule>& rules) {
    std::vector<PreparedRule> prepared;
    prepared.reserve(rules.size());
    for (const SmartSelectionRule& rule : rules) {
        PreparedRule entry;
        entry.normalized = NormalizeForCompare(rule.folderPath).value_or(std::string());
        entry.depth = SegmentDepth(entry.normalized);
        entry.priority = rule.priority;
        prepared.push_back(std::move(entry));
    }
    return prepared;
}

FolderMatch MatchFolderPriority(std::string_view folder, const std::vector<PreparedRule>& rules) {
    if (rules.empty())
        return {};
    const std::optional<std::string> normalizedFolder = NormalizeForCompare(folder);
    if (!normalizedFolder || normalizedFolder->empty())
        return {};

    // Deeper first, then the longer path, then the smaller priority, then the earlier rule.
    auto pick = [&](bool negativePass) -> const PreparedRule* {
        const PreparedRule* best = nullptr;
        for (const PreparedRule& rule : rules) {
            if ((rule.priority < 0) != negativePass || !RuleCoversFolder(rule.normalized, *normalizedFolder))
                continue;
            const bool better =
                !best || rule.depth > best->depth ||
                (rule.depth == best->depth && rule.normalized.size() > best->normalized.size()) ||
                (rule.depth == best->depth && rule.normalized.size() == best->normalized.size() &&
                 rule.priority < best->priority);
            if (better)
                best = &rule;
        }
        return best;
    };

    // Protected rules are tried first, so any covering protected rule wins over every ranking
    // rule, whatever its depth.
    if (const PreparedRule* protectedRule = pick(true))
        return {true, true, protectedRule->priority};
    if (const PreparedRule* ranked = pick(false))
        return {true, false, ranked->priority};
    return {};
}

struct RankedCandidate {
    const SmartSelectionCandidate* candidate = nullptr;
    FolderMatch match;
    int32_t nameScore = 0;
    uint64_t pixels = 0;
    std::optional<std::string> normalizedPath;
    std::string lowerFileName;
};

struct GroupFlags {
    bool allHaveDimensions = true;
    bool allHaveSize = true;
    bool allHaveName = true;
    bool allHaveMtime = true;
};

template <typename T>
int PreferSmaller(const T& a, const T& b) {
    // Returns 1 for equal values; callers call it only after checking that the values differ.
    return a < b ? -1 : 1;
}

int CompareCandidates(const RankedCandidate& a, const RankedCandidate& b, uint32_t mode,
                      const GroupFlags& flags) {
    // Only matched, unprotected candidates are ranked; protected candidates compare like unmatched
    // ones, so their priorities are never compared.
    const bool rankedA = a.match.matched && !a.match.isProtected;
    const bool rankedB = b.match.matched && !b.match.isProtected;
    if (rankedA != rankedB)
        return rankedA ? -1 : 1;
    // A smaller priority number ranks higher.
    if (rankedA && a.match.priority != b.match.priority)
        return PreferSmaller(a.match.priority, b.match.priority);

    const SmartSelectionCandidate& ca = *a.candidate;
    const SmartSelectionCandidate& cb = *b.candidate;
    if (mode == kSmartSelectionSimilar) {
        // In similar mode, more pixels wins first, then the larger file.
        if (flags.allHaveDimensions && a.pixels != b.pixels)
            return a.pixels > b.pixels ? -1 : 1;
        if (flags.allHaveSize && ca.size != cb.size)
            return ca.size > cb.size ? -1 : 1;
    }
    // A less copy-like name, which has the higher score, wins; an older time wins because the
    // smaller mtime is preferred.
    if (flags.allHaveName && a.nameScore != b.nameScore)
        return a.nameScore > b.nameScore ? -1 : 1;
    if (flags.allHaveMtime && ca.mtime != cb.mtime)
        return PreferSmaller(ca.mtime, cb.mtime);

    // A candidate whose path has a comparable form sorts before one without; then paths and
    // lower-cased names compare in byte order.
    if (a.normalizedPath.has_value() != b.normalizedPath.has_value())
        return a.normalizedPath ? -1 : 1;
    const std::string& pathA = a.normalizedPath ? *a.normalizedPath : ca.path;
    const std::string& pathB = b.normalizedPath ? *b.normalizedPath : cb.path;
    if (pathA != pathB)
        return PreferSmaller(pathA, pathB);
    if (a.lowerFileName != b.lowerFileName)
        return PreferSmaller(a.lowerFileName, b.lowerFileName);
    return 0;
}

// Ids are compared as unsigned, so a negative id sorts after every non-negative one.
bool IdLess(int64_t a, int64_t b) {
    return static_cast<uint64_t>(a) < static_cast<uint64_t>(b);
}

}  // namespace

// Starts at 100 and subtracts the keyword weights of the name and path and 50 per numbered mark;
// "copy of (2)" in the name gives 100 - 100 - 50 = -50 before the path is counted.
int32_t ScoreCopyLikeName(std::string_view fileName, std::string_view path) {
    const std::string lowerName = CommonUnit::ToLowerAscii(std::string(fileName));
    const std::string lowerPath = CommonUnit::ToLowerAscii(std::string(path));
    return kFullKeepScore - SumKeywordWeights(lowerName, KeywordColumn::Name) -
           kNumberedCopyWeight * CountNumberedCopyMarks(lowerName) -
           SumKeywordWeights(lowerPath, KeywordColumn::Path);
}

void DecideSmartSelection(SmartSelectionDecision& out, const std::vector<SmartSelectionCandidate>& candidates,
                          uint32_t mode, const std::vector<SmartSelectionRule>& rules) {
    // Starts from an empty decision, so every early return leaves no keep, no protected and no
    // delete ids.
    out = SmartSelectionDecision{};

    std::vector<const SmartSelectionCandidate*> taking;
    for (const SmartSelectionCandidate& candidate : candidates) {
        if (!candidate.excluded)
            taking.push_back(&candidate);
    }
    // Fewer than two candidates left, or a repeated id below, means no decision is made.
    if (taking.size() < 2)
        return;
    std::unordered_set<int64_t> ids;
    for (const SmartSelectionCandidate* candidate : taking) {
        if (!ids.insert(candidate->id).second)
            return;
    }

    GroupFlags flags;
    for (const SmartSelectionCandidate* c : taking) {
        flags.allHaveDimensions = flags.allHaveDimensions && c->width >= 1 && c->height >= 1;
        flags.allHaveSize = flags.allHaveSize && c->size != 0;
        flags.allHaveName = flags.allHaveName && !c->fileName.empty();
        flags.allHaveMtime = flags.allHaveMtime && c->mtime >= 1;
    }

    const std::vector<PreparedRule> preparedRules = PrepareRules(rules);
    std::vector<RankedCandidate> ranked;
    ranked.reserve(taking.size());
    for (const SmartSelectionCandidate* c : taking) {
        RankedCandidate r;
        r.candidate = c;
        r.match = MatchFolderPriority(c->folder.empty() ? c->path : c->folder, preparedRules);
        if (r.match.isProtected)
            out.protectedIds.push_back(c->id);
        r.nameScore = flags.allHaveName ? ScoreCopyLikeName(c->fileName, c->path) : 0;
        // The product is taken in int64 so two large int32 sizes cannot overflow.
        r.pixels =
            flags.allHaveDimensions ? static_cast<uint64_t>(static_cast<int64_t>(c->width) * c->height) : 0;
        r.normalizedPath = NormalizeForCompare(c->path);
        r.lowerFileName = CommonUnit::ToLowerAscii(c->fileName);
        ranked.push_back(std::move(r));
    }

    std::sort(out.protectedIds.begin(), out.protectedIds.end(), IdLess);
    // When every candidate is protected, no file is kept or deleted; only the protected list is
    // filled.
    if (out.protectedIds.size() == ranked.size())
        return;

    std::vector<const RankedCandidate*> eligible;
    for (const RankedCandidate& r : ranked) {
        // If any candidate is protected, only protected ones may be kept; otherwise all candidates
        // compete.
        if (out.protectedIds.empty() || r.match.isProtected)
            eligible.push_back(&r);
    }

    // eligible is never empty here: it holds all ranked candidates or at least one protected one.
    const RankedCandidate* best = eligible.front();
    for (const RankedCandidate* c : eligible) {
        const int order = CompareCandidates(*c, *best, mode, flags);
        // A full tie goes to the smaller id.
        if (order < 0 || (order == 0 && IdLess(c->candidate->id, best->candidate->id)))
            best = c;
    }
    out.keepId = best->candidate->id;
    out.hasKeep = true;

    for (const RankedCandidate* c : eligible) {
        // stableFallback marks that the criteria could not separate the kept file from another
        // eligible one, so only the id decided.
        if (c != best && CompareCandidates(*c, *best, mode, flags) == 0) {
            out.stableFallback = true;
            break;
        }
    }

    for (const RankedCandidate& r : ranked) {
        // Every file that is neither kept nor protected is deleted.
        if (r.candidate->id != out.keepId && !r.match.isProtected)
            out.deleteIds.push_back(r.candidate->id);
    }
    std::sort(out.deleteIds.begin(), out.deleteIds.end(), IdLess);
}

}  // namespace DP
