/*
 * Keeps a fake cloud account as an in-memory tree, all under mutex_. items_ maps ids to items,
 * children_ lists each folder's child ids in insertion order, order_ keeps creation order and
 * removed_ logs deletions. Every add, change, share or removal takes the next value of seq_, so
 * ChangedSince and RemovedSince answer delta queries from any earlier CurrentSeq. Items come from
 * seeded Generate, the Add methods, or the tab-separated lines of AddFromText, which finds parents
 * through FindByPath. Free functions beside the class give the hash, base64 and date texts
 * provider answers need, and cached small JPEGs.
 */
#include "fake_cloud_scenario.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <random>

#include <openssl/evp.h>

#include "image_fixtures.h"

namespace dptest {
namespace {

std::string Digest(const EVP_MD* md, const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), len);
}

// Two lowercase hex digits per byte, high nibble first: byte 0xAB gives "ab".
std::string Hex(const std::string& raw) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const char* kOddNames[] = {"quo\"te's.txt", "naïve ünïcode.jpg", "folder",  "cursor", "has_more",
                           "file",          "日本語.png",        "it's.jpg"};

}  // namespace

std::string Sha1Hex(const std::string& bytes) {
    return Hex(Digest(EVP_sha1(), bytes));
}
std::string Sha256Hex(const std::string& bytes) {
    return Hex(Digest(EVP_sha256(), bytes));
}
std::string Md5Hex(const std::string& bytes) {
    return Hex(Digest(EVP_md5(), bytes));
}

// SHA-256 of each 4 MiB block, the raw digests joined, then the SHA-256 of the join in hex. A 10
// MiB file gives three blocks (4, 4 and 2 MiB) and 96 joined bytes. Empty content gives no blocks
// and so the digest of an empty string.
std::string DropboxContentHash(const std::string& bytes) {
    constexpr std::size_t kBlock = 4 * 1024 * 1024;
    std::string joined;
    for (std::size_t at = 0; at < bytes.size(); at += kBlock)
        joined += Digest(EVP_sha256(), bytes.substr(at, kBlock));
    return Hex(Digest(EVP_sha256(), joined));
}

std::string Base64Encode(const std::string& bytes) {
    // Room for 4 characters per started group of 3 bytes, plus the NUL that EVP_EncodeBlock
    // writes. For example, 5 bytes give 9 places and a returned length of 8, to which the string
    // is cut.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string Iso8601Utc(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r reads the seconds as UTC, so the text does not depend on the machine's time zone.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string SmallJpeg(int width, int height) {
    // The lock covers vips_init and the cache, so concurrent callers neither start vips twice nor
    // build into one slot together. An empty slot is one not yet built, and each caller gets its
    // own copy.
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::string> cache;
    std::lock_guard lock(mutex);
    static const bool started = vips_init("dptest") == 0;
    (void)started;
    auto& slot = cache[{width, height}];
    if (slot.empty())
        slot = fixtures::JpegBytes(fixtures::MakeGradient(width, height));
    return slot;
}

// The root exists from the start but enters neither order_ nor any child list, so AllItems never
// returns it and its seq stays 0.
FakeCloudScenario::FakeCloudScenario() {
    FakeCloudItem root;
    root.id = "root";
    root.folder = true;
    items_["root"] = root;
}

// Called with mutex_ held. One counter serves files and folders, so ids such as "F000001" and
// "I000002" never share a number.
std::string FakeCloudScenario::NextId(const char* prefix) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06d", prefix, ++counter_);
    return buf;
}

