#pragma once

// The files and folders a fake cloud account holds: generated from a seed or added by hand, changed
// while a server serves them. One scenario is rendered in each provider's shape by FakeCloudServer.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dptest {

struct FakeCloudItem {
    std::string id;  // "root" for the account's root folder
    std::string parentId;
    std::string name;
    bool folder = false;
    std::string bytes;       // file content
    std::int64_t mtime = 0;  // seconds since 1970
    int width = 0;
    int height = 0;
    std::string mime;
    int version = 1;              // bumped on every change (revision, etag)
    std::uint64_t seq = 0;        // change sequence number (delta)
    bool nativeDocument = false;  // a Google document: no size, no checksum
    bool shared = false;          // a folder shared with the account: its parent is not the account's to read
};

struct FakeScenarioOptions {
    std::uint64_t seed = 1;
    int folders = 3;              // folders per level
    int filesPerFolder = 5;       // files in every folder (the root too)
    int depth = 1;                // folder levels below the root
    double duplicateShare = 0.3;  // files whose bytes copy an earlier file
    double imageShare = 0.3;      // files that are small JPEGs with dimensions
    bool oddNames = true;         // quotes, non-ASCII and JSON key words among the names
};

class FakeCloudScenario {
public:
    FakeCloudScenario();

    void Generate(const FakeScenarioOptions& options);

    std::string AddFolder(const std::string& parentId, const std::string& name);
    std::string AddFile(const std::string& parentId, const std::string& name, std::string bytes,
                        std::int64_t mtime = 1700000000, int width = 0, int height = 0,
                        std::string mime = {});
    // A Google-native document (no size, no checksum).
    std::string AddNativeDocument(const std::string& parentId, const std::string& name);
    // Items from lines "D<TAB>/path" (a folder) and "F<TAB>/path<TAB>content" (a file), parents first;
    // "\n", "\r", "\t", "\\" and "\xNN" in a line stand for those bytes. Returns the first line it cannot
    // read, "" when it read them all.
    std::string AddFromText(const std::string& text);
    bool ChangeFile(const std::string& id, std::string bytes);
    bool Remove(const std::string& id);  // and everything below it
    // Marks a folder as shared with the account (set before it is served: renderings are kept).
    bool Share(const std::string& id);
    // True when the item or a folder above it is shared with the account.
    bool InShared(const std::string& id) const;

    std::optional<FakeCloudItem> Find(const std::string& id) const;
    std::vector<FakeCloudItem> Children(const std::string& folderId) const;
    // Children [offset, offset + count) and the folder's child count (copies only the page).
    std::vector<FakeCloudItem> ChildrenPage(const std::string& folderId, std::size_t offset,
                                            std::size_t count, std::size_t* total) const;
    std::vector<FakeCloudItem> AllItems() const;  // every item but the root, in creation order
    std::vector<FakeCloudItem> Files() const;
    std::vector<FakeCloudItem> ChangedSince(std::uint64_t seq) const;
    std::vector<std::string> RemovedSince(std::uint64_t seq) const;
    std::uint64_t CurrentSeq() const;
    // "/a/b.jpg" with the names as given; "" for the root.
    std::string PathOf(const std::string& id) const;
    // Case-insensitive path lookup ("" or "/" is the root).
    std::optional<FakeCloudItem> FindByPath(const std::string& path) const;

private:
    std::string NextId(const char* prefix);
    std::string PathOfLocked(const std::string& id) const;

    mutable std::mutex mutex_;
    std::map<std::string, FakeCloudItem> items_;
    std::vector<std::string> order_;  // ids in order of creation; removed ids stay (ids are never reused)
    std::map<std::string, std::vector<std::string>> children_;
    std::vector<std::pair<std::uint64_t, std::string>> removed_;
    std::uint64_t seq_ = 0;
    int counter_ = 0;
};

// Hash texts of the providers' shapes.
std::string DropboxContentHash(const std::string& bytes);
std::string Sha1Hex(const std::string& bytes);
std::string Sha256Hex(const std::string& bytes);
std::string Md5Hex(const std::string& bytes);
std::string Base64Encode(const std::string& bytes);
// "2024-01-02T03:04:05Z"
std::string Iso8601Utc(std::int64_t seconds);
// A small baseline JPEG of the size (made once per size and cached).
std::string SmallJpeg(int width, int height);

// Every A-Z made a-z (as the services compare names).
std::string LowerAscii(std::string s);

}  // namespace dptest
