/*
 * Finds groups of folders whose whole subtrees hold the same content, working on the already
 * scanned file list. FolderHashRun runs the steps in a fixed order: it builds one node per folder
 * from the files, links each node to its parent up to the longest matching scan root, and sums
 * subtree bytes from the deepest level up. It then narrows candidates by their sorted direct file
 * sizes and subtree totals, then by the subfolder count read from disk, hashes every file below
 * the survivors, and groups them by a digest built children first. Any cancel ends the run with no
 * groups.
 */
#include "scan/folder_hasher.h"

#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/engine_log.h"
#include "platform/user_folders.h"
#include "scan/file_hasher.h"

namespace DP {
namespace {

namespace fs = std::filesystem;

// While files are hashed, progress is mapped into 10..90 of 100; 100 is reported only after a
// finished run.
constexpr RunPhase kStage = RunPhase::FolderHash;
constexpr std::uint64_t kHashBandStart = 10;
constexpr std::uint64_t kHashBandWidth = 80;
constexpr std::uint64_t kBandTotal = 100;

// On overflow the accumulator is left unchanged and false is returned, e.g. max-5 plus 10 fails.
bool CheckedAdd(std::uint64_t& accumulator, std::uint64_t value) {
    if (value > std::numeric_limits<std::uint64_t>::max() - accumulator)
        return false;
    accumulator += value;
    return true;
}

// A size whose top bit is set, and so is negative when read as int64, counts as zero bytes.
std::uint64_t NonNegativeSize(std::uint64_t size) {
    const auto asSigned = static_cast<std::int64_t>(size);
    return asSigned < 0 ? 0 : size;
}

// Lexically normal form without trailing separators (the root stays "/").
fs::path NormalPath(const std::string& text) {
    // Example: "a/b/../c/" becomes "a/c/" and then "a/c"; "/" keeps its single separator because
    // the loop stops at size 1.
    std::string normal = fs::path(text).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return fs::path(normal);
}

// Used as a node's depth: "/a/b" iterates as "/", "a", "b", giving 3.
std::uint64_t PathElementCount(const fs::path& path) {
    std::uint64_t count = 0;
    for (auto it = path.begin(); it != path.end(); ++it)
        ++count;
    return count;
}

std::string AbsoluteKey(const std::string& text) {
    if (text.empty())
        return {};
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(text), ec);
    // When fs::absolute fails, the text is normalized as given; an empty result is dropped by the
    // constructor.
    return NormalizeFolderKey(ec ? text : absolute.string());
}

// Picks the longest root containing the key: a root matches when equal or when the key continues
// with '/', so "/data" matches "/data/x" but not "/database". For "/data/x/y" with roots "/data"
// and "/data/x", the result is "/data/x".
std::optional<std::string> LongestRootPrefix(const std::string& key,
                                             const std::vector<std::string>& rootKeys) {
    std::optional<std::string> best;
    for (const std::string& root : rootKeys) {
        const bool matches =
            key == root || (key.size() > root.size() && key.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || key[root.size()] == '/'));
        if (matches && (!best || root.size() > best->size()))
            best = root;
    }
    return best;
}

// Roots, the home folder, home/Desktop and the platform desktop folder are never reported as
// duplicates.
std::unordered_set<std::string> BuildProtectedFolderKeys(const std::vector<std::string>& rootKeys) {
    std::unordered_set<std::string> keys(rootKeys.begin(), rootKeys.end());
    const fs::path home = platform::HomeFolder();
    if (!home.empty()) {
        const std::string homeKey = NormalizeFolderKey(home.string());
        if (!homeKey.empty()) {
            keys.insert(homeKey);
            keys.insert(NormalizeFolderKey(homeKey + "/Desktop"));
        }
    }
    const fs::path desktop = platform::DesktopFolder();
    if (!desktop.empty()) {
        const std::string desktopKey = NormalizeFolderKey(desktop.string());
        if (!desktopKey.empty())
            keys.insert(desktopKey);
    }
    keys.erase(std::string());
    return keys;
}