// Deterministic for one seed. Fills the root, then builds one level at a time: each folder of the
// current level gets o.folders subfolders, each filled with filesPerFolder files. With depth 1, 3
// folders and 5 files that is 5 + 15 = 20 files; with depth 2 it is 5 + 15 + 45 = 65.
void FakeCloudScenario::Generate(const FakeScenarioOptions& o) {
    std::mt19937_64 rng(o.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> contents;
    int fileNo = 0;
    int oddNo = 0;
    std::vector<std::string> level = {"root"};
    const auto fillFolder = [&](const std::string& folderId) {
        for (int i = 0; i < o.filesPerFolder; ++i) {
            ++fileNo;
            const bool image = unit(rng) < o.imageShare;
            std::string name;
            // Every seventh file from the third (3, 10, 17, ...) takes the next odd name in turn,
            // wrapping after the last.
            if (o.oddNames && fileNo % 7 == 3)
                name = std::string(kOddNames[oddNo++ % (sizeof kOddNames / sizeof *kOddNames)]);
            else
                name = "file" + std::to_string(fileNo) + (image ? ".jpg" : ".bin");
            // Odd names without a dot, such as "folder" or "cursor", become "folder.jpg" when the
            // file is an image.
            if (image && name.find('.') == std::string::npos)
                name += ".jpg";
            std::string bytes;
            int w = 0;
            int h = 0;
            // A duplicate copies a random entry of contents and leaves w and h at 0, so it is
            // added without dimensions even when it is marked as an image.
            if (!contents.empty() && unit(rng) < o.duplicateShare) {
                bytes = contents[rng() % contents.size()];
            } else if (image) {
                // Fresh images are 8, 16, 24 or 32 pixels wide and 8, 16 or 24 high.
                w = 8 + static_cast<int>(rng() % 4) * 8;
                h = 8 + static_cast<int>(rng() % 3) * 8;
                bytes = SmallJpeg(w, h);
            } else {
                bytes = std::string(64 + rng() % 512, '\0');
                for (auto& c : bytes)
                    c = static_cast<char>(rng() & 0xFF);
            }
            // Fresh JPEGs never enter contents, so duplicates only ever copy random non-image
            // bytes. Each copy is pushed again, which makes bytes already copied likelier to be
            // picked.
            if (!image || w == 0)
                contents.push_back(bytes);
            AddFile(folderId, name, std::move(bytes),
                    1600000000 + static_cast<std::int64_t>(rng() % 100000000), w, h,
                    image ? "image/jpeg" : "application/octet-stream");
        }
    };
    fillFolder("root");
    for (int d = 0; d < o.depth; ++d) {
        std::vector<std::string> next;
        for (const auto& parent : level) {
            for (int f = 0; f < o.folders; ++f) {
                const std::string id = AddFolder(parent, "dir" + std::to_string(d) + "_" + std::to_string(f));
                fillFolder(id);
                next.push_back(id);
            }
        }
        level = std::move(next);
    }
}

// The parent id is taken as given. The folder is appended to that parent's child list, whose order
// listings and pages follow.
std::string FakeCloudScenario::AddFolder(const std::string& parentId, const std::string& name) {
    std::lock_guard lock(mutex_);
    FakeCloudItem item;
    item.id = NextId("F");
    item.parentId = parentId;
    item.name = name;
    item.folder = true;
    item.mtime = 1700000000;
    item.seq = ++seq_;
    items_[item.id] = item;
    order_.push_back(item.id);
    children_[parentId].push_back(item.id);
    return item.id;
}

std::string FakeCloudScenario::AddFile(const std::string& parentId, const std::string& name,
                                       std::string bytes, std::int64_t mtime, int width, int height,
                                       std::string mime) {
    std::lock_guard lock(mutex_);
    FakeCloudItem item;
    item.id = NextId("I");
    item.parentId = parentId;
    item.name = name;
    item.bytes = std::move(bytes);
    item.mtime = mtime;
    item.width = width;
    item.height = height;
    // Without a given type, a file with a width counts as a JPEG and any other as octet-stream.
    item.mime = mime.empty() ? (width > 0 ? "image/jpeg" : "application/octet-stream") : std::move(mime);
    item.seq = ++seq_;
    items_[item.id] = item;
    order_.push_back(item.id);
    children_[parentId].push_back(item.id);
    return item.id;
}

// The flag is set under a second lock after AddFile returns, without taking a new seq.
std::string FakeCloudScenario::AddNativeDocument(const std::string& parentId, const std::string& name) {
    const std::string id =
        AddFile(parentId, name, {}, 1700000000, 0, 0, "application/vnd.google-apps.document");
    std::lock_guard lock(mutex_);
    items_[id].nativeDocument = true;
    return id;
}

namespace {

// The bytes a scenario line's escapes stand for.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end of the text is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Unknown escapes, "\\" among them, give the escaped character itself. "\x" needs two more
        // characters; otherwise it yields a plain 'x' and the rest is read as ordinary text.
        const char c = text[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            // Two hex digits make one byte: "\x41" gives byte 0x41.
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

}  // namespace

std::string FakeCloudScenario::AddFromText(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // The last line needs no newline: find returns npos and the min cuts the line at the
        // text's end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        // Splitting before unescaping keeps an escaped "\t" inside its field. Running until at
        // equals the size keeps a trailing empty field, so "F\t/a.txt\t" gives three fields and an
        // empty file.
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t tab = std::min(line.find('\t', at), line.size());
            fields.push_back(Unescaped(line.substr(at, tab - at)));
            at = tab + 1;
        }
        const std::string& path = fields.size() > 1 ? fields[1] : std::string();
        const std::size_t slash = path.rfind('/');
        // Parents must already exist, so lines go parents first; "/a" has parent "", which
        // FindByPath takes as the root. A path without a slash, a missing parent or a path ending
        // in "/" stops the read with that line returned, and items read before it stay added.
        const auto parent = slash == std::string::npos ? std::nullopt : FindByPath(path.substr(0, slash));
        if (!parent || slash + 1 == path.size())
            return line;
        const std::string name = path.substr(slash + 1);
        // A folder line has exactly two fields and a file line three; any other shape is returned
        // as unreadable.
        if (fields[0] == "D" && fields.size() == 2)
            AddFolder(parent->id, name);
        else if (fields[0] == "F" && fields.size() == 3)
            AddFile(parent->id, name, fields[2]);
        else
            return line;
    }
    return {};
}

// Folders and unknown ids are refused. A change bumps version, moves mtime on by 60 seconds and
// takes a new seq.
bool FakeCloudScenario::ChangeFile(const std::string& id, std::string bytes) {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    if (it == items_.end() || it->second.folder)
        return false;
    it->second.bytes = std::move(bytes);
    ++it->second.version;
    it->second.mtime += 60;
    it->second.seq = ++seq_;
    return true;
}

// The item leaves its parent's list first, then its subtree is taken depth-first. Each removed id
// is logged in removed_ with its own seq, so a folder holding two files uses three seq values.
bool FakeCloudScenario::Remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (id == "root" || !items_.count(id))
        return false;
    std::vector<std::string> stack = {id};
    auto& siblings = children_[items_[id].parentId];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    while (!stack.empty()) {
        const std::string cur = stack.back();
        stack.pop_back();
        for (const auto& child : children_[cur])
            stack.push_back(child);
        children_.erase(cur);
        items_.erase(cur);
        removed_.emplace_back(++seq_, cur);
    }
    return true;
}

bool FakeCloudScenario::Share(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    // Only folders other than the root can be shared. The version bump changes the key under which
    // the folder's renderings are cached.
    if (it == items_.end() || !it->second.folder || id == "root")
        return false;
    it->second.shared = true;
    ++it->second.version;
    it->second.seq = ++seq_;
    return true;
}

bool FakeCloudScenario::InShared(const std::string& id) const {
    std::lock_guard lock(mutex_);
    // Walks up through parentId until an id is not in items_; the root's empty parentId ends the
    // walk.
    for (auto it = items_.find(id); it != items_.end(); it = items_.find(it->second.parentId)) {
        if (it->second.shared)
            return true;
    }
    return false;
}

std::optional<FakeCloudItem> FakeCloudScenario::Find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(id);
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}

std::vector<FakeCloudItem> FakeCloudScenario::Children(const std::string& folderId) const {
    std::lock_guard lock(mutex_);
    std::vector<FakeCloudItem> out;
    const auto it = children_.find(folderId);
    if (it != children_.end()) {
        for (const auto& id : it->second)
            out.push_back(items_.at(id));
    }
    return out;
}