// "/" or a mount point (a folder on another device than its parent).
bool IsVolumeRoot(const fs::path& normal) {
    if (normal.has_root_path() && normal == normal.root_path())
        return true;
    struct stat self {};
    struct stat parent {};
    // lstat means a link to a directory is not a directory here, so it is never treated as a mount
    // point; any failed stat also means "not a root".
    if (::lstat(normal.c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
        return false;
    const fs::path parentPath = normal.parent_path();
    if (parentPath.empty() || ::stat(parentPath.c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}

// Empty text, volume roots, protected folders and a folder that is itself a symbolic link are left
// out; a symlink_status error does not exclude.
bool IsExcludedFolder(const std::string& folder, const std::unordered_set<std::string>& protectedKeys) {
    if (folder.empty())
        return true;
    const fs::path normal = NormalPath(folder);
    if (IsVolumeRoot(normal))
        return true;
    if (protectedKeys.count(NormalizeFolderKey(folder)))
        return true;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(fs::path(folder), ec);
    return !ec && fs::is_symlink(status);
}

// Immediate subdirectories on disk (links to directories count); none on an
// error or a cancel.
std::optional<std::uint64_t> CountSubdirectories(const std::string& folder, const ScansProgress* progress) {
    // Cancel is checked before, during and after the listing; an entry whose status fails spoils
    // the whole count rather than undercounting.
    if (IsProgressCancelled(progress))
        return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec)
        return std::nullopt;
    std::uint64_t count = 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (IsProgressCancelled(progress))
            return std::nullopt;
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        if (statusError)
            return std::nullopt;
        if (fs::is_directory(status))
            ++count;
    }
    if (ec || IsProgressCancelled(progress))
        return std::nullopt;
    return count;
}

// One per normalized folder key. directBytes sums files directly inside; subtreeBytes adds all
// descendants; complete turns false on overflow, an incomplete note, a missing parent node or any
// incomplete child.
struct SubtreeNode {
    std::string path;
    std::string parentKey;
    std::uint64_t directBytes = 0;
    std::uint64_t subtreeBytes = 0;
    std::uint64_t depth = 0;
    bool complete = true;
    std::vector<std::size_t> fileIndices;
    std::vector<std::string> childKeys;
};

// One per non-excluded folder holding scanned files; sizes keep the raw signed values and are
// sorted in BuildFolderList, and subtree bytes are set only for a complete node.
struct FolderRecord {
    std::string path;
    std::vector<std::size_t> fileIndices;
    std::vector<std::int64_t> sizes;
    std::uint64_t directBytes = 0;
    std::uint64_t subtreeBytes = 0;
    bool hasSubtreeBytes = false;
    std::uint64_t subdirCount = 0;
    bool hasSubdirCount = false;
};

using Stage1Key = std::tuple<std::vector<std::int64_t>, std::uint64_t>;
using Stage2Key = std::tuple<std::vector<std::int64_t>, std::uint64_t, std::uint64_t>;
using Stage3Key = std::tuple<std::vector<std::int64_t>, std::uint64_t, std::uint64_t, std::string>;

struct Counters {
    std::uint64_t preliminaryCandidates = 0;
    std::uint64_t candidateFiles = 0;
    std::uint64_t incompleteSubtree = 0;
    std::uint64_t incompleteStructure = 0;
    std::uint64_t failed = 0;
};

// Two 16-digit hex halves, high first, plus the terminator fill the 33 bytes.
std::string Hex128(const XXH128_hash_t& digest) {
    char buffer[33];
    std::snprintf(buffer, sizeof(buffer), "%016" PRIx64 "%016" PRIx64,
                  static_cast<std::uint64_t>(digest.high64), static_cast<std::uint64_t>(digest.low64));
    return buffer;
}

// Single-use state for one folder hashing run; each step fills members the next one reads.
class FolderHashRun {
public:
    FolderHashRun(std::int32_t hashThreads, CommonUnit::StorageProfile profile,
                  std::vector<ScannedFile>& files, ScansProgress* progress,
                  const std::vector<std::string>& roots, const ScanFolderNotes* notes,
                  std::vector<std::size_t>* unreadableFiles)
        : hashThreads_(hashThreads),
          profile_(profile),
          files_(files),
          progress_(progress),
          notes_(notes),
          unreadableFiles_(unreadableFiles) {
        for (const std::string& root : roots) {
            std::string key = AbsoluteKey(root);
            if (!key.empty())
                rootKeys_.push_back(std::move(key));
        }
        protectedKeys_ = BuildProtectedFolderKeys(rootKeys_);
    }

    // False on cancel.
    bool Run(std::vector<FolderDuplicateGroupInfo>& groups) {
        // The order is required: AncestorWalk walks keyOrder_ from FilePass, SubtreeTotals needs
        // parentKey, and BuildFolderList needs final completeness.
        if (!FilePass() || !AncestorWalk() || !SubtreeTotals())
            return false;
        BuildFolderList();
        std::vector<std::size_t> candidates;
        if (!StructureStage(candidates))
            return false;
        if (!HashCandidates(candidates))
            return false;
        if (!ContentStage(candidates, groups))
            return false;
        LogSummary(groups.size(), candidates.size());
        return true;
    }

private:
    bool Cancelled() const { return IsProgressCancelled(progress_); }

    // Path and depth are set only on first insertion, so the first spelling seen for a key stays.
    SubtreeNode& NodeFor(const std::string& key, const std::string& path, const fs::path& normal) {
        auto [it, inserted] = nodes_.try_emplace(key);
        if (inserted) {
            it->second.path = path;
            it->second.depth = PathElementCount(normal);
        }
        return it->second;
    }

    // Every file feeds its folder's node, even in excluded folders, so totals above them stay
    // whole; only non-excluded folders get a FolderRecord. Exclusion is cached per raw folder
    // text.
    bool FilePass() {
        std::unordered_map<std::string, bool> excludedByFolder;
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (Cancelled())
                return false;
            const ScannedFile& file = files_[i];
            const std::uint64_t size = NonNegativeSize(file.size);
            const std::string folder(file.folder());
            const std::string key = NormalizeFolderKey(folder);
            if (!key.empty()) {
                SubtreeNode& node = NodeFor(key, folder, NormalPath(folder));
                if (!CheckedAdd(node.directBytes, size))
                    node.complete = false;
                node.fileIndices.push_back(i);
                if (folderTextByKey_.try_emplace(key, folder).second)
                    keyOrder_.push_back(key);
            }
            auto [cached, inserted] = excludedByFolder.try_emplace(folder, false);
            if (inserted)
                cached->second = IsExcludedFolder(folder, protectedKeys_);
            if (cached->second)
                continue;
            // records_ is a std::map, so folders come out sorted by text and folder numbers are
            // stable between runs.
            FolderRecord& record = records_[folder];
            record.path = folder;
            record.fileIndices.push_back(i);
            record.sizes.push_back(static_cast<std::int64_t>(file.size));
            CheckedAdd(record.directBytes, size);
        }
        // Folders without files are structure too; a folder holding anything the run left out (and so
        // every folder above it) is never complete.
        if (notes_) {
            // Walked folders with no scanned files still become nodes, so an empty subfolder
            // counts toward its parent's structure.
            for (const std::string& folder : notes_->walked)
                FolderNode(folder);
            for (const std::string& folder : notes_->incomplete)
                if (SubtreeNode* node = FolderNode(folder))
                    node->complete = false;
        }
        return true;
    }

    // Null for text that normalizes to empty; otherwise the node is also registered in keyOrder_
    // for the ancestor walk.
    SubtreeNode* FolderNode(const std::string& folder) {
        const std::string key = NormalizeFolderKey(folder);
        if (key.empty())
            return nullptr;
        SubtreeNode& node = NodeFor(key, folder, NormalPath(folder));
        if (folderTextByKey_.try_emplace(key, folder).second)
            keyOrder_.push_back(key);
        return &node;
    }

    // Climbs from each folder, setting parentKey until the longest matching root, the filesystem
    // root when none matches, or a node already climbed. Example with root "/data": "/data/a/b"
    // links to "/data/a", which links to "/data", which gets no parent; "/data/a/c" then links to
    // "/data/a" and stops there.
    bool AncestorWalk() {
        std::unordered_set<std::string> visited;
        for (const std::string& key : keyOrder_) {
            if (Cancelled())
                return false;
            const std::optional<std::string> rootKey = LongestRootPrefix(key, rootKeys_);
            fs::path p = NormalPath(folderTextByKey_[key]);
            while (!p.empty()) {
                if (Cancelled())
                    return false;
                const std::string s = p.string();
                const std::string k = NormalizeFolderKey(s);
                if (k.empty() || visited.count(k))
                    break;
                SubtreeNode& node = NodeFor(k, s, p);
                const bool atTop = rootKey ? k == *rootKey : (p.has_root_path() && p == p.root_path());
                fs::path parent;
                if (!atTop) {
                    parent = p.parent_path();
                    // The parent != p guard keeps a path that is its own parent from linking to
                    // itself.
                    if (!parent.empty() && parent != p)
                        node.parentKey = NormalizeFolderKey(parent.string());
                }
                visited.insert(k);
                if (node.parentKey.empty())
                    break;
                p = parent;
            }
        }
        return true;
    }

    // Deepest first, ties by key, so each child's total is final before it is added to its parent
    // and childKeys order is stable. Once a node or its parent is incomplete the parent is marked
    // incomplete and stops adding, and this spreads upward.
    bool SubtreeTotals() {
        std::vector<std::pair<std::uint64_t, std::string>> order;
        order.reserve(nodes_.size());
        for (auto& [key, node] : nodes_) {
            node.subtreeBytes = node.directBytes;
            order.emplace_back(node.depth, key);
        }
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        for (const auto& [depth, key] : order) {
            if (Cancelled())
                return false;
            SubtreeNode& node = nodes_[key];
            if (node.parentKey.empty())
                continue;
            auto parent = nodes_.find(node.parentKey);
            if (parent == nodes_.end()) {
                node.complete = false;
                continue;
            }
            parent->second.childKeys.push_back(key);
            if (!node.complete || !parent->second.complete ||
                !CheckedAdd(parent->second.subtreeBytes, node.subtreeBytes))
                parent->second.complete = false;
        }
        return true;
    }

    // Folder numbers used by the later stages are positions in folders_; sorting sizes makes the
    // size list independent of listing order.
    void BuildFolderList() {
        folders_.reserve(records_.size());
        for (auto& [text, record] : records_) {
            std::sort(record.sizes.begin(), record.sizes.end());
            auto node = nodes_.find(NormalizeFolderKey(record.path));
            if (node != nodes_.end() && node->second.complete) {
                record.subtreeBytes = node->second.subtreeBytes;
                record.hasSubtreeBytes = true;
            }
            folders_.push_back(std::move(record));
        }
        records_.clear();
    }

    // Caches results per key, failures too, except a failure caused by a cancel; StructureStage
    // and NodeDigest share it, so a folder is read from disk at most once.
    std::optional<std::uint64_t> SubdirCountOfKey(const std::string& key, const std::string& path) {
        auto it = subdirCounts_.find(key);
        if (it != subdirCounts_.end())
            return it->second;
        std::optional<std::uint64_t> count = CountSubdirectories(path, progress_);
        if (count || !Cancelled())
            subdirCounts_.emplace(key, count);
        return count;
    }

    // Stages 1 and 2: equal size lists and subtree totals, then equal
    // subfolder counts. Fills the candidate folder numbers; false on cancel.
    bool StructureStage(std::vector<std::size_t>& candidates) {
        // Example: folders with sizes {10,20} and {20,10}, both with subtree 30, share one key
        // after sorting. Folders without complete subtree bytes never enter.
        std::map<Stage1Key, std::vector<std::size_t>> stage1;
        for (std::size_t f = 0; f < folders_.size(); ++f) {
            if (!folders_[f].hasSubtreeBytes) {
                ++counters_.incompleteSubtree;
                continue;
            }
            stage1[{folders_[f].sizes, folders_[f].subtreeBytes}].push_back(f);
        }
        std::map<Stage2Key, std::vector<std::size_t>> stage2;
        for (const auto& [key, members] : stage1) {
            if (members.size() < 2)
                continue;
            counters_.preliminaryCandidates += members.size();
            // Subfolder counts are read only for folders that already have a partner, which spares
            // disk reads; a failed count drops the folder.
            for (std::size_t f : members) {
                FolderRecord& folder = folders_[f];
                const std::optional<std::uint64_t> count =
                    SubdirCountOfKey(NormalizeFolderKey(folder.path), folder.path);
                if (!count) {
                    if (Cancelled())
                        return false;
                    ++counters_.incompleteStructure;
                    continue;
                }
                folder.subdirCount = *count;
                folder.hasSubdirCount = true;
                stage2[{folder.sizes, folder.subtreeBytes, folder.subdirCount}].push_back(f);
            }
        }
        for (const auto& [key, members] : stage2) {
            if (members.size() < 2)
                continue;
            candidates.insert(candidates.end(), members.begin(), members.end());
        }
        return true;
    }

    // Every node below (and including) the folder, deepest last.
    void CollectSubtree(const std::string& key, std::vector<std::string>& out) const {
        std::vector<std::string> stack{key};
        while (!stack.empty()) {
            std::string current = std::move(stack.back());
            stack.pop_back();
            auto it = nodes_.find(current);
            if (it == nodes_.end())
                continue;
            for (const std::string& child : it->second.childKeys)
                stack.push_back(child);
            out.push_back(std::move(current));
        }
    }

    // Gathers every file below each candidate; seenNodes and marked keep shared subtrees and files
    // to one visit. The nodes visited become neededNodes_, the set ComputeContentKeys digests, and
    // file numbers are sorted before hashing.
    bool HashCandidates(const std::vector<std::size_t>& candidates) {
        std::vector<bool> marked(files_.size(), false);
        std::unordered_set<std::string> seenNodes;
        std::vector<std::size_t> fileIndices;
        for (std::size_t f : candidates) {
            std::vector<std::string> subtree;
            CollectSubtree(NormalizeFolderKey(folders_[f].path), subtree);
            for (std::string& key : subtree) {
                if (!seenNodes.insert(key).second)
                    continue;
                for (std::size_t i : nodes_.at(key).fileIndices) {
                    if (!marked[i]) {
                        marked[i] = true;
                        fileIndices.push_back(i);
                    }
                }
                neededNodes_.push_back(std::move(key));
            }
        }
        std::sort(fileIndices.begin(), fileIndices.end());
        counters_.candidateFiles = fileIndices.size();

        const bool reports = progress_ && progress_->onStageProgress;
        if (reports)
            ReportStageProgress(progress_, kStage, kHashBandStart, kBandTotal);
        // Outer callbacks are wrapped: messages pass through, cancel is forwarded, and progress
        // maps into the band, e.g. done 3 of 4 gives 10+3*80/4 = 70; a zero total gives 90.
        std::optional<ScansProgress> forward;
        if (progress_) {
            forward.emplace();
            ScansProgress* outer = progress_;
            forward->onStage = [outer](const std::string& message) { ReportProgressMessage(outer, message); };
            if (reports) {
                forward->onStageProgress = [outer](const std::string&, std::uint64_t done,
                                                   std::uint64_t total) {
                    const std::uint64_t value =
                        total == 0 ? kHashBandStart + kHashBandWidth
                                   : kHashBandStart + std::min(done, total) * kHashBandWidth / total;
                    ReportStageProgress(outer, kStage, value, kBandTotal);
                };
            }
            forward->isCancelled = [outer] { return IsProgressCancelled(outer); };
        }
        if (!fileIndices.empty()) {
            FileHashState state;
            HashCandidateFiles(state, hashThreads_, profile_, forward ? &*forward : nullptr, files_,
                               fileIndices, {}, nullptr, unreadableFiles_);
        }
        // Hashing writes hashes into files_, which NodeDigest reads afterwards; the result here is
        // only whether the run was cancelled.
        return !Cancelled();
    }

    // Content key of every needed node, children first: direct file sizes and
    // hashes, the subfolder count on disk and the children's keys, all sorted.
    void ComputeContentKeys() {
        std::vector<std::pair<std::uint64_t, const std::string*>> order;
        order.reserve(neededNodes_.size());
        for (const std::string& key : neededNodes_)
            order.emplace_back(nodes_.at(key).depth, &key);
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [depth, keyPtr] : order) {
            const std::string& key = *keyPtr;
            const SubtreeNode& node = nodes_.at(key);
            std::optional<std::string> digest = NodeDigest(key, node);
            contentKeys_.emplace(key, std::move(digest));
        }
    }

    // No digest when any direct file lacks a hash, the subfolder count is unknown, or a child has
    // no digest, so a failure spreads to every ancestor. Names and paths are not in the text, so
    // folders match by content alone.
    std::optional<std::string> NodeDigest(const std::string& key, const SubtreeNode& node) {
        std::vector<std::string> fileParts;
        fileParts.reserve(node.fileIndices.size());
        for (std::size_t i : node.fileIndices) {
            const ScannedFile& file = files_[i];
            if (file.hash.empty())
                return std::nullopt;
            std::string part = std::to_string(file.size) + ':';
            part.append(file.hash.view()).append(1, ':').append(std::to_string(file.contentClass));
            fileParts.push_back(std::move(part));
        }
        const std::optional<std::uint64_t> subdirs = SubdirCountOfKey(key, node.path);
        if (!subdirs)
            return std::nullopt;
        std::vector<std::string> childParts;
        childParts.reserve(node.childKeys.size());
        for (const std::string& child : node.childKeys) {
            auto it = contentKeys_.find(child);
            if (it == contentKeys_.end() || !it->second)
                return std::nullopt;
            childParts.push_back(*it->second);
        }
        std::sort(fileParts.begin(), fileParts.end());
        std::sort(childParts.begin(), childParts.end());
        // Example: one subfolder, one file of size 5 with hash h and class 0, and a child digest X
        // give "d1\nf5:h:0\ncX\n" before hashing.
        std::string text = "d" + std::to_string(*subdirs) + "\nf";
        for (const std::string& part : fileParts)
            text += part + '\n';
        text += "c";
        for (const std::string& part : childParts)
            text += part + '\n';
        return Hex128(XXH3_128bits(text.data(), text.size()));
    }

    // Stage 3: equal whole-subtree content. False on cancel.
    bool ContentStage(const std::vector<std::size_t>& candidates,
                      std::vector<FolderDuplicateGroupInfo>& groups) {
        ComputeContentKeys();
        if (Cancelled())
            return false;
        // The stage 3 key extends the stage 2 key with the digest; candidates without a digest
        // count as failed.
        std::map<Stage3Key, std::vector<std::size_t>> stage3;
        for (std::size_t f : candidates) {
            const FolderRecord& folder = folders_[f];
            auto it = contentKeys_.find(NormalizeFolderKey(folder.path));
            if (it == contentKeys_.end() || !it->second) {
                ++counters_.failed;
                continue;
            }
            stage3[{folder.sizes, folder.subtreeBytes, folder.subdirCount, *it->second}].push_back(f);
        }
        for (const auto& [key, members] : stage3) {
            if (members.size() < 2)
                continue;
            FolderDuplicateGroupInfo group;
            for (std::size_t f : members) {
                group.folders.push_back({folders_[f].path, folders_[f].directBytes});
                // A group's total adds direct bytes only, not subtree bytes.
                group.totalBytes += folders_[f].directBytes;
            }
            std::sort(
                group.folders.begin(), group.folders.end(),
                [](const FolderDuplicateEntry& a, const FolderDuplicateEntry& b) { return a.path < b.path; });
            groups.push_back(std::move(group));
        }
        // Entries are sorted by path and groups by their first path, so the output order is fixed.
        std::sort(groups.begin(), groups.end(),
                  [](const FolderDuplicateGroupInfo& a, const FolderDuplicateGroupInfo& b) {
                      return a.folders.front().path < b.folders.front().path;
                  });
        return true;
    }

    void LogSummary(std::uint64_t groupCount, std::uint64_t candidateFolders) const {
        LogLine(spdlog::level::info,
                "[FolderHash] folders={} subtree_nodes={} preliminary_candidate_folders={} "
                "candidate_folders={} "
                "candidate_files={} incomplete_subtree_folders={} incomplete_structure_folders={} "
                "failed_folders={} groups={}",
                static_cast<std::uint64_t>(folders_.size()), static_cast<std::uint64_t>(nodes_.size()),
                counters_.preliminaryCandidates, candidateFolders, counters_.candidateFiles,
                counters_.incompleteSubtree, counters_.incompleteStructure, counters_.failed, groupCount);
    }

    std::int32_t hashThreads_;
    CommonUnit::StorageProfile profile_;
    // Files are shared with the caller and receive hashes during the run, so they must outlive it.
    std::vector<ScannedFile>& files_;
    ScansProgress* progress_;
    const ScanFolderNotes* notes_ = nullptr;
    std::vector<std::size_t>* unreadableFiles_ = nullptr;
    std::vector<std::string> rootKeys_;
    std::unordered_set<std::string> protectedKeys_;
    // nodes_, subdirCounts_ and contentKeys_ are keyed by normalized folder key; records_ and
    // folders_ keep the folder text as scanned.
    std::unordered_map<std::string, SubtreeNode> nodes_;
    std::unordered_map<std::string, std::string> folderTextByKey_;
    // Folder keys in first-seen order, so the ancestor walk is deterministic.
    std::vector<std::string> keyOrder_;
    std::map<std::string, FolderRecord> records_;
    std::vector<FolderRecord> folders_;
    std::unordered_map<std::string, std::optional<std::uint64_t>> subdirCounts_;
    std::vector<std::string> neededNodes_;
    // A null entry marks a node whose digest failed, which makes its parent fail too.
    std::unordered_map<std::string, std::optional<std::string>> contentKeys_;
    Counters counters_;
};

}  // namespace

std::string NormalizeFolderKey(const std::string& folderUtf8) {
    if (folderUtf8.empty())
        return {};
    // Keys are normalized but not made absolute: "/a/./b/" becomes "/a/b", while a relative folder
    // stays relative.
    return NormalPath(folderUtf8).string();
}

void DFFolderHasher::computeFolderHashes(std::int32_t hashThreads, CommonUnit::StorageProfile profile,
                                         std::vector<ScannedFile>& files, ScansProgress* progress,
                                         const std::vector<std::string>& roots, const ScanFolderNotes* notes,
                                         std::vector<std::size_t>* unreadableFiles) {
    // Cleared first, so an empty list, a cancel or a failed run leaves no groups; found replaces
    // them only after a full run.
    groups.clear();
    if (files.empty() || IsProgressCancelled(progress))
        return;
    std::vector<FolderDuplicateGroupInfo> found;
    FolderHashRun run(hashThreads, profile, files, progress, roots, notes, unreadableFiles);
    if (!run.Run(found))
        return;
    groups = std::move(found);
    // The final 100 of 100 is reported only after a run that was not cancelled.
    if (progress && progress->onStageProgress)
        ReportStageProgress(progress, kStage, kBandTotal, kBandTotal);
}

}  // namespace DP