std::vector<FakeCloudItem> FakeCloudScenario::ChildrenPage(const std::string& folderId, std::size_t offset,
                                                           std::size_t count, std::size_t* total) const {
    std::lock_guard lock(mutex_);
    std::vector<FakeCloudItem> out;
    const auto it = children_.find(folderId);
    const std::size_t size = it == children_.end() ? 0 : it->second.size();
    if (total)
        *total = size;
    // An offset of 10 and count of 5 over 12 children give children 10 and 11, with *total set to
    // 12. An offset past the end gives an empty page, and it->second is only read when size is
    // above 0.
    for (std::size_t i = offset; i < size && i < offset + count; ++i)
        out.push_back(items_.at(it->second[i]));
    return out;
}

std::vector<FakeCloudItem> FakeCloudScenario::AllItems() const {
    std::lock_guard lock(mutex_);
    std::vector<FakeCloudItem> out;
    for (const auto& id : order_) {
        const auto it = items_.find(id);  // removed ids stay in the order (ids are never reused)
        if (it != items_.end())
            out.push_back(it->second);
    }
    return out;
}

std::vector<FakeCloudItem> FakeCloudScenario::Files() const {
    auto all = AllItems();
    all.erase(std::remove_if(all.begin(), all.end(), [](const FakeCloudItem& i) { return i.folder; }),
              all.end());
    return all;
}

// Items created or changed after seq; removals come from RemovedSince instead. Each call copies
// every item through AllItems.
std::vector<FakeCloudItem> FakeCloudScenario::ChangedSince(std::uint64_t seq) const {
    auto all = AllItems();
    all.erase(std::remove_if(all.begin(), all.end(), [seq](const FakeCloudItem& i) { return i.seq <= seq; }),
              all.end());
    return all;
}

std::vector<std::string> FakeCloudScenario::RemovedSince(std::uint64_t seq) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [at, id] : removed_) {
        if (at > seq)
            out.push_back(id);
    }
    return out;
}

std::uint64_t FakeCloudScenario::CurrentSeq() const {
    std::lock_guard lock(mutex_);
    return seq_;
}

// The caller holds mutex_. Builds from the item upward: "b.jpg" under folder "a" gives "/a/b.jpg".
// The root gives "", and so does a broken parent chain.
std::string FakeCloudScenario::PathOfLocked(const std::string& id) const {
    std::string path;
    for (std::string cur = id; cur != "root" && !cur.empty();) {
        const auto it = items_.find(cur);
        if (it == items_.end())
            return {};
        path = "/" + it->second.name + path;
        cur = it->second.parentId;
    }
    return path;
}

std::string FakeCloudScenario::PathOf(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return PathOfLocked(id);
}

std::optional<FakeCloudItem> FakeCloudScenario::FindByPath(const std::string& path) const {
    std::lock_guard lock(mutex_);
    if (path.empty() || path == "/")
        return items_.at("root");
    // Walks down from the root one name at a time (any letter case).
    std::string current = "root";
    std::size_t pos = 0;
    while (pos < path.size()) {
        // Repeated and trailing slashes are skipped, so "//A//b.JPG/" finds "/a/b.jpg".
        while (pos < path.size() && path[pos] == '/')
            ++pos;
        if (pos >= path.size())
            break;
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string wanted = LowerAscii(path.substr(pos, end - pos));
        pos = end;
        const auto children = children_.find(current);
        if (children == children_.end())
            return std::nullopt;
        std::string next;
        // When names in one folder differ only in letter case, the first child in the list wins.
        for (const auto& id : children->second) {
            if (items_.count(id) && LowerAscii(items_.at(id).name) == wanted) {
                next = id;
                break;
            }
        }
        if (next.empty())
            return std::nullopt;
        current = next;
    }
    return items_.at(current);
}

std::string LowerAscii(std::string s) {
    // Only A-Z change. The cast to unsigned char keeps bytes above 127 valid input for tolower,
    // and in the default C locale they stay as they are.
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace dptest
